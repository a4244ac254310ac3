// "Duplicator Options/Services" (119) and "Select a Printer..." (122): the
// control port and its test, the disc printer, the laminator, the printing
// preferences, the stored recorder assignment and the version texts. Both
// run modally on the host's thread and write their choices at once.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "core/text.h"
#include "printer/laminator.h"
#include "printer/printer_link.h"
#include "printer_list.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"

#define DRIVER_VERSION_TEXT "2.2.8"
#define PRINTER_ENTRY_SIZE 600

namespace
{

// The local printers while a dialog is open: list index i is record i, the
// entry after the last printer is "- Not using a disc printer -".
struct PrinterChoice
{
    HGLOBAL hList;
    const PRINTER_INFO_2A* pInfo;
    DWORD dwCount;
    int nBox; // the combo box
};

void ReleasePrinterList(PrinterChoice* pChoice)
{
    if (pChoice->hList != NULL)
    {
        GlobalUnlock(pChoice->hList);
        GlobalFree(pChoice->hList);
    }
    pChoice->hList = NULL;
    pChoice->pInfo = NULL;
    pChoice->dwCount = 0;
}

bool Checked(HWND hDlg, int nId)
{
    return IsDlgButtonChecked(hDlg, nId) == BST_CHECKED;
}

void Check(HWND hDlg, int nId, bool f)
{
    CheckDlgButton(hDlg, nId, f ? BST_CHECKED : BST_UNCHECKED);
}

// A spooler name usable as the selected printer: there, and short enough for
// g_szPrinter whole (a cut name would name another printer or none).
bool UsableName(const char* pszName)
{
    return pszName != NULL && pszName[0] != '\0' &&
           strnlen(pszName, sizeof(g_Driver.g_szPrinter)) < sizeof(g_Driver.g_szPrinter);
}

void SetPrinter(const char* pszName)
{
    snprintf(g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter), "%s", pszName);
}

// Fills the printer box and selects the printer of the settings file, or,
// with none stored, the first of the maker's printers.
void FillPrinterBox(HWND hDlg, PrinterChoice* pChoice)
{
    HWND hBox = GetDlgItem(hDlg, pChoice->nBox);
    pChoice->dwCount = 0;
    g_Driver.g_fUsePrinter = 1;

    DWORD cbList = QueryPrinterListSize();
    bool fListed = false;
    if (cbList != 0)
    {
        pChoice->hList = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbList);
        BYTE* pList = pChoice->hList != NULL ? static_cast<BYTE*>(GlobalLock(pChoice->hList)) : NULL;
        DWORD dwCount = 0;
        if (pList != NULL && FillPrinterList(pList, cbList, &dwCount))
        {
            // The count is the spooler's: never more records than the buffer holds.
            DWORD dwFit = cbList / sizeof(PRINTER_INFO_2A);
            pChoice->pInfo = reinterpret_cast<const PRINTER_INFO_2A*>(pList);
            pChoice->dwCount = dwCount < dwFit ? dwCount : dwFit;
            fListed = true;
        }
    }
    if (!fListed)
    {
        ReleasePrinterList(pChoice);
        ShowResMessage(hDlg, IDS_PRINTER_ENUM_ERROR, IDS_CAPTION, MB_SETFOREGROUND);
    }

    for (DWORD i = 0; i < pChoice->dwCount; i++)
    {
        const PRINTER_INFO_2A* p = &pChoice->pInfo[i];
        char szEntry[PRINTER_ENTRY_SIZE];
        snprintf(szEntry, sizeof(szEntry), "%s on %s", p->pPrinterName ? p->pPrinterName : "",
                 p->pPortName ? p->pPortName : "");
        SendMessageA(hBox, CB_INSERTSTRING, i, (LPARAM)szEntry);
    }
    SendMessageA(hBox, CB_INSERTSTRING, pChoice->dwCount, (LPARAM)NO_PRINTER_TEXT);

    ReadPrinterName(g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter));
    bool fStored = g_Driver.g_szPrinter[0] != '\0';
    for (DWORD i = 0; i < pChoice->dwCount; i++)
    {
        const char* pszName = pChoice->pInfo[i].pPrinterName;
        if (!UsableName(pszName))
            continue;
        bool fMatch = fStored ? strcmp(pszName, g_Driver.g_szPrinter) == 0
                              : BeginsWith(pszName, "Tavlo Imager") || BeginsWith(pszName, "Tavlo Optical");
        if (fMatch)
        {
            SendMessageA(hBox, CB_SETCURSEL, i, 0);
            SetPrinter(pszName);
            return;
        }
    }
    SendMessageA(hBox, CB_SETCURSEL, pChoice->dwCount, 0);
    SetPrinter(NO_PRINTER_TEXT);
    g_Driver.g_fUsePrinter = 0;
}

