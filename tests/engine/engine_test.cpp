// The send-queue thread against the simulated autoloader: queued sequences
// run to their end, then the simulator tells where every disc went and the
// exact account (testbed/account) judges every disc: each journey is noted
// as what a host would have asked (a recorder's load, a copy, a carry).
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
#include "job_fixture.h"
#include "jobdialogs/job_dialogs.h"
#include "recorders/trays.h"
#include "sim_control.h"

using namespace harness;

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

class Engine : public JobFixture
{
  protected:
    void TearDown() override
    {
        // Every run leaves a world without incidents.
        EXPECT_EQ(m_sim.Request("check"), "ok");
        JobFixture::TearDown();
    }

    // Lines of the driver's debug log: only where the log is the one witness
    // of what the thread did (a pseudo-command never reaches the robot).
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
    EXPECT_EQ(CountEvents("dropped " + strDisc + " at B"), 1);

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
    EXPECT_EQ(CountEventsStarting("picked " + strDisc + " at "), 2);
    // Unit 1's load, not recorded, unloaded onto the output bin.
    Asked(JobOf("load-unload", {Load(1, false)}));
    EXPECT_TRUE(AccountHolds());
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
    account::Disc disc = DiscOf(m_sim, strDisc);
    EXPECT_EQ(disc.nPrinted, 1);
    EXPECT_EQ(disc.nLaminated, 1);
    EXPECT_FALSE(disc.fDamaged);
    bool fPrintedWithFile = false;
    for (const std::string& h : History(m_sim, strDisc))
        if (h.find("printed") != std::string::npos && h.find("engine-label.prn") != std::string::npos)
            fPrintedWithFile = true;
    EXPECT_TRUE(fPrintedWithFile);
    EXPECT_EQ(g_Driver.g_bPrintJobs, 0);
    EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hPrintingDlg) == NULL; }, 5000));
    EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hLaminatingDlg) == NULL; }, 5000));
    // A copy printed with the file, laminated once, on the output bin.
    Asked(JobOf("print-laminate", {Copy(strFile)}, true));
    EXPECT_TRUE(AccountHolds());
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
    account::Disc disc = DiscOf(m_sim, strDisc);
    EXPECT_EQ(disc.nLaminated, 1);
    EXPECT_EQ(disc.nPrinted, 0);
    // Three commands, one of them twice.
    EXPECT_EQ(m_sim.RequestLines("documents laminator").size(), 4u);
    Asked(JobOf("laminate-only", {Carry(true)}, true));
    EXPECT_TRUE(AccountHolds());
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
// disc still reaches bin 3, the simulator tells of the fault once (and of
// the clearing, where it has an event of its own for it), one error dialog
// came up and none is left open, and the account holds.
struct ClearedAtRobot
{
    const char* pszName;
    const char* pszFault;
    const char* pszButtons;
    const char* pszFaultEvent;   // the simulator's event of the fault (its start)
    const char* pszClearedEvent; // its event of the clearing ("" for none)
    const char* pszJob;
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
    // The fault came once, the error dialog came up, and the buttons
    // cleared it.
    EXPECT_EQ(CountEventsStarting(c.pszFaultEvent), 1);
    EXPECT_EQ(ErrorDialogsSinceStart(), 1);
    if (c.pszClearedEvent[0])
    {
        EXPECT_EQ(CountEvents(c.pszClearedEvent), 1);
    }
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 0; }, 3000));
    Asked(JobOf(c.pszJob, {Carry()}));
    EXPECT_TRUE(AccountHolds());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EngineClearedAtRobot,
    ::testing::Values(ClearedAtRobot{"PickThatFailsClearedWithPick", "fault mispick 1", "button pick",
                                     "fault: pick at 4 failed", "button Pick: error cleared, picking again",
                                     "mispick"},
                      ClearedAtRobot{"MoveErrorClearedWithPauseAndPick", "fault move-error 1", "button pause+pick",
                                     "fault: move to ", "", "move-error"}),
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
    EXPECT_EQ(BoxesSinceStart("dropped after being picked"), 1);
    // The carry ends with the next disc; the first fell.
    m_allow.fFalls = true;
    Asked(JobOf("drop-retry", {Carry()}));
    EXPECT_TRUE(AccountHolds());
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
    EXPECT_EQ(BoxesSinceStart("dropped after being picked"), 1);
    // The job was aborted: no user-visible sign here but the driver's own
    // line (the thread runs without a host that would be told).
    EXPECT_EQ(Count("->AbortJob()"), 1);
    EXPECT_TRUE(DiscsAt(m_sim, "bin3").empty());
    m_allow.fFalls = true;
    Asked(AbortedJobOf("drop-cancel", {Carry(false, false)},
                       account::TellsOf("The disc was dropped after being picked.", true)));
    EXPECT_TRUE(AccountHolds());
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
    EXPECT_EQ(BoxesSinceStart("already detected in the picker"), 1);
    // The box asked the operator to take the stray disc out of the picker.
    m_allow.taken.insert("picker");
    Asked(JobOf("stray-retry", {Carry()}));
    EXPECT_TRUE(AccountHolds());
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
    // The carry never began; the stray disc, found in the machine, lies at
    // a reject position.
    m_allow.cleared.insert(strStray);
    Asked(AbortedJobOf("stray-cancel", {Carry(false, false)},
                       account::TellsOf("disc was already detected in the picker", true)));
    EXPECT_TRUE(AccountHolds());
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
    // The robot's silence is seen by no one but the driver: its own line.
    EXPECT_GE(Count("NOTE: PortRead() no response in GetSystemStatus"), 1);
    // The one refused move, sent again.
    EXPECT_EQ(CountEvents("fault: error D"), 1);
    EXPECT_EQ(CountEvents("command _MOVE:3"), 2);
    Asked(JobOf("silent-invalid", {Carry()}));
    EXPECT_TRUE(AccountHolds());
}

