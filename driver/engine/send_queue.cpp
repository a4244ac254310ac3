// The send-queue thread, AbortJob and RunSendQueue.
#include "engine/send_queue.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "engine/command_process.h"
#include "engine/rejects.h"
#include "engine/robo_errors.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/label_delete.h"
#include "printer/printer_tray.h"
#include "recorders/trays.h"
#include "robot/port.h"
#include "robot/robotics.h"

namespace
{

// The thread's own state, fresh for every run.
struct SendQueueState
{
    BYTE bIndex;  // read index of the global queue
    BYTE bIndex2; // read index of the print queue
    char szCmd[COMMAND_BUFFER_SIZE];
    int nLastPre;      // PreCommandProcess result for szCmd
    bool fFromPrint;   // szCmd came from the print queue
    bool fResend;      // PostCommandProcess asked to send szCmd again
    RoboStatus status; // last robot status
    LamStatus lam;     // last laminator status
};

// What the thread's end clears, under the lock: both queues used up, no
// thread running.
void ClearThreadEndLocked()
{
    g_Driver.g_bCmdIndex = 0;
    g_Driver.g_bPRN_Index = 0;
    g_Driver.g_fSendQueueRunning = 0;
    g_Driver.g_fPrintQueueOnly = 0;
}

// The end for lack of commands and the clearing of the counts are one locked
// step: an append either lands in this thread or finds it gone.
bool EndIfNothingLeft(const SendQueueState* pState)
{
    LockDriver();
    if (g_Driver.g_bCmdIndex > pState->bIndex || g_Driver.g_bPRN_Index > pState->bIndex2)
    {
        UnlockDriver();
        return false;
    }
    ClearThreadEndLocked();
    UnlockDriver();
    return true;
}

// After AbortJob: the job has ended with its robot error cleared and the
// robot reset. An error dialog that closes once the robot is well again (the
// invalid-command text that asks for Pause and Pick among them) closes now,
// as no later turn will look, and the next job begin does not wait on it.
void EndAfterAbort()
{
    CloseAutoErrorDialog();
    LockDriver();
    ClearThreadEndLocked();
    UnlockDriver();
}

// A job aborted since the last look ends the thread: the abort sequence,
// then the end. True when it did.
bool EndIfAborted(SendQueueState* pState)
{
    if (!JobAborted())
        return false;
    AbortJob(&pState->status);
    EndAfterAbort();
    return true;
}

// Takes the next command into the buffer; false when both queues are used up.
// The global queue goes first, except in the middle of a journey from the
// print queue (a reject or a load queued behind the print work, a printed
// disc on its way out): while the picker holds its disc, and between a move
// and the pick or drop at its end, the print queue goes on. An unload
// appended to the global queue meanwhile would otherwise take the arm with
// the disc to its recorder's pick, or leave the arm where its own move went,
// for the journey's pick or drop there.
bool TakeNext(SendQueueState* pState, BYTE bGlobal, BYTE bPrint)
{
    const CommandSlot* pQueue;
    BYTE* pbIndex;
    LockDriver();
    bool fPrintJourney = false;
    if (pState->fFromPrint && pState->bIndex2 < bPrint)
    {
        const char* pszNext = g_Driver.g_PrintQueue[pState->bIndex2].szText;
        fPrintJourney = pState->status.bDiscInPicker == 'O' || strncmp(pszNext, "PICKUP", 6) == 0 ||
                        strncmp(pszNext, "DROPOFF", 7) == 0;
    }
    if (pState->bIndex < bGlobal && !fPrintJourney)
    {
        pQueue = g_Driver.g_GlobalQueue;
        pbIndex = &pState->bIndex;
        pState->fFromPrint = false;
    }
    else if (pState->bIndex2 < bPrint)
    {
        pQueue = g_Driver.g_PrintQueue;
        pbIndex = &pState->bIndex2;
        pState->fFromPrint = true;
    }
    else
    {
        UnlockDriver();
        return false;
    }
    memset(pState->szCmd, 0, sizeof(pState->szCmd));
    memcpy(pState->szCmd, pQueue[*pbIndex].szText, sizeof(CommandSlot));
    (*pbIndex)++;
    UnlockDriver();
    if (pState->fFromPrint)
        DebugLogF("Next PRINT CMD = %s   bIndex2=%hu", pState->szCmd, (unsigned short)*pbIndex);
    else
        DebugLogF("Next GLOBAL CMD = %s   bIndex=%hu", pState->szCmd, (unsigned short)*pbIndex);
    pState->nLastPre = PreCommandProcess(pState->szCmd, &pState->status, pbIndex, pQueue, &pState->lam);
    return true;
}

void Send(SendQueueState* pState)
{
    if (pState->nLastPre == PRE_NOTHING_TO_SEND)
        return;
    if (pState->nLastPre == PRE_SEND_TO_LAMINATOR)
    {
        SendLaminatorCMD((const BYTE*)pState->szCmd, LAM_CMD_SIZE, TRUE);
        return;
    }
    PortWrite(pState->szCmd, TRUE);
    DebugLogF(">>Sent CMD = %s", pState->szCmd);
}

} // namespace

