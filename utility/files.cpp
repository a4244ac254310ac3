// The utility's files and settings: "TANDEMARK.INI" (printer, autoloader use,
// the five recent print files), the debug log "Tandemark.dbg", the print-file
// and printer lists of the main dialog, "Browse" and the file type display.
#include "tandemark.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "data_path.h"
#include "log_line.h"
#include "printer_list.h"
#include "printfile/print_file.h"
#include "resources/resource.h"

namespace
{

const char s_szSection[] = "PORTS";
const int RECENT_COUNT = 5;
const int RECENT_MAX_CHARS = 249; // longest path the recent list holds
const int MAX_PRINTERS = 255;     // positions of the printer list are counted in one byte

CRITICAL_SECTION s_csLog;
bool s_fLogLock = false;
bool s_fLogBusy = false;

} // namespace

int ShowResMessage(UINT uText, UINT uType)
{
    char szText[512] = "";
    char szCaption[50] = "";
    HINSTANCE hInst = GetModuleHandleA(nullptr);
    LoadStringA(hInst, uText, szText, sizeof szText);
    LoadStringA(hInst, IDS_CAPTION, szCaption, sizeof szCaption);
    return MessageBoxA(nullptr, szText, szCaption, uType);
}

void CreateLogLock()
{
    if (!s_fLogLock)
    {
        InitializeCriticalSection(&s_csLog);
        s_fLogLock = true;
    }
}

// The settings file and the log in the utility's data folder; without a
// usable "DataPath" (missing, or too long to take the file name within the
// path buffer) the bare names.
void BuildDataPaths()
{
    BuildDataFileName(HOST_KEY_UTILITY, "TANDEMARK.INI", g_szIniPath, sizeof g_szIniPath);
    BuildDataFileName(HOST_KEY_UTILITY, "Tandemark.dbg", g_szLogPath, sizeof g_szLogPath);
}

// One line of the debug log; a line that meets another one being written is
// dropped.
void LogLine(const char* pszText)
{
    if (!s_fLogLock)
        return;
    EnterCriticalSection(&s_csLog);
    if (s_fLogBusy)
    {
        LeaveCriticalSection(&s_csLog);
        return;
    }
    s_fLogBusy = true;
    LeaveCriticalSection(&s_csLog);
    AppendLogLine(g_szLogPath, pszText, TRUE);
    EnterCriticalSection(&s_csLog);
    s_fLogBusy = false;
    LeaveCriticalSection(&s_csLog);
}

int ReadPrinterName(char* pszOut, int cb)
{
    return (int)GetPrivateProfileStringA(s_szSection, "Printer", "", pszOut, (DWORD)cb, g_szIniPath);
}

void WritePrinterName(const char* pszPrinter)
{
    if (!WritePrivateProfileStringA(s_szSection, "Printer", pszPrinter, g_szIniPath))
        ShowResMessage(IDS_SETTINGS_WRITE_FAILED, MB_OK | MB_ICONINFORMATION);
}

// "UseRobotics": 1 prints through the autoloader; anything else (missing, 0,
// garbage, another number) prints directly.
int ReadUseRobotics()
{
    char szValue[16] = "";
    GetPrivateProfileStringA(s_szSection, "UseRobotics", "0", szValue, sizeof szValue, g_szIniPath);
    return strcmp(szValue, "1") == 0 ? 1 : 0;
}

void WriteUseRobotics(bool fUse)
{
    WritePrivateProfileStringA(s_szSection, "UseRobotics", fUse ? "1" : "0", g_szIniPath);
}

const char* RecentKeyName(int nPosition)
{
    static const char* const s_keys[RECENT_COUNT] = {"File1", "File2", "File3", "File4", "File5"};
    if (nPosition < 1 || nPosition > RECENT_COUNT)
        return nullptr;
    return s_keys[nPosition - 1];
}

// An entry longer than the list holds (a hand-edited file) reads as empty,
// so that a cut path is never used.
int ReadRecentEntry(char* pszOut, int cb, int nPosition)
{
    if (cb <= 0)
        return 0;
    pszOut[0] = '\0';
    const char* pszKey = RecentKeyName(nPosition);
    if (!pszKey)
        return 0;
    char szValue[RECENT_MAX_CHARS + 8];
    DWORD cch = GetPrivateProfileStringA(s_szSection, pszKey, "", szValue, sizeof szValue, g_szIniPath);
    if (cch == 0 || cch > (DWORD)RECENT_MAX_CHARS || cch >= (DWORD)cb)
        return 0;
    memcpy(pszOut, szValue, cch + 1);
    return (int)cch;
}

