// Recorder trays, the job dialogs and the judging of robot reports, run inside
// the simulated workstation: the robot is the simulated autoloader on COM1,
// trays move through the recording-engine stand-in, and the operator reads
// every window from the screen.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "core/job_variables.h"
#include "debug_log_file.h"
#include "driver_world.h"
#include "engine/robo_errors.h"
#include "environment.h"
#include "job_account.h"
#include "jobdialogs/job_dialogs.h"
#include "operator.h"
#include "recorders/trays.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "sim_control.h"

namespace
{

using namespace harness;

// The suite's world: the library load, four recorders at A to D (engine
// units 0 to 3), the robot's port open, the operator watching this process.
class RecoveryEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { SetUpDriver(); }
    void TearDown() override { TearDownDriver(); }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new RecoveryEnvironment);

HWND Field(HWND* phDlg)
{
    return DialogField(phDlg);
}

void Picture(HWND hWnd, const char* pszName)
{
    harness::Picture(hWnd, pszName);
}

class Recovery : public ::testing::Test
{
  public:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
        Reset();
    }

    // A robot idle without error and the driver's job state as at a job's start.
    void Reset()
    {
        ResetRobot(m_sim);
        ResetJobState();
        g_Driver.g_fPrintOnlyApp = 0;
        m_log.Clear();
        m_nMark = MarkEvents(m_sim, "recovery");
    }
    // The simulator's events since the last Reset: exactly strText, or
    // beginning with strPrefix.
    int CountEvents(const std::string& strText) { return CountEventsSince(m_sim, m_nMark, strText); }
    int CountEventsStarting(const std::string& strPrefix)
    {
        return CountEventsStartingSince(m_sim, m_nMark, strPrefix);
    }
    void TearDown() override
    {
        CloseErrorDialog();
        m_sim.Request("fault clear");
    }

    RoboStatus Status()
    {
        RoboStatus s;
        EXPECT_TRUE(GetSystemStatus(&s));
        return s;
    }

    // Moves the arm and waits for the robot to be idle again.
    void MoveTo(char cPos)
    {
        char sz[8] = "_MOVE:";
        sz[6] = cPos;
        ASSERT_TRUE(PortWrite(sz, FALSE));
        Sleep(100);
        RoboStatus s;
        WaitUntilIdle(&s);
        ASSERT_EQ(s.bCurrentPosition, (uint8_t)cPos);
    }

    std::string TrayInWorld(char cPos) { return harness::TrayInWorld(m_sim, cPos); }

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
    int m_nMark = 0;
};

// ---- Recorder trays ----

TEST_F(Recovery, TrayOpensAndClosesInTheWorld)
{
    g_Driver.g_Units[0].bTrayState = 9;
    DWORD dwBefore = GetTickCount();
    OpenCloseTray(0, 0, TRAY_OPEN_FOR_LOADING);
    EXPECT_EQ(TrayInWorld('A'), "open");
    EXPECT_EQ(g_Driver.g_Units[0].bTrayState, TRAY_OPEN_FOR_LOADING);
    // Stamped during the call: not before it, and not after now.
    EXPECT_LE(g_Driver.g_dwTrayTime[0] - dwBefore, GetTickCount() - dwBefore);
    EXPECT_LE(GetTickCount() - g_Driver.g_dwTrayTime[0], 1000u);

    OpenCloseTray(1, 0, TRAY_CLOSED_EMPTY);
    EXPECT_EQ(TrayInWorld('A'), "closed");
    EXPECT_EQ(g_Driver.g_Units[0].bTrayState, TRAY_CLOSED_EMPTY);
    EXPECT_EQ(CountEvents("unit 0 tray opening"), 1);
    EXPECT_EQ(CountEvents("unit 0 tray closing"), 1);
    EXPECT_EQ(CountEventsStarting("unit 0 tray jammed"), 0);
}

TEST_F(Recovery, TrayInPrintOnlyModeDoesNothing)
{
    g_Driver.g_fPrintOnlyApp = 1;
    g_Driver.g_Units[1].bTrayState = 1;
    g_Driver.g_dwTrayTime[1] = 0;
    OpenCloseTray(0, 1, TRAY_OPEN_FOR_UNLOADING);
    EXPECT_EQ(TrayInWorld('B'), "closed");
    EXPECT_EQ(g_Driver.g_Units[1].bTrayState, 1);
    EXPECT_EQ(g_Driver.g_dwTrayTime[1], 0u);
    EXPECT_EQ(CountEventsStarting("unit "), 0) << "an engine call for a tray";
}

