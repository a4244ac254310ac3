// Tandemark, the disc label print utility: application start-up, the main
// dialog's initialisation, the switch between direct and autoloader printing,
// "Laminate Only", the system menu, painting and exit.
#include "tandemark.h"

#include <objbase.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "resources/resource.h"
#include "zantro.h"

// Runs the program as one modal dialog: WinMain calls Run, InitInstance checks a file named on the
// command line and hands it to the dialog, and the program ends when DoModal returns. OnInit must
// first set up COM, the saved autoloader choice, the two lists and the timer; after that, commands
// reach the handlers through s_commands. The autoloader and "Laminate Only" switches are coupled:
// turning laminating on turns the autoloader on, and losing the autoloader turns laminating off.
// The globals carry the outcome to the job thread.
volatile bool g_bRobotReady = false;
volatile bool g_bLaminateOnly = false;
volatile bool g_bAbortJob = false;
volatile bool g_bJobRunning = false;
volatile int g_nCurrentCopy = 0;
volatile int g_nCopies = 0;
HANDLE g_hJobThread = nullptr;
JobParams g_JobParams;
char g_szIniPath[TANDEMARK_PATH_SIZE];
char g_szLogPath[TANDEMARK_PATH_SIZE];
// Stays null when the object cannot be created, so test it before calling through it.
LabelApp* g_pLabelApp = nullptr;
int g_nDots = 0;
const char* g_pszHomeUrl = "http://www.quorvan.com/";
const char* g_pszSupportUrl = "http://www.quorvan.com/support.htm";

namespace
{

// The controls that "Laminate Only" disables: everything that chooses a print
// file and a printer.
const int s_laminateControls[] = {
    IDC_FILE_LIST,       IDC_BROWSE,           IDC_PRINTER_LIST,           IDC_FILE_TYPE,
    IDC_FILE_TYPE_LABEL, IDC_REQUIRED_PRINTER, IDC_REQUIRED_PRINTER_LABEL, IDC_SELECT_PRINTER_LABEL,
    IDC_OR_LABEL,        IDC_FILE_LABEL};

} // namespace

// Creates the label-design object of a ProgID in the calling thread's
// apartment (the caller has initialised COM), or null.
LabelApp* CreateLabelApp(const char* pszProgId)
{
    WCHAR wszProgId[64];
    // The length -1 converts the terminator too, so a ProgID of up to 63 characters fits; a longer
    // one makes the call return 0 and the function return null.
    if (!MultiByteToWideChar(CP_ACP, 0, pszProgId, -1, wszProgId, 64))
        return nullptr;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(wszProgId, &clsid)))
        return nullptr;
    void* pv = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_LabelApp, &pv)))
        return nullptr;
    // The reference obtained here passes to the caller, who must release it.
    return static_cast<LabelApp*>(pv);
}

// Dispatch compares both id and notification, so the file list can have four rows, two of which
// share OnFileChoiceLeft. Keep the size here and in the header equal to the number of rows: a
// spare row would be all zeros, match id 0 with notification 0, and call a null method pointer.
const kit::CDialog::Command<CTandemarkDlg> CTandemarkDlg::s_commands[13] = {
    {IDC_USE_ROBOTICS, BN_CLICKED, &CTandemarkDlg::OnUseRobotics},
    {IDC_LAMINATE_ONLY, BN_CLICKED, &CTandemarkDlg::OnLaminateOnly},
    {IDC_ROBOT_OPTIONS, BN_CLICKED, &CTandemarkDlg::OnRobotOptions},
    {IDC_BROWSE, BN_CLICKED, &CTandemarkDlg::OnBrowse},
    {IDC_FILE_LIST, CBN_SELCHANGE, &CTandemarkDlg::OnFileSelChange},
    {IDC_FILE_LIST, CBN_SELENDOK, &CTandemarkDlg::OnFileSelEndOk},
    {IDC_FILE_LIST, CBN_CLOSEUP, &CTandemarkDlg::OnFileChoiceLeft},
    {IDC_FILE_LIST, CBN_KILLFOCUS, &CTandemarkDlg::OnFileChoiceLeft},
    {IDC_PRINTER_LIST, CBN_SELCHANGE, &CTandemarkDlg::OnPrinterSelected},
    {IDC_PRINT, BN_CLICKED, &CTandemarkDlg::OnPrint},
    {IDC_LOGO, STN_CLICKED, &CTandemarkDlg::OnLogo},
    {IDC_ABORT_JOB, BN_CLICKED, &CTandemarkDlg::OnAbortJob},
    {IDC_LAUNCH_SURETHING, BN_CLICKED, &CTandemarkDlg::OnLaunchSurething},
};