// The list entry that the box's text names; text that names no entry is
// "- Not using a disc printer -".
DWORD ChosenPrinterIndex(HWND hDlg, const PrinterChoice* pChoice)
{
    char szText[PRINTER_ENTRY_SIZE];
    if (GetDlgItemTextA(hDlg, pChoice->nBox, szText, sizeof(szText)) <= 0)
        return pChoice->dwCount;
    LRESULT n = SendDlgItemMessageA(hDlg, pChoice->nBox, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)szText);
    if (n == CB_ERR || n < 0 || (DWORD)n >= pChoice->dwCount)
        return pChoice->dwCount;
    return (DWORD)n;
}

// OK of both dialogs. False when the user chose to pick another printer than
// one printing to a file: nothing is applied and the dialog stays.
bool ApplyPrinterChoice(HWND hDlg, PrinterChoice* pChoice)
{
    DWORD i = ChosenPrinterIndex(hDlg, pChoice);
    if (i < pChoice->dwCount && UsableName(pChoice->pInfo[i].pPrinterName))
    {
        const PRINTER_INFO_2A* p = &pChoice->pInfo[i];
        if (p->pPortName != NULL && strcmp(p->pPortName, "FILE:") == 0 &&
            ShowResMessage(hDlg, IDS_PRINTER_ON_FILE, IDS_CAPTION, MB_ICONWARNING | MB_YESNO) == IDYES)
            return false;
        SetPrinter(p->pPrinterName);
        g_Driver.g_fUsePrinter = 1;
    }
    else
    {
        SetPrinter(NO_PRINTER_TEXT);
        g_Driver.g_fUsePrinter = 0;
    }
    WritePrinterName(g_Driver.g_szPrinter);

    bool fOptical = g_Driver.g_fUsePrinter && BeginsWith(g_Driver.g_szPrinter, "Tavlo Optical");
    g_Driver.g_szPrinterPos[0] = fOptical ? 'I' : 'S';
    g_Driver.g_szPrinterPos[1] = '\0';
    // The arm shows the printer's position, unless a job's send-queue thread
    // drives the robot (the dialog opened from a print posted in a job): no
    // command goes to the robot past it.
    LockDriver();
    bool fThreadRuns = g_Driver.g_fSendQueueRunning != 0;
    UnlockDriver();
    if (fThreadRuns)
    {
        DebugLog("Select a Printer: no move to the printer while a job drives the robot");
    }
    else
    {
        char szMove[8];
        snprintf(szMove, sizeof(szMove), "%s%c", ROBO_CMD_MOVE, g_Driver.g_szPrinterPos[0]);
        PortWrite(szMove, FALSE);
    }

    ReleasePrinterList(pChoice);
    return true;
}

// The laminator answers and the robot's firmware can drive it. With fWarn a
// firmware too old for it is told to the user.
bool LaminatorAvailable(bool fWarn)
{
    LamStatus lam;
    if (!GetLaminatorStatus(&lam, FALSE, TRUE))
        return false;
    if (LaminatorFirmwareOK())
        return true;
    if (fWarn)
        MessageBoxA(NULL, "You need to update the firmware of your StacktonZX to use the Laminator.",
                    "Warning", MB_OK);
    return false;
}

// The laminator box on opening: the setting, when the laminator is there.
void InitLaminatorBox(HWND hDlg, int nId)
{
    Check(hDlg, nId, ReadSettingFlag(KEY_LAMINATE_DISC, DEFAULT_LAMINATE_DISC) && LaminatorAvailable(false));
}

void ApplyLaminatorChoice(HWND hDlg, int nId)
{
    BOOL fUse = Checked(hDlg, nId) ? 1 : 0;
    g_Driver.g_fUseLaminator = fUse;
    WriteSettingFlag(KEY_LAMINATE_DISC, fUse);
}

// ---- "Select a Printer..." (122) ----

