// The send-queue thread against the simulated autoloader: queued sequences
// run to their end, then the simulator tells where every disc went.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "debug_log_file.h"
#include "driver_world.h"
#include "engine/command_queue.h"
#include "engine/robo_errors.h"
#include "engine/send_queue.h"
#include "engine_rig.h"
#include "environment.h"
#include "jobdialogs/job_dialogs.h"
#include "recorders/trays.h"
#include "sim_control.h"

using namespace world;

namespace
{

class EngineEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { SetUpDriver(); }
    void TearDown() override { TearDownDriver(); }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

const DWORD kRunTimeoutMs = 240000;

class Engine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
        ResetWorld(m_sim);
        // The mechanics run four times faster than real; the driver's own
        // waits stay as they are.
        ASSERT_EQ(m_sim.Request("set speed 4"), "ok");
        // A motion command sent while the robot is busy is an incident.
        ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
        ResetJobState();
        m_log.Clear();
    }
    void TearDown() override
    {
        Operator().ClearRules();
        CloseErrorDialog();
        CloseJobDialogs();
        // Every run leaves a world without incidents.
        EXPECT_EQ(m_sim.Request("check"), "ok");
        m_sim.Request("fault clear");
    }

    // The disc on top of a bin.
    std::string Top(const char* pszPlace)
    {
        std::vector<std::string> discs = DiscsAt(m_sim, pszPlace);
        return discs.empty() ? "" : discs.back();
    }

    int Count(const std::string& strText) { return m_log.Count(strText); }

    // The simulator's time (ms) of the nth event (from 1) at or after dFrom
    // whose text is strText or begins with it followed by a blank; -1 when
    // there is none.
    double EventTime(const std::string& strText, int nth, double dFrom = 0)
    {
        for (const std::string& e : m_sim.RequestLines("events"))
        {
            // "<n> <time> <text>"
            size_t a = e.find(' '), b = a == std::string::npos ? a : e.find(' ', a + 1);
            if (b == std::string::npos)
                continue;
            std::string text = e.substr(b + 1);
            double dTime = atof(e.substr(a + 1, b - a - 1).c_str());
            if (dTime >= dFrom && (text == strText || text.compare(0, strText.size() + 1, strText + " ") == 0) &&
                --nth == 0)
                return dTime;
        }
        return -1;
    }

    // The one fall that the injected fault caused is the only incident.
    void ExpectOneFall()
    {
        std::vector<std::string> inc = m_sim.RequestLines("incidents");
        ASSERT_EQ(inc.size(), 1u);
        EXPECT_NE(inc[0].find("fell"), std::string::npos) << inc[0];
        m_sim.Request("clear incidents");
        m_sim.Request("take floor");
    }

    // The id of the disc the operator put somewhere ("ok d51-d51").
    static std::string LoadedId(const std::string& strAnswer)
    {
        std::string s = strAnswer.substr(3);
        return s.substr(0, s.find('-'));
    }

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
};

// A simple journey: the top disc of the first input bin to bin 3.
std::vector<rig::Cmd> BinToBin3()
{
    return {{'G', "_MOVE:", 0}, {'G', "PICKUP", 0}, {'G', "_MOVE:", '3'}, {'G', "DROPOFF", 0}};
}

// ---- Journeys ----

// A recorder loaded from the input bin (tray opened for loading, closed with
// the disc, its bins recorded, the unit marked done), then unloaded after the
// tray has settled.
TEST_F(Engine, LoadAndUnloadRecorder)
{
    std::string strDisc = Top("bin4");
    ASSERT_FALSE(strDisc.empty());
    rig::Queue(rig::LoadRecorder('B', 1));
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    EXPECT_EQ(Where(m_sim, strDisc), "B");
    EXPECT_EQ(g_Driver.g_Units[1].dwJobState, 3);
    EXPECT_EQ(g_Driver.g_Units[1].bTrayState, TRAY_CLOSED_WITH_DISC);
    EXPECT_EQ(g_Driver.g_UnitRoutes[1].cInputBin, '4');
    EXPECT_EQ(g_Driver.g_UnitRoutes[1].cOutputBin, '3');
    EXPECT_EQ(g_Driver.g_bCurrentPosition, 'B');
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
    EXPECT_EQ(Count("Disc DROPPED OFF successfully"), 1);

    rig::Queue(rig::UnloadRecorder('B', 1, '3'));
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    // The waits in the simulator's own times: the tray stayed closed 10.5 s
    // before it was opened again, and stood open 7.5 s before the pick.
    double dClosed = EventTime("unit 1 tray closed", 1);
    double dOpening = EventTime("unit 1 tray opening", 2);
    double dOpen = EventTime("unit 1 tray open", 2);
    double dPick = EventTime("command _PICK", 1, dOpen); // the pick at B
    ASSERT_TRUE(dClosed >= 0 && dOpening >= 0 && dOpen >= 0 && dPick >= 0);
    EXPECT_GE(dOpening - dClosed, 10500.0);
    EXPECT_GE(dPick - dOpen, 7500.0);
    EXPECT_LT(dOpen, dPick);
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    EXPECT_EQ(g_Driver.g_Units[1].bTrayState, TRAY_CLOSED_EMPTY);
    EXPECT_EQ(Count("Disc PICKED UP successfully"), 2);
}

