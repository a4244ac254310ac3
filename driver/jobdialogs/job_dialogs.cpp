// The Printing, Laminating and robot error dialogs, their threads and the
// error dialog's watcher.
#include "jobdialogs/job_dialogs.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "resources/resource.h"

#define ERROR_TEXT_MAX 249    // characters of a string loaded into 1081
#define WATCH_INTERVAL_MS 200 // the watcher's look at g_fCloseErrorDlg
#define CLOSE_PAUSE_MS 500    // pause of the error dialog's Cancel and Abort

// Asks a dialog to stay minimised and inactive once its loop runs: the dialog
// manager shows a new dialog after its initialisation, which must not undo it.
#define WM_APP_MINIMIZE (WM_APP + 1)

// A dialog opened minimised stays minimised and inactive until the user
// restores it (or the driver shows it, ShowRestored): the dialog manager's
// own first showing of a modal dialog would otherwise restore and activate
// it, taking the focus from the host's window.
#define KEEP_MINIMIZED_PROP "ZantroKeepMinimized"

static void ShowMinimized(HWND hDlg)
{
    SetPropA(hDlg, KEEP_MINIMIZED_PROP, (HANDLE)1);
    ShowWindow(hDlg, SW_SHOWMINNOACTIVE);
    PostMessageA(hDlg, WM_APP_MINIMIZE, 0, 0);
}

static void ShowRestored(HWND hDlg)
{
    RemovePropA(hDlg, KEEP_MINIMIZED_PROP);
    ShowWindow(hDlg, SW_RESTORE);
}

// The messages of a dialog kept minimised; true when answered (*pResult).
static bool KeepMinimizedMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, INT_PTR* pResult)
{
    bool fKeep = GetPropA(hDlg, KEEP_MINIMIZED_PROP) != NULL;
    switch (uMsg)
    {
    case WM_QUERYOPEN:
        if (!fKeep)
            return false;
        SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, FALSE);
        *pResult = TRUE;
        return true;
    case WM_WINDOWPOSCHANGING:
        if (fKeep)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOACTIVATE;
        return false;
    case WM_SYSCOMMAND:
        // The user restores it: from now on it is an ordinary window.
        if ((wParam & 0xFFF0) == SC_RESTORE)
            RemovePropA(hDlg, KEEP_MINIMIZED_PROP);
        return false;
    case WM_DESTROY:
        RemovePropA(hDlg, KEEP_MINIMIZED_PROP);
        return false;
    }
    return false;
}

// The dialog's own minimise request (see ShowMinimized).
static void KeepMinimized(HWND hDlg)
{
    if (!IsIconic(hDlg))
        ShowWindow(hDlg, SW_SHOWMINNOACTIVE);
}

// A dialog's window field: set by its initialisation, cleared by its Cancel.
static void SetDialogField(HWND* phField, HWND hDlg)
{
    LockDriver();
    *phField = hDlg;
    UnlockDriver();
}

static void ClearDialogField(HWND* phField, HWND hDlg)
{
    LockDriver();
    if (*phField == hDlg)
        *phField = NULL;
    UnlockDriver();
}

// ---- Starting threads ----

static void StartThread(LPTHREAD_START_ROUTINE pfn, LPVOID pParam)
{
    HANDLE h = CreateThread(NULL, 0, pfn, pParam, 0, NULL);
    if (h != NULL)
        CloseHandle(h);
}

// ---- Sending to a dialog that is up ----

static BOOL NotifyDialog(HWND* phDlg, WORD wCtrl, LPARAM lValue)
{
    LockDriver();
    HWND hDlg = *phDlg;
    BOOL fSent = FALSE;
    if (hDlg != NULL)
        fSent = SendNotifyMessageA(hDlg, WM_COMMAND, MAKEWPARAM(wCtrl, 0), lValue);
    UnlockDriver();
    return fSent;
}

BOOL NotifyPrintingDlg(WORD wCtrl, LPARAM lValue)
{
    return NotifyDialog(&g_Driver.g_hPrintingDlg, wCtrl, lValue);
}

