// Helpers the operator's files share (window texts, buttons, the screen).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace op {
namespace detail {

std::string Narrow(const wchar_t* pwsz, int cch);
std::string ClassOf(HWND hwnd);
std::string StoredText(HWND hwnd);     // the text the window manager keeps (no message)
std::string AskedText(HWND hwnd);      // WM_GETTEXT, with a time limit
std::string StripAmp(const std::string& s);
std::string Lower(std::string s);
bool SameButtonText(const std::string& a, const std::string& b);
bool IsPushButton(DWORD dwStyle);
bool PressFound(HWND hwndTop, HWND hwndButton);
HWND FindButton(HWND hwnd, int nId, const std::string& strText, bool fByText);
bool GrabScreen(const RECT& rc, std::vector<DWORD>* pPixels);   // 0x00RRGGBB, rows from the top
DWORD Elapsed(DWORD dwStart);

}  // namespace detail
}  // namespace op
