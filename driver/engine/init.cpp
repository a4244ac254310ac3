// Library initialisation: Zantro_Init, the recorder serial numbers through
// the recording engine, and the wait for the disc printer.
#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "engine/drive_list.h"
#include "engine/init.h"
#include "printer/label_designer.h"
#include "printer/laminator.h"
#include "recorders/storage_query.h"
#include "recorders/trays.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "data_path.h"
#include "zantro.h"

// Brings the driver up for a host: records the host's handles, builds the unit table from its
// drive list, reaches the robot, assigns recorders to positions and hands back the selected list.
// Zantro_Init runs the steps in order and returns 0 as soon as a required one fails; a print-only
// application skips the recorder steps. The results stay in g_Driver, where g_Units, g_UnitRoutes
// and g_bDriveIndex share unit indexes that the movement code uses later. g_fInitDone is cleared
// early and set only at the end, so an unfinished run leaves the job and dialog exports refusing.
#define FIND_PRINTER_MS 6000
#define MODEL_TEXT "VizeriradaDO"
#define DRIVER_VERSION_TEXT "2.2.8"

typedef int(WINAPI* NorvexSendCdbFn)(DWORD dwEngine, DWORD dwUnit, DWORD cbCdb, const BYTE* pCdb, DWORD cbData,
                                     BYTE* pData, DWORD dwArg7, DWORD dwArg8);

namespace
{

// Positions of the four-drive assignment: letter and display name.
struct FourDrivePosition
{
    char cLetter;
    const char* pszName;
};

const FourDrivePosition kPositions[4] = {
    {'A', "Duplicator RIGHT-TOP"},
    {'B', "Duplicator LEFT-TOP"},
    {'C', "Duplicator RIGHT-BOTTOM"},
    {'D', "Duplicator LEFT-BOTTOM"},
};

// Copies at most cb - 1 characters and terminates the result whenever cb is not 0; NULL gives an
// empty string. With cb 4 and "ABCDEF" the result is "ABC".
void CopyText(char* pszDst, size_t cb, const char* pszSrc)
{
    if (cb == 0)
        return;
    size_t cch = pszSrc ? strnlen(pszSrc, cb - 1) : 0;
    if (cch)
        memcpy(pszDst, pszSrc, cch);
    pszDst[cch] = '\0';
}

// The display name of a unit: the name followed by " (X:)" for a drive letter.
void SetDisplayName(UnitRecord* pUnit, const char* pszName)
{
    // A blank or zero letter means no drive letter, and the name stands alone; letter E gives
    // "Duplicator RIGHT-TOP (E:)". The unsigned cast keeps characters above 127 from comparing as
    // negative.
    if ((unsigned char)pUnit->cDriveLetter > ' ')
        snprintf(pUnit->szDisplayName, sizeof(pUnit->szDisplayName), "%s (%c:)", pszName, pUnit->cDriveLetter);
    else
        CopyText(pUnit->szDisplayName, sizeof(pUnit->szDisplayName), pszName);
}

void ConnectLabelDesigner()
{
    CoInitialize(NULL);
    // Cleared first, so that each early return below leaves the designer marked as not available.
    // The old object is released because a repeated initialisation comes through here again.
    g_Driver.g_fLabelDesigner = 0;
    if (g_Driver.g_pLabelDesigner != NULL)
    {
        g_Driver.g_pLabelDesigner->Release();
        g_Driver.g_pLabelDesigner = NULL;
    }
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"" LABEL_DESIGNER_PROGID, &clsid)))
        return;
    IUnknown* pObject = NULL;
    if (FAILED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_LabelDesigner, (void**)&pObject)) ||
        pObject == NULL)
        return;
    // The reference from CoCreateInstance is kept in g_Driver and released at the next
    // initialisation. It is stored even if IsInstalled then answers 0.
    g_Driver.g_pLabelDesigner = pObject;
    LabelDesigner* pDesigner = LabelDesignerOf(pObject);
    int nInstalled = 0;
    pDesigner->lpVtbl->IsInstalled(pDesigner, &nInstalled);
    g_Driver.g_fLabelDesigner = nInstalled != 0;
}

