// The link control of the about box: CLinkStatic shows a web address in
// link colours, underlines it while the pointer is over it, shows a hand
// cursor and a tooltip with the address, and opens it in the system's
// browser.
#include "tandemark.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "resources/resource.h"

namespace
{

// The tool description as every version of the common controls takes it:
// the whole structure of this build's headers carries a reserved field
// that versions before 6 refuse.
const UINT TOOLINFO_SIZE = TTTOOLINFOA_V2_SIZE;

// The link's one tool: the whole control, showing pszText.
TOOLINFOA LinkTool(HWND hWnd, char* pszText)
{
    TOOLINFOA ti;
    memset(&ti, 0, sizeof ti);
    ti.cbSize = TOOLINFO_SIZE;
    ti.hwnd = hWnd;
    ti.uId = 1;
    GetClientRect(hWnd, &ti.rect);
    ti.lpszText = pszText;
    return ti;
}

// Why a link could not be opened, by the answer of the call that opened it.
struct OpenErrorText
{
    INT_PTR nResult;
    const char* pszReason;
};

const OpenErrorText kOpenErrors[] = {
    {0, "The operating system is out\nof memory or resources."},
    {SE_ERR_FNF, "The specified file was not found."},
    {SE_ERR_PNF, "The specified path was not found."},
    {SE_ERR_ACCESSDENIED, "The operating system denied\naccess to the specified file."},
    {SE_ERR_OOM, "There was not enough memory to complete the operation."},
    {ERROR_BAD_FORMAT, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {SE_ERR_SHARE, "A sharing violation occurred. "},
    {SE_ERR_ASSOCINCOMPLETE, "The filename association is\nincomplete or invalid."},
    {SE_ERR_DDETIMEOUT, "The DDE transaction could not\nbe completed because the request timed out."},
    {SE_ERR_DDEFAIL, "The DDE transaction failed."},
    {SE_ERR_DDEBUSY, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                     "processed."},
    {SE_ERR_NOASSOC, "There is no application associated\nwith the given filename extension."},
    {SE_ERR_DLLNOTFOUND, "The specified dynamic-link library was not found."},
};

} // namespace

CLinkStatic::CLinkStatic()
    : m_colLink(RGB(0, 0, 238)), m_colVisited(RGB(85, 26, 139)), m_colHover(RGB(255, 0, 0)), m_bHover(false),
      m_bVisited(false), m_nUnderlineMode(-1), m_bFitToText(true), m_fontNormal(nullptr),
      m_fontUnderline(nullptr), m_hLinkCursor(nullptr), m_tip(nullptr)
{
    m_strUrl[0] = '\0';
}

CLinkStatic::~CLinkStatic()
{
    if (m_fontNormal)
        DeleteObject(m_fontNormal);
    if (m_fontUnderline)
        DeleteObject(m_fontUnderline);
    if (m_hLinkCursor)
        DestroyCursor(m_hLinkCursor);
}

void CLinkStatic::SetLinkUrl(const char* pszUrl)
{
    snprintf(m_strUrl, sizeof m_strUrl, "%s", pszUrl);
    if (!IsWindow())
        return;
    FitToText();
    if (m_tip)
    {
        TOOLINFOA ti = LinkTool(m_hWnd, m_strUrl);
        SendMessageA(m_tip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&ti);
        SendMessageA(m_tip, TTM_NEWTOOLRECTA, 0, (LPARAM)&ti);
    }
}

void CLinkStatic::PreSubclassWindow()
{
    ModifyStyle(0, SS_NOTIFY);
    char szText[TANDEMARK_PATH_SIZE];
    GetWindowText(szText, sizeof szText);
    if (!m_strUrl[0])
        snprintf(m_strUrl, sizeof m_strUrl, "%s", szText);
    if (!szText[0])
        SetWindowText(m_strUrl);

    HFONT hFont = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (!hFont)
        hFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    if (!hFont)
        hFont = (HFONT)GetStockObject(ANSI_VAR_FONT);
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    GetObjectA(hFont, sizeof lf, &lf);
    m_fontNormal = CreateFontIndirectA(&lf);
    lf.lfUnderline = TRUE;
    m_fontUnderline = CreateFontIndirectA(&lf);
    if (m_fontNormal)
        SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)m_fontNormal, FALSE);

    FitToText();
    LoadLinkCursor();

    m_tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    if (m_tip)
    {
        TOOLINFOA ti = LinkTool(m_hWnd, m_strUrl);
        SendMessageA(m_tip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    }
}