int WriteRecentEntry(int nPosition, const char* pszText)
{
    const char* pszKey = RecentKeyName(nPosition);
    if (!pszKey)
        return 0;
    if (!WritePrivateProfileStringA(s_szSection, pszKey, pszText, g_szIniPath))
    {
        ShowResMessage(IDS_SETTINGS_WRITE_FAILED, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return 1;
}

int ClearRecentEntry(int nPosition)
{
    return WriteRecentEntry(nPosition, "");
}

int FindRecentEntry(const char* pszPath)
{
    char szEntry[TANDEMARK_PATH_SIZE];
    for (int p = 1; p <= RECENT_COUNT; ++p)
        if (ReadRecentEntry(szEntry, sizeof szEntry, p) && strcmp(szEntry, pszPath) == 0)
            return p;
    return 0;
}

// The chosen path goes to the top; the others keep their order behind it and
// the oldest of five drops out. Empty places (a hand-edited file) are closed
// up on the way, so that no entry is lost or doubled by the shift.
int AddRecentFile(const char* pszPath)
{
    if (FindRecentEntry(pszPath) == 1)
        return 1;
    char entries[RECENT_COUNT][TANDEMARK_PATH_SIZE];
    int n = 0;
    for (int p = 1; p <= RECENT_COUNT && n < RECENT_COUNT - 1; ++p)
        if (ReadRecentEntry(entries[n], sizeof entries[n], p) && strcmp(entries[n], pszPath) != 0)
            ++n;
    if (!WriteRecentEntry(1, pszPath))
        return 0;
    for (int p = 2; p <= RECENT_COUNT; ++p)
        if (!WriteRecentEntry(p, p - 2 < n ? entries[p - 2] : ""))
            return 0;
    return 1;
}

void CTandemarkDlg::ShowFileType(const char* pszPath)
{
    if (!pszPath || !pszPath[0])
    {
        m_txtFileType.SetWindowText("No Print File Selected");
        m_txtRequired.SetWindowText("Unknown");
        return;
    }
    int nCode = IdentifyPrintFile(pszPath);
    char szModel[64];
    PrintModelName(nCode, szModel, sizeof szModel);
    if (nCode == PRINT_MODEL_LABEL)
        m_txtFileType.SetWindowText(".STD Surething File");
    else if (nCode == PRINT_MODEL_UNKNOWN)
        m_txtFileType.SetWindowText("Unknown File Type");
    else
        m_txtFileType.SetWindowText(".PRN Printer Specific File");
    m_txtRequired.SetWindowText(szModel);
}

void CTandemarkDlg::FillFileList()
{
    m_bFileChoicePending = false;
    m_cboFiles.ResetContent();
    char szEntry[TANDEMARK_PATH_SIZE];
    for (int p = 1; p <= RECENT_COUNT; ++p)
        if (ReadRecentEntry(szEntry, sizeof szEntry, p))
            m_cboFiles.InsertString(-1, szEntry);
    m_cboFiles.SetCurSel(0);
}

void CTandemarkDlg::FillFileListAtStart()
{
    m_cboFiles.ResetContent();
    int nLaunch = -1;
    char szEntry[TANDEMARK_PATH_SIZE];
    for (int p = 1; p <= RECENT_COUNT; ++p)
    {
        if (!ReadRecentEntry(szEntry, sizeof szEntry, p))
            continue;
        int nIndex = m_cboFiles.InsertString(-1, szEntry);
        if (m_bLaunchedWithFile && nLaunch < 0 && strcmp(szEntry, m_szLaunchPath) == 0)
            nLaunch = nIndex;
    }
    if (m_bLaunchedWithFile)
    {
        if (nLaunch < 0)
            nLaunch = m_cboFiles.InsertString(0, m_szLaunchPath);
        m_cboFiles.SetCurSel(nLaunch);
    }
    else
        m_cboFiles.SetCurSel(0);

    char szSelected[TANDEMARK_PATH_SIZE];
    m_cboFiles.GetLBText(m_cboFiles.GetCurSel(), szSelected, sizeof szSelected);
    ShowFileType(szSelected);
}

void CTandemarkDlg::OnBrowse()
{
    char szFile[250] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = "All\0*.*\0Print Files (.prn or .std)\0*.PRN;*.STD\0";
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!GetOpenFileNameA(&ofn))
        return;
    AddRecentFile(szFile);
    FillFileList();
    ShowFileType(szFile);
}

// The print-file list is reordered when the user has made a choice, not
// at every change of its selection: arrow keys on the closed list step
// through the entries (each step shows the entry's type), and the entry
// they rest on is taken when the list loses the focus or the choice is
// confirmed. A click in the open list, or Enter in it, is a choice at once.
void CTandemarkDlg::OnFileSelChange()
{
    char szPath[TANDEMARK_PATH_SIZE];
    m_cboFiles.GetLBText(m_cboFiles.GetCurSel(), szPath, sizeof szPath);
    ShowFileType(szPath);
    m_bFileChoicePending = true;
}

void CTandemarkDlg::OnFileSelEndOk()
{
    // The closed list sends this with every arrow key as well: that is a
    // step, not a choice.
    static const int s_stepKeys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_PRIOR, VK_NEXT, VK_HOME, VK_END};
    bool fDropped = SendMessageA(m_cboFiles.m_hWnd, CB_GETDROPPEDSTATE, 0, 0) != 0;
    if (!fDropped)
        for (int nKey : s_stepKeys)
            if (GetKeyState(nKey) & 0x8000)
                return;
    OnFileSelected();
}