BOOL NotifyLaminatingDlg(WORD wCtrl, LPARAM lValue)
{
    return NotifyDialog(&g_Driver.g_hLaminatingDlg, wCtrl, lValue);
}

BOOL NotifyErrorDlg(WORD wCtrl, LPARAM lValue)
{
    return NotifyDialog(&g_Driver.g_hErrorDlg, wCtrl, lValue);
}

bool ErrorDialogUpLocked()
{
    return g_Driver.g_hErrorDlg != NULL || g_Driver.g_fErrorDlgStarting;
}

BOOL ErrorDialogUp()
{
    LockDriver();
    BOOL fUp = ErrorDialogUpLocked();
    UnlockDriver();
    return fUp;
}

void CloseJobDialogs()
{
    NotifyPrintingDlg(IDCANCEL, 0);
    NotifyLaminatingDlg(IDCANCEL, 0);
    LockDriver();
    // An error dialog still coming up closes as soon as it is up.
    if (ErrorDialogUpLocked())
        g_Driver.g_fCloseErrorDlg = 1;
    if (g_Driver.g_hErrorDlg != NULL)
        SendNotifyMessageA(g_Driver.g_hErrorDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    UnlockDriver();
}

void CloseAutoErrorDialog()
{
    LockDriver();
    if (ErrorDialogUpLocked() && g_Driver.g_fErrorDlgAutoClose)
        g_Driver.g_fCloseErrorDlg = 1;
    UnlockDriver();
}

static void SetNumber(HWND hDlg, int nId, long nValue)
{
    char sz[24];
    snprintf(sz, sizeof(sz), "%ld", nValue);
    SetDlgItemTextA(hDlg, nId, sz);
}

static void EnableItems(HWND hDlg, int nId1, int nId2, int nId3)
{
    EnableWindow(GetDlgItem(hDlg, nId1), TRUE);
    EnableWindow(GetDlgItem(hDlg, nId2), TRUE);
    if (nId3 != 0)
        EnableWindow(GetDlgItem(hDlg, nId3), TRUE);
}

// ---- Printing (124) ----

INT_PTR CALLBACK DlgFnPrinting(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    INT_PTR nKept;
    if (KeepMinimizedMessage(hDlg, uMsg, wParam, lParam, &nKept))
        return nKept;
    switch (uMsg)
    {
    case WM_INITDIALOG:
        SetDialogField(&g_Driver.g_hPrintingDlg, hDlg);
        SetDlgItemTextA(hDlg, IDC_INK_COLOR_VALUE, " ");
        SetDlgItemTextA(hDlg, IDC_INK_BLACK_VALUE, " ");
        if (g_Driver.g_fMinimizePrintDlg)
            ShowMinimized(hDlg);
        return 1;

    case WM_APP_MINIMIZE:
        KeepMinimized(hDlg);
        return 1;

    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDCANCEL:
            ClearDialogField(&g_Driver.g_hPrintingDlg, hDlg);
            EndDialog(hDlg, 0);
            break;
        case IDC_INK_BLACK_LABEL:
            SetDlgItemTextA(hDlg, IDC_INK_BLACK_LABEL,
                            lParam == 5 ? "Photo:" : lParam == 6 ? "Color:" : "Black:");
            break;
        case IDC_INK_COLOR_VALUE:
            SetNumber(hDlg, IDC_INK_COLOR_VALUE, (long)lParam);
            EnableItems(hDlg, IDC_INK_COLOR_VALUE, IDC_INK_COLOR_LABEL, IDC_INK_COLOR_PERCENT);
            break;
        case IDC_INK_BLACK_VALUE:
            SetNumber(hDlg, IDC_INK_BLACK_VALUE, (long)lParam);
            EnableItems(hDlg, IDC_INK_BLACK_VALUE, IDC_INK_BLACK_LABEL, IDC_INK_BLACK_PERCENT);
            break;
        case IDC_INK_LOW_VALUE:
            // The value travels as a 32-bit signed number.
            if ((int32_t)lParam < 0)
                SetDlgItemTextA(hDlg, IDC_INK_LOW_VALUE, "Warning Disabled");
            else
                SetNumber(hDlg, IDC_INK_LOW_VALUE, (long)(int32_t)lParam);
            ShowWindow(GetDlgItem(hDlg, IDC_INK_LOW_LABEL), SW_SHOW);
            ShowWindow(GetDlgItem(hDlg, IDC_INK_LOW_VALUE), SW_SHOW);
            EnableItems(hDlg, IDC_INK_LOW_LABEL, IDC_INK_LOW_VALUE, 0);
            break;
        }
        return 1;
    }
    return 0;
}

