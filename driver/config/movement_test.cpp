// The movement test: "Duplicator Movements" (118), "Multiple Disc Move Test"
// (120) and MoveDiscsThread, which queues the test pass by pass and lets the
// send-queue thread carry each pass out (RunSendQueue).
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "command_queue.h"
#include "config/config_dialogs.h"
#include "debug_log.h"
#include "driver_state.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "send_queue.h"

#define TEST_DISCS_MAX 400
#define RESET_CURSOR_MS 2500
#define LAMINATOR_PAUSE_MS 3000
#define DISCS_FIELD_CHARS 9
#define QUEUE_END_POLL_MS 200
#define QUEUE_END_WAIT_MS 120000

namespace
{

// The test's parameters, set by "Start Test" and read by its thread (lock).
WORD g_wTestDiscs;
BOOL g_fTestLaminator; // the laminator is in use and its box is checked
// MoveDiscsThread runs (until its robot reset): a new test waits for it, or
// the old thread's end would close the new test's dialog.
BOOL g_fMoveThreadRunning;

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
        char c = g_Driver.g_UnitRoutes[bUnit].szPosition[0];
        if (c < 'A' || c > 'D')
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

void QueueLaminatorPassage()
{
    Queue_Cmd("_LAMOUT", NULL, 0);
    Queue_Cmd("_MOVE:", "E", 0);
    Queue_Cmd("DROPOFF", NULL, 0);
    Queue_Cmd("_LAMIN", NULL, 0);
    Sleep(LAMINATOR_PAUSE_MS);
    Queue_Cmd("_LAMOUT", NULL, 0);
    Queue_Cmd("PICKUP", NULL, 0);
}

void QueueUnload(const TestPosition* pPos, BOOL fPrinter, BOOL fLaminator)
{
    Queue_Cmd("_MOVE:", pPos->szPos, 0);
    Queue_Cmd("PICKUP", NULL, 0);
    if (fPrinter)
    {
        char szPrinter[2] = {g_Driver.g_szPrinterPos[0], '\0'};
        Queue_Cmd("_TRAYOUT", NULL, 0);
        Queue_Cmd("_MOVE:", szPrinter, 0);
        Queue_Cmd("DROPOFF", NULL, 0);
        Queue_Cmd("_TRAYIN", NULL, 0);
        Queue_Cmd("_PTO", NULL, 0);
        Queue_Cmd("_MOVE:", szPrinter, 0);
        Queue_Cmd("PICKUP", NULL, 0);
        Queue_Cmd("_TRAYIN", NULL, 0);
    }
    if (fLaminator)
        QueueLaminatorPassage();
    LockDriver();
    char cOut = g_Driver.g_UnitRoutes[pPos->wUnit].cOutputBin;
    UnlockDriver();
    Queue_Cmd("_MOVE:", NULL, cOut);
    Queue_Cmd("DROPOFF", NULL, 0);
}

// After a stop the send-queue thread is still carrying out its abort
// sequence; the robot is reset only once it is done.
void WaitForSendQueueEnd()
{
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        LockDriver();
        BOOL fRunning = g_Driver.g_fSendQueueRunning;
        UnlockDriver();
        if (!fRunning || GetTickCount() - dwStart > QUEUE_END_WAIT_MS)
            return;
        Sleep(QUEUE_END_POLL_MS);
    }
}

DWORD WINAPI MoveDiscsThread(LPVOID)
{
    LockDriver();
    int nLeft = g_wTestDiscs;
    BOOL fPrinter = g_Driver.g_fUsePrinter;
    BOOL fLaminator = g_fTestLaminator;
    UnlockDriver();
    InitVariables();

    MessageBoxA(NULL, ImportantText(fPrinter, fLaminator), "IMPORTANT", MB_OK);

    TestPosition positions[4];
    int nPositions = TestPositions(positions);
    bool fGoOn = TestGoesOn() && nPositions > 0;
    while (fGoOn && nLeft > 0)
    {
        for (int i = 0; i < nPositions; i++)
        {
            Queue_Cmd(positions[i].szPos, NULL, 0);
            Queue_Cmd("_MOVE:", NULL, 0);
            Queue_Cmd("PICKUP", NULL, 0);
            Queue_Cmd("_MOVE:", positions[i].szPos, 0);
            Queue_Cmd("DROPOFF", NULL, 0);
        }
        if (!RunSendQueue())
            break;
        for (int i = 0; i < nPositions && fGoOn; i++)
        {
            QueueUnload(&positions[i], fPrinter, fLaminator);
            if (nLeft > 0)
                nLeft--;
            if (!RunSendQueue())
                fGoOn = false;
            else
                PostToTestDialog(IDC_DISCS_REMAINING, nLeft);
        }
    }

    DebugLog("Exiting MoveDiscsThread");
    WaitForSendQueueEnd();
    DebugLog("RESET Robotics..");
    PortWrite(ROBO_CMD_RESET, FALSE);
    LockDriver();
    if (g_Driver.g_hMoveTestDlg != NULL)
        PostMessageA(g_Driver.g_hMoveTestDlg, WM_COMMAND, IDCANCEL, 0);
    g_fMoveThreadRunning = FALSE;
    UnlockDriver();
    return 0;
}

// ---- "Multiple Disc Move Test" (120) ----

