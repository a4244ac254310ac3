// The operator's watcher: polls the desktop's top-level windows, records the
// dialogs and message boxes that appear, answers them by rule and writes the
// transcript. See operator.h and README.md.
#include "operator.h"

#include "internal.h"
#include "png.h"
#include "transcript.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace op {

namespace detail {

const int kMsgBoxIconId = 0x440;    // icon control of the system message box
const int kMsgBoxTextId = 0xFFFF;   // its text control
const DWORD kSettleMs = 60;         // a window is read once it has been shown this long
const UINT kSendTimeoutMs = 300;    // for the few messages we must send to other threads

std::string Narrow(const wchar_t* pwsz, int cch)
{
    if (cch <= 0) return std::string();
    int cb = WideCharToMultiByte(CP_UTF8, 0, pwsz, cch, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return std::string();
    std::string s(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pwsz, cch, &s[0], cb, nullptr, nullptr);
    return s;
}

std::string ClassOf(HWND hwnd)
{
    wchar_t wsz[256];
    int n = GetClassNameW(hwnd, wsz, 256);
    return Narrow(wsz, n);
}

// The text the window manager keeps for a window. Reading it sends no message,
// so it never waits for the window's thread (which may be blocked).
std::string StoredText(HWND hwnd)
{
    wchar_t wsz[4096];
    int n = InternalGetWindowText(hwnd, wsz, 4096);
    return Narrow(wsz, n);
}

// Edit and combo box controls keep their text themselves: ask, with a time limit.
std::string AskedText(HWND hwnd)
{
    DWORD_PTR cch = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &cch))
        return StoredText(hwnd);
    if (cch > 65536) cch = 65536;
    std::wstring w(static_cast<size_t>(cch) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, static_cast<WPARAM>(w.size()),
                             reinterpret_cast<LPARAM>(&w[0]), SMTO_ABORTIFHUNG, kSendTimeoutMs, &got))
        return StoredText(hwnd);
    if (got > cch) got = cch;
    return Narrow(w.c_str(), static_cast<int>(got));
}

std::string StripAmp(const std::string& s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') { r += '&'; ++i; }
            continue;
        }
        r += s[i];
    }
    return r;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameButtonText(const std::string& a, const std::string& b)
{
    return Lower(StripAmp(a)) == Lower(StripAmp(b));
}

bool IsPushButton(DWORD dwStyle)
{
    switch (dwStyle & BS_TYPEMASK) {
    case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON:
    case 0xC /*BS_SPLITBUTTON*/: case 0xD /*BS_DEFSPLITBUTTON*/:
    case 0xE /*BS_COMMANDLINK*/: case 0xF /*BS_DEFCOMMANDLINK*/:
        return true;
    default:
        return false;
    }
}

bool IsTextStatic(DWORD dwStyle)
{
    switch (dwStyle & SS_TYPEMASK) {
    case SS_LEFT: case SS_CENTER: case SS_RIGHT: case SS_SIMPLE: case SS_LEFTNOWORDWRAP:
        return true;
    default:
        return false;
    }
}

std::string ImageOf(DWORD dwPid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwPid);
    if (!h) return std::string();
    wchar_t wsz[MAX_PATH * 2];
    DWORD cch = MAX_PATH * 2;
    std::string s;
    if (QueryFullProcessImageNameW(h, 0, wsz, &cch)) {
        s = Narrow(wsz, static_cast<int>(cch));
        size_t pos = s.find_last_of("\\/");
        if (pos != std::string::npos) s = s.substr(pos + 1);
    }
    CloseHandle(h);
    return s;
}

// A 32-bit top-down bitmap of cx x cy pixels whose bits the caller can read.
HBITMAP CreateTopDownDib(HDC hdc, int cx, int cy, void** ppBits)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, ppBits, nullptr, 0);
}

// Pixels of a screen rectangle as 0x00RRGGBB, row by row from the top.
bool GrabScreen(const RECT& rc, std::vector<DWORD>* pPixels)
{
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0 || cx > 8192 || cy > 8192) return false;
    HDC hdcScreen = GetDC(nullptr);
    if (!hdcScreen) return false;
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    void* pBits = nullptr;
    HBITMAP hbm = CreateTopDownDib(hdcScreen, cx, cy, &pBits);
    bool fOk = false;
    if (hdcMem && hbm && pBits) {
        HGDIOBJ hOld = SelectObject(hdcMem, hbm);
        fOk = BitBlt(hdcMem, 0, 0, cx, cy, hdcScreen, rc.left, rc.top, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        if (fOk) {
            const DWORD* p = static_cast<const DWORD*>(pBits);
            pPixels->assign(p, p + static_cast<size_t>(cx) * cy);
            for (DWORD& d : *pPixels) d &= 0xFFFFFF;
        }
        SelectObject(hdcMem, hOld);
    }
    if (hbm) DeleteObject(hbm);
    if (hdcMem) DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    return fOk;
}

