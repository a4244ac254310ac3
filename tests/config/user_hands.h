// What a user does in a dialog of this process that the suite needs beyond
// pressing buttons: pick a combo box entry, type into a combo box's or an
// edit field's text, click an up-down arrow. Each posts its input to the
// dialog's thread (never waits for it) and returns once the control shows the
// result, or false after 3 s.
#pragma once

#include <windows.h>

#include <string>

namespace hands
{

bool SelectComboItem(HWND hDlg, int nId, const std::string& strEntry);
bool TypeText(HWND hDlg, int nId, const std::string& strText);
bool SpinUp(HWND hDlg, int nId);
// The Escape key at the dialog's focused control.
void PressEscape(HWND hDlg);

// Reading back.
std::string ControlText(HWND hDlg, int nId);
bool IsChecked(HWND hDlg, int nId);
bool IsVisible(HWND hDlg, int nId);

} // namespace hands