INT_PTR CALLBACK DlgFnMoveTest(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
    {
        LockDriver();
        UINT nDiscs = g_wTestDiscs;
        g_Driver.g_bInputBin = 0;
        g_Driver.g_hMoveTestDlg = hDlg;
        UnlockDriver();
        SetDlgItemInt(hDlg, IDC_DISCS_TOTAL, nDiscs, FALSE);
        SetDlgItemInt(hDlg, IDC_DISCS_REMAINING, nDiscs, FALSE);
        LockDriver();
        g_fMoveThreadRunning = TRUE;
        UnlockDriver();
        HANDLE hThread = CreateThread(NULL, 0, MoveDiscsThread, NULL, 0, NULL);
        if (hThread != NULL)
            CloseHandle(hThread);
        else
        {
            LockDriver();
            g_fMoveThreadRunning = FALSE;
            UnlockDriver();
            PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        }
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam))
    {
    case IDC_DISCS_REMAINING:
        SetDlgItemInt(hDlg, IDC_DISCS_REMAINING, (UINT)lParam, FALSE);
        return TRUE;
    case IDCANCEL:
        LockDriver();
        g_Driver.g_hMoveTestDlg = NULL;
        g_Driver.g_fJobAborted = 1;
        if (g_Driver.g_hErrorDlg != NULL)
            g_Driver.g_fCloseErrorDlg = 1;
        UnlockDriver();
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- "Duplicator Movements" (118) ----

// Discs per step of the count: one disc for every recorder position.
UINT DiscStep()
{
    return g_Driver.g_bDriveCount != 0 ? g_Driver.g_bDriveCount : 1;
}

// The Discs field as a count of discs: digits only, not 0; raised to a whole
// number of passes (one disc per recorder position) and kept within 400.
// 0 when the field says no number.
UINT ReadDiscs(HWND hDlg)
{
    char sz[DISCS_FIELD_CHARS + 1];
    if (GetDlgItemTextA(hDlg, IDC_DISCS, sz, sizeof(sz)) <= 0)
        return 0;
    UINT n = 0;
    for (const char* p = sz; *p != '\0'; p++)
    {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + (UINT)(*p - '0');
    }
    if (n == 0)
        return 0;
    UINT nStep = DiscStep();
    if (n > TEST_DISCS_MAX)
        n = TEST_DISCS_MAX;
    n = (n + nStep - 1) / nStep * nStep;
    while (n > TEST_DISCS_MAX)
        n -= nStep;
    return n;
}

void StartTest(HWND hDlg)
{
    UINT nDiscs = ReadDiscs(hDlg);
    if (nDiscs == 0)
        return;
    LockDriver();
    BOOL fBusy = g_fMoveThreadRunning;
    UnlockDriver();
    if (fBusy)
        return; // the last test is still being stopped
    SetDlgItemInt(hDlg, IDC_DISCS, nDiscs, FALSE);
    LockDriver();
    g_wTestDiscs = (WORD)nDiscs;
    g_fTestLaminator =
        g_Driver.g_fUseLaminator && IsDlgButtonChecked(hDlg, IDC_MOVE_LAMINATOR) == BST_CHECKED;
    UnlockDriver();
    // The test dialog belongs to the host's window; this one waits disabled,
    // so that no second test starts beside it.
    EnableWindow(hDlg, FALSE);
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_MOVE_TEST), g_Driver.g_hWndHost, DlgFnMoveTest,
                    0);
    EnableWindow(hDlg, TRUE);
    SetForegroundWindow(hDlg);
}

void InitMovements(HWND hDlg)
{
    UINT nStep = DiscStep();
    SetDlgItemInt(hDlg, IDC_DISCS, g_Driver.g_bDriveCount, FALSE);
    LockDriver();
    g_Driver.g_bInputBin = 0;
    UnlockDriver();
    HWND hSpin = GetDlgItem(hDlg, IDC_DISCS_SPIN);
    SendMessageA(hSpin, UDM_SETRANGE32, g_Driver.g_bDriveCount, TEST_DISCS_MAX);
    SendMessageA(hSpin, UDM_SETPOS32, 0, g_Driver.g_bDriveCount);
    UDACCEL accel[3] = {{0, nStep}, {2, 2 * nStep}, {4, 5 * nStep}};
    SendMessageA(hSpin, UDM_SETACCEL, 3, (LPARAM)accel);
    CheckDlgButton(hDlg, IDC_MOVE_RECORDER, BST_CHECKED);
    CheckDlgButton(hDlg, IDC_MOVE_PRINTER, g_Driver.g_fUsePrinter ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_MOVE_LAMINATOR, g_Driver.g_fUseLaminator ? BST_CHECKED : BST_UNCHECKED);
    // The test can leave the laminator out, never take in one not in use.
    EnableWindow(GetDlgItem(hDlg, IDC_MOVE_LAMINATOR), g_Driver.g_fUseLaminator);
}

INT_PTR CALLBACK DlgFnMovements(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_INITDIALOG)
    {
        InitMovements(hDlg);
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam))
    {
    case IDC_MOVE_PRINTER:
        if (HIWORD(wParam) == BN_CLICKED)
            g_Driver.g_fUsePrinter = IsDlgButtonChecked(hDlg, IDC_MOVE_PRINTER) == BST_CHECKED ? 1 : 0;
        return TRUE;
    case IDC_START_TEST:
        StartTest(hDlg);
        return TRUE;
    case IDC_RESET_ROBOTICS: {
        ResetRobotics();
        HCURSOR hOld = SetCursor(LoadCursor(NULL, IDC_WAIT));
        Sleep(RESET_CURSOR_MS);
        SetCursor(hOld);
        return TRUE;
    }
    case IDCANCEL:
        LockDriver();
        g_Driver.g_bInputBin = 0;
        UnlockDriver();
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void RunMovementsDialog()
{
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_UPDOWN_CLASS;
    InitCommonControlsEx(&icc);
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_MOVEMENTS), g_Driver.g_hWndHost, DlgFnMovements,
                    0);
}
