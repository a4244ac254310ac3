// The operator's hands: what a user does inside a dialog (choose a combo box
// entry, type, click, spin, press a key, use the system menu, fill in the file
// dialog, point at a control) and reading the controls back.
//
// Input is posted to the window's thread, never sent: the operator does not
// wait for a thread that may be blocked, and posted messages to the windows of
// one thread are handled in the order posted, so the steps of a rule take
// effect in order. Where a control notifies its dialog itself (an edit field
// typed into, an up-down control clicked, a static control clicked), the
// operator gives the control the input and the control does the rest; a combo
// box entry picked from the list and a push button clicked reach the dialog as
// the WM_COMMAND notifications that the control would send.
#include "operator.h"

#include "internal.h"

#include <commctrl.h>

namespace op {

using namespace detail;

namespace {

const UINT kAskMs = 300;            // limit for the messages that read a control
const DWORD kMenuWaitMs = 3000;     // for the system menu to come up

struct FindCtl {
    HWND hwndTop;
    int nId;
    HWND hDirect;
    HWND hDeep;
};

BOOL CALLBACK FindCtlProc(HWND h, LPARAM l)
{
    FindCtl* p = reinterpret_cast<FindCtl*>(l);
    if (GetDlgCtrlID(h) != p->nId) return TRUE;
    HWND* pSlot = GetParent(h) == p->hwndTop ? &p->hDirect : &p->hDeep;
    // A visible control wins over a hidden one with the same id.
    if (!*pSlot || (!IsWindowVisible(*pSlot) && IsWindowVisible(h))) *pSlot = h;
    return TRUE;
}

// The control nId of the window, a direct child first, else at any depth.
HWND FindControl(HWND hwnd, int nId)
{
    FindCtl f = {hwnd, nId, nullptr, nullptr};
    EnumChildWindows(hwnd, FindCtlProc, reinterpret_cast<LPARAM>(&f));
    return f.hDirect ? f.hDirect : f.hDeep;
}

bool Fail(std::string* pError, const std::string& s)
{
    if (pError) *pError = s;
    return false;
}

// A control a user can reach: there, shown and enabled, in a window that is.
HWND UsableControl(HWND hwnd, int nId, std::string* pError)
{
    if (!IsWindow(hwnd)) {
        Fail(pError, "no window");
        return nullptr;
    }
    HWND h = FindControl(hwnd, nId);
    const std::string strCtl = "control " + std::to_string(nId);
    if (!h) Fail(pError, "no such " + strCtl);
    else if (!IsWindowVisible(h)) Fail(pError, strCtl + " hidden");
    else if (!IsWindowEnabled(h) || !IsWindowEnabled(hwnd)) Fail(pError, strCtl + " disabled");
    else return h;
    return nullptr;
}

std::wstring Widen(const std::string& s)
{
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

bool Ask(HWND h, UINT uMsg, WPARAM wParam, LPARAM lParam, DWORD_PTR* pResult)
{
    return SendMessageTimeoutW(h, uMsg, wParam, lParam, SMTO_ABORTIFHUNG, kAskMs, pResult) != 0;
}

bool ComboItems(HWND h, std::vector<std::string>* pItems)
{
    pItems->clear();
    DWORD_PTR n = 0;
    if (!Ask(h, CB_GETCOUNT, 0, 0, &n) || static_cast<LONG_PTR>(n) < 0) return false;
    for (DWORD_PTR i = 0; i < n && i < 4096; ++i) {
        DWORD_PTR cch = 0;
        if (!Ask(h, CB_GETLBTEXTLEN, i, 0, &cch) || static_cast<LONG_PTR>(cch) < 0) return false;
        if (cch > 32768) return false;
        std::wstring w(static_cast<size_t>(cch) + 1, L'\0');
        DWORD_PTR got = 0;
        if (!Ask(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&w[0]), &got) || static_cast<LONG_PTR>(got) < 0)
            return false;
        if (got > cch) got = cch;
        pItems->push_back(Narrow(w.c_str(), static_cast<int>(got)));
    }
    return true;
}

bool IsClass(HWND h, const char* pszClass)
{
    return Lower(ClassOf(h)) == pszClass;
}

POINT Middle(HWND h)
{
    RECT rc = {};
    GetClientRect(h, &rc);
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    return pt;
}

// A left click at a point of the control's client area, as the mouse gives it.
bool PostClick(HWND h, POINT pt)
{
    LPARAM lp = MAKELPARAM(pt.x, pt.y);
    return PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, lp) && PostMessageW(h, WM_LBUTTONUP, 0, lp);
}

// The edit field a user types into for control h: the control itself or a
// combo box's edit field.
BOOL CALLBACK FindEditProc(HWND h, LPARAM l)
{
    if (!IsClass(h, "edit")) return TRUE;
    *reinterpret_cast<HWND*>(l) = h;
    return FALSE;
}

HWND EditOf(HWND h)
{
    if (IsClass(h, "edit")) return h;
    HWND hEdit = nullptr;
    // A combo box holds its edit field; an extended combo box holds a combo box.
    if (IsClass(h, "combobox") || IsClass(h, "comboboxex32"))
        EnumChildWindows(h, FindEditProc, reinterpret_cast<LPARAM>(&hEdit));
    return hEdit;
}

bool PostKey(HWND h, UINT vk)
{
    UINT uScan = MapVirtualKeyW(vk, 0 /*MAPVK_VK_TO_VSC*/) & 0xFF;
    LPARAM lDown = 1 | static_cast<LPARAM>(uScan << 16);
    LPARAM lUp = lDown | static_cast<LPARAM>(0xC0000000u);
    return PostMessageW(h, WM_KEYDOWN, vk, lDown) && PostMessageW(h, WM_KEYUP, vk, lUp);
}

// The menu text as compared: without '&' and without the accelerator after a tab.
std::string MenuKey(const std::string& s)
{
    std::string r = s.substr(0, s.find('\t'));
    return Lower(StripAmp(r));
}

struct PopupFind {
    DWORD dwTid;
    HWND hFound;
};

BOOL CALLBACK FindPopupProc(HWND h, LPARAM l)
{
    PopupFind* p = reinterpret_cast<PopupFind*>(l);
    if (IsWindowVisible(h) && ClassOf(h) == "#32768" && GetWindowThreadProcessId(h, nullptr) == p->dwTid) {
        p->hFound = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindMenuPopup(DWORD dwTid)
{
    PopupFind f = {dwTid, nullptr};
    EnumWindows(FindPopupProc, reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

// Which entry of a menu of this process has the text: exact first, then the
// first that begins with it. -1 when none.
int MenuIndexByText(HMENU hMenu, const std::string& strItem)
{
    int n = GetMenuItemCount(hMenu);
    std::string want = MenuKey(strItem);
    int iPrefix = -1;
    for (int i = 0; i < n; ++i) {
        wchar_t wsz[512];
        int cch = GetMenuStringW(hMenu, static_cast<UINT>(i), wsz, 512, MF_BYPOSITION);
        if (cch <= 0) continue;
        std::string have = MenuKey(Narrow(wsz, cch));
        if (have == want) return i;
        if (iPrefix < 0 && !want.empty() && have.compare(0, want.size(), want) == 0) iPrefix = i;
    }
    return iPrefix;
}

// ---- Finding a menu entry on the screen (a menu of another process cannot be
// read: its entries are looked for as drawn).

struct Ink {
    int cx = 0, cy = 0;
    std::vector<unsigned char> v;   // 1 where the text is drawn
    bool At(int x, int y) const { return v[static_cast<size_t>(y) * cx + x] != 0; }
};

const int kInkStep = 80;  // a pixel this far from the background's brightness is text

int Luma(DWORD d)
{
    return static_cast<int>(((d >> 16) & 0xFF) * 3 + ((d >> 8) & 0xFF) * 6 + (d & 0xFF)) / 10;
}

// The text drawn in the menu font (bold for a default entry), as ink.
Ink RenderMenuText(const std::wstring& w, bool fBold, int* pAscent)
{
    Ink ink;
    NONCLIENTMETRICSW ncm = {};
    ncm.cbSize = sizeof(ncm);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0)) return ink;
    if (fBold) ncm.lfMenuFont.lfWeight = FW_BOLD;
    HFONT hFont = CreateFontIndirectW(&ncm.lfMenuFont);
    HDC hdcScreen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(hdcScreen);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SIZE sz = {};
    TEXTMETRICW tm = {};
    GetTextExtentPoint32W(hdc, w.c_str(), static_cast<int>(w.size()), &sz);
    GetTextMetricsW(hdc, &tm);
    *pAscent = tm.tmAscent;
    if (sz.cx > 0 && sz.cy > 0 && sz.cx < 2000 && sz.cy < 200) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = sz.cx;
        bi.bmiHeader.biHeight = -sz.cy;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* pBits = nullptr;
        HBITMAP hbm = CreateDIBSection(hdcScreen, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
        if (hbm && pBits) {
            HGDIOBJ hOld = SelectObject(hdc, hbm);
            // In the menu's colours, so that smoothed edges come out alike.
            RECT rc = {0, 0, sz.cx, sz.cy};
            FillRect(hdc, &rc, GetSysColorBrush(COLOR_MENU));
            SetBkMode(hdc, TRANSPARENT);
            SetTextColor(hdc, GetSysColor(COLOR_MENUTEXT));
            TextOutW(hdc, 0, 0, w.c_str(), static_cast<int>(w.size()));
            GdiFlush();
            ink.cx = sz.cx;
            ink.cy = sz.cy;
            const DWORD* p = static_cast<const DWORD*>(pBits);
            ink.v.resize(static_cast<size_t>(sz.cx) * sz.cy);
            COLORREF cr = GetSysColor(COLOR_MENU);
            int nBack = Luma((static_cast<DWORD>(GetRValue(cr)) << 16) | (GetGValue(cr) << 8) | GetBValue(cr));
            for (size_t i = 0; i < ink.v.size(); ++i) {
                int d = Luma(p[i] & 0xFFFFFF) - nBack;
                ink.v[i] = d > kInkStep || d < -kInkStep;
            }
            SelectObject(hdc, hOld);
        }
        if (hbm) DeleteObject(hbm);
    }
    SelectObject(hdc, hOldFont);
    DeleteDC(hdc);
    ReleaseDC(nullptr, hdcScreen);
    DeleteObject(hFont);
    return ink;
}

// Where the text is drawn in the menu's picture: the middle of its entry in
// screen coordinates. Each pixel row's background is its most common colour;
// a pixel far from it is ink. Only the rows above the baseline count (a
// mnemonic's underline may be drawn below).
bool FindTextOnScreen(HWND hwndPopup, const std::string& strItem, POINT* pPt)
{
    RECT rc;
    if (!GetWindowRect(hwndPopup, &rc)) return false;
    std::vector<DWORD> shot;
    if (!GrabScreen(rc, &shot)) return false;
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    Ink screen;
    screen.cx = cx;
    screen.cy = cy;
    screen.v.assign(shot.size(), 0);
    for (int y = 0; y < cy; ++y) {
        // The most common colour of the row: the background behind the text.
        std::vector<std::pair<DWORD, int>> counts;
        for (int x = 0; x < cx; ++x) {
            DWORD d = shot[static_cast<size_t>(y) * cx + x];
            bool fFound = false;
            for (auto& c : counts)
                if (c.first == d) { ++c.second; fFound = true; break; }
            if (!fFound && counts.size() < 64) counts.emplace_back(d, 1);
        }
        DWORD dwBack = 0;
        int nBest = -1;
        for (auto& c : counts)
            if (c.second > nBest) { nBest = c.second; dwBack = c.first; }
        int nBack = Luma(dwBack);
        for (int x = 0; x < cx; ++x) {
            int d = Luma(shot[static_cast<size_t>(y) * cx + x]) - nBack;
            screen.v[static_cast<size_t>(y) * cx + x] = d > kInkStep || d < -kInkStep;
        }
    }
    std::wstring w = Widen(StripAmp(strItem.substr(0, strItem.find('\t'))));
    // An entry whose text is exactly this wins over one that only begins with
    // it (more text follows within a font height); an accelerator after a tab
    // stands further off.
    bool fPrefix = false;
    POINT ptPrefix = {};
    for (bool fBold : {false, true}) {
        int nAscent = 0;
        Ink text = RenderMenuText(w, fBold, &nAscent);
        int nRows = nAscent < text.cy ? nAscent : text.cy;
        if (text.cx == 0 || text.cx > cx || nRows <= 0 || text.cy > cy) continue;
        size_t nInk = 0;
        for (int y = 0; y < nRows; ++y)
            for (int x = 0; x < text.cx; ++x) nInk += text.At(x, y);
        if (nInk < 4) continue;
        for (int y0 = 0; y0 + text.cy <= cy; ++y0) {
            for (int x0 = 0; x0 + text.cx <= cx; ++x0) {
                // Allow some pixels of difference (smoothed edges differ
                // with the colours behind them: a highlighted entry).
                size_t nMiss = 0, nAllowed = nInk / 5;
                for (int y = 0; y < nRows && nMiss <= nAllowed; ++y)
                    for (int x = 0; x < text.cx && nMiss <= nAllowed; ++x)
                        nMiss += text.At(x, y) != screen.At(x0 + x, y0 + y);
                if (nMiss > nAllowed) continue;
                POINT pt = {rc.left + x0 + text.cx / 2, rc.top + y0 + text.cy / 2};
                bool fMore = false;
                for (int y = 0; y < nRows && !fMore; ++y)
                    for (int x = x0 + text.cx + 1; x < x0 + text.cx + text.cy && x < cx && !fMore; ++x)
                        fMore = screen.At(x, y0 + y);
                if (!fMore) {
                    *pPt = pt;
                    return true;
                }
                if (!fPrefix) {
                    fPrefix = true;
                    ptPrefix = pt;
                }
                y0 += text.cy - 1;  // on to the next entry
                break;
            }
        }
    }
    if (fPrefix) *pPt = ptPrefix;
    return fPrefix;
}

}  // namespace

// ---------------------------------------------------------------- steps

bool Operator::SelectComboItem(HWND hwnd, int nId, const std::string& strEntry, std::string* pError)
{
    HWND h = UsableControl(hwnd, nId, pError);
    if (!h) return false;
    if (!IsClass(h, "combobox")) return Fail(pError, "control " + std::to_string(nId) + " is not a combo box");
    std::vector<std::string> items;
    if (!ComboItems(h, &items)) return Fail(pError, "combo box " + std::to_string(nId) + " does not answer");
    int iFound = -1;
    for (size_t i = 0; i < items.size() && iFound < 0; ++i)
        if (items[i] == strEntry) iFound = static_cast<int>(i);
    for (size_t i = 0; i < items.size() && iFound < 0; ++i)
        if (Lower(items[i]) == Lower(strEntry)) iFound = static_cast<int>(i);
    if (iFound < 0) return Fail(pError, "no entry \"" + strEntry + "\" in combo box " + std::to_string(nId));
    // The list sets the selection (and the edit field's text), then tells the
    // dialog: selection changed, selection ended with OK.
    HWND hParent = GetParent(h);
    WPARAM wId = static_cast<WPARAM>(GetDlgCtrlID(h) & 0xFFFF);
    LPARAM lCtl = reinterpret_cast<LPARAM>(h);
    if (!PostMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(iFound), 0) ||
        !PostMessageW(hParent, WM_COMMAND, MAKEWPARAM(wId, CBN_SELCHANGE), lCtl) ||
        !PostMessageW(hParent, WM_COMMAND, MAKEWPARAM(wId, CBN_SELENDOK), lCtl))
        return Fail(pError, "cannot post to the window");
    return true;
}

bool Operator::TypeText(HWND hwnd, int nId, const std::string& strText, std::string* pError)
{
    HWND h = UsableControl(hwnd, nId, pError);
    if (!h) return false;
    HWND hEdit = EditOf(h);
    if (!hEdit) return Fail(pError, "control " + std::to_string(nId) + " has no edit field");
    if (GetWindowLongW(hEdit, GWL_STYLE) & ES_READONLY)
        return Fail(pError, "control " + std::to_string(nId) + " is read-only");
    // Select everything, then type over it; an empty text deletes it.
    std::wstring w = Widen(strText);
    bool fOk = PostMessageW(hEdit, EM_SETSEL, 0, -1) != 0;
    if (w.empty()) fOk = fOk && PostMessageW(hEdit, WM_CHAR, VK_BACK, 1);
    for (wchar_t c : w) {
        if (c == L'\n') c = L'\r';
        fOk = fOk && PostMessageW(hEdit, WM_CHAR, c, 1);
    }
    return fOk || Fail(pError, "cannot post to the window");
}

bool Operator::Spin(HWND hwnd, int nId, int nDelta, std::string* pError)
{
    HWND h = UsableControl(hwnd, nId, pError);
    if (!h) return false;
    if (!IsClass(h, "msctls_updown32"))
        return Fail(pError, "control " + std::to_string(nId) + " is not an up-down control");
    if (nDelta < -10000 || nDelta > 10000) return Fail(pError, "too many steps");
    RECT rc = {};
    GetClientRect(h, &rc);
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    bool fHorz = (GetWindowLongW(h, GWL_STYLE) & UDS_HORZ) != 0;
    // Up is the upper arrow, or the right one of a horizontal control.
    POINT pt;
    if (fHorz) pt = {nDelta > 0 ? cx * 3 / 4 : cx / 4, cy / 2};
    else pt = {cx / 2, nDelta > 0 ? cy / 4 : cy * 3 / 4};
    for (int i = 0; i < (nDelta < 0 ? -nDelta : nDelta); ++i)
        if (!PostClick(h, pt)) return Fail(pError, "cannot post to the window");
    return true;
}

bool Operator::ClickControl(HWND hwnd, int nId, std::string* pError)
{
    HWND h = UsableControl(hwnd, nId, pError);
    if (!h) return false;
    if (IsClass(h, "button")) return PressFound(hwnd, h) || Fail(pError, "cannot post to the window");
    return PostClick(h, Middle(h)) || Fail(pError, "cannot post to the window");
}

bool Operator::PressKey(HWND hwnd, const std::string& strKey, std::string* pError)
{
    std::string k = Lower(strKey);
    UINT vk = k == "escape" || k == "esc" ? VK_ESCAPE : k == "enter" || k == "return" ? VK_RETURN : 0;
    if (!vk) return Fail(pError, "unknown key \"" + strKey + "\"");
    if (!IsWindow(hwnd)) return Fail(pError, "no window");
    // The key goes where the keyboard focus of the window's thread is, when that
    // is in the window, else to the window.
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof(gti);
    HWND hTarget = hwnd;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &gti) && gti.hwndFocus &&
        (gti.hwndFocus == hwnd || IsChild(hwnd, gti.hwndFocus)))
        hTarget = gti.hwndFocus;
    return PostKey(hTarget, vk) || Fail(pError, "cannot post to the window");
}

