// The utility's small dialog kit: thin inline wrappers over Win32 for the
// few things Tandemark's dialogs need. An application object, a window class
// holding a handle, control wrappers bound to a dialog by id, and a modal
// dialog base whose Create(resource id, parent) runs DialogBoxParamA.
//
// Data exchange: a dialog binds its member controls in DoDataExchange, which
// runs when the dialog is created, before OnInit. Message map: WM_COMMAND
// goes to OnCommand, whose default looks the id and notification up in the
// table that CommandTable() returns; other messages go to OnMessage.
// Notifications a control sends about itself (WM_CTLCOLORSTATIC, WM_COMMAND)
// are first offered to the control's own wrapper when it has subclassed its
// window (reflection), as CLinkStatic does.
#ifndef TANDEMARK_KIT_H
#define TANDEMARK_KIT_H

#include <windows.h>
#include <commctrl.h>

namespace kit
{

// Reflected notifications: a dialog hands these to the control's wrapper.
enum
{
    WM_REFLECT_CTLCOLOR = WM_APP + 0x100, // wParam: HDC; result: brush or 0
    WM_REFLECT_COMMAND = WM_APP + 0x101,  // wParam: notification code; result: 1 handled
};

// A window of the kit: it holds the handle, and, once it has subclassed its
// window, receives the window's messages in WindowProc.
class CWnd
{
  public:
    HWND m_hWnd = nullptr;

    virtual ~CWnd() { Unsubclass(); }

    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    void SetWindowText(const char* psz) { ::SetWindowTextA(m_hWnd, psz); }
    int GetWindowText(char* psz, int cch) const
    {
        if (cch > 0)
            psz[0] = '\0';
        return ::GetWindowTextA(m_hWnd, psz, cch);
    }
    void EnableWindow(BOOL fEnable) { ::EnableWindow(m_hWnd, fEnable); }
    void Invalidate() { ::InvalidateRect(m_hWnd, nullptr, TRUE); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    LONG_PTR GetStyle() const { return ::GetWindowLongPtrA(m_hWnd, GWL_STYLE); }
    void ModifyStyle(LONG_PTR lRemove, LONG_PTR lAdd)
    {
        ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, (GetStyle() & ~lRemove) | lAdd);
    }
    HWND GetParent() const { return ::GetParent(m_hWnd); }

    // The wrapper that has subclassed hWnd, or null.
    static CWnd* FromHandle(HWND hWnd)
    {
        return hWnd ? static_cast<CWnd*>(::GetPropA(hWnd, "KitWnd")) : nullptr;
    }

    // Takes over the messages of an existing window (a dialog's control):
    // PreSubclassWindow runs first, then WindowProc sees every message.
    BOOL SubclassWindow(HWND hWnd)
    {
        if (!hWnd || m_pfnSuper)
            return FALSE;
        m_hWnd = hWnd;
        PreSubclassWindow();
        ::SetPropA(hWnd, "KitWnd", this);
        m_pfnSuper = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
        return m_pfnSuper != nullptr;
    }

  protected:
    virtual void PreSubclassWindow() {}
    // Messages of a subclassed window; the default passes them on.
    virtual LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return Default(uMsg, wParam, lParam);
    }
    // WM_DESTROY of a subclassed window.
    virtual void OnDestroy() {}
    LRESULT Default(UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return m_pfnSuper ? ::CallWindowProcA(m_pfnSuper, m_hWnd, uMsg, wParam, lParam)
                          : ::DefWindowProcA(m_hWnd, uMsg, wParam, lParam);
    }

  private:
    WNDPROC m_pfnSuper = nullptr;

    void Unsubclass()
    {
        if (m_pfnSuper && ::IsWindow(m_hWnd))
        {
            ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            ::RemovePropA(m_hWnd, "KitWnd");
        }
        m_pfnSuper = nullptr;
    }

    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CWnd* pWnd = FromHandle(hWnd);
        if (!pWnd)
            return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
        if (uMsg == WM_DESTROY)
            pWnd->OnDestroy();
        if (uMsg == WM_NCDESTROY)
        {
            WNDPROC pfn = pWnd->m_pfnSuper;
            pWnd->Unsubclass();
            pWnd->m_hWnd = nullptr;
            return ::CallWindowProcA(pfn, hWnd, uMsg, wParam, lParam);
        }
        return pWnd->WindowProc(uMsg, wParam, lParam);
    }
};