void CTandemarkDlg::OnFileChoiceLeft()
{
    if (m_bFileChoicePending)
        OnFileSelected();
}

// A path longer than the recent list holds (one named on the command line)
// is shown and printed but not remembered.
void CTandemarkDlg::OnFileSelected()
{
    m_bFileChoicePending = false;
    char szPath[TANDEMARK_PATH_SIZE];
    m_cboFiles.GetLBText(m_cboFiles.GetCurSel(), szPath, sizeof szPath);
    if (szPath[0] && strlen(szPath) <= (size_t)RECENT_MAX_CHARS)
    {
        AddRecentFile(szPath);
        FillFileList();
    }
    ShowFileType(szPath);
}

void CTandemarkDlg::OnPrinterSelected()
{
    char szPrinter[TANDEMARK_PATH_SIZE];
    m_cboPrinters.GetLBText(m_cboPrinters.GetCurSel(), szPrinter, sizeof szPrinter);
    WritePrinterName(szPrinter);
}

void CTandemarkDlg::FillPrinterList()
{
    m_cboPrinters.ResetContent();
    DWORD dwCount = 0;
    HGLOBAL hMem = nullptr;
    PRINTER_INFO_2A* pInfo = nullptr;
    DWORD cbNeeded = QueryPrinterListSize();
    if (cbNeeded == 0)
        ::MessageBoxA(m_hWnd, "Error enumerating printers", "Tandemark", MB_OK | MB_SETFOREGROUND);
    else
    {
        hMem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbNeeded);
        BYTE* pBuffer = hMem ? static_cast<BYTE*>(GlobalLock(hMem)) : nullptr;
        if (pBuffer && ::FillPrinterList(pBuffer, cbNeeded, &dwCount))
            pInfo = reinterpret_cast<PRINTER_INFO_2A*>(pBuffer);
        else
        {
            dwCount = 0;
            ShowResMessage(IDS_PRINTER_ENUM_FAILED, MB_OK | MB_SETFOREGROUND);
        }
    }
    if (dwCount > (DWORD)MAX_PRINTERS)
        dwCount = MAX_PRINTERS;
    for (DWORD i = 0; i < dwCount; ++i)
        m_cboPrinters.InsertString(-1, pInfo[i].pPrinterName ? pInfo[i].pPrinterName : "");
    m_cboPrinters.InsertString(-1, NOT_USING_PRINTER);

    char szStored[TANDEMARK_PATH_SIZE] = "";
    ReadPrinterName(szStored, sizeof szStored);
    int nSelect = (int)dwCount;
    for (DWORD i = 0; i < dwCount; ++i)
    {
        const char* pszName = pInfo[i].pPrinterName ? pInfo[i].pPrinterName : "";
        bool fMatch = szStored[0] ? strcmp(pszName, szStored) == 0
                                  : strncmp(pszName, "Tavlo Imager", 12) == 0 ||
                                        strncmp(pszName, "Tavlo Optical", 13) == 0;
        if (fMatch)
        {
            nSelect = (int)i;
            break;
        }
    }
    m_cboPrinters.SetCurSel(nSelect);
    if (hMem)
    {
        GlobalUnlock(hMem);
        GlobalFree(hMem);
    }
}