// A jammed tray is retried every 500 ms; an open makes both engine calls again.
TEST_F(Recovery, TrayRetriedUntilItMoves)
{
    ASSERT_EQ(m_sim.Request("fault tray-jam 1 3 5"), "ok");
    DWORD dwStart = GetTickCount();
    OpenCloseTray(0, 1, TRAY_OPEN_FOR_UNLOADING);
    DWORD dwElapsed = GetTickCount() - dwStart;
    EXPECT_EQ(TrayInWorld('B'), "open");
    EXPECT_EQ(CountEvents("unit 1 tray jammed (error 5)"), 3);
    EXPECT_EQ(CountEvents("unit 1 tray opening"), 1);
    EXPECT_GE(dwElapsed, 1500u);
    EXPECT_EQ(g_Driver.g_Units[1].bTrayState, TRAY_OPEN_FOR_UNLOADING);
    OpenCloseTray(1, 1, TRAY_CLOSED_EMPTY);
}

TEST_F(Recovery, TrayRetriesStopOnAbort)
{
    ASSERT_EQ(m_sim.Request("fault tray-jam 2 100 6"), "ok");
    g_Driver.g_Units[2].bTrayState = 1;
    std::thread aborter([] {
        Sleep(1200);
        LockDriver();
        g_Driver.g_fJobAborted = 1;
        UnlockDriver();
    });
    DWORD dwStart = GetTickCount();
    OpenCloseTray(1, 2, TRAY_CLOSED_WITH_DISC);
    DWORD dwElapsed = GetTickCount() - dwStart;
    aborter.join();
    // Why the retries stopped only the driver's log tells.
    EXPECT_EQ(m_log.Count("Job Aborted"), 1);
    EXPECT_LE(dwElapsed, 3000u);
    EXPECT_GE(CountEvents("unit 2 tray jammed (error 6)"), 2);
    // The requested state is recorded all the same.
    EXPECT_EQ(g_Driver.g_Units[2].bTrayState, TRAY_CLOSED_WITH_DISC);
    EXPECT_LE(GetTickCount() - g_Driver.g_dwTrayTime[2], 1000u);
    EXPECT_TRUE(ErrorDialogs().empty());
}

// 51 attempts (about 25 s), one box that names the engine's error, then the
// caller goes on as if the tray had moved.
TEST_F(Recovery, LongTrayThatNeverMovesGivesOneBox)
{
    ASSERT_EQ(m_sim.Request("fault tray-jam 3 80 7"), "ok");
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("ZANTRO").MessageBoxOnly().Name("tray-box"));
    g_Driver.g_Units[3].bTrayState = 1;
    DWORD dwStart = GetTickCount();
    OpenCloseTray(1, 3, TRAY_CLOSED_WITH_DISC);
    DWORD dwElapsed = GetTickCount() - dwStart;
    Operator().ClearRules();
    EXPECT_EQ(CountEvents("unit 3 tray jammed (error 7)"), 51);
    EXPECT_GE(dwElapsed, 25000u);
    int nBoxes = 0;
    for (const op::Record& r : Operator().Records())
        if (r.fMessageBox && r.strCaption == "ZANTRO")
        {
            nBoxes++;
            EXPECT_EQ(r.strText, "Closing Norvex_MoveTray error: 7");
            EXPECT_EQ(r.hwndOwner, 0u);
            EXPECT_EQ(r.strRule, "tray-box");
        }
    EXPECT_EQ(nBoxes, 1);
    EXPECT_EQ(g_Driver.g_Units[3].bTrayState, TRAY_CLOSED_WITH_DISC);
    EXPECT_LE(GetTickCount() - g_Driver.g_dwTrayTime[3], 2000u);
    m_sim.Request("fault clear");
    OpenCloseTray(0, 3, TRAY_OPEN_FOR_LOADING);
    OpenCloseTray(1, 3, TRAY_CLOSED_EMPTY);
}

// Only the engine the host loaded is called: without it a tray move fails
// plainly (-1) and no engine of the driver's own is loaded.
TEST_F(Recovery, TrayWithoutTheHostsEngineFailsPlainly)
{
    ASSERT_NE(GetModuleHandleA("Norvex.dll"), nullptr);
    int nLoads = 0;
    while (GetModuleHandleA("Norvex.dll") != NULL && nLoads < 10 && FreeLibrary(GetModuleHandleA("Norvex.dll")))
        nLoads++;
    ASSERT_EQ(GetModuleHandleA("Norvex.dll"), nullptr);
    LockDriver();
    g_Driver.g_fJobAborted = 1; // one attempt, then the abort ends the retries
    UnlockDriver();
    OpenCloseTray(0, 1, TRAY_OPEN_FOR_LOADING);
    EXPECT_EQ(GetModuleHandleA("Norvex.dll"), nullptr);
    // Without the engine nothing reaches the simulator: the driver's log is
    // the one witness of the failed call and its reason.
    EXPECT_EQ(m_log.Count("Opening Norvex_MoveTray error: -1"), 1);
    EXPECT_GE(m_log.Count("Norvex_MoveTray: the host has not loaded Norvex.dll"), 1);
    EXPECT_EQ(TrayInWorld('B'), "closed");

    // The host loads its engine again (and opens it, as a host does).
    for (int i = 0; i < nLoads; i++)
        ASSERT_NE(LoadLibraryA("Norvex.dll"), nullptr);
    typedef DWORD(WINAPI * OpenEngineFn)(void);
    OpenEngineFn pfnOpen = reinterpret_cast<OpenEngineFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Norvex.dll"), "Norvex_OpenEngine")));
    ASSERT_NE(pfnOpen, nullptr);
    EXPECT_EQ(pfnOpen(), g_Driver.g_dwNorvexHandle);
}