// Units of the host's drive list, with their serial numbers; the trays closed.
bool ReadUnits(const char* pszDriveList)
{
    g_Driver.g_wNumUnits = 0;
    if (pszDriveList != NULL && pszDriveList[0] != '\0')
    {
        DriveLine lines[DRIVE_LIST_MAX_UNITS];
        DriveListInfo info;
        int nUnits = ParseDriveList(pszDriveList, lines, DRIVE_LIST_MAX_UNITS, &info);
        if (info.fNoFinalLineFeed && nUnits > 0)
        {
            int nLast = nUnits - 1;
            DebugLogF("Unit %i, Couldn't find linefeed", nLast);
            DebugLogF("Unit %i, strchr for null returned %p", nLast, (const void*)(pszDriveList + info.dwEndOffset));
            DebugLogF("Unit %i, Replacing Null with space", nLast);
            DebugLog(pszDriveList);
        }
        for (int i = 0; i < nUnits; i++)
        {
            // A line without even a unit number would become a unit 0 that
            // stands for a real unit 0: it is left out.
            if (lines[i].nFields < 1)
            {
                DebugLogF("Unit %i, line not understood - left out", i);
                continue;
            }
            // g_wNumUnits moves on only for accepted lines, so the table has no gaps: if the
            // second of three lines is left out, the third becomes g_Units[1]. Both records are
            // cleared, which drops a selection or position left by an earlier initialisation.
            UnitRecord* pUnit = &g_Driver.g_Units[g_Driver.g_wNumUnits];
            memset(&g_Driver.g_UnitRoutes[g_Driver.g_wNumUnits], 0, sizeof(g_Driver.g_UnitRoutes[0]));
            memset(pUnit, 0, sizeof(*pUnit));
            pUnit->dwUnit = lines[i].dwUnit;
            pUnit->dwLineField2 = lines[i].dwLineField2;
            pUnit->dwHostAdapter = lines[i].dwHostAdapter;
            pUnit->dwTargetId = lines[i].dwTargetId;
            pUnit->cDriveLetter = lines[i].cDriveLetter;
            CopyText(pUnit->szDriveName, sizeof(pUnit->szDriveName), lines[i].szDriveName);
            char szSerial[sizeof(pUnit->szSerial)];
            // The engine is asked first, then the drive letter; if both fail the serial is empty
            // and the unit stays listed, though AssignFourDrives cannot match it.
            if (!ReadDriveSerial(g_Driver.g_dwNorvexHandle, (DWORD)pUnit->dwUnit, szSerial) &&
                !GetDriveSerialByLetter(pUnit->cDriveLetter, szSerial, sizeof(szSerial)))
                szSerial[0] = '\0';
            CopyText(pUnit->szSerial, sizeof(pUnit->szSerial), szSerial);
            g_Driver.g_wNumUnits++;
        }
    }
    if (g_Driver.g_wNumUnits == 0)
    {
        ShowResMessage(g_Driver.g_hWndHost, IDS_NO_RECORDERS, IDS_CAPTION, MB_ICONINFORMATION);
        return false;
    }
    for (WORD i = 0; i < g_Driver.g_wNumUnits; i++)
    {
        CallNorvexMoveTray(g_Driver.g_dwNorvexHandle, (DWORD)g_Driver.g_Units[i].dwUnit, NORVEX_TRAY_CLOSE);
        g_Driver.g_Units[i].bTrayState = TRAY_CLOSED_EMPTY;
    }
    return true;
}

// A stored four-drive assignment whose four serials match listed units is
// used as it is; otherwise the drive-location dialog assigns.
bool AssignFourDrives()
{
    char szKeys[4][DRIVE_SERIAL_MAX + 1];
    bool fAllKeys = true;
    for (unsigned i = 0; i < 4; i++)
    {
        ReadDriveSerialKey(i + 1, szKeys[i], sizeof(szKeys[i]));
        // One empty key rules out matching altogether: a unit whose serial could not be read is
        // also empty and would compare equal to it.
        if (szKeys[i][0] == '\0')
            fAllKeys = false;
    }
    int nTaken = 0;
    if (fAllKeys && g_Driver.g_wNumUnits > 0)
    {
        bool fTaken[4] = {false, false, false, false};
        for (WORD u = 0; u < g_Driver.g_wNumUnits; u++)
        {
            UnitRecord* pUnit = &g_Driver.g_Units[u];
            for (int p = 0; p < 4; p++)
            {
                // A position taken once is not given again, and the break below gives a unit one
                // position at most, so nTaken reaches 4 only with four different units.
                if (fTaken[p] || strcmp(szKeys[p], pUnit->szSerial) != 0)
                    continue;
                fTaken[p] = true;
                nTaken++;
                pUnit->fSelected = 1;
                // The index into g_Units is stored, not dwUnit. If unit index 2 matches the first
                // key, g_bDriveIndex[0] becomes 2 and g_UnitRoutes[2].szPosition becomes "A";
                // TestPositions in movement_run.cpp accepts a recorder only when the two agree.
                g_Driver.g_bDriveIndex[p] = (BYTE)u;
                g_Driver.g_UnitRoutes[u].szPosition[0] = kPositions[p].cLetter;
                g_Driver.g_UnitRoutes[u].szPosition[1] = '\0';
                DebugLogF("Drive %c Index = %d", kPositions[p].cLetter, (int)u);
                SetDisplayName(pUnit, kPositions[p].pszName);
                break;
            }
        }
    }
    if (nTaken == 4)
        return true;
    return RunDriveLocationDialog() != 0;
}

