// The main dialog's two lists (the recent print files and the printers),
// "Browse" and the file type display.
#include "tandemark.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "printer_list.h"
#include "printfile/print_file.h"
#include "resources/resource.h"

namespace
{

const int MAX_PRINTERS = 255; // positions of the printer list are counted in one byte

} // namespace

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
