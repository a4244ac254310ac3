// Job begin, end and abort.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_variables.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "engine/command_queue.h"
#include "engine/rejects.h"
#include "engine/sequences.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/printer_tray.h"
#include "recorders/trays.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "printer_list.h"
#include "zantro.h"

#define CONCURRENT_JOB_MS 5000
#define ROBOT_READY_MS 10000
#define TRAY_SETTLE_AT_BEGIN_MS 15000

namespace
{

bool Running()
{
    LockDriver();
    BOOL f = g_Driver.g_fSendQueueRunning;
    UnlockDriver();
    return f != 0;
}

// Lowers the job count (never below 0); the robot is reset when no job is
// left. Called with the lock held.
void EndOneJobLocked()
{
    if (g_Driver.g_dwJobCount > 0)
        g_Driver.g_dwJobCount--;
    if (g_Driver.g_dwJobCount == 0)
    {
        ResetRobotics();
    }
    g_Driver.g_dwLastJobEnd = GetTickCount();
}

void CancelDialogsLocked()
{
    HWND h[3] = {g_Driver.g_hLaminatingDlg, g_Driver.g_hPrintingDlg, g_Driver.g_hErrorDlg};
    for (HWND hDlg : h)
        if (hDlg != NULL)
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

int AskHost(UINT uText, UINT uFlags)
{
    return ShowResMessage(g_Driver.g_hWndHost, uText, IDS_CAPTION, uFlags);
}

// An idle robot without error, or the user's Cancel (false).
bool WaitForReadyRobot(DWORD dwStart)
{
    for (;;)
    {
        RoboStatus s;
        UINT uText = 0;
        if (GetSystemStatus(&s))
        {
            if (s.bStatus == 'I')
            {
                if (s.bError == '.')
                    return true;
                uText = IDS_ERRORS_PENDING;
            }
            else if (GetTickCount() - dwStart > ROBOT_READY_MS)
            {
                uText = s.bStatus == 'B'   ? IDS_COMMS_BUSY
                        : s.bStatus == 'W' ? IDS_COMMS_WAITING_PRINTER
                        : s.bStatus == 'P' ? IDS_COMMS_PAUSED
                                           : IDS_COMM_ERROR;
            }
        }
        else if (GetTickCount() - dwStart > ROBOT_READY_MS)
        {
            uText = IDS_NO_RESPONSE;
        }
        if (uText != 0)
        {
            if (AskHost(uText, MB_RETRYCANCEL | MB_ICONINFORMATION) != IDRETRY)
                return false;
            if (uText == IDS_COMM_ERROR || uText == IDS_NO_RESPONSE)
                RunOptionsDialog();
        }
        Sleep(300);
    }
}

// A disc the job begin finds left behind goes to a reject position by the
// rule every reject follows (a concurrent job keeps the counters, so G may
// be full). Full positions: the operator clears them (Retry) or the job
// begin is cancelled (false). The position text is written to szReject.
bool TakeRejectPosition(char* szReject)
{
    for (;;)
    {
        szReject[0] = CountReject();
        szReject[1] = '\0';
        if (szReject[0] != 0)
            return true;
        if (!OperatorClearedRejects())
        {
            DebugLog("Reject positions full - User ABORTED");
            return false;
        }
    }
}

// The previous job's send-queue thread ended and its error dialog closed.
void WaitForPreviousJob()
{
    for (;;)
    {
        DebugLog("Wait for previous job");
        LockDriver();
        bool fDone = !g_Driver.g_fSendQueueRunning && !ErrorDialogUpLocked();
        UnlockDriver();
        if (fDone)
            break;
        Sleep(250);
    }
    DebugLog("Previous jobs done");
}

// The laminator in use answers (else the user cancelled: false) and its
// heater is started.
bool LaminatorAnswers(LamStatus* pLam)
{
    DebugLog("Laminator is selected - make sure we can talk to it.");
    if (!GetLaminatorStatus(pLam, FALSE, TRUE))
    {
        DebugLog("Can't talk to laminator - User ABORTED");
        return false;
    }
    StartLaminatorHeater();
    return true;
}

// Counts the job begun. True for a concurrent job: another job runs, or one
// ended less than 5 s ago.
bool CountJobBegun()
{
    LockDriver();
    bool fConcurrent = g_Driver.g_dwJobCount != 0 || GetTickCount() - g_Driver.g_dwLastJobEnd < CONCURRENT_JOB_MS;
    g_Driver.g_dwJobCount++;
    UnlockDriver();
    DebugLog(fConcurrent ? "ConcurrentJob = TRUE" : "ConcurrentJob = FALSE");
    return fConcurrent;
}

// A job of its own: the user may start from the first input bin again, and
// the reject positions count from empty.
void BeginOwnJob()
{
    if (g_Driver.g_bInputBin != 0 && AskHost(IDS_START_FROM_FIRST_BIN, MB_YESNO | MB_ICONINFORMATION) == IDYES)
        g_Driver.g_bInputBin = 0;
    g_Driver.g_bRejectsG = 0;
    g_Driver.g_bRejectsH = 0;
}

// The recorder trays closed (a recording host's job); the tick count from
// which they settle.
DWORD CloseTraysForJob()
{
    DWORD dwClosed = GetTickCount();
    if (!g_Driver.g_fPrintOnlyApp)
    {
        DebugLog("Closing the drives");
        CloseRecorderTrays();
        dwClosed = GetTickCount();
    }
    return dwClosed;
}

// With the laminator in use: a disc left in it is queued to a reject
// position. False when the laminator does not answer or the user cancelled.
bool RejectDiscInLaminator(LamStatus* pLam)
{
    if (!GetLaminatorStatus(pLam, FALSE, TRUE))
    {
        DebugLog("Problem talking to laminator - User ABORTED");
        return false;
    }
    if (pLam->bTrayStatus == 'D' || pLam->bTrayStatus == 'W')
    {
        DebugLog("Disc left in laminator - queue commands to remove");
        char szReject[2];
        if (!TakeRejectPosition(szReject))
            return false;
        QueueLaminatorDiscOut(pLam->bTrayStatus == 'D', szReject);
    }
    return true;
}

// A laminator installed but not in use: its tray is sent in when it answers;
// when it does not, a job of its own asks whether all four input bins are in
// place (No: three bins) instead of the load reminder (*pfRemind cleared).
void LaminatorOutOfUse(bool fConcurrent, bool* pfRemind)
{
    LamStatus lam;
    if (GetLaminatorStatus(&lam, FALSE, FALSE))
    {
        if (lam.bTrayStatus != 'I' && lam.bTrayStatus != 'D')
        {
            DebugLog("Laminator tray out - send it IN");
            SendLaminatorCMD(LamTrayInCMD, LAM_CMD_SIZE, FALSE);
        }
    }
    else if (!fConcurrent)
    {
        if (AskHost(IDS_FOUR_BINS_QUESTION, MB_YESNO | MB_ICONINFORMATION) == IDNO)
        {
            DebugLog("User selected to use only 3 bins");
            LockDriver();
            SetBinLayout(&g_Driver, true);
            UnlockDriver();
        }
        *pfRemind = false;
    }
}

// The discs left in the picker and in the printer tray, each queued to a
// reject position (the printer tray is brought in to look). False when the
// user cancelled at full reject positions.
bool RejectDiscsLeftBehind()
{
    DebugLog("Move Printer tray in to look for disc");
    RoboStatus s;
    memset(&s, 0, sizeof(s));
    GetSystemStatus(&s);
    MovePrinterTray(TRAY_IN, &s);
    if (s.bDiscInPicker == 'O')
    {
        // The drop goes to a reject position with or without the laminator:
        // a drop needs a move before it, as the arm may stand anywhere (and
        // the driver's idea of where is stale after a load or an abort).
        DebugLog("Disc left on picker - we must queue command to reject");
        char szReject[2];
        if (!TakeRejectPosition(szReject))
            return false;
        QueuePickerDiscOut(szReject);
    }
    if (s.bPrinterTray == 'D')
    {
        DebugLog("Disc left in printer - queue commands to reject");
        char szReject[2];
        if (!TakeRejectPosition(szReject))
            return false;
        QueuePrinterDiscOut(g_Driver.g_szPrinterPos, szReject);
    }
    return true;
}

// The recorder trays closed at dwClosed have settled (15 s).
void WaitForTraysToSettle(DWORD dwClosed)
{
    if (g_Driver.g_fPrintOnlyApp)
        return;
    while (GetTickCount() - dwClosed <= TRAY_SETTLE_AT_BEGIN_MS)
        Sleep(100);
}

int JobBegins(DWORD dwHowMany)
{
    DWORD dwStart = GetTickCount();
    DebugLog("+++++++++++ Job Begins +++++++++++++++++++");
    WaitForPreviousJob();
    LamStatus lam;
    if (g_Driver.g_fUseLaminator && !LaminatorAnswers(&lam))
        return 2;
    bool fConcurrent = CountJobBegun();
    if (!fConcurrent)
        BeginOwnJob();
    g_Driver.g_dwHowMany = dwHowMany;

    if (!WaitForReadyRobot(dwStart))
        return 2;
    DebugLog("Robot IDLE with NO_ERRORS");
    InitVariables();
    DWORD dwClosed = CloseTraysForJob();

    bool fRemind = !fConcurrent;
    if (g_Driver.g_fUseLaminator)
    {
        if (!RejectDiscInLaminator(&lam))
            return 2;
    }
    else if (IsPrinterInstalled(g_Driver.g_szLaminator))
    {
        LaminatorOutOfUse(fConcurrent, &fRemind);
    }
    if (fRemind)
        AskHost(IDS_LOAD_REMINDER, MB_ICONINFORMATION);
    if (!RejectDiscsLeftBehind())
        return 2;
    WaitForTraysToSettle(dwClosed);
    return 1;
}

void JobEnds()
{
    if (!g_Driver.g_fPrintOnlyApp)
    {
        LockDriver();
        bool fShow = !ErrorDialogUpLocked() && g_Driver.g_fSendQueueRunning;
        UnlockDriver();
        if (fShow)
            ShowErrorDialog(IDS_WAITING_FOR_PRINTING, 0);
    }
    while (Running())
        Sleep(250);
    LockDriver();
    if (ErrorDialogUpLocked())
        g_Driver.g_fCloseErrorDlg = 1;
    CancelDialogsLocked();
    EndOneJobLocked();
    UnlockDriver();
}

} // namespace

DWORD WINAPI Zantro_JobBeginsOrEnds(DWORD, DWORD dwHowMany, DWORD dwEvent)
{
    if (!g_Driver.g_fInitDone)
    {
        DebugLog("JobBeginsOrEnds refused: Zantro_Init has not succeeded");
        return 2;
    }
    DebugLogF("JobBeginsOrEnds %lu   dwHowMany=%lu", (unsigned long)dwEvent, (unsigned long)dwHowMany);

    switch (dwEvent)
    {
    case ZANTRO_JOB_BEGINS:
        if (JobBegins(dwHowMany) != 1)
            return 2;
        break;
    case ZANTRO_JOB_ENDS:
        JobEnds();
        break;
    case ZANTRO_JOB_ABORTED:
        LockDriver();
        g_Driver.g_fJobAborted = 1;
        EndOneJobLocked();
        CancelDialogsLocked();
        UnlockDriver();
        break;
    default:
        break;
    }
    DebugLog("JobBeginsOrEnds returning OK");
    return 1;
}