// Leaves the launch path empty, so that InitInstance can fill it in between construction and
// DoModal. The icon comes from LoadIconA, which shares it, so it is not destroyed here.
CTandemarkDlg::CTandemarkDlg() : m_bLaunchedWithFile(false)
{
    m_szLaunchPath[0] = '\0';
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

void CTandemarkDlg::DoDataExchange()
{
    // Bind stores just the handle and does not subclass, so these controls keep their own window
    // procedures. An id absent from the template would leave a null handle in its wrapper.
    Bind(m_chkLaminateOnly, IDC_LAMINATE_ONLY);
    Bind(m_cboFiles, IDC_FILE_LIST);
    Bind(m_btnBrowse, IDC_BROWSE);
    Bind(m_cboPrinters, IDC_PRINTER_LIST);
    Bind(m_chkUseRobotics, IDC_USE_ROBOTICS);
    Bind(m_txtFileTypeLabel, IDC_FILE_TYPE_LABEL);
    Bind(m_txtFileType, IDC_FILE_TYPE);
    Bind(m_txtRequiredLabel, IDC_REQUIRED_PRINTER_LABEL);
    Bind(m_txtRequired, IDC_REQUIRED_PRINTER);
    Bind(m_txtOr, IDC_OR_LABEL);
    Bind(m_txtSelectPrinter, IDC_SELECT_PRINTER_LABEL);
    Bind(m_txtFile, IDC_FILE_LABEL);
    Bind(m_grpPrinter, IDC_PRINTER_GROUP);
}

// Calls Zantro_Init for this program under the wait cursor; true on success.
bool CTandemarkDlg::InitRobot()
{
    HCURSOR hOld = GetCursor();
    HCURSOR hWait = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT);
    if (hWait)
        SetCursor(hWait);
    // These buffers live just for the call and their contents are dropped; the return value alone
    // decides g_bRobotReady.
    char szDrives[200] = "";
    char szSelected[240] = "";
    char szEmpty[100] = "";
    char szModel[200] = "";
    DWORD dwResult = Zantro_Init(0, nullptr, "Tandemark", "Zantro Registry string", szDrives, szSelected,
                                 szEmpty, szModel);
    g_bRobotReady = dwResult != 0;
    SetCursor(hOld);
    return g_bRobotReady;
}

BOOL CTandemarkDlg::OnInit()
{
    HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE);
    char szAbout[64];
    if (hSysMenu && LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, szAbout, sizeof szAbout) > 0)
    {
        AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
    }
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, (LPARAM)m_hIcon);

    // COM has to be initialised on this thread before CreateLabelApp can create the object.
    CoInitialize(nullptr);
    g_pLabelApp = CreateLabelApp(LABEL_APP_PROGID);
    if (g_pLabelApp)
    {
        int nInstalled = 0;
        g_pLabelApp->lpVtbl->IsInstalled(g_pLabelApp, &nInstalled);
    }

    CreateLogLock();
    BuildDataPaths();

    SetItemText(IDC_COPIES, "1");
    SendMessageA(GetItem(IDC_COPIES_SPIN), UDM_SETRANGE32, 1, 5000);

    if (ReadUseRobotics())
    {
        m_chkUseRobotics.SetCheck(BST_CHECKED);
        m_cboPrinters.EnableWindow(FALSE);
        EnableItem(IDC_ROBOT_OPTIONS, TRUE);
        if (!g_bRobotReady && !InitRobot())
        {
            m_chkUseRobotics.SetCheck(BST_UNCHECKED);
            WriteUseRobotics(false);
        }
    }
    else
    {
        m_chkUseRobotics.SetCheck(BST_UNCHECKED);
        m_cboPrinters.EnableWindow(TRUE);
        EnableItem(IDC_ROBOT_OPTIONS, FALSE);
    }

    FillFileListAtStart();
    FillPrinterList();
    EnableItem(IDC_ABORT_JOB, FALSE);
    // Timer 1 fires every 2000 ms and arrives in OnTimer through the kit's dialog procedure.
    SetTimer(m_hWnd, 1, 2000, nullptr);
    return TRUE;
}