// ---- The Printing and Laminating dialogs ----

TEST_F(Recovery, PrintingDialogShowsEachUpdate)
{
    StartPrintingDialog();
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hPrintingDlg) != NULL; }, 5000));
    HWND hDlg = Field(&g_Driver.g_hPrintingDlg);
    op::Record rec;
    ASSERT_TRUE(Operator().WaitFor([&](const op::Record& r) { return r.hwnd == (uint64_t)hDlg; }, 3000, &rec));
    EXPECT_EQ(rec.strCaption, "Printing");
    EXPECT_EQ(rec.hwndOwner, 0u);
    EXPECT_TRUE(rec.dwStyle & WS_MINIMIZEBOX);
    EXPECT_FALSE(IsIconic(hDlg));
    EXPECT_EQ(ReadControl(hDlg, IDC_PRINTING_TEXT).strText, "Printing...");
    EXPECT_EQ(ReadControl(hDlg, IDC_INK_COLOR_VALUE).strText, " ");
    EXPECT_EQ(ReadControl(hDlg, IDC_INK_BLACK_VALUE).strText, " ");
    for (int nId : {IDC_INK_COLOR_LABEL, IDC_INK_BLACK_LABEL, IDC_INK_COLOR_PERCENT, IDC_INK_BLACK_PERCENT})
        EXPECT_FALSE(ReadControl(hDlg, nId).fEnabled) << nId;
    EXPECT_FALSE(ReadControl(hDlg, IDC_INK_LOW_LABEL).fVisible);
    EXPECT_FALSE(ReadControl(hDlg, IDC_INK_LOW_VALUE).fVisible);
    Picture(hDlg, "printing-started");

    struct Update
    {
        int nCtrl;
        LPARAM lValue;
        int nShown;
        const char* pszText;
    };
    const Update kUpdates[] = {
        {IDC_INK_BLACK_LABEL, 5, IDC_INK_BLACK_LABEL, "Photo:"},
        {IDC_INK_BLACK_LABEL, 6, IDC_INK_BLACK_LABEL, "Color:"},
        {IDC_INK_BLACK_LABEL, 4, IDC_INK_BLACK_LABEL, "Black:"},
        {IDC_INK_COLOR_VALUE, 73, IDC_INK_COLOR_VALUE, "73"},
        {IDC_INK_BLACK_VALUE, 41, IDC_INK_BLACK_VALUE, "41"},
        {IDC_INK_LOW_VALUE, -32000, IDC_INK_LOW_VALUE, "Warning Disabled"},
        {IDC_INK_LOW_VALUE, 12, IDC_INK_LOW_VALUE, "12"},
    };
    for (const Update& u : kUpdates)
    {
        ASSERT_TRUE(NotifyPrintingDlg((WORD)u.nCtrl, u.lValue));
        EXPECT_TRUE(ControlTextIs(hDlg, u.nShown, u.pszText)) << u.nCtrl << " " << (long)u.lValue;
        if (u.nCtrl == IDC_INK_LOW_VALUE && u.lValue < 0)
            Picture(hDlg, "printing-warning-disabled");
    }
    for (int nId : {IDC_INK_COLOR_LABEL, IDC_INK_BLACK_LABEL, IDC_INK_COLOR_PERCENT, IDC_INK_BLACK_PERCENT,
                    IDC_INK_COLOR_VALUE, IDC_INK_BLACK_VALUE, IDC_INK_LOW_LABEL, IDC_INK_LOW_VALUE})
    {
        op::Control c = ReadControl(hDlg, nId);
        EXPECT_TRUE(c.fEnabled && c.fVisible) << nId;
    }
    Picture(hDlg, "printing-ink-levels");

    ASSERT_TRUE(NotifyPrintingDlg(IDCANCEL, 0));
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hPrintingDlg) == NULL; }, 3000));
    EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, 3000));
    // Nothing is sent to a dialog that is not up.
    EXPECT_FALSE(NotifyPrintingDlg(IDC_INK_COLOR_VALUE, 1));
}