DWORD WINAPI SendQueueThread(LPVOID)
{
    DebugLog("-->SendQueueThread() called");
    LockDriver();
    const unsigned short wGlobal = g_Driver.g_bCmdIndex;
    const unsigned short wPrint = g_Driver.g_bPRN_Index;
    UnlockDriver();
    DebugLogF("g_bCmdIndex=%hu  g_bPRN_Index=%hu", wGlobal, wPrint);

    SendQueueState st;
    memset(&st, 0, sizeof(st));
    st.nLastPre = PRE_SEND_TO_ROBOT;
    st.status.bStatus = 'B';

    for (;;)
    {
        BYTE bVerify = 0;
        bool fReady = GetSystemStatus(&st.status);
        if (fReady)
        {
            BYTE* pbIndex = st.fFromPrint ? &st.bIndex2 : &st.bIndex;
            bool fSent = st.szCmd[0] != '\0' && st.nLastPre == PRE_SEND_TO_ROBOT;
            fReady = HandleRoboStatus(&st.status, &bVerify, pbIndex, fSent);
        }
        if (fReady && g_Driver.g_fUseLaminator)
            fReady = GetLaminatorStatus(&st.lam, TRUE, TRUE) && CheckLaminatorStatus(&st.lam);
        if (fReady)
        {
            CloseAutoErrorDialog();
            BYTE* pbIndex = st.fFromPrint ? &st.bIndex2 : &st.bIndex;
            if (st.szCmd[0] != '\0' && bVerify && st.nLastPre != PRE_NOTHING_TO_SEND)
                st.fResend = PostCommandProcess(&st.status, &st.lam, pbIndex) != 0;

            LockDriver();
            BYTE bGlobal = g_Driver.g_bCmdIndex;
            BYTE bPrint = g_Driver.g_bPRN_Index;
            if (st.bIndex >= bGlobal && st.bIndex2 < bPrint)
                g_Driver.g_fPrintQueueOnly = 1;
            UnlockDriver();

            if (st.fResend)
            {
                st.fResend = false;
            }
            else if (!TakeNext(&st, bGlobal, bPrint))
            {
                if (EndIfNothingLeft(&st))
                    break;
                continue; // appended meanwhile: straight on with the next turn
            }
            if (EndIfAborted(&st))
                break;
            Send(&st);
        }
        Sleep(SEND_QUEUE_TURN_MS);
        if (EndIfAborted(&st))
            break;
    }
    DebugLog("SendQueueThread() RETURNING-->");
    return 1;
}

bool StartSendQueue(const char* pszLogLine)
{
    LockDriver();
    if (g_Driver.g_fSendQueueRunning)
    {
        UnlockDriver();
        return false;
    }
    g_Driver.g_fSendQueueRunning = 1;
    UnlockDriver();
    if (pszLogLine != NULL)
        DebugLog(pszLogLine);
    HANDLE h = CreateThread(NULL, 0, SendQueueThread, NULL, 0, NULL);
    if (h == NULL)
    {
        LockDriver();
        g_Driver.g_fSendQueueRunning = 0;
        UnlockDriver();
        DebugLog("SendQueueThread could not be started");
        return false;
    }
    CloseHandle(h);
    return true;
}

int RunSendQueue()
{
    // Never a second thread beside one still running (its abort sequence,
    // say): the test stops instead.
    if (!StartSendQueue(NULL))
    {
        DebugLog("SendQueue STOPPED: no send-queue thread could be started.");
        return 0;
    }
    for (;;)
    {
        Sleep(SEND_QUEUE_TURN_MS);
        LockDriver();
        BOOL fStopped = g_Driver.g_hMoveTestDlg == NULL || g_Driver.g_fJobAborted;
        if (!g_Driver.g_fSendQueueRunning && !fStopped)
        {
            UnlockDriver();
            return 1;
        }
        // A stop is a stop even when the thread has already carried out its
        // abort and ended before this turn looked: the test must not go on.
        if (fStopped)
        {
            g_Driver.g_fJobAborted = 1;
            UnlockDriver();
            DebugLog("SendQueue STOPPED by user.");
            return 0;
        }
        UnlockDriver();
    }
}

void AbortJob(RoboStatus* pStatus)
{
    DebugLog("->AbortJob()");
    // A tray must not close under the arm picking at it: the robot finishes
    // what it is doing first.
    WaitUntilIdle(pStatus);
    if (!g_Driver.g_fPrintOnlyApp)
        CloseRecorderTrays();
    GetSystemStatus(pStatus);
    KillError(pStatus);
    if (pStatus->bDiscInPicker == 'O')
    {
        // The held disc is a reject like any other (and counted, as a
        // concurrent job keeps the counters). No box during an abort: with
        // the positions in use full it goes to G all the same.
        LockDriver();
        char cReject = CountReject();
        UnlockDriver();
        if (cReject == 0)
        {
            cReject = 'G';
            DebugLog("AbortJob: the reject positions are full - the disc goes to G");
        }
        char szMove[8] = "_MOVE:G";
        szMove[6] = cReject;
        PortWrite(szMove, FALSE);
        Sleep(100);
        if (pStatus->bPrinterTray == 'I')
            WaitUntilIdle(pStatus);
        else
            MovePrinterTray(TRAY_IN, pStatus);
        // The drop must not be queued behind a move still under way, nor be
        // cut short by the reset: the robot is idle before each.
        WaitUntilIdle(pStatus);
        PortWrite("_PICK", FALSE);
        Sleep(100);
        WaitUntilIdle(pStatus);
        if (pStatus->bDiscInPicker == 'O')
            DebugLog("AbortJob: the disc is still in the picker");
    }
    DeleteUnprintedLabel();
    ResetRobotics();
    DebugLog("<-AbortJob() exiting");
}