BOOL CTandemarkDlg::OnCommand(int nId, WORD wNotify, HWND hCtl)
{
    // The table is asked first, so a row for IDOK or IDCANCEL would take precedence over OnOK and
    // OnCancel, which the base class calls.
    if (Dispatch(this, s_commands, nId, wNotify))
        return TRUE;
    return kit::CDialog::OnCommand(nId, wNotify, hCtl);
}

// Enter (the dialog's default command) does nothing: the dialog has no OK
// button, and Enter in the copy count must not end the program.
void CTandemarkDlg::OnOK() {}

// Escape is the same as closing the window: the exit question first.
void CTandemarkDlg::OnCancel()
{
    OnClose();
}

void CTandemarkDlg::OnUseRobotics()
{
    if (!m_chkUseRobotics.GetCheck())
    {
        m_chkUseRobotics.SetCheck(BST_UNCHECKED);
        m_cboPrinters.EnableWindow(TRUE);
        EnableItem(IDC_ROBOT_OPTIONS, FALSE);
        WriteUseRobotics(false);
        // Laminating without printing needs the autoloader: a direct job
        // must never run in that mode (it would print the selected file).
        DropLaminateOnly();
        return;
    }
    if (g_bRobotReady)
    {
        WriteUseRobotics(true);
        m_cboPrinters.EnableWindow(FALSE);
        EnableItem(IDC_ROBOT_OPTIONS, TRUE);
        return;
    }
    // A failed attempt leaves g_bRobotReady false, so the next time the box is checked
    // initialisation is tried again; after a success the branch above skips it.
    if (InitRobot())
    {
        WriteUseRobotics(true);
        m_chkUseRobotics.SetCheck(BST_CHECKED);
        m_cboPrinters.EnableWindow(FALSE);
        EnableItem(IDC_ROBOT_OPTIONS, TRUE);
    }
    else
    {
        WriteUseRobotics(false);
        m_chkUseRobotics.SetCheck(BST_UNCHECKED);
        m_cboPrinters.EnableWindow(TRUE);
        EnableItem(IDC_ROBOT_OPTIONS, FALSE);
        DropLaminateOnly();
    }
}

// Unchecks "Laminate Only" and gives the file and printer choice back.
void CTandemarkDlg::DropLaminateOnly()
{
    // Setting the check by message sends no BN_CLICKED, so OnLaminateOnly does not run, and the
    // controls and the flag must be reset here.
    m_chkLaminateOnly.SetCheck(BST_UNCHECKED);
    for (int nId : s_laminateControls)
        EnableItem(nId, TRUE);
    g_bLaminateOnly = false;
}

void CTandemarkDlg::OnLaminateOnly()
{
    if (m_chkLaminateOnly.GetCheck())
    {
        // Disable before calling OnUseRobotics: if the autoloader fails to start, that call
        // enables these controls again through DropLaminateOnly, and disabling them afterwards
        // would leave them locked.
        for (int nId : s_laminateControls)
            EnableItem(nId, FALSE);
        m_chkUseRobotics.SetCheck(BST_CHECKED);
        OnUseRobotics();
        // The box is read again because OnUseRobotics may have unchecked it. With a failed
        // autoloader start the flag therefore becomes false, although the user had just checked
        // the box.
        g_bLaminateOnly = m_chkLaminateOnly.GetCheck() == BST_CHECKED;
    }
    else
    {
        for (int nId : s_laminateControls)
            EnableItem(nId, TRUE);
        g_bLaminateOnly = false;
    }
}

void CTandemarkDlg::OnRobotOptions()
{
    Zantro_Options();
}

void CTandemarkDlg::OnLogo()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal(m_hWnd);
}

