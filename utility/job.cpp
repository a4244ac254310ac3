// The print job: "And Print!", the two job threads (through the autoloader,
// or directly on the spooler or through the label-design application),
// "Abort Job", "Launch Surething" and the two-second refresh of the dialog.
#include "tandemark.h"

#include <objbase.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "printfile/print_file.h"
#include "raw_spool.h"
#include "resources/resource.h"
#include "zantro.h"

namespace
{

const DWORD QUEUE_WAIT_MS = 600000;   // ten minutes for a copy to leave the printer's queue
const DWORD QUEUE_POLL_MS = 500;      // between two reads of the printer's job count
const DWORD RAW_HOLD_MS = 2000;       // a copy ended, before its printer is closed
const DWORD CHECK_PRINTING_MS = 3000; // between two questions about an autoloader copy

// The copy count as typed: leading blanks, then decimal digits; anything
// else is 0. A number too large for the count is taken as the largest.
int ReadCopyCount(const char* psz)
{
    while (*psz == ' ' || *psz == '\t')
        ++psz;
    unsigned long long n = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz)
    {
        n = n * 10 + (unsigned)(*psz - '0');
        if (n > INT_MAX)
            return INT_MAX;
    }
    return (int)n;
}

// Converts an ANSI text to UTF-16 (at most cchMax characters of it).
void ToWide(const char* psz, size_t cchMax, WCHAR* pwsz, int cwch)
{
    int cch = (int)strnlen(psz, cchMax);
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, psz, cch, pwsz, cwch - 1);
    pwsz[n > 0 ? n : 0] = L'\0';
}

DWORD EndThread(DWORD dwResult)
{
    g_bJobRunning = false;
    return dwResult;
}

// A direct .STD job: every copy in one call to the label-design application.
DWORD SendDesign(const JobParams* pJob)
{
    LogLine("Sending .STD file through SureThing...");
    LogF("File=%s", pJob->szFile);
    // An interface pointer belongs to the apartment that created it: the
    // object made at start-up lives in the dialog's thread and has no proxy
    // to be marshalled with, so this thread joins COM and makes the job's
    // own object of the same class (when start-up could make one).
    HRESULT hrCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LabelApp* pApp = g_pLabelApp ? CreateLabelApp(LABEL_APP_PROGID) : nullptr;
    if (!pApp)
    {
        // No object: nothing can print the design.
        LogLine("ERROR: SureThing is not available");
        MessageBoxA(nullptr, "Surething is not installed", "Error", MB_OK | MB_SETFOREGROUND);
        if (SUCCEEDED(hrCom))
            CoUninitialize();
        return EndThread(0);
    }
    pApp->lpVtbl->SetCopies(pApp, g_nCopies);
    pApp->lpVtbl->SetOption14(pApp, 0);
    pApp->lpVtbl->SetPrintNumber(pApp, 0);
    // Port and driver names are handed over whole, whatever their length.
    char szPort[256], szDriver[256];
    if (GetPRINTER2Info(pJob->szPrinter, szPort, sizeof szPort, szDriver, sizeof szDriver))
    {
        WCHAR wszFile[251], wszPrinter[251], wszDriver[256], wszPort[256];
        ToWide(pJob->szFile, 250, wszFile, 251);
        ToWide(pJob->szPrinter, 250, wszPrinter, 251);
        ToWide(szDriver, 255, wszDriver, 256);
        ToWide(szPort, 255, wszPort, 256);
        pApp->lpVtbl->PrintDesign(pApp, wszFile, wszPrinter, wszDriver, wszPort);
    }
    pApp->lpVtbl->Release(pApp);
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    LogLine("<--SendPrintThread returning SUCCESSFULLY");
    return EndThread(1);
}

// One raw copy of the print file on the spooler (shared/common/raw_spool.h),
// held 2000 ms before its printer is closed; false after an error (logged).
bool SendRawCopy(const JobParams* pJob)
{
    LogLine("Sending .PRN file directly...");
    RawSpoolSteps steps = {LogLine, nullptr, nullptr, nullptr, RAW_HOLD_MS};
    DWORD dwJobId = 0;
    if (SpoolRawFile(pJob->szFile, pJob->szPrinter, pJob->szFile, &steps, &dwJobId) != RAW_SPOOLED)
        return false;

    // Wait for the printer's queue to empty, at most ten minutes, reading
    // its job count every QUEUE_POLL_MS.
    DWORD dwStart = GetTickCount();
    while (IsPrinterBusy(pJob->szPrinter))
    {
        Sleep(QUEUE_POLL_MS);
        if (GetTickCount() - dwStart > QUEUE_WAIT_MS)
        {
            DeletePrinterJob(pJob->szPrinter, dwJobId);
            MessageBoxA(
                nullptr,
                "The print has been queued for a significant amount of time\nThere may be a error with "
                "your printer, if so\npress the Power Button three time to restart the printer",
                "Error", MB_OK);
            Sleep(5000);
            break;
        }
    }
    return true;
}

} // namespace