// Draws a standard icon at cx x cy on a background colour.
std::vector<DWORD> RenderIcon(HICON hIcon, int cx, int cy, DWORD dwBack)
{
    std::vector<DWORD> v;
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    void* pBits = nullptr;
    HBITMAP hbm = CreateTopDownDib(hdcScreen, cx, cy, &pBits);
    if (hdcMem && hbm && pBits) {
        HGDIOBJ hOld = SelectObject(hdcMem, hbm);
        DWORD* p = static_cast<DWORD*>(pBits);
        std::fill(p, p + static_cast<size_t>(cx) * cy, dwBack);
        DrawIconEx(hdcMem, 0, 0, hIcon, cx, cy, 0, nullptr, DI_NORMAL);
        GdiFlush();
        v.assign(p, p + static_cast<size_t>(cx) * cy);
        for (DWORD& d : v) d &= 0xFFFFFF;
        SelectObject(hdcMem, hOld);
    }
    if (hbm) DeleteObject(hbm);
    if (hdcMem) DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    return v;
}

bool Near(DWORD a, DWORD b)
{
    for (int sh = 0; sh < 24; sh += 8) {
        int d = static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF);
        if (d < -24 || d > 24) return false;
    }
    return true;
}

struct IconKind { WORD id; const char* name; };
const IconKind kIcons[] = {{32513 /*IDI_HAND*/, "error"}, {32514 /*IDI_QUESTION*/, "question"},
                           {32515 /*IDI_EXCLAMATION*/, "warning"}, {32516 /*IDI_ASTERISK*/, "information"}};

// The four standard icons, loaded once before the watcher runs (loading takes
// the loader lock, which a thread showing a box might hold).
HICON SystemIcon(size_t i)
{
    static HICON s_icons[4];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        for (size_t k = 0; k < 4; ++k) s_icons[k] = LoadIconW(nullptr, MAKEINTRESOURCEW(kIcons[k].id));
    });
    return s_icons[i];
}

// Which standard icon the screen shows in a message box's icon control, or
// "unknown" while the box is covered or not painted yet.
std::string IconFromScreen(HWND hwndBox, HWND hwndIcon)
{
    if (GetUpdateRect(hwndIcon, nullptr, FALSE) || GetUpdateRect(hwndBox, nullptr, FALSE)) return "unknown";
    RECT rc;
    if (!GetClientRect(hwndIcon, &rc)) return "unknown";
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0) return "unknown";
    POINT pt = {0, 0};
    ClientToScreen(hwndIcon, &pt);
    RECT rcScreen = {pt.x, pt.y, pt.x + cx, pt.y + cy};
    // Covered by another window? Check the corners and the centre.
    POINT probes[5] = {{rcScreen.left, rcScreen.top}, {rcScreen.right - 1, rcScreen.top},
                       {rcScreen.left, rcScreen.bottom - 1}, {rcScreen.right - 1, rcScreen.bottom - 1},
                       {(rcScreen.left + rcScreen.right) / 2, (rcScreen.top + rcScreen.bottom) / 2}};
    for (const POINT& p : probes) {
        HWND h = WindowFromPoint(p);
        if (!h || GetAncestor(h, GA_ROOT) != hwndBox) return "covered";
    }
    std::vector<DWORD> shot;
    if (!GrabScreen(rcScreen, &shot)) return "unknown";
    bool fBlank = true;
    for (DWORD d : shot) if (d != shot[0]) { fBlank = false; break; }
    if (fBlank) return "unknown";

    // Compare with each standard icon where it is opaque (the same drawn on
    // black and on white).
    std::string best = "user";
    double dBest = 0.0;
    for (size_t iIcon = 0; iIcon < 4; ++iIcon) {
        const IconKind& k = kIcons[iIcon];
        HICON hIcon = SystemIcon(iIcon);
        if (!hIcon) continue;
        std::vector<DWORD> a = RenderIcon(hIcon, cx, cy, 0x000000);
        std::vector<DWORD> b = RenderIcon(hIcon, cx, cy, 0xFFFFFF);
        if (a.size() != shot.size() || b.size() != shot.size()) continue;
        size_t nOpaque = 0, nSame = 0;
        for (size_t i = 0; i < shot.size(); ++i) {
            if (a[i] != b[i]) continue;
            ++nOpaque;
            if (Near(a[i], shot[i])) ++nSame;
        }
        if (nOpaque < 16) continue;
        double d = static_cast<double>(nSame) / static_cast<double>(nOpaque);
        if (d > dBest) { dBest = d; best = k.name; }
    }
    return dBest >= 0.85 ? best : "user";
}