// One disc from the input bin through the printer and the laminator to the
// output bin: printed once with the file sent, laminated once.
TEST_F(Engine, PrintAndLaminateRoundTrip)
{
    std::string strDisc = Top("bin4");
    std::string strFile = rig::MakePrintFile("engine-label.prn", 10000);
    rig::SetPrintJob(0, strFile, 0, 0);
    rig::Queue(rig::PrintFromBin(true));
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    std::string line = DiscLine(m_sim, strDisc);
    EXPECT_EQ(sim_control::Field(line, "printed"), "1") << line;
    EXPECT_EQ(sim_control::Field(line, "laminated"), "1") << line;
    EXPECT_EQ(sim_control::Field(line, "damaged"), "0") << line;
    bool fPrintedWithFile = false;
    for (const std::string& h : History(m_sim, strDisc))
        if (h.find("printed") != std::string::npos && h.find("engine-label.prn") != std::string::npos)
            fPrintedWithFile = true;
    EXPECT_TRUE(fPrintedWithFile);
    EXPECT_EQ(g_Driver.g_bPrintJobs, 0);
    EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hPrintingDlg) == NULL; }, 5000));
    EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hLaminatingDlg) == NULL; }, 5000));
}

// Laminate only, with the first laminator command lost on its way: the
// laminator does not report it carried out, so it is sent again.
TEST_F(Engine, LostLaminatorCommandIsSentAgain)
{
    std::string strDisc = Top("bin4");
    ASSERT_EQ(m_sim.Request("fault laminator-lose 1"), "ok");
    rig::Queue({{'G', "_MOVE:", 0}, {'G', "PICKUP", 0}, {'P', "_LAMOUT", 0}, {'P', "_MOVE:", 'E'},
                {'P', "DROPOFF", 0}, {'P', "LAM:", '0'}, {'P', "WAITL:", 0}, {'P', "_LAMOUT", 0},
                {'P', "_MOVE:", 'E'}, {'P', "PICKUP", 0}, {'P', "_MOVE:O", 0}, {'P', "DROPOFF", 0}});
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    std::string line = DiscLine(m_sim, strDisc);
    EXPECT_EQ(sim_control::Field(line, "laminated"), "1") << line;
    EXPECT_EQ(sim_control::Field(line, "printed"), "0") << line;
    // Three commands, one of them twice.
    EXPECT_EQ(m_sim.RequestLines("documents laminator").size(), 4u);
}

// ---- Faults on the way ----

// Waits for a message box whose text contains strText, runs the operator's
// hands on the robot, then presses the button.
std::thread AnswerBox(const std::string& strText, const std::string& strSimRequest,
                      const std::string& strButton)
{
    return std::thread([=] {
        op::Record rec;
        if (!Operator().WaitFor(
                [&](const op::Record& r) { return r.fMessageBox && !r.fClosed && r.strText.find(strText) != std::string::npos; },
                60000, &rec))
            return;
        if (!strSimRequest.empty())
        {
            sim_control::Connection sim;
            sim.Connect(support::Env("TESTBED_CONTROL"));
            sim.Request(strSimRequest);
        }
        op::Operator::PressButton((HWND)(uintptr_t)rec.hwnd, strButton);
    });
}

// When the robot error dialog comes up, the operator does at the robot what
// its text asks.
std::thread ClearAtRobot(const std::string& strButtonRequest)
{
    return std::thread([=] {
        if (!WaitUntil([] { return DialogField(&g_Driver.g_hErrorDlg) != NULL; }, 60000))
            return;
        Sleep(300);
        sim_control::Connection sim;
        sim.Connect(support::Env("TESTBED_CONTROL"));
        sim.Request(strButtonRequest);
    });
}

