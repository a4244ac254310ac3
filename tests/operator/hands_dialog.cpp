// The test dialog of hands_dialog.h: every handler writes what it sees.
#include "hands_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <mutex>

namespace {

// Runs a modal dialog filled with sample controls and records the messages that reach it as text
// lines. HandsProc and the subclassed link pass their lines to Log, which keeps them in memory
// and, once a path is set, appends them to a file as well. One mutex guards the list and the path,
// because the dialog may run on one thread while a test polls HandsLog from another. The tests
// compare these lines word for word, so a change of format breaks them.
std::mutex g_mtx;
std::vector<std::string> g_log;
std::string g_strLogFile;

// The lock covers the file write too, so memory and file keep the same order. Closing the file
// after each line lets another process read it at once.
void Log(const std::string& s)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_log.push_back(s);
    if (!g_strLogFile.empty()) {
        FILE* f = std::fopen(g_strLogFile.c_str(), "ab");
        if (f) {
            std::fprintf(f, "%s\n", s.c_str());
            std::fclose(f);
        }
    }
}

std::string Id(int n) { return std::to_string(n) + " "; }

std::string TextOf(HWND h)
{
    char sz[256] = {};
    GetWindowTextA(h, sz, sizeof(sz));
    return sz;
}

std::string SelectedText(HWND hCombo)
{
    LRESULT i = SendMessageA(hCombo, CB_GETCURSEL, 0, 0);
    if (i < 0) return "(none)";
    char sz[256] = {};
    // CB_GETLBTEXT takes no buffer size, so the length is checked first: 254 characters and the
    // terminator still fit.
    if (SendMessageA(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= 255) return "(long)";
    SendMessageA(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
    return sz;
}

WNDPROC g_pfnStatic = nullptr;

// The link: a hand cursor while the pointer is over it.
LRESULT CALLBACK LinkProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_MOUSEMOVE) Log(Id(IDC_LINK) + "WM_MOUSEMOVE");
    // The low word is the hit-test code, the high word the mouse message: "1 512" is HTCLIENT with
    // WM_MOUSEMOVE.
    if (uMsg == WM_SETCURSOR) {
        Log(Id(IDC_LINK) + "WM_SETCURSOR " + std::to_string(LOWORD(lParam)) + " " +
            std::to_string(HIWORD(lParam)));
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the handling here, so the static's own procedure cannot set another cursor.
        return TRUE;
    }
    return CallWindowProcA(g_pfnStatic, hwnd, uMsg, wParam, lParam);
}