// Which icon a message box shows: "none", one of the standard four, "user"
// for another one, "unknown" when it cannot be told (covered by another window).
std::string IdentifyIcon(HWND hwndBox, HWND hwndIcon)
{
    if (!hwndIcon || !IsWindowVisible(hwndIcon)) return "none";
    // A box without an icon keeps the control, empty.
    DWORD_PTR dwIcon = 0;
    if (!SendMessageTimeoutW(hwndIcon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &dwIcon))
        return "unknown";
    if (!dwIcon) return "none";
    // In this process the shared system icons have one handle each.
    for (size_t i = 0; i < 4; ++i)
        if (reinterpret_cast<DWORD_PTR>(SystemIcon(i)) == dwIcon) return kIcons[i].name;
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwndBox, &dwPid);
    if (dwPid == GetCurrentProcessId()) return "user";
    // Another process's icon handle cannot be drawn here: read the screen, and
    // take the answer once two reads agree (the box may still be painting).
    // A box covered by another window is raised once (without activating it,
    // and without waiting for its thread), as a user would bring it forward.
    std::string strLast;
    bool fRaised = false;
    for (int i = 0; i < 12; ++i) {
        std::string s = IconFromScreen(hwndBox, hwndIcon);
        if (s == "covered" && !fRaised) {
            SetWindowPos(hwndBox, HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
            fRaised = true;
        }
        if (s != "unknown" && s != "covered" && s == strLast) return s;
        strLast = s;
        Sleep(25);
    }
    return "unknown";
}

struct ChildScan {
    Record* pRec;
    HWND hwndTop;
    HWND hwndIcon = nullptr;
    bool fHasMsgText = false;
    bool fLight = false;  // read only what needs no message to the window
};

BOOL CALLBACK ScanChild(HWND hwnd, LPARAM lParam)
{
    ChildScan* pScan = reinterpret_cast<ChildScan*>(lParam);
    Control c;
    c.nId = GetDlgCtrlID(hwnd);
    c.strClass = ClassOf(hwnd);
    c.dwStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    c.fVisible = IsWindowVisible(hwnd) != 0;
    c.fEnabled = IsWindowEnabled(hwnd) != 0;
    std::string cls = Lower(c.strClass);
    if (!pScan->fLight && (cls == "edit" || cls == "combobox" || cls == "richedit20a" || cls == "richedit20w"))
        c.strText = AskedText(hwnd);
    else
        c.strText = StoredText(hwnd);
    if (!pScan->fLight && cls == "button" && !IsPushButton(c.dwStyle)) {
        DWORD_PTR r = 0;
        if (SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r))
            c.fChecked = r == BST_CHECKED;
    }
    Record& rec = *pScan->pRec;
    bool fDirect = GetParent(hwnd) == pScan->hwndTop;
    if (fDirect && (c.nId & 0xFFFF) == kMsgBoxIconId && cls == "static" &&
        (c.dwStyle & SS_TYPEMASK) == SS_ICON)
        pScan->hwndIcon = hwnd;
    if (fDirect && (c.nId & 0xFFFF) == kMsgBoxTextId && cls == "static")
        pScan->fHasMsgText = true;
    if (c.fVisible && cls == "static" && IsTextStatic(c.dwStyle) && !c.strText.empty())
        rec.texts.push_back(c.strText);
    if (c.fVisible && cls == "button" && IsPushButton(c.dwStyle)) {
        Button b;
        b.nId = c.nId;
        b.strText = c.strText;
        b.fEnabled = c.fEnabled;
        DWORD t = c.dwStyle & BS_TYPEMASK;
        b.fDefault = t == BS_DEFPUSHBUTTON || t == 0xD || t == 0xF;
        rec.buttons.push_back(b);
    }
    rec.controls.push_back(c);
    return TRUE;
}

struct FindState {
    int nId;
    const std::string* pText;
    bool fByText;
    HWND hFound;
};