// A robot error on the way that a person clears at the robot's buttons: the
// disc still reaches bin 3, the error is logged once and no error dialog is
// left open.
struct ClearedAtRobot
{
    const char* pszName;
    const char* pszFault;
    const char* pszButtons;
    const char* pszLog;
};

void PrintTo(const ClearedAtRobot& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class EngineClearedAtRobot : public Engine, public ::testing::WithParamInterface<ClearedAtRobot>
{
};

TEST_P(EngineClearedAtRobot, DiscReachesBin3)
{
    const ClearedAtRobot& c = GetParam();
    std::string strDisc = Top("bin4");
    ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
    std::thread hands = ClearAtRobot(c.pszButtons);
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    hands.join();
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    EXPECT_EQ(Count(c.pszLog), 1);
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 0; }, 3000));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EngineClearedAtRobot,
    ::testing::Values(ClearedAtRobot{"PickThatFailsClearedWithPick", "fault mispick 1", "button pick",
                                     "ERROR: NOT_PICKED"},
                      ClearedAtRobot{"MoveErrorClearedWithPauseAndPick", "fault move-error 1", "button pause+pick",
                                     "ERROR: MOVEMENT ERROR"}),
    [](const ::testing::TestParamInfo<ClearedAtRobot>& info) { return std::string(info.param.pszName); });

// A disc that falls in transit: the drop finds the picker empty; Retry goes
// back to the last pick-up and carries the next disc; the fallen one lies on
// the floor.
TEST_F(Engine, DiscDroppedInTransitRetry)
{
    std::vector<std::string> bin = DiscsAt(m_sim, "bin4");
    ASSERT_GE(bin.size(), 2u);
    std::string strFirst = bin[bin.size() - 1], strSecond = bin[bin.size() - 2];
    ASSERT_EQ(m_sim.Request("on _MOVE:3 1 fault drop-disc"), "ok");
    std::thread hands = AnswerBox("dropped after being picked", "", "Retry");
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    hands.join();
    EXPECT_EQ(Where(m_sim, strFirst), "floor");
    EXPECT_EQ(Where(m_sim, strSecond), "bin3");
    EXPECT_EQ(Count("!!!Dropping off disc but do NOT have - must have lost -- go back"), 1);
    ExpectOneFall();
}

TEST_F(Engine, DiscDroppedInTransitCancelAborts)
{
    std::string strFirst = Top("bin4");
    ASSERT_EQ(m_sim.Request("on _MOVE:3 1 fault drop-disc"), "ok");
    std::thread hands = AnswerBox("dropped after being picked", "", "Cancel");
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    hands.join();
    EXPECT_EQ(Where(m_sim, strFirst), "floor");
    EXPECT_EQ(Count("->AbortJob()"), 1);
    EXPECT_TRUE(DiscsAt(m_sim, "bin3").empty());
    ExpectOneFall();
}

// A disc already in the picker before a pick-up: Retry once the operator has
// taken it out; Cancel aborts and the abort drops it at reject position G.
TEST_F(Engine, DiscAlreadyInPickerRetry)
{
    std::string strDisc = Top("bin4");
    std::string strStray = LoadedId(m_sim.Request("load picker 1"));
    std::thread hands = AnswerBox("already detected in the picker", "take picker", "Retry");
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    hands.join();
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    EXPECT_EQ(Where(m_sim, strStray), "gone");
    EXPECT_EQ(Count("#$?% Trying to pick up a disc and already have a disc!!"), 1);
}

TEST_F(Engine, DiscAlreadyInPickerCancelDropsItAtG)
{
    std::string strStray = LoadedId(m_sim.Request("load picker 1"));
    std::thread hands = AnswerBox("already detected in the picker", "", "Cancel");
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    hands.join();
    EXPECT_EQ(Where(m_sim, strStray), "G");
    EXPECT_EQ(sim_control::Field(m_sim.Request("status"), "picker"), "X");
    m_sim.Request("take G");
}

// A robot that says nothing for a few turns, then an invalid-command report
// on a move: the thread keeps polling, clears the error, repeats the move.
TEST_F(Engine, SilentRobotAndInvalidCommand)
{
    std::string strDisc = Top("bin4");
    ASSERT_EQ(m_sim.Request("on _PICK 1 fault silence 1500"), "ok");
    ASSERT_EQ(m_sim.Request("on _MOVE:3 1 fault error D"), "ok");
    rig::Queue(BinToBin3());
    ASSERT_TRUE(rig::RunToEnd(kRunTimeoutMs));
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    EXPECT_GE(Count("NOTE: PortRead() no response in GetSystemStatus"), 1);
    EXPECT_EQ(Count("ERROR: INVALID_CMD"), 1);
}