DWORD WINAPI PrintingDialogThread(LPVOID)
{
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_PRINTING), NULL, DlgFnPrinting, 0);
    return 0;
}

void StartPrintingDialog()
{
    StartThread(PrintingDialogThread, NULL);
}

// ---- Laminating (125) ----

INT_PTR CALLBACK DlgFnLaminating(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    INT_PTR nKept;
    if (KeepMinimizedMessage(hDlg, uMsg, wParam, lParam, &nKept))
        return nKept;
    switch (uMsg)
    {
    case WM_INITDIALOG:
    {
        SetDialogField(&g_Driver.g_hLaminatingDlg, hDlg);
        DebugLog("WM_INITDIALOG in DlgFnLaminating");
        char sz[24];
        snprintf(sz, sizeof(sz), "%lu", (unsigned long)g_Driver.g_dwLaminations);
        SetDlgItemTextA(hDlg, IDC_LAMINATIONS_VALUE, sz);
        if (g_Driver.g_fMinimizePrintDlg)
            ShowMinimized(hDlg);
        return 1;
    }

    case WM_APP_MINIMIZE:
        KeepMinimized(hDlg);
        return 1;

    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDCANCEL:
            ClearDialogField(&g_Driver.g_hLaminatingDlg, hDlg);
            EndDialog(hDlg, 0);
            DebugLog("Lamination dialog dismissed");
            break;
        case IDC_LAMINATING_TEXT:
        {
            char cHeater = (char)(lParam & 0xFF);
            const char* pszText = cHeater == 'H'   ? "The Laminator is heating...\nThis may take several minutes."
                                  : cHeater == 'X' ? "The Heater is off."
                                                   : "Laminating...";
            HWND hText = GetDlgItem(hDlg, IDC_LAMINATING_TEXT);
            SetWindowTextA(hText, pszText);
            EnableWindow(hText, TRUE);
            ShowWindow(hText, SW_SHOW);
            break;
        }
        }
        return 1;
    }
    return 0;
}

DWORD WINAPI LaminatingDialogThread(LPVOID)
{
    DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_LAMINATING), NULL, DlgFnLaminating, 0);
    return 0;
}

void StartLaminatingDialog()
{
    StartThread(LaminatingDialogThread, NULL);
}

// ---- Robot error dialog (117) ----

static void LoadErrorText(HWND hDlg, UINT uId)
{
    char sz[ERROR_TEXT_MAX + 1];
    if (LoadStringA(g_Driver.g_hModule, uId, sz, sizeof(sz)) <= 0)
        sz[0] = '\0';
    SetDlgItemTextA(hDlg, IDC_ERROR_TEXT, sz);
}

// The watcher belongs to one dialog window: it is started by that dialog's
// initialisation, so it never runs without a dialog, and it ends as soon as
// g_hErrorDlg no longer names its window (closed by anyone).
DWORD WINAPI ErrorDlgWatcher(LPVOID pParam)
{
    HWND hDlg = (HWND)pParam;
    for (;;)
    {
        LockDriver();
        if (g_Driver.g_hErrorDlg != hDlg || !IsWindow(hDlg))
        {
            UnlockDriver();
            return 0;
        }
        if (g_Driver.g_fCloseErrorDlg)
        {
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            UnlockDriver();
            return 0;
        }
        UnlockDriver();
        Sleep(WATCH_INTERVAL_MS);
    }
}