TEST_F(Recovery, LaminatingDialogShowsHeaterStates)
{
    g_Driver.g_dwLaminations = 97;
    StartLaminatingDialog();
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hLaminatingDlg) != NULL; }, 5000));
    HWND hDlg = Field(&g_Driver.g_hLaminatingDlg);
    op::Record rec;
    ASSERT_TRUE(Operator().WaitFor([&](const op::Record& r) { return r.hwnd == (uint64_t)hDlg; }, 3000, &rec));
    EXPECT_EQ(rec.strCaption, "Laminating...");
    EXPECT_EQ(rec.hwndOwner, 0u);
    EXPECT_EQ(ReadControl(hDlg, IDC_LAMINATIONS_VALUE).strText, "97");
    EXPECT_TRUE(ReadControl(hDlg, IDC_LAMINATIONS_VALUE).dwStyle & SS_RIGHT);
    EXPECT_EQ(ReadControl(hDlg, IDC_LAMINATING_TEXT).strText, "Laminating...");
    // The dialog's own initialisation ran once (the screen shows the
    // window, not which procedure set it up): the driver's log line.
    EXPECT_TRUE(WaitUntil([&] { return m_log.Count("WM_INITDIALOG in DlgFnLaminating") == 1; }, 2000));

    const struct
    {
        char cHeater;
        const char* pszText;
        const char* pszPicture;
    } kHeater[] = {
        {'H', "The Laminator is heating...\nThis may take several minutes.", "laminating-heating"},
        {'X', "The Heater is off.", "laminating-heater-off"},
        {'R', "Laminating...", "laminating"},
    };
    for (const auto& h : kHeater)
    {
        ASSERT_TRUE(NotifyLaminatingDlg(IDC_LAMINATING_TEXT, (LPARAM)(BYTE)h.cHeater));
        EXPECT_TRUE(ControlTextIs(hDlg, IDC_LAMINATING_TEXT, h.pszText)) << h.cHeater;
        Picture(hDlg, h.pszPicture);
    }
    ASSERT_TRUE(NotifyLaminatingDlg(IDCANCEL, 0));
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hLaminatingDlg) == NULL; }, 3000));
    EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, 3000));
    // The closing seen on the screen above; the dialog's own end of it, once,
    // only in the driver's log.
    EXPECT_TRUE(WaitUntil([&] { return m_log.Count("Lamination dialog dismissed") == 1; }, 2000));
}

// The users' default "Minimize PrintDlg" (no key in the settings file): the
// printing and laminating dialogs open minimised and leave the host's window
// active; the error dialog opens minimised only for the job-end wait (140),
// and is shown once a robot error takes that text's place.
// Only a window manager minimises deterministically: the ctest entry
// recovery.minimised runs this under testbed/window-manager.
TEST_F(Recovery, MinimisedDialogs)
{
    {
        ScratchSettingsFile ini("zantro-minimised.ini");
        InitVariables();
    }
    ASSERT_EQ(g_Driver.g_fMinimizePrintDlg, 1);

    // The host's main window, active, on a thread of its own as a host's.
    std::atomic<HWND> hHost{nullptr};
    std::atomic<DWORD> dwHostThread{0};
    std::thread host([&] {
        dwHostThread = GetCurrentThreadId();
        HWND h = CreateWindowA("STATIC", "Burnwell", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400, 300, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
        SetForegroundWindow(h);
        hHost = h;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        DestroyWindow(h);
    });
    ASSERT_TRUE(WaitUntil([&] { return hHost != nullptr && GetForegroundWindow() == hHost; }, 5000));

    // A window that must stay minimised and leave the host active, for a while.
    auto StaysMinimisedAndInactive = [&](HWND h) {
        EXPECT_TRUE(WaitUntil([&] { return IsIconic(h) != FALSE; }, 5000));
        Sleep(1500);
        EXPECT_TRUE(IsIconic(h));
        EXPECT_EQ(GetForegroundWindow(), hHost.load());
    };

    StartPrintingDialog();
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hPrintingDlg) != NULL; }, 5000));
    StaysMinimisedAndInactive(Field(&g_Driver.g_hPrintingDlg));
    g_Driver.g_dwLaminations = 12;
    StartLaminatingDialog();
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hLaminatingDlg) != NULL; }, 5000));
    StaysMinimisedAndInactive(Field(&g_Driver.g_hLaminatingDlg));
    NotifyPrintingDlg(IDCANCEL, 0);
    NotifyLaminatingDlg(IDCANCEL, 0);
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hPrintingDlg) == NULL; }, 3000));
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hLaminatingDlg) == NULL; }, 3000));

    // A robot error is shown as it comes.
    ShowErrorDialog(IDS_INPUT_EMPTY, 1);
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    HWND hError = Field(&g_Driver.g_hErrorDlg);
    Sleep(1000);
    EXPECT_FALSE(IsIconic(hError));
    EXPECT_TRUE(IsWindowVisible(hError));
    CloseErrorDialog();

    // The job-end wait opens minimised; a robot error in its place is shown.
    ShowErrorDialog(IDS_WAITING_FOR_PRINTING, 0);
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    hError = Field(&g_Driver.g_hErrorDlg);
    StaysMinimisedAndInactive(hError);
    EXPECT_EQ(ReadControl(hError, IDC_ERROR_TEXT).strText, LoadText(IDS_WAITING_FOR_PRINTING));
    ShowErrorDialog(IDS_PRINTER_ERROR, 1);
    EXPECT_TRUE(ControlTextIs(hError, IDC_ERROR_TEXT, LoadText(IDS_PRINTER_ERROR)));
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(hError) && IsWindowVisible(hError); }, 5000));
    Picture(hError, "error-after-wait");
    CloseErrorDialog();

    PostThreadMessageA(dwHostThread, WM_QUIT, 0, 0);
    host.join();
    g_Driver.g_fMinimizePrintDlg = 0;
}