// ---- Queues and the thread's life ----

// Commands appended to the global queue while the thread works the print
// queue are taken before the rest of the print queue.
TEST_F(Engine, GlobalAppendsGoFirst)
{
    // Each pseudo-command marks a unit of its own done, so the units' states
    // tell, under the driver's lock, how far the thread has come: the append
    // lands after the first print command and before the second, whatever the
    // machine's load (the thread waits a turn between commands; a test that
    // misses that turn runs the scenario again rather than judge it).
    WORD wUnits = g_Driver.g_wNumUnits;
    g_Driver.g_wNumUnits = 6;
    bool fBetween = false;
    for (int nTry = 0; nTry < 5 && !fBetween; nTry++)
    {
        for (int i = 0; i < 6; i++)
            g_Driver.g_Units[i].dwJobState = 0;
        m_log.Clear();
        rig::Queue({{'P', "DONE:2", 0}, {'P', "DONE:3", 0}, {'P', "DONE:4", 0}, {'P', "DONE:5", 0}});
        StartSendQueue(NULL);
        bool fSeen = WaitUntil(
            [&] {
                LockDriver();
                bool fFirst = g_Driver.g_Units[2].dwJobState == 3;
                if (fFirst && g_Driver.g_Units[3].dwJobState != 3)
                {
                    Queue_Cmd("DONE:1", NULL, 0);
                    fBetween = true;
                }
                UnlockDriver();
                return fFirst;
            },
            10000, 1);
        ASSERT_TRUE(fSeen);
        if (fBetween)
        {
            EXPECT_EQ(g_Driver.g_fPrintQueueOnly, 1);
        }
        ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 20000));
    }
    g_Driver.g_wNumUnits = wUnits;
    ASSERT_TRUE(fBetween) << "the append never landed between two print commands";
    std::vector<std::string> order;
    for (const std::string& t : m_log.Texts())
        if (t.compare(0, 5, "Next ") == 0)
            order.push_back(t.substr(0, t.find("   ")));
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], "Next PRINT CMD = DONE:2");
    EXPECT_EQ(order[1], "Next GLOBAL CMD = DONE:1");
    EXPECT_EQ(order[2], "Next PRINT CMD = DONE:3");
    EXPECT_EQ(g_Driver.g_fPrintQueueOnly, 0);
    // Pseudo-commands only: no disc moved.
    Asked(JobOf("pseudo-commands", {}));
    EXPECT_TRUE(AccountHolds());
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
    Asked(JobOf("appends", {}));
    EXPECT_TRUE(AccountHolds());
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
    EXPECT_EQ(CountEvents("command _RESET"), 1);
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
    // The disc in work of the aborted carry, put aside at a reject position.
    Asked(AbortedJobOf("abort-busy", {Carry(false, false)}));
    EXPECT_TRUE(AccountHolds());
    m_sim.Request("take G");
}

} // namespace