// Reached from both WM_CLOSE and Escape. An answer other than Yes returns before the autoloader,
// the job or the dialog is touched.
void CTandemarkDlg::OnClose()
{
    if (MessageBox("Are you sure that you want to exit Tandemark?", "Alert", MB_YESNO) != IDYES)
        return;
    if (g_bRobotReady)
    {
        char szRegistered[100] = "";
        Zantro_End(szRegistered);
    }
    if (g_bJobRunning)
        TerminateThread(g_hJobThread, 0);
    End(IDCANCEL);
}

BOOL CTandemarkDlg::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* plResult)
{
    switch (uMsg)
    {
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command internally, so they are masked off;
        // IDM_ABOUTBOX must have those bits clear to match. Other commands return FALSE and get
        // their default handling.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX)
        {
            OnLogo();
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Returning TRUE keeps the default dialog handling from posting IDCANCEL, which would
        // bring up the exit question a second time after a No.
        OnClose();
        return TRUE;
    case WM_QUERYDRAGICON:
        *plResult = (LRESULT)m_hIcon;
        return TRUE;
    case WM_PAINT:
        // The icon is drawn by hand just while the window is minimised; otherwise FALSE leaves
        // painting to the dialog manager.
        if (IsIconic(m_hWnd))
        {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(m_hWnd, &ps);
            SendMessageA(m_hWnd, WM_ICONERASEBKGND, (WPARAM)hdc, 0);
            RECT rc;
            GetClientRect(m_hWnd, &rc);
            // Centres the icon, rounding an odd gap up: a client width of 37 and an icon of 32
            // give (37 - 32 + 1) / 2 = 3.
            int x = (rc.right - rc.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
            int y = (rc.bottom - rc.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
            DrawIcon(hdc, x, y, m_hIcon);
            EndPaint(m_hWnd, &ps);
            return TRUE;
        }
        return FALSE;
    default:
        (void)lParam;
        return FALSE;
    }
}

// Returns FALSE even after a normal session, because the modal dialog has its own message loop and
// Run must not start another. The exit code is therefore 0.
BOOL CTandemarkApp::InitInstance()
{
    // The control classes must be registered before the dialog template is created, since it
    // contains a spin control.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    SetRegistryKey("Local AppWizard-Generated Applications");

    CTandemarkDlg dlg;
    m_pMainWnd = &dlg;

    // The command line names at most one file to open: the first argument
    // that is not a switch.
    for (int i = 1; i < __argc; ++i)
    {
        const char* pszArg = __argv[i];
        if (pszArg[0] == '/' || pszArg[0] == '-')
            continue;
        // The terminator needs a place as well: with a 260-byte buffer, 259 characters are
        // accepted and 260 are refused. The break means that a later argument is not tried
        // instead.
        if (strlen(pszArg) >= sizeof dlg.m_szLaunchPath)
        {
            char szMsg[160];
            snprintf(szMsg, sizeof szMsg,
                     "The file name given on the command line is longer than %u characters.\n"
                     "Choose the print file in the list or with Browse.",
                     (unsigned)(sizeof dlg.m_szLaunchPath - 1));
            MessageBoxA(nullptr, szMsg, "Tandemark", MB_OK | MB_ICONWARNING);
            break;
        }
        DWORD dwAttr = GetFileAttributesA(pszArg);
        if (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_DIRECTORY))
        {
            // Large enough for both texts: the longer one takes 36 characters, and a path of at
            // most 259 brings it to 295 plus the terminator.
            char szMsg[400];
            snprintf(szMsg, sizeof szMsg,
                     dwAttr == INVALID_FILE_ATTRIBUTES ? "The print file does not exist:\n%s"
                                                       : "This is a folder, not a print file:\n%s",
                     pszArg);
            MessageBoxA(nullptr, szMsg, "Tandemark", MB_OK | MB_ICONWARNING);
            break;
        }
        // Must be set before DoModal, because OnInit, which fills the file list, runs inside that
        // call.
        dlg.m_bLaunchedWithFile = true;
        memcpy(dlg.m_szLaunchPath, pszArg, strlen(pszArg) + 1);
        break;
    }

    dlg.DoModal();
    // The dialog is a local object, so the pointer is cleared before it goes out of scope.
    m_pMainWnd = nullptr;
    return FALSE;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    static CTandemarkApp theApp;
    return theApp.Run(hInstance);
}