BOOL CALLBACK FindChild(HWND h, LPARAM l)
{
    FindState* p = reinterpret_cast<FindState*>(l);
    if (Lower(ClassOf(h)) != "button" || !IsWindowVisible(h)) return TRUE;
    bool fHit = p->fByText ? SameButtonText(StoredText(h), *p->pText) : GetDlgCtrlID(h) == p->nId;
    if (fHit) {
        p->hFound = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindButton(HWND hwnd, int nId, const std::string& strText, bool fByText)
{
    FindState f = {nId, &strText, fByText, nullptr};
    EnumChildWindows(hwnd, FindChild, reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

// Presses a button the way a click does, without waiting for the window's thread:
// push buttons by posting their WM_COMMAND to the dialog, check boxes and radio
// buttons by a posted BM_CLICK (which toggles them and notifies the dialog).
bool PressFound(HWND hwndTop, HWND hwndButton)
{
    if (!hwndButton || !IsWindowEnabled(hwndButton)) return false;
    DWORD dwStyle = static_cast<DWORD>(GetWindowLongW(hwndButton, GWL_STYLE));
    if (!IsPushButton(dwStyle))
        return PostMessageW(hwndButton, BM_CLICK, 0, 0) != 0;
    HWND hwndParent = GetParent(hwndButton);
    if (!hwndParent) hwndParent = hwndTop;
    int nId = GetDlgCtrlID(hwndButton);
    return PostMessageW(hwndParent, WM_COMMAND, MAKEWPARAM(nId & 0xFFFF, BN_CLICKED),
                        reinterpret_cast<LPARAM>(hwndButton)) != 0;
}

// The closing answer of a window: its Cancel button, else its only button, else WM_CLOSE.
// Returns the id pressed (0 when WM_CLOSE was posted), -1 on failure.
int CloseWindowNow(HWND hwnd, std::string* pText)
{
    HWND hCancel = FindButton(hwnd, IDCANCEL, std::string(), false);
    if (hCancel && IsWindowEnabled(hCancel)) {
        *pText = StoredText(hCancel);
        return PressFound(hwnd, hCancel) ? IDCANCEL : -1;
    }
    Record rec;
    ChildScan scan{&rec, hwnd};
    EnumChildWindows(hwnd, ScanChild, reinterpret_cast<LPARAM>(&scan));
    if (rec.buttons.size() == 1) {
        HWND h = FindButton(hwnd, rec.buttons[0].nId, std::string(), false);
        *pText = rec.buttons[0].strText;
        if (PressFound(hwnd, h)) return rec.buttons[0].nId;
    }
    pText->clear();
    return PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : -1;
}

std::string JoinTexts(const std::vector<std::string>& texts)
{
    std::string s;
    for (size_t i = 0; i < texts.size(); ++i) s += (i ? "\n" : "") + texts[i];
    return s;
}

DWORD Elapsed(DWORD dwStart)
{
    return GetTickCount() - dwStart;
}

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------- Record / Rule

bool Record::HasButton(const std::string& strButtonText) const
{
    for (const Button& b : buttons)
        if (SameButtonText(b.strText, strButtonText)) return true;
    return false;
}

bool Record::HasButton(int nId) const
{
    for (const Button& b : buttons)
        if (b.nId == nId) return true;
    return false;
}

Rule Rule::Press(const std::string& strButtonText)
{
    Rule r;
    r.action = Action::Press;
    r.strButton = strButtonText;
    return r;
}

Rule Rule::PressId(int nId)
{
    Rule r;
    r.action = Action::Press;
    r.nButtonId = nId;
    return r;
}

Rule Rule::Close()
{
    Rule r;
    r.action = Action::Close;
    return r;
}

Rule Rule::Leave()
{
    Rule r;
    r.action = Action::Leave;
    return r;
}

Rule Rule::Steps()
{
    Rule r;
    r.action = Action::None;
    return r;
}

bool Rule::Matches(const Record& rec) const
{
    if (fMessageBoxOnly && !rec.fMessageBox) return false;
    if (!strCaption.empty() || fExactCaption) {
        if (fExactCaption ? rec.strCaption != strCaption
                          : rec.strCaption.find(strCaption) == std::string::npos)
            return false;
    }
    if (!strText.empty() || fExactText) {
        if (fExactText ? rec.strText != strText : rec.strText.find(strText) == std::string::npos)
            return false;
    }
    if (!strImage.empty() && Lower(strImage) != Lower(rec.strImage)) return false;
    if (dwPid && dwPid != rec.dwPid) return false;
    return true;
}

// ---------------------------------------------------------------- reading a window

bool ReadWindow(HWND hwnd, Record* pRec)
{
    if (!IsWindow(hwnd)) return false;
    Record& rec = *pRec;
    rec.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    rec.strClass = ClassOf(hwnd);
    rec.strCaption = StoredText(hwnd);
    rec.dwStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    rec.dwExStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    rec.fTopmost = (rec.dwExStyle & WS_EX_TOPMOST) != 0;
    HWND hwndOwner = GetWindow(hwnd, GW_OWNER);
    rec.hwndOwner = reinterpret_cast<std::uintptr_t>(hwndOwner);
    rec.strOwnerCaption = hwndOwner ? StoredText(hwndOwner) : std::string();
    rec.dwTid = GetWindowThreadProcessId(hwnd, &rec.dwPid);
    rec.strImage = ImageOf(rec.dwPid);
    rec.texts.clear();
    rec.buttons.clear();
    rec.controls.clear();
    ChildScan scan{&rec, hwnd};
    EnumChildWindows(hwnd, ScanChild, reinterpret_cast<LPARAM>(&scan));
    rec.fMessageBox = rec.strClass == "#32770" && scan.hwndIcon && scan.fHasMsgText;
    rec.strText = JoinTexts(rec.texts);
    rec.fSystemModal = (rec.dwStyle & DS_SYSMODAL) != 0 || (rec.fMessageBox && rec.fTopmost);
    rec.strIcon = rec.fMessageBox ? IdentifyIcon(hwnd, scan.hwndIcon) : std::string();
    return true;
}

// ---------------------------------------------------------------- the watcher

struct Operator::Impl {
    Options opts;
    mutable std::mutex mtx;
    mutable std::condition_variable cv;
    std::vector<Rule> rules;
    std::vector<int> ruleUses;          // windows each rule has acted on
    std::vector<Record> records;
    // Per record: the rules (by index) that have acted on it.
    std::vector<std::set<size_t>> acted;
    std::map<HWND, size_t> open;        // open window -> record index
    std::map<HWND, DWORD> seen;         // shown but not yet settled -> first seen
    std::thread th;
    HANDLE hStop = nullptr;
    bool fRunning = false;
    DWORD dwStart = 0;
    FILE* pFile = nullptr;

    void Poll();
    void Act(size_t iRec);
    void Write(const std::string& line)
    {
        if (!pFile) return;
        std::fputs(line.c_str(), pFile);
        std::fputc('\n', pFile);
        std::fflush(pFile);
    }
    DWORD Now() const { return Elapsed(dwStart); }
};

namespace {
struct TopList { std::vector<HWND> v; };
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM lParam)
{
    reinterpret_cast<TopList*>(lParam)->v.push_back(hwnd);
    return TRUE;
}
}  // namespace

void Operator::Impl::Poll()
{
    TopList tops;
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&tops));
    std::set<HWND> alive(tops.v.begin(), tops.v.end());

    // Windows that have gone.
    {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto it = open.begin(); it != open.end();) {
            // Gone, or hidden (a dialog that has ended is hidden before it is destroyed).
            // A handle now owned by another thread is another window.
            if (!alive.count(it->first) || !IsWindow(it->first) || !IsWindowVisible(it->first) ||
                GetWindowThreadProcessId(it->first, nullptr) != records[it->second].dwTid) {
                Record& rec = records[it->second];
                rec.fClosed = true;
                rec.dwClosedMs = Now();
                Write(transcript::CloseLine(rec));
                it = open.erase(it);
                cv.notify_all();
            } else {
                ++it;
            }
        }
        for (auto it = seen.begin(); it != seen.end();)
            it = alive.count(it->first) ? std::next(it) : seen.erase(it);
    }

    // New windows: read each once it has been shown for a moment.
    for (HWND hwnd : tops.v) {
        {
            std::lock_guard<std::mutex> lock(mtx);
            if (open.count(hwnd)) continue;
        }
        if (!IsWindowVisible(hwnd)) continue;
        if (!opts.fAllWindows && ClassOf(hwnd) != "#32770") continue;
        if (opts.dwPid) {
            DWORD dwPid = 0;
            GetWindowThreadProcessId(hwnd, &dwPid);
            if (dwPid != opts.dwPid) continue;
        }
        DWORD dwFirst;
        {
            std::lock_guard<std::mutex> lock(mtx);
            auto it = seen.find(hwnd);
            if (it == seen.end()) { seen[hwnd] = Now(); continue; }
            dwFirst = it->second;
        }
        if (Now() - dwFirst < kSettleMs) continue;
        Record rec;
        if (!ReadWindow(hwnd, &rec)) continue;
        rec.dwTimeMs = dwFirst;
        if (!opts.strPictureDir.empty()) {
            // Before any rule acts on it: the window as the user first sees it.
            std::string name;
            for (char c : rec.strCaption)
                name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
            if (name.empty()) name = rec.fMessageBox ? "box" : "dialog";
            char szSeq[16];
            std::snprintf(szSeq, sizeof szSeq, "%03zu-", records.size() + 1);
            CaptureWindow(hwnd, opts.strPictureDir + "\\" + szSeq + name.substr(0, 60) + ".png");
        }
        std::lock_guard<std::mutex> lock(mtx);
        seen.erase(hwnd);
        rec.nSeq = static_cast<int>(records.size()) + 1;
        records.push_back(rec);
        acted.emplace_back();
        open[hwnd] = records.size() - 1;
        Write(transcript::OpenLine(rec));
        cv.notify_all();
    }

    // Texts and buttons that changed since (progress dialogs).
    std::vector<std::pair<HWND, size_t>> shown;
    {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& kv : open) shown.push_back(kv);
    }
    for (auto& hs : shown) {
        Record now;
        now.strCaption = StoredText(hs.first);
        ChildScan scan{&now, hs.first};
        scan.fLight = true;
        EnumChildWindows(hs.first, ScanChild, reinterpret_cast<LPARAM>(&scan));
        // A window hidden meanwhile (a dialog that is ending) shows no visible
        // child: that is its closing, which the next poll records, not a change
        // that would leave the record without its texts and buttons.
        if (!IsWindowVisible(hs.first)) continue;
        std::lock_guard<std::mutex> lock(mtx);
        Record& rec = records[hs.second];
        bool fSameButtons = now.buttons.size() == rec.buttons.size();
        for (size_t i = 0; fSameButtons && i < now.buttons.size(); ++i)
            fSameButtons = now.buttons[i].nId == rec.buttons[i].nId &&
                           now.buttons[i].strText == rec.buttons[i].strText &&
                           now.buttons[i].fEnabled == rec.buttons[i].fEnabled;
        if (now.strCaption == rec.strCaption && now.texts == rec.texts && fSameButtons) continue;
        rec.strCaption = now.strCaption;
        rec.texts = now.texts;
        rec.strText = JoinTexts(now.texts);
        rec.buttons = now.buttons;
        rec.dwChangedMs = Now();
        Write(transcript::ChangeLine(rec));
        cv.notify_all();
    }

    // Answers.
    std::vector<size_t> todo;
    {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& kv : open) todo.push_back(kv.second);
    }
    for (size_t i : todo) Act(i);
}

