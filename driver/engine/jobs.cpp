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

// A job starting within this time of the last job end counts as concurrent even when the job count
// is already 0.
#define CONCURRENT_JOB_MS 5000
#define ROBOT_READY_MS 10000
#define TRAY_SETTLE_AT_BEGIN_MS 15000

namespace
{

// JobEnds polls this without holding the lock between calls, so the send-queue thread can take it
// and finish.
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

// The discs a job begin finds left behind: in the laminator (its tray in,
// 'D', or out, 'W'), in the picker, in the printer tray.
struct DiscsLeft
{
    BYTE bLaminatorTray; // the laminator's tray letter when it holds a disc, else 0
    bool fPicker;
    bool fPrinter;
};

// With the laminator in use: its status read for a disc left in it. False
// when the laminator does not answer or the user cancelled.
bool LookInLaminator(LamStatus* pLam, DiscsLeft* pLeft)
{
    if (!GetLaminatorStatus(pLam, FALSE, TRUE))
    {
        DebugLog("Problem talking to laminator - User ABORTED");
        return false;
    }
    if (pLam->bTrayStatus == 'D' || pLam->bTrayStatus == 'W')
    {
        DebugLog("Disc left in laminator - queue commands to remove");
        pLeft->bLaminatorTray = pLam->bTrayStatus;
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

// The picker and the printer tray looked at (the printer tray is brought
// in to look).
void LookInPickerAndPrinter(DiscsLeft* pLeft)
{
    DebugLog("Move Printer tray in to look for disc");
    RoboStatus s;
    memset(&s, 0, sizeof(s));
    GetSystemStatus(&s);
    MovePrinterTray(TRAY_IN, &s);
    if (s.bDiscInPicker == 'O')
    {
        DebugLog("Disc left on picker - we must queue command to reject");
        pLeft->fPicker = true;
    }
    if (s.bPrinterTray == 'D')
    {
        DebugLog("Disc left in printer - queue commands to reject");
        pLeft->fPrinter = true;
    }
}

// Every disc left behind queued to a reject position by the rule every
// reject follows (a concurrent job keeps the counters, so G may be full).
// Every position is taken before anything is queued, so the user's Cancel at
// full positions leaves nothing queued and nothing counted (false). The
// picker's disc goes first: the arm must be empty before it picks at the
// laminator or the printer. A drop needs a move before it, as the arm may
// stand anywhere (and the driver's idea of where is stale after a load or
// an abort). The discs' commands are queued as one block.
bool RejectDiscsLeftBehind(const DiscsLeft& left)
{
    const int nDiscs = (left.fPicker ? 1 : 0) + (left.bLaminatorTray != 0 ? 1 : 0) + (left.fPrinter ? 1 : 0);
    if (nDiscs == 0)
        return true;
    char acReject[3];
    if (!TakeRejectPositions(nDiscs, acReject))
    {
        DebugLog("Reject positions full - User ABORTED");
        return false;
    }
    int i = 0;
    char szReject[2] = {0, '\0'};
    LockDriver();
    if (left.fPicker)
    {
        szReject[0] = acReject[i++];
        QueuePickerDiscOut(szReject);
    }
    if (left.bLaminatorTray != 0)
    {
        szReject[0] = acReject[i++];
        QueueLaminatorDiscOut(left.bLaminatorTray == 'D', szReject);
    }
    if (left.fPrinter)
    {
        szReject[0] = acReject[i++];
        QueuePrinterDiscOut(g_Driver.g_szPrinterPos, szReject);
    }
    UnlockDriver();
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
    DiscsLeft left = {0, false, false};
    if (g_Driver.g_fUseLaminator)
    {
        if (!LookInLaminator(&lam, &left))
            return 2;
    }
    else if (IsPrinterInstalled(g_Driver.g_szLaminator))
    {
        LaminatorOutOfUse(fConcurrent, &fRemind);
    }
    if (fRemind)
        AskHost(IDS_LOAD_REMINDER, MB_ICONINFORMATION);
    LookInPickerAndPrinter(&left);
    if (!RejectDiscsLeftBehind(left))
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
    // Every job dialog that is up, and an error dialog still coming up.
    CloseJobDialogs();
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
        // An error dialog still coming up closes as soon as it is up: the
        // next job begin would wait on it.
        CloseJobDialogs();
        UnlockDriver();
        break;
    default:
        break;
    }
    DebugLog("JobBeginsOrEnds returning OK");
    return 1;
}
