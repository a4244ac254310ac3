// The job's progress and robot error dialogs: "Printing" (124), "Laminating..."
// (125) and the robot error dialog (117). Each runs modally on a thread of its
// own with no owner, so no worker ever waits for the user. Workers talk to them
// only through WM_COMMAND messages sent without waiting (SendNotifyMessageA or
// PostMessageA), control number as the first parameter, value as the second.
#ifndef ZANTRO_JOBDIALOGS_JOB_DIALOGS_H
#define ZANTRO_JOBDIALOGS_JOB_DIALOGS_H

#include <windows.h>

#include "resources/resource.h"

// Thread bodies (handles are closed by the starter; nobody joins them).
DWORD WINAPI PrintingDialogThread(LPVOID);
DWORD WINAPI LaminatingDialogThread(LPVOID);
DWORD WINAPI ErrorDialogThread(LPVOID);
DWORD WINAPI ErrorDlgWatcher(LPVOID);

// Dialog procedures.
INT_PTR CALLBACK DlgFnPrinting(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgFnLaminating(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgFnError(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Start the printing or laminating dialog's thread and return at once; the
// dialog sets g_hPrintingDlg / g_hLaminatingDlg when it is up.
void StartPrintingDialog();
void StartLaminatingDialog();

// The one way worker code shows the robot error dialog: text dwMsgId of the
// string table; fAutoClose 1 when it is to close by itself once the robot
// reports no error again. While a dialog is up (or coming up) only its text
// and auto-close flag change: there is never more than one.
void ShowErrorDialog(DWORD dwMsgId, BOOL fAutoClose);

// Send WM_COMMAND (wCtrl, lValue) to a dialog when it is up; nothing when it
// is not. Never waits for the dialog's thread. True when a message was sent.
BOOL NotifyPrintingDlg(WORD wCtrl, LPARAM lValue);
BOOL NotifyLaminatingDlg(WORD wCtrl, LPARAM lValue);
BOOL NotifyErrorDlg(WORD wCtrl, LPARAM lValue);

// Is the robot error dialog up or coming up (its thread started, its window
// not there yet)? Whoever asks to close it, or waits for it, counts a dialog
// coming up as up: it closes as soon as it is there. The Locked form is for
// a caller that holds g_csDriver.
BOOL ErrorDialogUp();
bool ErrorDialogUpLocked();

// The robot may go on: an error dialog that is up (or coming up) and closes
// by itself (auto-close) is asked to close (its watcher closes it).
void CloseAutoErrorDialog();

// Job end and abort: close every job dialog that is up.
void CloseJobDialogs();

#endif