void Operator::Impl::Act(size_t iRec)
{
    std::unique_lock<std::mutex> lock(mtx);
    const Record& recNow = records[iRec];
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(recNow.hwnd));
    // A window that a Leave rule has left stays left while that rule exists.
    for (size_t i : acted[iRec])
        if (i < rules.size() && rules[i].action == Action::Leave) return;
    // Otherwise the first rule that matches, is due, has uses left and has not
    // been tried on this window yet acts.
    DWORD dwOpenMs = Now() - recNow.dwTimeMs;
    size_t iRule = rules.size();
    for (size_t i = 0; i < rules.size(); ++i) {
        if (acted[iRec].count(i)) continue;
        if (rules[i].nTimes >= 0 && ruleUses[i] >= rules[i].nTimes) continue;
        if (dwOpenMs < rules[i].dwAfterMs) continue;
        if (!rules[i].Matches(recNow)) continue;
        iRule = i;
        break;
    }
    if (iRule == rules.size()) return;
    const Rule& rule = rules[iRule];
    acted[iRec].insert(iRule);
    std::string strRuleName = rule.strName.empty() ? "rule" + std::to_string(iRule + 1) : rule.strName;
    Action action = rule.action;
    int nId = rule.nButtonId;
    std::string strButton = rule.strButton;
    bool fByText = !strButton.empty();
    std::vector<Step> steps = rule.steps;
    // Rules may be cleared while the lock is let go (steps, finding the button).
    auto CountUse = [&] {
        if (iRule < ruleUses.size()) ++ruleUses[iRule];
    };

    // The steps, in order; the first that fails ends the rule (it counts as tried).
    for (const Step& step : steps) {
        lock.unlock();
        std::string strError;
        bool fOk = Operator::DoStep(hwnd, step, &strError);
        lock.lock();
        Record& r = records[iRec];
        r.strRule = strRuleName;
        if (!fOk) {
            r.strError = step.Name() + ": " + strError;
            Write(transcript::ErrorLine(r, Now(), strRuleName, r.strError));
            cv.notify_all();
            return;
        }
        r.steps.push_back(step);
        Write(transcript::ActionLine(r, Now(), strRuleName, step));
        cv.notify_all();
    }
    Record& rec = records[iRec];

    if (action == Action::None) {
        CountUse();
        rec.strRule = strRuleName;
        return;
    }
    if (action == Action::Leave) {
        CountUse();
        rec.strRule = strRuleName;
        rec.strAction = "leave";
        rec.dwAnsweredMs = Now();
        Write(transcript::AnswerLine(rec, std::string()));
        cv.notify_all();
        return;
    }
    // Record the answer before giving it, so that whoever the window returns
    // to finds the record complete.
    HWND hwndButton = nullptr;
    std::string strPressed;
    if (action == Action::Press) {
        lock.unlock();
        hwndButton = FindButton(hwnd, nId, strButton, fByText);
        if (hwndButton) {
            strPressed = StoredText(hwndButton);
            nId = GetDlgCtrlID(hwndButton);
        }
        lock.lock();
        std::string strError;
        if (!hwndButton) strError = "no such button";
        else if (!IsWindowEnabled(hwndButton)) strError = "button disabled";
        if (!strError.empty()) {
            rec.strRule = strRuleName;
            rec.strError = strError + (fByText ? " \"" + strButton + "\"" : " " + std::to_string(nId));
            Write(transcript::ErrorLine(rec, Now(), strRuleName, rec.strError));
            cv.notify_all();
            return;
        }
        CountUse();
        rec.strRule = strRuleName;
        rec.strAction = "press";
        rec.nPressedId = nId;
        rec.strPressedText = strPressed;
        rec.dwAnsweredMs = Now();
        Write(transcript::AnswerLine(rec, std::string()));
        cv.notify_all();
        lock.unlock();
        if (!PressFound(hwnd, hwndButton)) {
            lock.lock();
            Write(transcript::ErrorLine(rec, Now(), strRuleName, "press failed"));
        }
        return;
    }
    // Close.
    CountUse();
    rec.strRule = strRuleName;
    rec.strAction = "close";
    rec.dwAnsweredMs = Now();
    HWND hCancel = FindButton(hwnd, IDCANCEL, std::string(), false);
    if (hCancel && IsWindowEnabled(hCancel)) {
        rec.nPressedId = IDCANCEL;
        rec.strPressedText = StoredText(hCancel);
    } else if (rec.buttons.size() == 1) {
        rec.nPressedId = rec.buttons[0].nId;
        rec.strPressedText = rec.buttons[0].strText;
    }
    Write(transcript::AnswerLine(rec, std::string()));
    cv.notify_all();
    lock.unlock();
    std::string strText;
    CloseWindowNow(hwnd, &strText);
}