// ---- The robot error dialog ----

// A stand-in for the movement test's dialog: counts the Cancel it is sent.
std::atomic<int> g_nMoveTestCancels{0};

LRESULT CALLBACK MoveTestProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        g_nMoveTestCancels++;
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

TEST_F(Recovery, ErrorDialogTextsAndAbortButton)
{
    size_t nBefore = ErrorDialogs().size();
    ShowErrorDialog(IDS_INPUT_EMPTY, 1);
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    HWND hDlg = Field(&g_Driver.g_hErrorDlg);
    op::Record rec;
    ASSERT_TRUE(Operator().WaitFor([&](const op::Record& r) { return r.hwnd == (uint64_t)hDlg; }, 3000, &rec));
    EXPECT_EQ(rec.strCaption, "");
    EXPECT_EQ(rec.hwndOwner, 0u);
    EXPECT_TRUE(rec.dwStyle & WS_SYSMENU);
    EXPECT_TRUE(rec.dwStyle & WS_MINIMIZEBOX);
    EXPECT_TRUE(rec.HasButton("ABORT Job"));
    EXPECT_EQ(ReadControl(hDlg, IDC_ERROR_TEXT).strText, LoadText(IDS_INPUT_EMPTY));
    Picture(hDlg, "error-input-empty");

    // A new error while it is up changes its text, nothing else.
    ShowErrorDialog(IDS_MOVEMENT_ERROR, 1);
    EXPECT_TRUE(ControlTextIs(hDlg, IDC_ERROR_TEXT, LoadText(IDS_MOVEMENT_ERROR)));
    Picture(hDlg, "error-movement");
    // A number the string table does not hold shows an empty text.
    ShowErrorDialog(4321, 1);
    EXPECT_TRUE(ControlTextIs(hDlg, IDC_ERROR_TEXT, ""));
    EXPECT_EQ(ErrorDialogs().size() - nBefore, 1u);

    // "ABORT Job" during a movement test: both flags, the test's dialog gets
    // Cancel, the watcher closes the error dialog.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MoveTestProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "RecoveryMoveTest";
    RegisterClassA(&wc);
    HWND hMoveTest = CreateWindowA("RecoveryMoveTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   wc.hInstance, nullptr);
    ASSERT_NE(hMoveTest, nullptr);
    g_nMoveTestCancels = 0;
    LockDriver();
    g_Driver.g_hMoveTestDlg = hMoveTest;
    UnlockDriver();

    ASSERT_TRUE(op::Operator::PressButton(hDlg, IDC_ERROR_ABORT));
    EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, 3000));
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) == NULL; }, 3000));
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    EXPECT_EQ(g_Driver.g_fCloseErrorDlg, 1);
    // The press taken once by the dialog's own handler: the driver's line.
    EXPECT_EQ(m_log.Count("Abort button pressed"), 1);
    // The posted Cancel reaches the window through this thread's queue.
    EXPECT_TRUE(WaitUntil(
        [] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            return g_nMoveTestCancels == 1;
        },
        2000));
    DestroyWindow(hMoveTest);
}

// The send-queue thread repeats ShowErrorDialog on every poll while an error
// lasts; another thread shows errors too. There is never a second dialog,
// not even in the moment before the first one is up.
TEST_F(Recovery, NeverTwoErrorDialogs)
{
    size_t nBefore = ErrorDialogs().size();
    std::atomic<bool> fStop{false};
    std::thread poller([&] {
        while (!fStop)
        {
            ShowErrorDialog(IDS_PAUSED, 1);
            Sleep(300);
        }
    });
    std::thread hammer([&] {
        while (!fStop)
        {
            ShowErrorDialog(IDS_PRINTER_ERROR, 1);
            Sleep(1);
        }
    });
    int nMaxOpen = 0;
    DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < 3000)
    {
        nMaxOpen = std::max(nMaxOpen, OpenErrorDialogs());
        Sleep(25);
    }
    fStop = true;
    poller.join();
    hammer.join();
    EXPECT_EQ(nMaxOpen, 1);
    EXPECT_EQ(ErrorDialogs().size() - nBefore, 1u);

    // Closed and asked again: exactly one new dialog.
    CloseErrorDialog();
    std::thread a([] { ShowErrorDialog(IDS_PAUSED, 1); });
    std::thread b([] { ShowErrorDialog(IDS_PAUSED, 1); });
    a.join();
    b.join();
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return ErrorDialogs().size() - nBefore == 2; }, 3000));
    Sleep(500);
    EXPECT_EQ(ErrorDialogs().size() - nBefore, 2u);
    EXPECT_EQ(OpenErrorDialogs(), 1);
}