void CLinkStatic::OnDestroy()
{
    KillTimer(m_hWnd, HOVER_TIMER);
    if (m_tip)
    {
        DestroyWindow(m_tip);
        m_tip = nullptr;
    }
}

LRESULT CLinkStatic::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The tooltip sees the pointer's messages of the control.
    if (m_tip && uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST)
    {
        MSG msg = {m_hWnd, uMsg, wParam, lParam, (DWORD)GetMessageTime(), {0, 0}};
        DWORD dwPos = GetMessagePos();
        msg.pt.x = (short)LOWORD(dwPos);
        msg.pt.y = (short)HIWORD(dwPos);
        SendMessageA(m_tip, TTM_RELAYEVENT, 0, (LPARAM)&msg);
    }
    switch (uMsg)
    {
    case kit::WM_REFLECT_CTLCOLOR: {
        HDC hdc = (HDC)wParam;
        SetTextColor(hdc, m_bHover ? m_colHover : (m_bVisited ? m_colVisited : m_colLink));
        SetBkMode(hdc, TRANSPARENT);
        return (LRESULT)GetStockObject(NULL_BRUSH);
    }
    case WM_SETCURSOR:
        if (m_hLinkCursor)
        {
            SetCursor(m_hLinkCursor);
            return TRUE;
        }
        return FALSE;
    case WM_MOUSEMOVE:
        if (!m_bHover)
        {
            m_bHover = true;
            if (m_nUnderlineMode == -1 && m_fontUnderline)
                SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)m_fontUnderline, FALSE);
            Invalidate();
            SetTimer(m_hWnd, HOVER_TIMER, 100, nullptr);
        }
        break;
    case WM_TIMER:
        if (wParam == HOVER_TIMER)
        {
            DWORD dwPos = GetMessagePos();
            POINT pt = {(short)LOWORD(dwPos), (short)HIWORD(dwPos)};
            ScreenToClient(m_hWnd, &pt);
            RECT rc;
            GetClientRect(m_hWnd, &rc);
            if (!PtInRect(&rc, pt))
            {
                m_bHover = false;
                KillTimer(m_hWnd, HOVER_TIMER);
                if (m_nUnderlineMode != 1 && m_fontNormal)
                    SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)m_fontNormal, FALSE);
                rc.bottom += 10;
                InvalidateRect(m_hWnd, &rc, TRUE);
            }
        }
        break;
    case kit::WM_REFLECT_COMMAND:
        if (wParam == STN_CLICKED)
        {
            m_bHover = false;
            INT_PTR nResult = (INT_PTR)OpenLink(m_strUrl, SW_SHOWNORMAL);
            m_bVisited = nResult > 32;
            if (nResult <= 32)
            {
                MessageBeep(MB_ICONEXCLAMATION);
                ShowOpenError(nResult);
            }
            else
                Invalidate();
            return 1;
        }
        return 0;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        FillRect((HDC)wParam, &rc, GetSysColorBrush(COLOR_BTNFACE));
        return TRUE;
    }
    default:
        break;
    }
    return Default(uMsg, wParam, lParam);
}