Operator::Operator() : m_p(new Impl) {}

Operator::Operator(const Options& opts) : m_p(new Impl)
{
    m_p->opts = opts;
}

Operator::~Operator()
{
    Stop();
    if (m_p->pFile) std::fclose(m_p->pFile);
    delete m_p;
}

void Operator::AddRule(const Rule& rule)
{
    std::lock_guard<std::mutex> lock(m_p->mtx);
    m_p->rules.push_back(rule);
    m_p->ruleUses.push_back(0);
}

void Operator::ClearRules()
{
    std::lock_guard<std::mutex> lock(m_p->mtx);
    m_p->rules.clear();
    m_p->ruleUses.clear();
    for (auto& s : m_p->acted) s.clear();
}

bool Operator::Start()
{
    std::lock_guard<std::mutex> lock(m_p->mtx);
    if (m_p->fRunning) return false;
    if (!m_p->pFile && !m_p->opts.strTranscript.empty()) {
        m_p->pFile = std::fopen(m_p->opts.strTranscript.c_str(), m_p->opts.fAppend ? "ab" : "wb");
        if (!m_p->pFile) return false;
    }
    SystemIcon(0);
    m_p->hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_p->hStop) return false;
    if (m_p->records.empty()) m_p->dwStart = GetTickCount();
    m_p->fRunning = true;
    Impl* p = m_p;
    // Windows shown before Start() count as appearing now.
    m_p->th = std::thread([p] {
        DWORD dwPoll = p->opts.dwPollMs ? p->opts.dwPollMs : 25;
        for (;;) {
            p->Poll();
            if (WaitForSingleObject(p->hStop, dwPoll) == WAIT_OBJECT_0) break;
        }
    });
    return true;
}