// The robot may go on before the error dialog is up: one that closes by
// itself is closed as soon as it is there; one that does not stays.
TEST_F(Recovery, AutoCloseReachesADialogStillComingUp)
{
    struct Case
    {
        UINT uText;
        BOOL fAutoClose;
    } cases[] = {{IDS_PRINTER_ERROR, 1}, {IDS_WAITING_FOR_PRINTING, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uText);
        size_t nBefore = ErrorDialogs().size();
        ShowErrorDialog(c.uText, c.fAutoClose);
        LockDriver();
        bool fComingUp = g_Driver.g_hErrorDlg == NULL;
        UnlockDriver();
        EXPECT_TRUE(fComingUp);
        EXPECT_TRUE(ErrorDialogUp());
        CloseAutoErrorDialog();
        if (c.fAutoClose)
        {
            // It came up and went at once (often too quickly for the
            // operator to see it); none is on the screen afterwards.
            EXPECT_TRUE(WaitUntil([] { return !ErrorDialogUp(); }, 5000));
            Sleep(1500);
            EXPECT_EQ(Field(&g_Driver.g_hErrorDlg), nullptr);
            EXPECT_EQ(OpenErrorDialogs(), 0);
        }
        else
        {
            EXPECT_TRUE(WaitUntil([&] { return ErrorDialogs().size() == nBefore + 1; }, 5000));
            Sleep(1500);
            EXPECT_EQ(OpenErrorDialogs(), 1);
            EXPECT_NE(Field(&g_Driver.g_hErrorDlg), nullptr);
        }
        CloseErrorDialog();
    }
}

// ---- Robot reports ----

struct ReportCase
{
    const char* pszName;
    std::function<void(Recovery*)> setup; // brings the robot into the state
    const char* pszLog;                   // expected log line, or nullptr for none
    UINT uDialog;                         // text of the error dialog, 0 for none
    bool fResult;                         // go on (true) or wait
    BYTE bVerify;
    int nIndexStep;                       // how far the command index moved
    bool fAborted;
    bool fErrorCleared;                   // the robot reports no error afterwards
};

TEST_F(Recovery, RobotReportsJudged)
{
    auto fault = [](const char* pszFault) {
        return [=](Recovery* t) { ASSERT_EQ(t->m_sim.Request(pszFault), "ok"); };
    };
    auto atBinThen = [](char cBin, BYTE bInputBin, DWORD dwBins, BOOL fNoWarn, const char* pszFault) {
        return [=](Recovery* t) {
            t->MoveTo(cBin);
            g_Driver.g_bInputBin = bInputBin;
            g_Driver.g_dwNumInputBins = dwBins;
            if (dwBins == 3)
                memcpy(g_Driver.g_szInputBins, "425", 3);
            g_Driver.g_fNoWarnAbort = fNoWarn;
            ASSERT_EQ(t->m_sim.Request(pszFault), "ok");
        };
    };
    const ReportCase kCases[] = {
        {"idle, no error", [](Recovery*) {}, nullptr, 0, true, 1, 0, false, true},
        {"busy", fault("fault state B 1"), nullptr, 0, false, 1, 0, false, true},
        {"waiting for the printer", fault("fault state W 1"), nullptr, 0, false, 1, 0, false, true},
        {"paused", fault("button pause"), nullptr, IDS_PAUSED, false, 1, 0, false, true},
        {"input empty, more bins left", atBinThen('2', 1, 3, 0, "fault error A"),
         "INPUT EMPTY: Going to Next Input Bin", 0, true, 0, -2, false, true},
        {"input empty, last bin", atBinThen('5', 2, 3, 0, "fault error A"), "ERROR: INPUT_EMPTY", IDS_INPUT_EMPTY,
         false, 1, 0, false, false},
        {"input empty, last bin, no warning", atBinThen('5', 2, 3, 1, "fault error A"),
         "No warning when empty - abort job", 0, false, 1, 0, true, false},
        {"input empty, arm elsewhere", atBinThen('3', 0, 4, 0, "fault error A"), nullptr, IDS_NOT_PICKED, false, 1,
         0, false, false},
        {"printer error", fault("fault error B"), "ERROR: PRINTER_ERROR", IDS_PRINTER_ERROR, false, 1, 0, false,
         false},
        {"movement error", fault("fault error C"), "ERROR: MOVEMENT ERROR", IDS_MOVEMENT_ERROR, false, 1, 0, false,
         false},
        {"invalid command", fault("fault error D"), "ERROR: INVALID_CMD", 0, true, 0, -1, false, true},
        {"system error", fault("fault error E"), "ERROR: SYS_ERROR - job aborting", IDS_SYSTEM_ERROR, false, 1, 0,
         true, false},
        {"not picked at a bin", fault("fault error F"), "ERROR: NOT_PICKED", IDS_NOT_PICKED, false, 1, 0, false,
         false},
        {"not picked, no warning", atBinThen('4', 0, 4, 1, "fault error F"), "Error: Not picked - no warning - Abort",
         0, false, 1, 0, true, false},
    };
    for (const ReportCase& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Reset();
        size_t nDialogs = ErrorDialogs().size();
        c.setup(this);
        m_log.Clear();
        RoboStatus s = Status();
        BYTE bVerify = 7, bIndex = 10;
        bool fResult = HandleRoboStatus(&s, &bVerify, &bIndex);
        EXPECT_EQ(fResult, c.fResult);
        EXPECT_EQ(bVerify, c.bVerify);
        EXPECT_EQ((int)bIndex - 10, c.nIndexStep);
        EXPECT_EQ(g_Driver.g_fJobAborted != 0, c.fAborted);
        // Which branch judged the report only the driver's log names (its
        // results, the dialog and the robot's error are checked besides).
        if (c.pszLog)
        {
            EXPECT_EQ(m_log.Count(c.pszLog), 1) << c.pszLog;
        }
        if (c.uDialog)
        {
            EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
            EXPECT_TRUE(ControlTextIs(Field(&g_Driver.g_hErrorDlg), IDC_ERROR_TEXT, LoadText(c.uDialog)));
            EXPECT_TRUE(WaitUntil([&] { return ErrorDialogs().size() - nDialogs == 1; }, 3000));
        }
        else
        {
            Sleep(300);
            EXPECT_EQ(ErrorDialogs().size(), nDialogs);
        }
        EXPECT_EQ(sim_control::Field(m_sim.Request("status"), "error") == ".", c.fErrorCleared);
        TearDown();
    }
}