// ---- Queues and the thread's life ----

// Commands appended to the global queue while the thread works the print
// queue are taken before the rest of the print queue.
TEST_F(Engine, GlobalAppendsGoFirst)
{
    rig::Queue({{'P', "DONE:2", 0}, {'P', "DONE:2", 0}, {'P', "DONE:2", 0}, {'P', "DONE:2", 0}});
    StartSendQueue(NULL);
    ASSERT_TRUE(WaitUntil([&] { return Count("Next PRINT CMD = DONE:2   bIndex2=1") == 1; }, 10000));
    EXPECT_EQ(g_Driver.g_fPrintQueueOnly, 1);
    Queue_Cmd("DONE:1", NULL, 0);
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 20000));
    std::vector<std::string> texts = m_log.Texts();
    std::vector<std::string> order;
    for (const std::string& t : texts)
        if (t.compare(0, 5, "Next ") == 0)
            order.push_back(t.substr(0, t.find("   ")));
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "Next PRINT CMD = DONE:2");
    EXPECT_EQ(order[1], "Next GLOBAL CMD = DONE:1");
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(g_Driver.g_fPrintQueueOnly, 0);
}

// Threads of this process now.
int ThreadCount()
{
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te;
    te.dwSize = sizeof(te);
    int n = 0;
    for (BOOL f = Thread32First(hSnap, &te); f; f = Thread32Next(hSnap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId())
            n++;
    CloseHandle(hSnap);
    return n;
}

// Appends from another thread racing the thread's end, as the exports make
// them: every command runs (each marks its own unit done), and there is never
// a second send-queue thread beside the first.
TEST_F(Engine, AppendsRacingTheEndAreNeverLost)
{
    const int kAppends = 24;
    WORD wUnits = g_Driver.g_wNumUnits;
    g_Driver.g_wNumUnits = kAppends;
    for (int i = 0; i < kAppends; i++)
        g_Driver.g_Units[i].dwJobState = 0;
    int nBase = ThreadCount();
    std::atomic<bool> fDone{false};
    std::thread poster([&] {
        for (int i = 0; i < kAppends; i++)
        {
            char sz[8];
            snprintf(sz, sizeof(sz), "DONE:%d", i);
            Queue_Cmd(sz, NULL, 0);
            StartSendQueue(NULL);
            Sleep((DWORD)(i * 37 % 450));
        }
        fDone = true;
    });
    int nMax = 0;
    while (!fDone || g_Driver.g_fSendQueueRunning)
    {
        nMax = std::max(nMax, ThreadCount());
        Sleep(5);
    }
    poster.join();
    g_Driver.g_wNumUnits = wUnits;
    for (int i = 0; i < kAppends; i++)
        EXPECT_EQ(g_Driver.g_Units[i].dwJobState, 3) << "DONE:" << i;
    // The poster and at most one send-queue thread came and went.
    EXPECT_LE(nMax, nBase + 2);
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
}

// An abort while the robot carries a disc: the thread sees it after its turn,
// closes the recorder trays, drops the disc at reject position G and resets.
TEST_F(Engine, AbortWhileBusyDropsTheDiscAtG)
{
    std::string strDisc = Top("bin4");
    ASSERT_EQ(m_sim.Request("set move-ms 8000"), "ok");
    OpenCloseTray(0, 0, TRAY_OPEN_FOR_LOADING);
    rig::Queue({{'G', "_MOVE:", 0}, {'G', "PICKUP", 0}, {'G', "_MOVE:", '3'}, {'G', "DROPOFF", 0}});
    StartSendQueue(NULL);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string st = m_sim.Request("status");
            return sim_control::Field(st, "picker") == "O" && sim_control::Field(st, "state") == "B";
        },
        60000));
    LockDriver();
    g_Driver.g_fJobAborted = 1;
    UnlockDriver();
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 60000));
    EXPECT_EQ(Where(m_sim, strDisc), "G");
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
    EXPECT_EQ(g_Driver.g_bPRN_Index, 0);
    EXPECT_EQ(Count("RESET Robotics.."), 1);
    for (const char* pszPlace : {"A", "B", "C", "D"})
    {
        std::vector<std::string> lines = m_sim.RequestLines("world");
        for (const std::string& l : lines)
        {
            if (l.compare(0, 11, std::string("recorder ") + pszPlace + " ") == 0)
            {
                EXPECT_EQ(sim_control::Field(l, "tray"), "closed") << l;
            }
        }
    }
    m_sim.Request("take G");
}

} // namespace