void Operator::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_p->mtx);
        if (!m_p->fRunning) return;
        SetEvent(m_p->hStop);
    }
    m_p->th.join();
    std::lock_guard<std::mutex> lock(m_p->mtx);
    CloseHandle(m_p->hStop);
    m_p->hStop = nullptr;
    m_p->fRunning = false;
    m_p->seen.clear();
}

std::vector<Record> Operator::Records() const
{
    std::lock_guard<std::mutex> lock(m_p->mtx);
    return m_p->records;
}

bool Operator::WaitFor(const std::function<bool(const Record&)>& pred, DWORD dwTimeoutMs,
                       Record* pOut) const
{
    std::unique_lock<std::mutex> lock(m_p->mtx);
    DWORD dwStart = GetTickCount();
    for (;;) {
        for (const Record& rec : m_p->records) {
            if (pred(rec)) {
                if (pOut) *pOut = rec;
                return true;
            }
        }
        DWORD dwGone = Elapsed(dwStart);
        if (dwGone >= dwTimeoutMs) return false;
        m_p->cv.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs - dwGone));
    }
}

bool Operator::WaitForWindow(const std::string& strCaption, const std::string& strText,
                             DWORD dwTimeoutMs, Record* pOut) const
{
    return WaitFor([&](const Record& rec) {
        return rec.strCaption.find(strCaption) != std::string::npos &&
               rec.strText.find(strText) != std::string::npos;
    }, dwTimeoutMs, pOut);
}

