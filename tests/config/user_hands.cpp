#include "user_hands.h"

#include <commctrl.h>

#include <string.h>

#include <vector>

#include "driver_world.h"

namespace hands
{

namespace
{

bool Text(HWND hWnd, std::string* pText)
{
    char sz[1024];
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof(sz), (LPARAM)sz, SMTO_ABORTIFHUNG, 1000, &n))
        return false;
    sz[sizeof(sz) - 1] = '\0';
    *pText = sz;
    return true;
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
    DWORD_PTR n = 0;
    SendMessageTimeoutA(GetDlgItem(hDlg, nId), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 1000, &n);
    return n == BST_CHECKED;
}

bool IsVisible(HWND hDlg, int nId)
{
    return IsWindowVisible(GetDlgItem(hDlg, nId)) != FALSE;
}

bool SelectComboItem(HWND hDlg, int nId, const std::string& strEntry)
{
    HWND hBox = GetDlgItem(hDlg, nId);
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(hBox, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)strEntry.c_str(), SMTO_ABORTIFHUNG, 1000,
                             &n) ||
        (LRESULT)n == CB_ERR)
        return false;
    // As the list does when the user clicks an entry: the selection, then
    // the notifications to the dialog.
    PostMessageA(hBox, CB_SETCURSEL, n, 0);
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, CBN_SELCHANGE), (LPARAM)hBox);
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, CBN_SELENDOK), (LPARAM)hBox);
    return world::WaitUntil([&] { return ControlText(hDlg, nId) == strEntry; }, 3000);
}

bool TypeText(HWND hDlg, int nId, const std::string& strText)
{
    HWND hCtl = GetDlgItem(hDlg, nId);
    HWND hEdit = FindWindowExA(hCtl, NULL, "Edit", NULL);
    if (hEdit == NULL)
        hEdit = hCtl;
    // Everything selected, then one character at a time, as the keyboard does.
    PostMessageA(hEdit, EM_SETSEL, 0, -1);
    if (strText.empty())
        PostMessageA(hEdit, WM_CHAR, VK_BACK, 1);
    for (unsigned char c : strText)
        PostMessageA(hEdit, WM_CHAR, c, 1);
    return world::WaitUntil([&] { return ControlText(hDlg, nId) == strText; }, 3000);
}

void PressEscape(HWND hDlg)
{
    GUITHREADINFO gti;
    memset(&gti, 0, sizeof(gti));
    gti.cbSize = sizeof(gti);
    HWND hTarget = hDlg;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hDlg, NULL), &gti) && gti.hwndFocus != NULL)
        hTarget = gti.hwndFocus;
    PostMessageA(hTarget, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(hTarget, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

bool SpinUp(HWND hDlg, int nId)
{
    HWND hSpin = GetDlgItem(hDlg, nId);
    RECT rc;
    if (!GetClientRect(hSpin, &rc))
        return false;
    // A click on the upper arrow.
    LPARAM lPos = MAKELPARAM(rc.right / 2, rc.bottom / 4);
    PostMessageA(hSpin, WM_LBUTTONDOWN, MK_LBUTTON, lPos);
    PostMessageA(hSpin, WM_LBUTTONUP, 0, lPos);
    return true;
}

} // namespace hands