// Paused: one dialog however often the robot is polled; resumed, the dialog
// closes by itself when the thread may go on.
TEST_F(Recovery, PausedShowsOneDialogUntilResumed)
{
    ASSERT_EQ(m_sim.Request("button pause"), "ok");
    size_t nBefore = ErrorDialogs().size();
    for (int i = 0; i < 4; i++)
    {
        RoboStatus s = Status();
        BYTE bVerify, bIndex = 3;
        EXPECT_FALSE(HandleRoboStatus(&s, &bVerify, &bIndex));
        Sleep(300);
    }
    EXPECT_EQ(ErrorDialogs().size() - nBefore, 1u);
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 3000));
    Picture(Field(&g_Driver.g_hErrorDlg), "error-paused");

    // The operator presses Pause again, as the text tells.
    ASSERT_EQ(m_sim.Request("button pause"), "ok");
    RoboStatus s = Status();
    BYTE bVerify, bIndex = 3;
    EXPECT_TRUE(HandleRoboStatus(&s, &bVerify, &bIndex));
    CloseAutoErrorDialog();
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) == NULL; }, 3000));
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 0; }, 3000));
}

// An error the operator clears at the robot: the dialog tells which button,
// the operator presses it, the robot reports no error and the job goes on.
TEST_F(Recovery, OperatorClearsWhatTheDialogAsks)
{
    const struct
    {
        const char* pszFault;
        const char* pszButton;
    } kCases[] = {
        {"fault error C", "button pause+pick"},
        {"fault error B", "button pause+pick"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszFault);
        ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
        RoboStatus s = Status();
        BYTE bVerify, bIndex = 3;
        EXPECT_FALSE(HandleRoboStatus(&s, &bVerify, &bIndex));
        ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
        ASSERT_EQ(m_sim.Request(c.pszButton), "ok");
        s = Status();
        EXPECT_TRUE(HandleRoboStatus(&s, &bVerify, &bIndex));
        CloseAutoErrorDialog();
        EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) == NULL; }, 3000));
    }
}

// A command the robot keeps refusing: cleared, and repeated when it went to
// the robot (after a pseudo-command taken last nothing is repeated); the
// third report in a row ends the job in sight of the operator, with the text
// that says what happened, instead of waiting silently for ever.
TEST_F(Recovery, InvalidCommandRepeatedThenAborts)
{
    for (int i = 1; i <= 3; i++)
    {
        ASSERT_EQ(m_sim.Request("fault error D"), "ok");
        RoboStatus s = Status();
        BYTE bVerify, bIndex = 5;
        bool fSentToRobot = i != 1;
        bool fResult = HandleRoboStatus(&s, &bVerify, &bIndex, fSentToRobot);
        EXPECT_EQ(bVerify, 0);
        if (i < 3)
        {
            EXPECT_TRUE(fResult);
            EXPECT_EQ(bIndex, fSentToRobot ? 4 : 5);
            EXPECT_EQ(sim_control::Field(m_sim.Request("status"), "error"), ".");
            EXPECT_EQ(g_Driver.g_fJobAborted, 0);
        }
        else
        {
            EXPECT_FALSE(fResult);
            EXPECT_EQ(g_Driver.g_fJobAborted, 1);
            // Why the job ends (the dialog's text below is what the operator sees).
            EXPECT_EQ(m_log.Count("ERROR: INVALID_CMD repeated - job aborting"), 1);
            EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
            EXPECT_TRUE(ControlTextIs(Field(&g_Driver.g_hErrorDlg), IDC_ERROR_TEXT, LoadText(124)));
        }
    }
}