INT_PTR CALLBACK HandsProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: {
        const char* printers[] = {"Office Laser", "Tavlo Imager Elite", "- Not using a disc printer -"};
        // CB_INSERTSTRING keeps the given index even in a sorted combo box, so "Tavlo Imager
        // Elite" stays entry 1.
        for (int i = 0; i < 3; ++i)
            SendDlgItemMessageA(hwnd, IDC_LIST, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(printers[i]));
        SendDlgItemMessageA(hwnd, IDC_LIST, CB_SETCURSEL, 0, 0);
        const char* ports[] = {"COM1", "COM2", "COM3", "COM4"};
        for (int i = 0; i < 4; ++i)
            SendDlgItemMessageA(hwnd, IDC_COMBO, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(ports[i]));
        SendDlgItemMessageA(hwnd, IDC_COMBO, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageA(hwnd, IDC_SPIN, UDM_SETRANGE32, 0, 100);
        SendDlgItemMessageA(hwnd, IDC_SPIN, UDM_SETPOS32, 0, 10);
        CheckRadioButton(hwnd, IDC_DIRECT, IDC_ROBOT, IDC_DIRECT);
        HDC hdc = GetDC(hwnd);
        HBITMAP hbm = CreateCompatibleBitmap(hdc, 60, 30);
        HDC hdcMem = CreateCompatibleDC(hdc);
        HGDIOBJ hOld = SelectObject(hdcMem, hbm);
        RECT rc = {0, 0, 60, 30};
        HBRUSH hbr = CreateSolidBrush(RGB(200, 30, 30));
        FillRect(hdcMem, &rc, hbr);
        DeleteObject(hbr);
        SelectObject(hdcMem, hOld);
        DeleteDC(hdcMem);
        ReleaseDC(hwnd, hdc);
        // WM_DESTROY asks the static for the bitmap again and deletes it.
        SendDlgItemMessageA(hwnd, IDC_LOGO, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hbm));
        // With FALSE the window gets its own copy of the system menu to change.
        HMENU hSys = GetSystemMenu(hwnd, FALSE);
        AppendMenuA(hSys, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(hSys, MF_STRING, IDM_ABOUT, "&About Hands...");
        g_pfnStatic = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            GetDlgItem(hwnd, IDC_LINK), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LinkProc)));
        Log("init");
        return TRUE;
    }
    case WM_COMMAND: {
        int nId = LOWORD(wParam), nCode = HIWORD(wParam);
        HWND hCtl = reinterpret_cast<HWND>(lParam);
        // IDOK leaves the dialog open, so further steps can follow Enter; IDCANCEL and WM_CLOSE
        // end it.
        if (nId == IDOK) { Log("IDOK"); return TRUE; }
        if (nId == IDCANCEL) { Log("IDCANCEL"); EndDialog(hwnd, 2); return TRUE; }
        if (nId == IDC_LIST || nId == IDC_COMBO) {
            if (nCode == CBN_SELCHANGE) Log(Id(nId) + "CBN_SELCHANGE " + SelectedText(hCtl));
            if (nCode == CBN_SELENDOK) Log(Id(nId) + "CBN_SELENDOK");
            if (nCode == CBN_EDITUPDATE) Log(Id(nId) + "CBN_EDITUPDATE");
            if (nCode == CBN_EDITCHANGE) Log(Id(nId) + "CBN_EDITCHANGE " + TextOf(hCtl));
        } else if (nId == IDC_COPIES) {
            if (nCode == EN_UPDATE) Log(Id(nId) + "EN_UPDATE");
            if (nCode == EN_CHANGE) Log(Id(nId) + "EN_CHANGE " + TextOf(hCtl));
        } else if (nCode == BN_CLICKED) {  // also STN_CLICKED
            // The check box and the radio buttons add their state after the click, as in "1005
            // clicked 1"; other controls log just "1008 clicked".
            std::string s = Id(nId) + "clicked";
            if (nId >= IDC_CHECK && nId <= IDC_ROBOT)
                s += " " + std::to_string(IsDlgButtonChecked(hwnd, nId));
            Log(s);
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* p = reinterpret_cast<const NMHDR*>(lParam);
        // iPos is the position before the change. The FALSE returned below lets the change happen.
        if (p->idFrom == IDC_SPIN && p->code == UDN_DELTAPOS) {
            const NMUPDOWN* u = reinterpret_cast<const NMUPDOWN*>(lParam);
            Log(Id(IDC_SPIN) + "UDN_DELTAPOS " + std::to_string(u->iPos) + " " + std::to_string(u->iDelta));
        }
        return FALSE;
    }
    case WM_VSCROLL:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd, IDC_SPIN)) {
            if (LOWORD(wParam) == SB_THUMBPOSITION)
                Log(Id(IDC_SPIN) + "WM_VSCROLL SB_THUMBPOSITION " + std::to_string(static_cast<short>(HIWORD(wParam))));
            if (LOWORD(wParam) == SB_ENDSCROLL) Log(Id(IDC_SPIN) + "WM_VSCROLL SB_ENDSCROLL");
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off;
        // IDM_ABOUT is 16 and survives that.
        if ((wParam & 0xFFF0) == IDM_ABOUT) {
            Log("WM_SYSCOMMAND about");
            SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        Log("WM_SYSCOMMAND " + std::to_string(wParam & 0xFFF0));
        // FALSE leaves the command to the default handling, which turns SC_CLOSE into WM_CLOSE.
        return FALSE;
    case WM_CLOSE:
        Log("WM_CLOSE");
        EndDialog(hwnd, 3);
        return TRUE;
    case WM_DESTROY: {
        HBITMAP hbm = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(hwnd, IDC_LOGO, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (hbm) DeleteObject(hbm);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

INT_PTR RunHandsDialog(HWND hwndOwner)
{
    // The up-down class must be registered before the template is created, or the dialog does not
    // open.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HANDS), hwndOwner, HandsProc, 0);
}

std::vector<std::string> HandsLog()
{
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_log;
}

void ClearHandsLog()
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_log.clear();
}

void SetHandsLogFile(const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    // An empty path turns the file off; lines logged earlier are not written to a new one.
    g_strLogFile = strPath;
}
