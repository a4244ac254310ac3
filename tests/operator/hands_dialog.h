// A dialog with one control of every kind a user touches, whose handlers log
// what they see (tests of the operator's hands).
#pragma once

#define IDD_HANDS 200
#define IDC_LIST 1001      // drop-down list combo box
#define IDC_COMBO 1002     // drop-down combo box with an edit field
#define IDC_COPIES 1003    // edit field
#define IDC_SPIN 1004      // up-down control, buddy 1003
#define IDC_CHECK 1005     // check box
#define IDC_DIRECT 1006    // radio buttons
#define IDC_ROBOT 1007
#define IDC_START 1008     // push button
#define IDC_LINK 1009      // static text that notifies (a link)
#define IDC_LOGO 1010      // picture static that notifies
#define IDC_PLAIN 1011     // static text
#define IDC_HIDDEN 1013    // hidden check box
#define IDC_DISABLED 1014  // disabled push button
#define IDM_ABOUT 16       // system menu entry "&About Hands..."

#ifndef RC_INVOKED
#include <windows.h>

#include <string>
#include <vector>

// Runs the dialog modally (caption "Hands test"); ends with 2 on IDCANCEL
// (Escape), 3 on WM_CLOSE.
INT_PTR RunHandsDialog(HWND hwndOwner);

// What the dialog's handlers saw, one line per event ("1001 CBN_SELCHANGE Tavlo").
std::vector<std::string> HandsLog();
void ClearHandsLog();
// Every line is also appended to this file (for a dialog in another process).
void SetHandsLogFile(const std::string& strPath);
#endif
