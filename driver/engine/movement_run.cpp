// The movement test's work: MoveDiscsThread queues the test pass by pass and
// lets the send-queue thread carry each pass out (RunSendQueue).
#include "engine/movement_run.h"

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_variables.h"
#include "engine/command_queue.h"
#include "engine/send_queue.h"
#include "engine/sequences.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"

#define QUEUE_END_POLL_MS 200

namespace
{

// One robot position of the test: the position text of the recorder there.
struct TestPosition
{
    char szPos[2];
    WORD wUnit;
};

// The recorders at A, B, C, D as the assignment placed them.
int TestPositions(TestPosition* pPositions)
{
    int nDrives = g_Driver.g_bDriveCount < 4 ? g_Driver.g_bDriveCount : 4;
    int n = 0;
    for (int i = 0; i < nDrives; i++)
    {
        BYTE bUnit = g_Driver.g_bDriveIndex[i];
        if (bUnit >= MAX_UNITS)
            continue;
        // Only a selected recorder whose own position is this one: an index
        // left from an earlier assignment (a count accepted short) must not
        // bring a recorder in twice.
        char c = g_Driver.g_UnitRoutes[bUnit].szPosition[0];
        if (c != 'A' + i || !g_Driver.g_Units[bUnit].fSelected)
            continue;
        pPositions[n].szPos[0] = c;
        pPositions[n].szPos[1] = '\0';
        pPositions[n].wUnit = bUnit;
        n++;
    }
    return n;
}

// The test dialog is still up and nothing stopped the test.
bool TestGoesOn()
{
    LockDriver();
    bool f = g_Driver.g_hMoveTestDlg != NULL && !g_Driver.g_fJobAborted;
    UnlockDriver();
    return f;
}

void PostToTestDialog(UINT uId, LPARAM lValue)
{
    LockDriver();
    if (g_Driver.g_hMoveTestDlg != NULL)
        PostMessageA(g_Driver.g_hMoveTestDlg, WM_COMMAND, uId, lValue);
    UnlockDriver();
}

const char* ImportantText(BOOL fPrinter, BOOL fLaminator)
{
    if (fPrinter && fLaminator)
        return "Before you click OK, you must remove any discs left in the Recorders, Printer, or Laminator";
    if (fPrinter)
        return "Before you click OK, you must remove any discs left in the Recorders or Printer";
    if (fLaminator)
        return "Before you click OK, you must remove any discs left in the Recorders or Laminator";
    return "Before you click OK, you must remove any discs left in the Recorders";
}

void QueuePositionUnload(const TestPosition* pPos, BOOL fPrinter, BOOL fLaminator)
{
    char szPrinter[2] = {g_Driver.g_szPrinterPos[0], '\0'};
    LockDriver();
    char cOut = g_Driver.g_UnitRoutes[pPos->wUnit].cOutputBin;
    UnlockDriver();
    QueueTestUnload(pPos->szPos, fPrinter ? szPrinter : NULL, fLaminator != FALSE, cOut);
}

// After a stop the send-queue thread is still carrying out its abort
// sequence; the robot is reset only once it is done. The wait has no limit:
// the sequence may wait for the operator's answer to a box, and until the
// thread has ended this test counts as running, so no new test starts a
// second send-queue thread beside it.
void WaitForSendQueueEnd()
{
    for (;;)
    {
        LockDriver();
        BOOL fRunning = g_Driver.g_fSendQueueRunning;
        UnlockDriver();
        if (!fRunning)
            return;
        Sleep(QUEUE_END_POLL_MS);
    }
}

DWORD WINAPI MoveDiscsThread(LPVOID)
{
    LockDriver();
    int nLeft = g_Driver.g_wTestDiscs;
    BOOL fPrinter = g_Driver.g_fUsePrinter;
    BOOL fLaminator = g_Driver.g_fTestLaminator;
    UnlockDriver();
    InitVariables();

    MessageBoxA(NULL, ImportantText(fPrinter, fLaminator), "IMPORTANT", MB_OK);

    TestPosition positions[4];
    int nPositions = TestPositions(positions);
    bool fGoOn = TestGoesOn() && nPositions > 0;
    while (fGoOn && nLeft > 0)
    {
        // A pass loads no more discs than are left to move: every disc
        // loaded is unloaded and counted.
        int nPass = nLeft < nPositions ? nLeft : nPositions;
        for (int i = 0; i < nPass; i++)
        {
            QueueTestLoad(positions[i].szPos);
        }
        if (!RunSendQueue())
            break;
        for (int i = 0; i < nPass && fGoOn; i++)
        {
            QueuePositionUnload(&positions[i], fPrinter, fLaminator);
            nLeft--;
            if (!RunSendQueue())
                fGoOn = false;
            else
                PostToTestDialog(IDC_DISCS_REMAINING, nLeft);
        }
    }

    DebugLog("Exiting MoveDiscsThread");
    WaitForSendQueueEnd();
    ResetRobotics();
    LockDriver();
    if (g_Driver.g_hMoveTestDlg != NULL)
        PostMessageA(g_Driver.g_hMoveTestDlg, WM_COMMAND, IDCANCEL, 0);
    g_Driver.g_fMoveThreadRunning = FALSE;
    UnlockDriver();
    return 0;
}

} // namespace

BOOL StartMoveDiscs(WORD wDiscs, BOOL fLaminator)
{
    LockDriver();
    if (g_Driver.g_fMoveThreadRunning || g_Driver.g_fSendQueueRunning)
    {
        UnlockDriver();
        return FALSE;
    }
    g_Driver.g_wTestDiscs = wDiscs;
    g_Driver.g_fTestLaminator = g_Driver.g_fUseLaminator && fLaminator;
    g_Driver.g_fMoveThreadRunning = TRUE;
    UnlockDriver();
    HANDLE hThread = CreateThread(NULL, 0, MoveDiscsThread, NULL, 0, NULL);
    if (hThread != NULL)
    {
        CloseHandle(hThread);
        return TRUE;
    }
    LockDriver();
    g_Driver.g_fMoveThreadRunning = FALSE;
    UnlockDriver();
    return FALSE;
}

BOOL MoveDiscsRunning()
{
    LockDriver();
    BOOL f = g_Driver.g_fMoveThreadRunning || g_Driver.g_fSendQueueRunning;
    UnlockDriver();
    return f;
}

int MoveTestPositions()
{
    TestPosition positions[4];
    LockDriver();
    int n = TestPositions(positions);
    UnlockDriver();
    return n;
}

void RunMovements()
{
    static const MovementActions actions = {StartMoveDiscs, MoveDiscsRunning, MoveTestPositions};
    RunMovementsDialog(&actions);
}