bool Operator::ChooseSystemMenu(HWND hwnd, const std::string& strItem, std::string* pError)
{
    if (!IsWindow(hwnd)) return Fail(pError, "no window");
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU)) return Fail(pError, "the window has no system menu");
    DWORD dwPid = 0;
    DWORD dwTid = GetWindowThreadProcessId(hwnd, &dwPid);
    // Alt+Space: the window's thread opens its system menu.
    if (!PostMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, L' ')) return Fail(pError, "cannot post to the window");
    HWND hPopup = nullptr;
    DWORD dwStart = GetTickCount();
    while (!(hPopup = FindMenuPopup(dwTid)) && Elapsed(dwStart) < kMenuWaitMs) Sleep(20);
    if (!hPopup) return Fail(pError, "the system menu did not open");
    // Find the entry: by its text in a menu of this process; on the screen,
    // once the menu has been drawn, in another's.
    POINT pt = {};
    bool fFound = false;
    if (dwPid == GetCurrentProcessId()) {
        DWORD_PTR dwMenu = 0;
        HMENU hMenu = nullptr;
        if (Ask(hPopup, 0x01E1 /*MN_GETHMENU*/, 0, 0, &dwMenu)) hMenu = reinterpret_cast<HMENU>(dwMenu);
        int i = hMenu ? MenuIndexByText(hMenu, strItem) : -1;
        RECT rc;
        if (i >= 0 && GetMenuItemRect(nullptr, hMenu, static_cast<UINT>(i), &rc)) {
            pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
            fFound = true;
        }
    } else {
        dwStart = GetTickCount();
        while (!(fFound = FindTextOnScreen(hPopup, strItem, &pt)) && Elapsed(dwStart) < kMenuWaitMs &&
               IsWindowVisible(hPopup))
            Sleep(50);
    }
    if (!fFound) {
        // Close the menu again, as the system does when it cancels a menu
        // (EndMenu); the owner ignores it once the menu has gone.
        PostMessageW(hwnd, WM_CANCELMODE, 0, 0);
        return Fail(pError, "no entry \"" + strItem + "\" in the system menu");
    }
    // The menu reads mouse positions in screen coordinates while it tracks.
    LPARAM lp = MAKELPARAM(pt.x, pt.y);
    if (!PostMessageW(hPopup, WM_MOUSEMOVE, 0, lp) || !PostMessageW(hPopup, WM_LBUTTONDOWN, MK_LBUTTON, lp) ||
        !PostMessageW(hPopup, WM_LBUTTONUP, 0, lp))
        return Fail(pError, "cannot post to the menu");
    // The menu posts the entry's command to the window as it closes: input
    // that follows must come after it.
    dwStart = GetTickCount();
    while (FindMenuPopup(dwTid) && Elapsed(dwStart) < kMenuWaitMs) Sleep(10);
    if (FindMenuPopup(dwTid)) {
        PostMessageW(hwnd, WM_CANCELMODE, 0, 0);
        return Fail(pError, "the system menu did not take the click");
    }
    return true;
}