// Opens the port, then asks the robot's version; each failure offers Retry
// (through the options dialog, where another port can be chosen) or Cancel.
bool ConnectRobot(WORD* pwType)
{
    while (!PortOpen(g_Driver.g_szPortName))
    {
        if (ShowResMessage(g_Driver.g_hWndHost, IDS_PORT_PROBLEM, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONINFORMATION) !=
            IDRETRY)
            return false;
        // Called directly, because Zantro_Options refuses while g_fInitDone is 0.
        RunOptionsDialog();
    }
    while (!GetRoboVersion(VERSION_TIMEOUT_MS, pwType))
    {
        if (ShowResMessage(g_Driver.g_hWndHost, IDS_NO_RESPONSE, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONINFORMATION) !=
            IDRETRY)
            return false;
        RunOptionsDialog();
    }
    return true;
}

// The selected recorders for the host, one line each.
void BuildSelectedList(char* pszList, size_t cbList, DWORD* pdwSelected)
{
    pszList[0] = '\0';
    *pdwSelected = 0;
    for (WORD i = 0; i < g_Driver.g_wNumUnits; i++)
    {
        const UnitRecord* pUnit = &g_Driver.g_Units[i];
        if (!pUnit->fSelected)
            continue;
        AppendSelectedDrive(pszList, cbList, pUnit->dwUnit, pUnit->szDisplayName, g_Driver.g_fUsePrinter != 0);
        DebugLogF("u=%d dwUnit=%d %s", (int)i, (int)pUnit->dwUnit, pUnit->szDisplayName);
        (*pdwSelected)++;
    }
}

} // namespace

int ReadDriveSerial(DWORD dwEngine, DWORD dwUnit, char* pszSerial)
{
    pszSerial[0] = '\0';
    // Only the host's engine owns its handle: no copy is loaded here.
    HMODULE hEngine = GetModuleHandleA("Norvex.dll");
    if (hEngine == NULL)
        return 0;
    NorvexSendCdbFn pfn = reinterpret_cast<NorvexSendCdbFn>(
        reinterpret_cast<void*>(GetProcAddress(hEngine, MAKEINTRESOURCEA(NORVEX_ORDINAL_SENDCDB))));
    if (pfn == NULL)
        return 0;
    BYTE bCdb[10];
    memcpy(bCdb, GetConfigSerialCdb, sizeof(bCdb));
    BYTE bReply[GETCONFIG_REPLY_SIZE];
    // The result of pfn is not looked at; the zeroed reply keeps stray stack bytes from being
    // parsed as a serial when the engine fills in nothing.
    memset(bReply, 0, sizeof(bReply));
    pfn(dwEngine, dwUnit, sizeof(bCdb), bCdb, sizeof(bReply), bReply, 1, 2);
    return SerialFromGetConfiguration(bReply, sizeof(bReply), pszSerial, DRIVE_SERIAL_CHARS + 1) ? 1 : 0;
}

void FindPrinter()
{
    DebugLog("FindPrinter...");
    HCURSOR hOld = SetCursor(LoadCursor(NULL, IDC_WAIT));
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        RoboStatus s;
        if (GetSystemStatus(&s) && s.bStatus != 'B' && s.bPrinterState != 'B' && s.bPrinterTray != 'X')
        {
            SetCursor(hOld);
            g_Driver.g_fUsePrinter = 1;
            DebugLog("FindPrinter - printer found and selected");
            return;
        }
        // At exactly 6000 ms polling goes on, at 6001 the user is asked. The unsigned subtraction
        // stays right across the tick counter's wrap: start 0xFFFFFF00 and now 0x00000100 give
        // 512.
        if (GetTickCount() - dwStart <= FIND_PRINTER_MS)
            continue;
        SetCursor(hOld);
        if (ShowResMessage(g_Driver.g_hWndHost, IDS_PRINTER_NOT_RESPONDING, IDS_CAPTION, MB_RETRYCANCEL) != IDRETRY)
        {
            g_Driver.g_fUsePrinter = 0;
            DebugLog("FindPrinter - printer NOT selected");
            return;
        }
    }
}