// Waits for the library to finish the copy in hand: 1 when it has handed
// the copy's print over, 4 when its job was aborted. "Abort Job" does not
// end this wait: the copy in hand is finished, only no further one is asked
// for. Every wait of the library ends in one of the two answers (a print
// that fails ends its job with its own box, a box answered Cancel aborts).
static void WaitForCopy()
{
    DWORD dwState = Zantro_CheckPrinting(0);
    while (dwState != 1 && dwState != 4)
    {
        Sleep(CHECK_PRINTING_MS);
        dwState = Zantro_CheckPrinting(0);
    }
}

DWORD WINAPI RobotPrintThread(LPVOID pParam)
{
    const JobParams* pJob = static_cast<const JobParams*>(pParam);
    // The library answers 2 when the user cancelled its question about the
    // robot or the laminator: then no disc is asked for. The begun job is
    // still ended, so that the library counts it closed.
    if (Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS) != 1)
    {
        Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS);
        return EndThread(0);
    }
    for (int i = 0; i < g_nCopies; ++i)
    {
        g_nCurrentCopy = i + 1;
        if (g_bAbortJob)
            break;
        DWORD dwPosted = g_bLaminateOnly
                             ? Zantro_PostMoveAndPrint(0, 4000, 0, "", "", (DWORD)i)
                             : Zantro_PostMoveAndPrint(0, 1000, 0, pJob->szFile, pJob->szPrinter, (DWORD)i);
        if (dwPosted != 1)
        {
            // The job counts as running until the library has ended it.
            Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS);
            return EndThread(0);
        }
        WaitForCopy();
    }
    // Also after "Abort Job": the job is ended, not aborted, so that the
    // library carries the copy in hand on to its output bin before it
    // answers.
    Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS);
    return EndThread(1);
}

DWORD WINAPI SendPrintThread(LPVOID pParam)
{
    const JobParams* pJob = static_cast<const JobParams*>(pParam);
    LogLine("(__PRINTING STARTED__)");
    if (IsLabelDesignPath(pJob->szFile))
        return SendDesign(pJob);
    for (int n = 1; n <= g_nCopies; ++n)
    {
        g_nCurrentCopy = n;
        if (g_bAbortJob)
            break;
        if (!SendRawCopy(pJob))
            return EndThread(0);
    }
    LogLine("<--SendPrintThread returning SUCCESSFULLY");
    return EndThread(1);
}

// The handle of an ended job thread is kept only for exit's termination of
// a running one; it is closed once the thread has ended.
static void CloseJobThread()
{
    if (g_hJobThread && !g_bJobRunning)
    {
        CloseHandle(g_hJobThread);
        g_hJobThread = nullptr;
    }
}

void CTandemarkDlg::OnPrint()
{
    g_bAbortJob = false;
    bool fRobot = m_chkUseRobotics.GetCheck() == BST_CHECKED;
    EnableItem(IDC_LAUNCH_SURETHING, FALSE);
    EnableItem(IDC_ROBOT_OPTIONS, FALSE);
    EnableItem(IDC_ABORT_JOB, TRUE);
    m_chkLaminateOnly.EnableWindow(FALSE);

    char szFile[TANDEMARK_PATH_SIZE], szPrinter[TANDEMARK_PATH_SIZE];
    m_cboFiles.GetLBText(m_cboFiles.GetCurSel(), szFile, sizeof szFile);
    m_cboPrinters.GetLBText(m_cboPrinters.GetCurSel(), szPrinter, sizeof szPrinter);
    DisableKeepingKeyboard(IDC_PRINT);

    bool fNeedsFile = !(fRobot && g_bLaminateOnly);
    if (fNeedsFile)
    {
        // The job's fields hold 255 characters; a longer name is refused
        // rather than cut into another one.
        if (strlen(szFile) >= sizeof g_JobParams.szFile || strlen(szPrinter) >= sizeof g_JobParams.szPrinter)
        {
            MessageBox("The print file name or the printer name is longer than 255 characters.", "Warning",
                       MB_OK);
            return;
        }
        DWORD dwAttr = szFile[0] ? GetFileAttributesA(szFile) : INVALID_FILE_ATTRIBUTES;
        if (!IsLabelDesignPath(szFile) &&
            (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_DIRECTORY)))
        {
            char szMsg[400];
            snprintf(szMsg, sizeof szMsg, "The print file does not exist:\n%s", szFile);
            MessageBox(szMsg, "Warning", MB_OK);
            return;
        }
    }
    memset(&g_JobParams, 0, sizeof g_JobParams);
    snprintf(g_JobParams.szPrinter, sizeof g_JobParams.szPrinter, "%.255s", szPrinter);
    snprintf(g_JobParams.szFile, sizeof g_JobParams.szFile, "%.255s", szFile);

    // The count is kept here until the thread starts: the refresh sets the
    // shared count to 0 while no job runs, also while a question below is
    // open.
    char szCopies[32];
    GetItemText(IDC_COPIES, szCopies, sizeof szCopies);
    int nCopies = ReadCopyCount(szCopies);

    LPTHREAD_START_ROUTINE pfnThread;
    if (fRobot)
    {
        if (!g_bLaminateOnly && !Zantro_CheckValidPrint(0, 100, 0, g_JobParams.szFile, 0, 0))
        {
            MessageBox("The print file is not a vaild print file for the printer installed.", "Warning",
                       MB_OK);
            return;
        }
        pfnThread = &RobotPrintThread;
    }
    else
    {
        if (!PrintFileMatchesPrinter(g_JobParams.szPrinter, g_JobParams.szFile))
        {
            char szMsg[400];
            snprintf(
                szMsg, sizeof szMsg,
                "The prn file is not a recognized format for the printer (%s) you selected, do you want to "
                "continue?",
                g_JobParams.szPrinter);
            if (MessageBox(szMsg, "Warning", MB_YESNO) != IDYES)
                return;
        }
        pfnThread = &SendPrintThread;
    }

    CloseJobThread();
    g_nCurrentCopy = 0;
    g_nCopies = nCopies;
    g_bJobRunning = true;
    DWORD dwThreadId;
    g_hJobThread = CreateThread(nullptr, 0, pfnThread, &g_JobParams, 0, &dwThreadId);
    if (!g_hJobThread)
    {
        g_bJobRunning = false;
        MessageBox("The Job failed.", "Error", MB_OK);
    }
}