bool Operator::WaitClosed(int nSeq, DWORD dwTimeoutMs, Record* pOut) const
{
    return WaitFor([nSeq](const Record& rec) { return rec.nSeq == nSeq && rec.fClosed; },
                   dwTimeoutMs, pOut);
}

bool Operator::CloseAll(DWORD dwTimeoutMs)
{
    std::vector<HWND> hwnds;
    {
        std::lock_guard<std::mutex> lock(m_p->mtx);
        for (auto& kv : m_p->open) hwnds.push_back(kv.first);
    }
    for (HWND h : hwnds) {
        std::string strText;
        CloseWindowNow(h, &strText);
    }
    DWORD dwStart = GetTickCount();
    for (;;) {
        bool fAny = false;
        for (HWND h : hwnds) if (IsWindow(h)) fAny = true;
        if (!fAny) return true;
        if (Elapsed(dwStart) >= dwTimeoutMs) return false;
        Sleep(20);
    }
}

void Operator::Mark(const std::string& strText)
{
    std::lock_guard<std::mutex> lock(m_p->mtx);
    if (!m_p->pFile && !m_p->opts.strTranscript.empty())
        m_p->pFile = std::fopen(m_p->opts.strTranscript.c_str(), m_p->opts.fAppend ? "ab" : "wb");
    if (m_p->records.empty() && !m_p->fRunning && !m_p->dwStart) m_p->dwStart = GetTickCount();
    m_p->Write(transcript::MarkLine(m_p->Now(), strText));
}

bool Operator::PressButton(HWND hwnd, int nId)
{
    return PressFound(hwnd, FindButton(hwnd, nId, std::string(), false));
}

bool Operator::PressButton(HWND hwnd, const std::string& strText)
{
    return PressFound(hwnd, FindButton(hwnd, 0, strText, true));
}

// ---------------------------------------------------------------- screenshots

bool CaptureWindow(HWND hwnd, const std::string& strPath)
{
    RECT rc;
    if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &rc)) return false;
    std::vector<DWORD> px;
    if (!GrabScreen(rc, &px)) return false;
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    if (strPath.size() >= 4 && Lower(strPath.substr(strPath.size() - 4)) == ".png") {
        std::vector<std::uint32_t> rgb(px.begin(), px.end());
        std::vector<std::uint8_t> png = EncodePng(rgb.data(), static_cast<size_t>(cx), static_cast<size_t>(cy));
        if (png.empty()) return false;
        FILE* f = std::fopen(strPath.c_str(), "wb");
        if (!f) return false;
        bool fOk = std::fwrite(png.data(), png.size(), 1, f) == 1;
        return std::fclose(f) == 0 && fOk;
    }
    int nStride = (cx * 3 + 3) & ~3;
    BITMAPFILEHEADER bfh = {};
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = cx;
    bih.biHeight = cy;  // bottom-up
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = static_cast<DWORD>(nStride) * cy;
    bfh.bfType = 0x4D42;
    bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
    bfh.bfSize = bfh.bfOffBits + bih.biSizeImage;
    FILE* f = std::fopen(strPath.c_str(), "wb");
    if (!f) return false;
    bool fOk = std::fwrite(&bfh, sizeof(bfh), 1, f) == 1 && std::fwrite(&bih, sizeof(bih), 1, f) == 1;
    std::vector<unsigned char> row(static_cast<size_t>(nStride), 0);
    for (int y = cy - 1; fOk && y >= 0; --y) {
        for (int x = 0; x < cx; ++x) {
            DWORD d = px[static_cast<size_t>(y) * cx + x];
            row[x * 3 + 0] = static_cast<unsigned char>(d & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((d >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>((d >> 16) & 0xFF);
        }
        fOk = std::fwrite(row.data(), row.size(), 1, f) == 1;
    }
    return std::fclose(f) == 0 && fOk;
}

bool WaitUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs, DWORD dwEveryMs) {
    DWORD dwStart = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - dwStart > dwTimeoutMs) return false;
        Sleep(dwEveryMs);
    }
    return true;
}

}  // namespace op