INT_PTR CALLBACK DlgFnError(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    INT_PTR nKept;
    if (KeepMinimizedMessage(hDlg, uMsg, wParam, lParam, &nKept))
        return nKept;
    switch (uMsg)
    {
    case WM_INITDIALOG:
    {
        LockDriver();
        DWORD dwMsgId = g_Driver.g_dwErrorMsgId;
        LoadErrorText(hDlg, dwMsgId);
        g_Driver.g_hErrorDlg = hDlg;
        g_Driver.g_fErrorDlgStarting = 0;
        if (dwMsgId == IDS_WAITING_FOR_PRINTING && g_Driver.g_fMinimizePrintDlg)
            ShowMinimized(hDlg);
        UnlockDriver();
        StartThread(ErrorDlgWatcher, hDlg);
        return 1;
    }

    case WM_APP_MINIMIZE:
        KeepMinimized(hDlg);
        return 1;

    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDCANCEL:
            ClearDialogField(&g_Driver.g_hErrorDlg, hDlg);
            // Out of sight at once: a new error dialog may come up during the
            // pause, and the operator must never see two.
            ShowWindow(hDlg, SW_HIDE);
            Sleep(CLOSE_PAUSE_MS);
            EndDialog(hDlg, 0);
            break;
        case IDC_ERROR_TEXT:
            // Only the numbers sent by ShowErrorDialog (the static itself
            // sends nothing).
            if (HIWORD(wParam) == 0)
            {
                LoadErrorText(hDlg, (UINT)lParam);
                // Opened minimised for the wait at job end: a robot error
                // that takes its place is shown to the operator.
                if ((UINT)lParam != IDS_WAITING_FOR_PRINTING && IsIconic(hDlg))
                    ShowRestored(hDlg);
            }
            break;
        case IDC_ERROR_ABORT:
            if (HIWORD(wParam) != BN_CLICKED)
                break;
            LockDriver();
            DebugLog("Abort button pressed");
            g_Driver.g_fJobAborted = 1;
            g_Driver.g_fCloseErrorDlg = 1;
            if (g_Driver.g_hMoveTestDlg != NULL)
                PostMessageA(g_Driver.g_hMoveTestDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            UnlockDriver();
            Sleep(CLOSE_PAUSE_MS);
            break;
        }
        return 1;
    }
    return 0;
}

DWORD WINAPI ErrorDialogThread(LPVOID)
{
    INT_PTR nResult = DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_ROBOT_ERROR), NULL, DlgFnError, 0);
    if (nResult == -1)
    {
        // The dialog never came up: a later error may try again.
        LockDriver();
        g_Driver.g_fErrorDlgStarting = 0;
        UnlockDriver();
        DebugLog("Error dialog could not be shown");
    }
    return 0;
}

void ShowErrorDialog(DWORD dwMsgId, BOOL fAutoClose)
{
    LockDriver();
    g_Driver.g_dwErrorMsgId = dwMsgId;
    if (g_Driver.g_hErrorDlg != NULL)
    {
        g_Driver.g_fErrorDlgAutoClose = fAutoClose;
        PostMessageA(g_Driver.g_hErrorDlg, WM_COMMAND, MAKEWPARAM(IDC_ERROR_TEXT, 0), (LPARAM)dwMsgId);
        UnlockDriver();
        return;
    }
    if (g_Driver.g_fErrorDlgStarting)
    {
        // Its thread is running and the dialog not up yet: it will show the
        // newest text (its initialisation reads g_dwErrorMsgId).
        g_Driver.g_fErrorDlgAutoClose = fAutoClose;
        UnlockDriver();
        return;
    }
    g_Driver.g_fCloseErrorDlg = 0;
    g_Driver.g_fErrorDlgAutoClose = fAutoClose;
    g_Driver.g_fErrorDlgStarting = 1;
    UnlockDriver();
    HANDLE h = CreateThread(NULL, 0, ErrorDialogThread, NULL, 0, NULL);
    if (h != NULL)
    {
        CloseHandle(h);
    }
    else
    {
        LockDriver();
        g_Driver.g_fErrorDlgStarting = 0;
        UnlockDriver();
        DebugLog("Error dialog thread could not be started");
    }
}