void CTandemarkDlg::OnAbortJob()
{
    g_bAbortJob = true;
    DisableKeepingKeyboard(IDC_ABORT_JOB);
}

// Disables a button that may hold the focus (it was just clicked): the focus
// first moves to the next control that takes it, so that the keyboard (Tab,
// Escape) still reaches the dialog.
void CTandemarkDlg::DisableKeepingKeyboard(int nId)
{
    HWND hItem = GetItem(nId);
    if (::GetFocus() == hItem)
        SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    EnableItem(nId, FALSE);
}

void CTandemarkDlg::OnLaunchSurething()
{
    MessageBox("Make sure you save your design and close SureThing when finished", "Reminder", MB_OK);
    CoInitialize(nullptr);
    LabelApp* pApp = CreateLabelApp(LABEL_APP_PROGID_ANY);
    int nInstalled = 0;
    if (pApp)
        pApp->lpVtbl->IsInstalled(pApp, &nInstalled);
    if (nInstalled)
        pApp->lpVtbl->OpenApplication(pApp);
    else
        MessageBox("Surething is not installed", "Error", MB_OK);
}

void CTandemarkDlg::OnTimer(UINT_PTR)
{
    Refresh();
}

void CTandemarkDlg::Refresh()
{
    static const int s_jobControls[] = {
        IDC_PRINT,         IDC_PRINTER_LIST, IDC_USE_ROBOTICS,  IDC_LAUNCH_SURETHING,    IDC_ROBOT_OPTIONS,
        IDC_LAMINATE_ONLY, IDC_OR_LABEL,     IDC_PRINTER_GROUP, IDC_SELECT_PRINTER_LABEL};
    if (g_bJobRunning)
    {
        char szCaption[80];
        snprintf(szCaption, sizeof szCaption, "Printing Copy %i of %i%.*s", (int)g_nCurrentCopy,
                 (int)g_nCopies, g_nDots, "...");
        SetWindowText(szCaption);
        g_nDots = g_nDots >= 3 ? 0 : g_nDots + 1;
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        for (int nId : s_jobControls)
            EnableItem(nId, FALSE);
        EnableItem(IDC_ABORT_JOB, !g_bAbortJob);
        return;
    }
    CloseJobThread();
    g_nCurrentCopy = 0;
    g_nCopies = 0;
    static const int s_idleControls[] = {
        IDC_PRINT,    IDC_USE_ROBOTICS,  IDC_LAUNCH_SURETHING,    IDC_LAMINATE_ONLY,
        IDC_OR_LABEL, IDC_PRINTER_GROUP, IDC_SELECT_PRINTER_LABEL};
    for (int nId : s_idleControls)
        EnableItem(nId, TRUE);
    bool fRobot = m_chkUseRobotics.GetCheck() == BST_CHECKED;
    m_cboPrinters.EnableWindow(!fRobot);
    EnableItem(IDC_ROBOT_OPTIONS, fRobot);
    EnableItem(IDC_ABORT_JOB, FALSE);
    SetWindowText("Tandemark");
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
}
