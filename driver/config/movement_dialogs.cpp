// The movement test's dialogs: "Duplicator Movements" (118) and "Multiple
// Disc Move Test" (120). The test itself is the engine's (MovementActions).
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/driver_state.h"
#include "jobdialogs/job_dialogs.h"
#include "resources/resource.h"
#include "robot/robotics.h"

#define TEST_DISCS_MAX 400
#define RESET_CURSOR_MS 2500
#define DISCS_FIELD_CHARS 9

namespace
{

// What the engine does for the dialogs (given by RunMovementsDialog).
const MovementActions* g_pActions;
// The test "Start Test" asks for, handed to the test dialog that shows and
// starts it.
struct TestRequest
{
    WORD wDiscs;
    BOOL fLaminator;
};

// ---- "Multiple Disc Move Test" (120) ----

INT_PTR CALLBACK DlgFnMoveTest(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
    {
        const TestRequest* pRequest = reinterpret_cast<const TestRequest*>(lParam);
        LockDriver();
        g_Driver.g_bInputBin = 0;
        g_Driver.g_hMoveTestDlg = hDlg;
        UnlockDriver();
        SetDlgItemInt(hDlg, IDC_DISCS_TOTAL, pRequest->wDiscs, FALSE);
        SetDlgItemInt(hDlg, IDC_DISCS_REMAINING, pRequest->wDiscs, FALSE);
        if (!g_pActions->pfnStartTest(pRequest->wDiscs, pRequest->fLaminator))
            PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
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
        if (ErrorDialogUpLocked())
            g_Driver.g_fCloseErrorDlg = 1;
        UnlockDriver();
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- "Duplicator Movements" (118) ----

// Discs per step of the count: one disc for every robot position a pass
// goes through (a recorder placed there). A robot whose positions are not
// all placed passes through fewer than its drive count.
UINT DiscStep()
{
    int nPositions = g_pActions->pfnTestPositions();
    if (nPositions > 0)
        return (UINT)nPositions;
    return g_Driver.g_bDriveCount != 0 ? g_Driver.g_bDriveCount : 1;
}

// The Discs field as a count of discs: digits only, not 0; raised to a whole
// number of passes (one disc per position a pass goes through) and kept
// within 400.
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
    if (g_pActions->pfnTestRunning())
        return; // the last test is still being stopped
    SetDlgItemInt(hDlg, IDC_DISCS, nDiscs, FALSE);
    TestRequest request = {(WORD)nDiscs, IsDlgButtonChecked(hDlg, IDC_MOVE_LAMINATOR) == BST_CHECKED};
    // The test dialog belongs to the host's window; this one waits disabled,
    // so that no second test starts beside it.
    EnableWindow(hDlg, FALSE);
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_MOVE_TEST), g_Driver.g_hWndHost, DlgFnMoveTest,
                    reinterpret_cast<LPARAM>(&request));
    EnableWindow(hDlg, TRUE);
    SetForegroundWindow(hDlg);
}

void InitMovements(HWND hDlg)
{
    UINT nStep = DiscStep();
    SetDlgItemInt(hDlg, IDC_DISCS, nStep, FALSE);
    LockDriver();
    g_Driver.g_bInputBin = 0;
    UnlockDriver();
    HWND hSpin = GetDlgItem(hDlg, IDC_DISCS_SPIN);
    SendMessageA(hSpin, UDM_SETRANGE32, nStep, TEST_DISCS_MAX);
    SendMessageA(hSpin, UDM_SETPOS32, 0, nStep);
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

void RunMovementsDialog(const MovementActions* pActions)
{
    g_pActions = pActions;
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_UPDOWN_CLASS;
    InitCommonControlsEx(&icc);
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_MOVEMENTS), g_Driver.g_hWndHost, DlgFnMovements,
                    0);
}