// A system error aborts even while the error dialog is up (showing another
// text), and the dialog then tells of the system error.
TEST_F(Recovery, SystemErrorAbortsWithDialogUp)
{
    ShowErrorDialog(IDS_PAUSED, 1);
    ASSERT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    ASSERT_EQ(m_sim.Request("fault error E"), "ok");
    RoboStatus s = Status();
    BYTE bVerify, bIndex = 3;
    EXPECT_FALSE(HandleRoboStatus(&s, &bVerify, &bIndex));
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    // Why the job ends, in the driver's log; the dialog's text below.
    EXPECT_EQ(m_log.Count("ERROR: SYS_ERROR - job aborting"), 1);
    EXPECT_TRUE(ControlTextIs(Field(&g_Driver.g_hErrorDlg), IDC_ERROR_TEXT, LoadText(IDS_SYSTEM_ERROR)));
    Picture(Field(&g_Driver.g_hErrorDlg), "error-system");
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 1; }, 3000));
}

// A failed pick at recorder B right after a verified pick-up: its tray is
// closed, 15 s later opened again, and the pick repeated; a second failure
// before another verified pick-up puts up 108. With "no warning" set the job
// is aborted even though the retry ran.
TEST_F(Recovery, LongRecorderRetryOnceThenDialog)
{
    OpenCloseTray(0, 1, TRAY_OPEN_FOR_UNLOADING);
    g_Driver.g_bCurrentPosition = 'B';
    g_Driver.g_fNoWarnAbort = 1;
    m_log.Clear();
    m_nMark = MarkEvents(m_sim, "recorder retry");
    ASSERT_EQ(m_sim.Request("fault error F"), "ok");
    RoboStatus s = Status();
    BYTE bVerify = 9, bIndex = 6;
    DWORD dwStart = GetTickCount();
    std::string strTrayMidway;
    std::thread look([&] {
        Sleep(5000);
        strTrayMidway = TrayInWorld('B');
    });
    bool fResult = HandleRoboStatus(&s, &bVerify, &bIndex);
    DWORD dwElapsed = GetTickCount() - dwStart;
    look.join();
    EXPECT_TRUE(fResult);
    EXPECT_EQ(bVerify, 0);
    EXPECT_EQ(bIndex, 5);
    EXPECT_EQ(g_Driver.g_fRetryPick, 0);
    EXPECT_GE(dwElapsed, 15000u);
    EXPECT_EQ(strTrayMidway, "closed");
    EXPECT_EQ(TrayInWorld('B'), "open");
    EXPECT_EQ(g_Driver.g_Units[1].bTrayState, TRAY_OPEN_FOR_UNLOADING);
    // The tray closed and opened again in the simulator (above); that this
    // was the one recorder retry, and why the job then ends without a box,
    // only the driver's log says.
    EXPECT_EQ(CountEvents("unit 1 tray closing"), 1);
    EXPECT_EQ(CountEvents("unit 1 tray opening"), 1);
    EXPECT_EQ(m_log.Count("Mispick from Recorder -> Retrying"), 1);
    EXPECT_EQ(m_log.Count("Error: Not picked - no warning - Abort"), 1);
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    EXPECT_EQ(OpenErrorDialogs(), 0);
    // The second log holds the retry line alone.
    std::string strLog2 = std::string(g_Driver.g_szLogFile) + "2";
    HANDLE h = CreateFileA(strLog2.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[4096] = {};
    DWORD cb = 0;
    ReadFile(h, buf, sizeof(buf) - 1, &cb, nullptr);
    CloseHandle(h);
    DeleteFileA(strLog2.c_str());
    EXPECT_NE(strstr(buf, "Mispick from Recorder -> Retrying\r\n"), nullptr);

    // No retry left: the second failure asks the operator.
    g_Driver.g_fJobAborted = 0;
    g_Driver.g_fNoWarnAbort = 0;
    ASSERT_EQ(m_sim.Request("fault error F"), "ok");
    s = Status();
    dwStart = GetTickCount();
    EXPECT_FALSE(HandleRoboStatus(&s, &bVerify, &bIndex));
    EXPECT_LE(GetTickCount() - dwStart, 1000u);
    EXPECT_TRUE(WaitUntil([] { return Field(&g_Driver.g_hErrorDlg) != NULL; }, 5000));
    EXPECT_TRUE(ControlTextIs(Field(&g_Driver.g_hErrorDlg), IDC_ERROR_TEXT, LoadText(IDS_NOT_PICKED)));
    OpenCloseTray(1, 1, TRAY_CLOSED_EMPTY);
}

} // namespace