void CLinkStatic::FitToText()
{
    if (!m_bFitToText || !IsWindow())
        return;
    HWND hParent = GetParent();
    RECT rcWnd, rcClient;
    GetWindowRect(m_hWnd, &rcWnd);
    MapWindowPoints(nullptr, hParent, reinterpret_cast<POINT*>(&rcWnd), 2);
    GetClientRect(m_hWnd, &rcClient);
    MapWindowPoints(m_hWnd, hParent, reinterpret_cast<POINT*>(&rcClient), 2);

    char szText[TANDEMARK_PATH_SIZE];
    GetWindowText(szText, sizeof szText);
    HDC hdc = GetDC(m_hWnd);
    HGDIOBJ hOld = SelectObject(hdc, m_fontUnderline ? m_fontUnderline : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {0, 0};
    GetTextExtentPoint32A(hdc, szText, (int)strlen(szText), &size);
    SelectObject(hdc, hOld);
    ReleaseDC(m_hWnd, hdc);

    LONG_PTR lStyle = GetStyle();
    int cyFrame = (rcWnd.bottom - rcWnd.top) - (rcClient.bottom - rcClient.top);
    int cxFrame = (rcWnd.right - rcWnd.left) - (rcClient.right - rcClient.left);
    int cy = size.cy + cyFrame;
    int cx = size.cx + cxFrame;
    int y = rcWnd.top;
    if (lStyle & SS_CENTERIMAGE)
        y = rcWnd.top + ((rcWnd.bottom - rcWnd.top) - cy) / 2;
    int x = rcWnd.left;
    if ((lStyle & SS_TYPEMASK) == SS_CENTER)
        x = rcWnd.left + ((rcWnd.right - rcWnd.left) - cx) / 2;
    else if ((lStyle & SS_TYPEMASK) == SS_RIGHT)
        x = rcWnd.right - cx;
    SetWindowPos(m_hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CLinkStatic::LoadLinkCursor()
{
    if (m_hLinkCursor)
        return;
    char szPath[MAX_PATH + 16];
    UINT cch = GetWindowsDirectoryA(szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return;
    strcat(szPath, "\\winhlp32.exe");
    HMODULE hModule = LoadLibraryExA(szPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!hModule)
        return;
    HCURSOR hCursor = LoadCursorA(hModule, MAKEINTRESOURCEA(106));
    if (hCursor)
        m_hLinkCursor = CopyCursor(hCursor);
    FreeLibrary(hModule);
}

HINSTANCE CLinkStatic::OpenLink(const char* pszUrl, int nShowCmd)
{
    HINSTANCE hResult = ShellExecuteA(nullptr, "open", pszUrl, nullptr, nullptr, nShowCmd);
    if ((INT_PTR)hResult > 32)
        return hResult;

    char szKey[TANDEMARK_PATH_SIZE + 32];
    LONG cbKey = TANDEMARK_PATH_SIZE;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, ".htm", szKey, &cbKey) != ERROR_SUCCESS)
        return hResult;
    szKey[TANDEMARK_PATH_SIZE - 1] = '\0';
    strcat(szKey, "\\shell\\open\\command");
    char szCommand[1024];
    LONG cbCommand = TANDEMARK_PATH_SIZE;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, szKey, szCommand, &cbCommand) != ERROR_SUCCESS)
        return hResult;
    szCommand[TANDEMARK_PATH_SIZE - 1] = '\0';
    char* pszPlaceholder = strstr(szCommand, "\"%1\"");
    if (!pszPlaceholder)
        pszPlaceholder = strstr(szCommand, "%1");
    if (pszPlaceholder)
        *pszPlaceholder = '\0';
    size_t cchCommand = strlen(szCommand);
    snprintf(szCommand + cchCommand, sizeof szCommand - cchCommand, " %s", pszUrl);
    return (HINSTANCE)(UINT_PTR)WinExec(szCommand, (UINT)nShowCmd);
}

void CLinkStatic::ShowOpenError(INT_PTR nResult)
{
    char szReason[128];
    snprintf(szReason, sizeof szReason, "Unknown Error (%d) occurred.", (int)nResult);
    for (const OpenErrorText& e : kOpenErrors)
        if (e.nResult == nResult)
            snprintf(szReason, sizeof szReason, "%s", e.pszReason);
    char szMessage[200];
    snprintf(szMessage, sizeof szMessage, "Unable to open hyperlink:\n\n%s", szReason);
    MessageBoxA(GetActiveWindow(), szMessage, "Tandemark", MB_OK | MB_ICONEXCLAMATION);
}