// Control wrappers, bound to a dialog's control by id.
class CStatic : public CWnd
{
};

class CButton : public CWnd
{
  public:
    int GetCheck() const { return (int)::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0); }
    void SetCheck(int nCheck) { ::SendMessageA(m_hWnd, BM_SETCHECK, (WPARAM)nCheck, 0); }
};

class CComboBox : public CWnd
{
  public:
    void ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
    int AddString(const char* psz) { return (int)::SendMessageA(m_hWnd, CB_ADDSTRING, 0, (LPARAM)psz); }
    int InsertString(int nIndex, const char* psz)
    {
        return (int)::SendMessageA(m_hWnd, CB_INSERTSTRING, (WPARAM)nIndex, (LPARAM)psz);
    }
    int GetCount() const { return (int)::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0); }
    int GetCurSel() const { return (int)::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0); }
    int SetCurSel(int nIndex) { return (int)::SendMessageA(m_hWnd, CB_SETCURSEL, (WPARAM)nIndex, 0); }
    // Copies entry nIndex into psz (cb bytes, always terminated); an entry
    // longer than the buffer is given as an empty text, never cut.
    int GetLBText(int nIndex, char* psz, int cb) const
    {
        if (cb <= 0)
            return 0;
        psz[0] = '\0';
        LRESULT cch = ::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, (WPARAM)nIndex, 0);
        if (cch == CB_ERR || cch >= cb)
            return 0;
        LRESULT n = ::SendMessageA(m_hWnd, CB_GETLBTEXT, (WPARAM)nIndex, (LPARAM)psz);
        if (n == CB_ERR)
        {
            psz[0] = '\0';
            return 0;
        }
        return (int)n;
    }
};

// The application object: one per program. Run calls InitInstance, which
// returns false when the program is to end without a message loop.
class CWinApp
{
  public:
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    const char* m_pszRegistryKey = nullptr;

    virtual ~CWinApp() = default;
    virtual BOOL InitInstance() = 0;

    int Run(HINSTANCE hInstance)
    {
        m_hInstance = hInstance;
        if (!InitInstance())
            return 0;
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        return (int)msg.wParam;
    }
    void SetRegistryKey(const char* pszKey) { m_pszRegistryKey = pszKey; }
};

// A modal dialog. Create runs the template modally and returns what End was
// given. Derived dialogs bind their controls in DoDataExchange and override
// the handlers they need.
class CDialog : public CWnd
{
  public:
    // A command handler of a dialog's table: id, notification code, method.
    template <class T> struct Command
    {
        int nId;
        WORD wNotify;
        void (T::*pfn)();
    };

    INT_PTR Create(UINT uTemplate, HWND hWndParent)
    {
        return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(uTemplate), hWndParent,
                                 &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    }
    void End(INT_PTR nResult) { ::EndDialog(m_hWnd, nResult); }

    HWND GetItem(int nId) const { return ::GetDlgItem(m_hWnd, nId); }
    void SetItemText(int nId, const char* psz) { ::SetDlgItemTextA(m_hWnd, nId, psz); }
    UINT GetItemText(int nId, char* psz, int cch) const
    {
        if (cch > 0)
            psz[0] = '\0';
        return ::GetDlgItemTextA(m_hWnd, nId, psz, cch);
    }
    void EnableItem(int nId, BOOL fEnable) { ::EnableWindow(GetItem(nId), fEnable); }
    void CheckButton(int nId, UINT uCheck) { ::CheckDlgButton(m_hWnd, nId, uCheck); }
    BOOL IsButtonChecked(int nId) const { return ::IsDlgButtonChecked(m_hWnd, nId) == BST_CHECKED; }
    int MessageBox(const char* pszText, const char* pszCaption, UINT uType)
    {
        return ::MessageBoxA(m_hWnd, pszText, pszCaption, uType);
    }

