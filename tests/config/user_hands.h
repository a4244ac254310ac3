// The operator's hands as the suite uses them: pick a combo box entry or type
// a text (true once the control shows it, false after 3 s), the Escape key,
// an up-down arrow; and reading controls back.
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