INT_PTR CALLBACK DlgFnSelectPrinter(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
    {
        PrinterChoice* pChoice = reinterpret_cast<PrinterChoice*>(lParam);
        SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        InitLaminatorBox(hDlg, IDC_SELECT_LAMINATOR);
        FillPrinterBox(hDlg, pChoice);
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;
    PrinterChoice* pChoice = reinterpret_cast<PrinterChoice*>(GetWindowLongPtrA(hDlg, DWLP_USER));
    switch (LOWORD(wParam))
    {
    case IDC_SELECT_LAMINATOR:
        if (HIWORD(wParam) == BN_CLICKED && Checked(hDlg, IDC_SELECT_LAMINATOR) && !LaminatorAvailable(true))
            Check(hDlg, IDC_SELECT_LAMINATOR, false);
        return TRUE;
    case IDOK:
    case IDCANCEL:
        if (!ApplyPrinterChoice(hDlg, pChoice))
            return TRUE;
        ApplyLaminatorChoice(hDlg, IDC_SELECT_LAMINATOR);
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- "Duplicator Options/Services" (119) ----

// The port the box names. Text that names none of the four ports leaves the
// port in use (or, when that is none of them, the stored one).
int ChosenPortIndex(HWND hDlg)
{
    char szText[16];
    GetDlgItemTextA(hDlg, IDC_PORT_BOX, szText, sizeof(szText));
    for (int i = 0; i < 4; i++)
        if (lstrcmpiA(szText, PortNames[i]) == 0)
            return i;
    for (int i = 0; i < 4; i++)
        if (strcmp(g_Driver.g_szPortName, PortNames[i]) == 0)
            return i;
    return ReadPortIndex();
}

// fOpenClosed: also open the named port when it is the one in use but closed.
void SwitchPort(int nIndex, bool fOpenClosed = true)
{
    if (strcmp(PortNames[nIndex], g_Driver.g_szPortName) != 0)
    {
        PortClose();
        snprintf(g_Driver.g_szPortName, sizeof(g_Driver.g_szPortName), "%s", PortNames[nIndex]);
        PortOpen(g_Driver.g_szPortName);
    }
    else if (fOpenClosed && g_Driver.g_hCommPort == INVALID_HANDLE_VALUE)
        PortOpen(g_Driver.g_szPortName);
}

// The message that tells the robot's answer; 0 for none.
UINT CommsMessage(bool fAnswered, const RoboStatus& s)
{
    if (!fAnswered)
        return IDS_NO_RESPONSE;
    switch (s.bStatus)
    {
    case 'B':
        return IDS_COMMS_BUSY;
    case 'P':
        return IDS_COMMS_PAUSED;
    case 'W':
        return IDS_COMMS_WAITING_PRINTER;
    case 'I':
        switch (s.bError)
        {
        case '.':
            return IDS_COMMS_IDLE;
        case 'A':
            return IDS_COMMS_BIN_EMPTY;
        case 'B':
            return IDS_COMMS_PRINTER_ERROR;
        case 'D':
            return IDS_COMMS_INVALID_COMMAND;
        case 'E':
            return IDS_COMMS_SYSTEM_ERROR;
        case 'F':
            return IDS_COMMS_NOT_PICKED;
        }
        return 0;
    }
    return 0;
}

void CheckCommunications(HWND hDlg)
{
    int nIndex = ChosenPortIndex(hDlg);
    SendDlgItemMessageA(hDlg, IDC_PORT_BOX, CB_SETCURSEL, nIndex, 0);
    SwitchPort(nIndex);

    HCURSOR hOld = SetCursor(LoadCursor(NULL, IDC_WAIT));
    WORD wType = 0;
    RoboStatus s;
    memset(&s, 0, sizeof(s));
    bool fAnswered = GetRoboVersion(VERSION_TIMEOUT_MS, &wType) && GetSystemStatus(&s);
    SetCursor(hOld);

    UINT id = CommsMessage(fAnswered, s);
    if (id != 0)
        ShowResMessage(hDlg, id, IDS_CAPTION, MB_ICONINFORMATION);
}

void ShowAbout(HWND hDlg)
{
    char szRobo[sizeof(g_Driver.g_szRoboFirmware)];
    LockDriver();
    CopyFieldText(szRobo, sizeof(szRobo), g_Driver.g_szRoboFirmware, sizeof(g_Driver.g_szRoboFirmware));
    UnlockDriver();

    char szText[256];
    if (g_Driver.g_fUseLaminator)
    {
        char szLam[sizeof(((LamStatus*)0)->szLamFirmware) + 1];
        LamStatus lam;
        if (GetLaminatorStatus(&lam, FALSE, TRUE))
            CopyFieldText(szLam, sizeof(szLam), lam.szLamFirmware, sizeof(lam.szLamFirmware));
        else
            snprintf(szLam, sizeof(szLam), "?.?");
        snprintf(szText, sizeof(szText),
                 "Zantro.dll for StacktonZX Version %s\nStackton Firmware: %s\nLaminator Firmware: %s",
                 DRIVER_VERSION_TEXT, szRobo, szLam);
    }
    else
        snprintf(szText, sizeof(szText), "Zantro.dll for StacktonZX Version %s\nStackton Firmware: %s",
                 DRIVER_VERSION_TEXT, szRobo);
    MessageBoxA(hDlg, szText, "About Zantro...", MB_OK);
}

void OptionsOK(HWND hDlg, PrinterChoice* pChoice)
{
    int nIndex = ChosenPortIndex(hDlg);
    WritePortIndex(nIndex);
    SwitchPort(nIndex);
    WriteSettingFlag(KEY_RECORD_PRINT, Checked(hDlg, IDC_RECORD_PRINT));
    WriteSettingFlag(KEY_MINIMIZE_PRINTDLG, Checked(hDlg, IDC_MINIMIZE_PRINTDLG));
    if (!ApplyPrinterChoice(hDlg, pChoice))
        return;
    ApplyLaminatorChoice(hDlg, IDC_USE_LAMINATOR);
    EndDialog(hDlg, 0);
}

void UseLaminatorClicked(HWND hDlg)
{
    if (!Checked(hDlg, IDC_USE_LAMINATOR))
        return;
    WORD wType = 0;
    if (!GetRoboVersion(VERSION_TIMEOUT_MS, &wType))
    {
        Check(hDlg, IDC_USE_LAMINATOR, false);
        ShowResMessage(hDlg, IDS_NO_RESPONSE, IDS_CAPTION, MB_ICONINFORMATION);
    }
    else if (!LaminatorAvailable(true))
        Check(hDlg, IDC_USE_LAMINATOR, false);
}

void ForgetDriveAssignment()
{
    for (unsigned n = 1; n <= 4; n++)
        WriteDriveSerialKey(n, "");
    MessageBoxA(NULL, "In order for this setting to take effect you must shutdown and restart Burnwell.",
                "Warning", MB_OK);
}

INT_PTR CALLBACK DlgFnOptions(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
    {
        PrinterChoice* pChoice = reinterpret_cast<PrinterChoice*>(lParam);
        SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        for (int i = 0; i < 4; i++)
            SendDlgItemMessageA(hDlg, IDC_PORT_BOX, CB_INSERTSTRING, i, (LPARAM)PortNames[i]);
        SendDlgItemMessageA(hDlg, IDC_PORT_BOX, CB_SETCURSEL, ReadPortIndex(), 0);
        Check(hDlg, IDC_RECORD_PRINT, ReadSettingFlag(KEY_RECORD_PRINT, DEFAULT_RECORD_PRINT));
        Check(hDlg, IDC_MINIMIZE_PRINTDLG, ReadSettingFlag(KEY_MINIMIZE_PRINTDLG, DEFAULT_MINIMIZE_PRINTDLG));
        InitLaminatorBox(hDlg, IDC_USE_LAMINATOR);
        FillPrinterBox(hDlg, pChoice);
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;
    PrinterChoice* pChoice = reinterpret_cast<PrinterChoice*>(GetWindowLongPtrA(hDlg, DWLP_USER));
    switch (LOWORD(wParam))
    {
    case IDOK:
        OptionsOK(hDlg, pChoice);
        return TRUE;
    case IDCANCEL:
        // The stored port is the one in use again: after "Check
        // Communications" on another port, that port is closed and the
        // stored one reopened, so the name and the open port agree.
        SwitchPort(ReadPortIndex(), false);
        EndDialog(hDlg, 0);
        return TRUE;
    case IDC_CHECK_COMMS:
        CheckCommunications(hDlg);
        return TRUE;
    case IDC_USE_LAMINATOR:
        if (HIWORD(wParam) == BN_CLICKED)
            UseLaminatorClicked(hDlg);
        return TRUE;
    case IDC_CALIBRATE_LAMINATOR:
        if (Checked(hDlg, IDC_USE_LAMINATOR))
            PortWrite(ROBO_CMD_MOVE "E", FALSE);
        return TRUE;
    case IDC_RESELECT_DRIVES:
        ForgetDriveAssignment();
        return TRUE;
    case IDC_ABOUT:
        ShowAbout(hDlg);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void RunOptionsDialog()
{
    PrinterChoice choice;
    memset(&choice, 0, sizeof(choice));
    choice.nBox = IDC_PRINTER_BOX;
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_OPTIONS), g_Driver.g_hWndHost, DlgFnOptions,
                    (LPARAM)&choice);
    ReleasePrinterList(&choice);
}

void RunSelectPrinterDialog()
{
    PrinterChoice choice;
    memset(&choice, 0, sizeof(choice));
    choice.nBox = IDC_SELECT_PRINTER_BOX;
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_SELECT_PRINTER), g_Driver.g_hWndHost,
                    DlgFnSelectPrinter, (LPARAM)&choice);
    ReleasePrinterList(&choice);
}