DWORD WINAPI Zantro_Init(DWORD dwNorvexHandle, HWND hWndOwner, const char* pszHostName, const char*,
                         const char* pszDriveList, char* pszSelected, char* pszEmpty, char* pszModel)
{
    g_Driver.g_dwNorvexHandle = dwNorvexHandle;
    g_Driver.g_hWndHost = hWndOwner;
    CopyText(g_Driver.g_szCaption, sizeof(g_Driver.g_szCaption), pszHostName);
    ConnectLabelDesigner();

    // The lock exists since the library loaded. Mode, files, first lines.
    int nDataFolder = LocateDriverFiles(pszHostName);
    DebugLog("********************* ZantroInit ***************************************");
    DebugLog("Zantro.dll Version " DRIVER_VERSION_TEXT);
    DebugLog(DataFolderText(nDataFolder));

    LockDriver();
    g_Driver.g_dwJobCount = 0;
    // CountJobBegun in jobs.cpp measures 5000 ms from this value, so with 0 the first job counts
    // as one of its own unless the tick count itself is still below 5000.
    g_Driver.g_dwLastJobEnd = 0;
    g_Driver.g_bInputBin = 0;
    UnlockDriver();
    CopyText(g_Driver.g_szPortName, sizeof(g_Driver.g_szPortName), PortNames[ReadPortIndex()]);
    CopyText(g_Driver.g_szLaminator, sizeof(g_Driver.g_szLaminator), "Tavlo Laminator");
    // From here until the last step the entries that test this flag refuse, also when an earlier
    // initialisation had succeeded.
    g_Driver.g_fInitDone = 0;

    if (!g_Driver.g_fPrintOnlyApp && !ReadUnits(pszDriveList))
        return 0;

    WORD wType = 0xFFFF;
    if (!ConnectRobot(&wType))
        return 0;
    if (!g_Driver.g_fPrintOnlyApp && g_Driver.g_bDriveCount == 0)
    {
        ShowResMessage(g_Driver.g_hWndHost, IDS_NO_DRIVES_CONFIGURED, IDS_CAPTION, MB_ICONINFORMATION);
        return 0;
    }
    if (wType != ROBO_TYPE_SUPPORTED_FLAG)
    {
        MessageBoxA(g_Driver.g_hWndHost, "This version of ZANTRO only supports StacktonZX", "ZANTRO",
                    MB_ICONINFORMATION);
        return 0;
    }

    if (!g_Driver.g_fPrintOnlyApp)
    {
        bool fAssigned = g_Driver.g_bDriveCount == 4 ? AssignFourDrives() : RunChooseDrivesDialog() != 0;
        if (!fAssigned)
            return 0;
    }

    RunSelectPrinterDialog();
    // Must come before BuildSelectedList, which passes g_fUsePrinter on for each line: FindPrinter
    // sets the flag back to 0 when the user gives up waiting.
    if (g_Driver.g_fUsePrinter)
        FindPrinter();

    char szSelected[SELECTED_LIST_SIZE];
    DWORD dwSelected = 0;
    szSelected[0] = '\0';
    if (!g_Driver.g_fPrintOnlyApp)
        BuildSelectedList(szSelected, sizeof(szSelected), &dwSelected);
    // The caller gives no buffer size, so its buffer must hold the whole list with the terminator,
    // up to SELECTED_LIST_SIZE bytes.
    if (pszSelected != NULL)
        memcpy(pszSelected, szSelected, strlen(szSelected) + 1);
    if (pszEmpty != NULL)
        pszEmpty[0] = '\0';
    // Needs 13 bytes at pszModel: 12 characters and the terminator.
    if (pszModel != NULL)
        memcpy(pszModel, MODEL_TEXT, sizeof(MODEL_TEXT));

    if (g_Driver.g_fUseLaminator)
    {
        MoveLaminatorTray(LAM_TRAY_OUT);
        StartLaminatorHeater();
    }
    // Only a notice: initialisation still succeeds, and Zantro_CheckValidPrint then turns label
    // designs down.
    if (!g_Driver.g_fLabelDesigner)
        ShowResMessage(NULL, IDS_NO_LABEL_DESIGNER, IDS_CAPTION, MB_SETFOREGROUND);

    // A print-only application selects no recorders, and 0 is what the failure returns above give,
    // so a nonzero count is reported instead.
    if (g_Driver.g_fPrintOnlyApp && dwSelected == 0)
        dwSelected = 99;
    g_Driver.g_fInitDone = 1;
    DebugLogF("return %i", (int)dwSelected);
    return dwSelected;
}