bool Operator::FillFileDialog(HWND hwnd, const std::string& strPath, std::string* pError)
{
    // The file name field: the combo box of the Explorer-style dialog (cmb13),
    // else the edit field of the older one (edt1).
    int nField = 0;
    for (int nId : {0x047C, 0x0480}) {
        HWND h = FindControl(hwnd, nId);
        if (h && IsWindowVisible(h) && EditOf(h)) {
            nField = nId;
            break;
        }
    }
    if (!nField) return Fail(pError, "no file name field");
    if (!TypeText(hwnd, nField, strPath, pError)) return false;
    HWND hOpen = UsableControl(hwnd, IDOK, pError);
    if (!hOpen) return false;
    return PressFound(hwnd, hOpen) || Fail(pError, "cannot post to the window");
}

bool Operator::Hover(HWND hwnd, int nId, std::string* pError)
{
    HWND h = UsableControl(hwnd, nId, pError);
    if (!h) return false;
    POINT pt = Middle(h);
    ClientToScreen(h, &pt);
    RECT rc = {};
    GetWindowRect(h, &rc);
    HWND hAt = WindowFromPoint(pt);
    if (!hAt || GetAncestor(hAt, GA_ROOT) != GetAncestor(h, GA_ROOT))
        return Fail(pError, "control " + std::to_string(nId) + " is covered");
    // The real pointer moves onto the control from just outside it (a pointer
    // that is there already would not move): the windows under it get
    // WM_SETCURSOR and WM_MOUSEMOVE from the system, as with a mouse.
    int cxScreen = GetSystemMetrics(SM_CXVIRTUALSCREEN), cyScreen = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int xScreen = GetSystemMetrics(SM_XVIRTUALSCREEN), yScreen = GetSystemMetrics(SM_YVIRTUALSCREEN);
    if (cxScreen <= 1 || cyScreen <= 1) return Fail(pError, "no screen");
    POINT ptOff = {rc.left > xScreen + 2 ? rc.left - 2 : rc.right + 2, pt.y};
    INPUT in[2] = {};
    const POINT* pts[2] = {&ptOff, &pt};
    for (int i = 0; i < 2; ++i) {
        in[i].type = INPUT_MOUSE;
        in[i].mi.dx = static_cast<LONG>((static_cast<long long>(pts[i]->x - xScreen) * 65535 + (cxScreen - 1) / 2) /
                                        (cxScreen - 1));
        in[i].mi.dy = static_cast<LONG>((static_cast<long long>(pts[i]->y - yScreen) * 65535 + (cyScreen - 1) / 2) /
                                        (cyScreen - 1));
        in[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    }
    if (SendInput(2, in, sizeof(INPUT)) != 2) return Fail(pError, "cannot move the pointer");
    return true;
}

bool Operator::DoStep(HWND hwnd, const Step& step, std::string* pError)
{
    switch (step.kind) {
    case StepKind::Select: return SelectComboItem(hwnd, step.nId, step.strValue, pError);
    case StepKind::Type: return TypeText(hwnd, step.nId, step.strValue, pError);
    case StepKind::Click: return ClickControl(hwnd, step.nId, pError);
    case StepKind::Key: return PressKey(hwnd, step.strValue, pError);
    case StepKind::SysMenu: return ChooseSystemMenu(hwnd, step.strValue, pError);
    case StepKind::File: return FillFileDialog(hwnd, step.strValue, pError);
    case StepKind::Spin: return Spin(hwnd, step.nId, step.nDelta, pError);
    case StepKind::Hover: return Hover(hwnd, step.nId, pError);
    }
    return Fail(pError, "unknown step");
}

// ---------------------------------------------------------------- reading back

bool Operator::GetComboSelection(HWND hwnd, int nId, std::string* pText, int* pIndex)
{
    HWND h = FindControl(hwnd, nId);
    if (!h || !IsClass(h, "combobox")) return false;
    DWORD_PTR dwSel = 0;
    if (!Ask(h, CB_GETCURSEL, 0, 0, &dwSel)) return false;
    int iSel = static_cast<int>(static_cast<LONG_PTR>(dwSel));
    if (pIndex) *pIndex = iSel;
    if (pText) {
        pText->clear();
        std::vector<std::string> items;
        if (iSel >= 0) {
            if (!ComboItems(h, &items)) return false;
            if (static_cast<size_t>(iSel) < items.size()) *pText = items[static_cast<size_t>(iSel)];
        }
    }
    return true;
}

bool Operator::GetComboItems(HWND hwnd, int nId, std::vector<std::string>* pItems)
{
    HWND h = FindControl(hwnd, nId);
    return h && IsClass(h, "combobox") && ComboItems(h, pItems);
}

bool Operator::GetControlText(HWND hwnd, int nId, std::string* pText)
{
    HWND h = FindControl(hwnd, nId);
    if (!h) return false;
    DWORD_PTR cch = 0;
    if (!Ask(h, WM_GETTEXTLENGTH, 0, 0, &cch)) return false;
    *pText = AskedText(h);
    return true;
}

int Operator::GetCheck(HWND hwnd, int nId)
{
    HWND h = FindControl(hwnd, nId);
    DWORD_PTR r = 0;
    if (!h || !Ask(h, BM_GETCHECK, 0, 0, &r)) return -1;
    return static_cast<int>(r);
}

bool Operator::GetSpinPos(HWND hwnd, int nId, int* pPos)
{
    HWND h = FindControl(hwnd, nId);
    DWORD_PTR r = 0;
    if (!h || !IsClass(h, "msctls_updown32") || !Ask(h, UDM_GETPOS32, 0, 0, &r)) return false;
    *pPos = static_cast<int>(static_cast<LONG_PTR>(r));
    return true;
}

}  // namespace op