    // Binds a control wrapper to the dialog's control nId (data exchange).
    void Bind(CWnd& wnd, int nId) { wnd.m_hWnd = GetItem(nId); }
    // Binds a wrapper that takes the control's messages over.
    void BindSubclassed(CWnd& wnd, int nId) { wnd.SubclassWindow(GetItem(nId)); }

  protected:
    virtual void DoDataExchange() {}
    virtual BOOL OnInit() { return TRUE; }
    // WM_COMMAND; the default runs OnButtonClicked for clicks, OnOK and
    // OnCancel for IDOK and IDCANCEL. True when handled.
    virtual BOOL OnCommand(int nId, WORD wNotify, HWND hCtl)
    {
        if (nId == IDOK && (wNotify == BN_CLICKED || !hCtl))
        {
            OnOK();
            return TRUE;
        }
        if (nId == IDCANCEL && (wNotify == BN_CLICKED || !hCtl))
        {
            OnCancel();
            return TRUE;
        }
        if (wNotify == BN_CLICKED)
            return OnButtonClicked(nId);
        return FALSE;
    }
    virtual BOOL OnButtonClicked(int) { return FALSE; }
    virtual void OnOK() { End(IDOK); }
    virtual void OnCancel() { End(IDCANCEL); }
    virtual void OnTimer(UINT_PTR) {}
    // Any other message; true (with *plResult) when handled. The kit hands
    // the result back the way the message needs it: directly for the few
    // messages whose result is the dialog procedure's own (IsDirectResult),
    // through DWLP_MSGRESULT for the rest.
    virtual BOOL OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

    // Looks a command up in a dialog's table and runs its method.
    template <class T, size_t N>
    static BOOL Dispatch(T* pDlg, const Command<T> (&table)[N], int nId, WORD wNotify)
    {
        for (const Command<T>& cmd : table)
            if (cmd.nId == nId && cmd.wNotify == wNotify)
            {
                (pDlg->*cmd.pfn)();
                return TRUE;
            }
        return FALSE;
    }

  private:
    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CDialog* pDlg;
        if (uMsg == WM_INITDIALOG)
        {
            pDlg = reinterpret_cast<CDialog*>(lParam);
            ::SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
            pDlg->m_hWnd = hDlg;
            pDlg->DoDataExchange();
            return pDlg->OnInit();
        }
        pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hDlg, DWLP_USER));
        if (!pDlg)
            return FALSE;
        switch (uMsg)
        {
        case WM_CTLCOLORSTATIC:
            if (CWnd* pCtl = CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))
            {
                LRESULT hbr = ::SendMessageA(pCtl->m_hWnd, WM_REFLECT_CTLCOLOR, wParam, 0);
                if (hbr)
                    return (INT_PTR)hbr;
            }
            break;
        case WM_COMMAND:
            if (CWnd* pCtl = CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))
                if (::SendMessageA(pCtl->m_hWnd, WM_REFLECT_COMMAND, HIWORD(wParam), 0))
                    return TRUE;
            return pDlg->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        case WM_TIMER:
            pDlg->OnTimer(wParam);
            return TRUE;
        default:
            break;
        }
        LRESULT lResult = 0;
        if (pDlg->OnMessage(uMsg, wParam, lParam, &lResult))
        {
            if (IsDirectResult(uMsg))
                return (INT_PTR)lResult;
            ::SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, lResult);
            return TRUE;
        }
        return FALSE;
    }

    // Messages whose result a dialog procedure returns itself instead of
    // leaving it in DWLP_MSGRESULT (the icon of WM_QUERYDRAGICON, a brush,
    // an index).
    static bool IsDirectResult(UINT uMsg)
    {
        return uMsg == WM_QUERYDRAGICON || uMsg == WM_COMPAREITEM || uMsg == WM_VKEYTOITEM ||
               uMsg == WM_CHARTOITEM || (uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC);
    }
};

} // namespace kit

#endif
