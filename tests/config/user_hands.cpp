/*
 * Operates dialog controls through op::Operator and reads them back with window calls. Selecting
 * and typing return true only if the operator call succeeds and the control's text, polled through
 * ControlText, then equals the requested string. The spin and Escape helpers do no such read-back.
 */
#include "user_hands.h"

#include "driver_world.h"
#include "operator.h"

namespace hands
{

namespace
{

bool Text(HWND hWnd, std::string* pText)
{
    char sz[1024];
    DWORD_PTR n = 0;
    // A window that does not answer within a second ends the read with *pText untouched, so
    // ControlText then returns an empty string.
    if (!SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof(sz), (LPARAM)sz, SMTO_ABORTIFHUNG, 1000, &n))
        return false;
    sz[sizeof(sz) - 1] = '\0';
    *pText = sz;
    return true;
}

bool Shows(HWND hDlg, int nId, const std::string& strText)
{
    return harness::WaitUntil([&] { return ControlText(hDlg, nId) == strText; }, 3000);
}

} // namespace

std::string ControlText(HWND hDlg, int nId)
{
    std::string s;
    Text(GetDlgItem(hDlg, nId), &s);
    return s;
}

bool IsChecked(HWND hDlg, int nId)
{
    return op::Operator::GetCheck(hDlg, nId) == BST_CHECKED;
}

bool IsVisible(HWND hDlg, int nId)
{
    return IsWindowVisible(GetDlgItem(hDlg, nId)) != FALSE;
}

bool SelectComboItem(HWND hDlg, int nId, const std::string& strEntry)
{
    return op::Operator::SelectComboItem(hDlg, nId, strEntry) && Shows(hDlg, nId, strEntry);
}

bool TypeText(HWND hDlg, int nId, const std::string& strText)
{
    return op::Operator::TypeText(hDlg, nId, strText) && Shows(hDlg, nId, strText);
}

void PressEscape(HWND hDlg)
{
    op::Operator::PressKey(hDlg, "escape");
}

bool SpinUp(HWND hDlg, int nId)
{
    return op::Operator::Spin(hDlg, nId, 1);
}

} // namespace hands
