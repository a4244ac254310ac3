// Jobs on the paths a user meets when something goes wrong: a disc left in
// the picker at job begin, a print that cannot be handed over, a unit the
// robot has no position for, the printer chosen during a job, an abort while
// the arm picks at a recorder, the robot refusing a command. Each runs
// through the exports with the operator at the screen and strict pacing on;
// the simulator's histories, events and audit say what happened.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "driver_world.h"
#include "host_calls.h"
#include "jobdialogs/job_dialogs.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "sim_link.h"
#include "zantro.h"

using robot::SimControl;
using namespace world;

namespace
{

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new jobs::HostEnvironment);

const DWORD kMoveTimeoutMs = 240000;

using jobs::TempFile;

DWORD PollMove(DWORD dwUnit)
{
    return jobs::PollMove(dwUnit, kMoveTimeoutMs);
}

// The print utility's poll, every 3 s, until it is not 2 (or the time-out).
DWORD PollPrinting(DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    DWORD dwResult;
    while ((dwResult = Zantro_CheckPrinting(0)) == 2 && GetTickCount() - dwStart < dwTimeoutMs)
        Sleep(3000);
    return dwResult;
}

bool ThreadEnded(DWORD dwTimeoutMs)
{
    return WaitUntil(
        [] {
            LockDriver();
            bool f = !g_Driver.g_fSendQueueRunning;
            UnlockDriver();
            return f;
        },
        dwTimeoutMs);
}

class Faults : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(robot::Env("TESTBED_CONTROL")));
        ResetWorld(m_sim);
        ASSERT_EQ(m_sim.Request("set speed 4"), "ok");
        ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
        ResetJobState();
        g_Driver.g_fPrintOnlyApp = 0;
        g_Driver.g_fUsePrinter = 1;
        g_Driver.g_bRejectsG = g_Driver.g_bRejectsH = 0;
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000; // no job ended just now
        m_log.Clear();
        Operator().AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded").Name("reminder"));
        Operator().AddRule(op::Rule::Press("Yes").Text("begin picking from the Initial input bin").Name("first-bin"));
        m_nMark = Mark("test start");
    }
    void TearDown() override
    {
        Operator().ClearRules();
        CloseErrorDialog();
        g_Driver.g_fPrintOnlyApp = 0;
        g_Driver.g_fUsePrinter = 1;
        std::vector<std::string> audit = m_sim.RequestLines("audit");
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.back(), "result=clean") << audit.front();
    }

    int Mark(const std::string& strText)
    {
        std::string a = m_sim.Request("mark " + strText);
        return a.compare(0, 3, "ok ") == 0 ? atoi(a.c_str() + 3) : 0;
    }
    // Event texts since the test's mark.
    std::vector<std::string> Events()
    {
        std::vector<std::string> out;
        for (const std::string& line : m_sim.RequestLines("events since " + std::to_string(m_nMark)))
        {
            size_t p = line.find(' ');
            p = p == std::string::npos ? p : line.find(' ', p + 1);
            out.push_back(p == std::string::npos ? line : line.substr(p + 1));
        }
        return out;
    }
    int CountEvents(const std::string& strText)
    {
        int n = 0;
        for (const std::string& e : Events())
            if (e == strText)
                n++;
        return n;
    }
    // Index of the first event that begins with strPrefix, -1 for none.
    int FirstEvent(const std::string& strPrefix)
    {
        std::vector<std::string> ev = Events();
        for (size_t i = 0; i < ev.size(); i++)
            if (ev[i].compare(0, strPrefix.size(), strPrefix) == 0)
                return (int)i;
        return -1;
    }
    std::string Top(const char* pszPlace)
    {
        std::vector<std::string> discs = DiscsAt(m_sim, pszPlace);
        return discs.empty() ? "" : discs.back();
    }
    // The box of text strText seen since nBefore records, answered and gone.
    void ExpectBox(size_t nBefore, const std::string& strText)
    {
        op::Record rec;
        EXPECT_TRUE(Operator().WaitFor(
            [&](const op::Record& r) {
                return r.nSeq > (int)nBefore && r.fMessageBox && r.strText.find(strText) != std::string::npos;
            },
            20000, &rec))
            << strText;
        EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, 10000));
    }

    SimControl m_sim;
    robot::ScratchLog m_log;
    int m_nMark = 0;
};

// A disc found in the picker or the printer tray at job begin goes to a
// reject position by the rule every reject follows: G, with the driver's
// idea of the arm's position unknown (a fresh library) or stale (the arm left
// at G by an abort's direct move, its drop not done); H when G is full in a
// concurrent job (which keeps the counters); with both full the operator is
// asked: Retry after clearing them sends it to G, Cancel ends the job begin
// with 2 and nothing is sent (the disc stays where it was found).
TEST_F(Faults, DiscInThePickerOrPrinterAtJobBeginGoesToAReject)
{
    struct Case
    {
        const char* pszName;
        const char* pszPlace; // where the disc is left: "picker" or "printer"
        char cBelieved;       // g_bCurrentPosition at job begin
        const char* pszArm;   // a direct move before it, as an abort sends; nullptr for none
        bool fConcurrent;     // the last job ended just now: the counters are kept
        BYTE bG, bH;          // the reject counters before the job begin
        const char* pszAnswer; // the operator's answer to "The reject positions are full." (nullptr: no box)
        DWORD dwBegin;        // the job begin's result
        const char* pszEnd;   // where the disc ends
        BYTE bEndG, bEndH;    // the counters after
    } cases[] = {
        {"fresh library", "picker", 0, nullptr, false, 0, 0, nullptr, 1, "G", 1, 0},
        {"after an abort's move to G", "picker", '4', "_MOVE:G", false, 0, 0, nullptr, 1, "G", 1, 0},
        {"concurrent job, G full", "picker", 0, nullptr, true, 25, 3, nullptr, 1, "H", 25, 4},
        {"printer tray, concurrent job, G full", "printer", 0, nullptr, true, 25, 0, nullptr, 1, "H", 25, 1},
        {"both full, Retry", "picker", 0, nullptr, true, 25, 25, "Retry", 1, "G", 1, 0},
        {"both full, Cancel", "picker", 0, nullptr, true, 25, 25, "Cancel", 2, "picker", 25, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ResetJobState();
        m_nMark = Mark(c.pszName);
        g_Driver.g_dwLastJobEnd = c.fConcurrent ? GetTickCount() : GetTickCount() - 60000;
        g_Driver.g_bRejectsG = c.bG;
        g_Driver.g_bRejectsH = c.bH;
        if (c.pszArm)
        {
            ASSERT_TRUE(WaitUntil([&] { return SimControl::Field(m_sim.Request("status"), "state") == "I"; }, 20000));
            PortWrite(c.pszArm, FALSE);
            ASSERT_TRUE(WaitUntil([&] { return SimControl::Field(m_sim.Request("status"), "state") == "I"; }, 20000));
        }
        g_Driver.g_bCurrentPosition = c.cBelieved;
        std::string strLoaded = m_sim.Request(std::string("load ") + c.pszPlace + " 1");
        ASSERT_EQ(strLoaded.compare(0, 3, "ok "), 0) << strLoaded;
        std::string strDisc = strLoaded.substr(3, strLoaded.find('-') - 3);
        size_t nBefore = Operator().Records().size();
        if (c.pszAnswer)
            Operator().AddRule(
                op::Rule::Press(c.pszAnswer).Text("The reject positions are full.").MessageBoxOnly().Times(1));

        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), c.dwBegin);
        if (c.pszAnswer)
            ExpectBox(nBefore, "The reject positions are full.\nClick Retry after clearing or Cancel to abort job.");
        if (c.dwBegin == 1)
        {
            // An action that queues nothing starts the thread that carries
            // out what the job begin queued.
            ASSERT_EQ(Zantro_PostMoveDisc(0, 150, 0, 0), 1u);
            bool fEnded = ThreadEnded(60000);
            EXPECT_TRUE(fEnded) << "the drop at job begin never ends";
            EXPECT_EQ(Zantro_CheckMoveDisc(0), 4u);
            // A job end would wait for ever behind a thread that never ends.
            EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, fEnded ? ZANTRO_JOB_ENDS : ZANTRO_JOB_ABORTED), 1u);
            ThreadEnded(60000);
        }
        else
        {
            // The begun job still counts until it is ended.
            EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
            EXPECT_EQ(FirstEvent("command _MOVE"), -1) << "a move after the Cancel";
        }
        std::string strWhere = Where(m_sim, strDisc);
        EXPECT_EQ(strWhere, c.pszEnd);
        EXPECT_EQ(g_Driver.g_bRejectsG, c.bEndG);
        EXPECT_EQ(g_Driver.g_bRejectsH, c.bEndH);
        m_sim.Request("take " + strWhere);
    }
}

// A print the spooler refuses ends the job in sight of the operator: text 106
// in a box, every poll answers 4, the disc stays unprinted in the printer
// tray (where the next job begin would find it). Through the print utility's
// copy (action 1000, print-only) and a recording host's disc (action 2000).
TEST_F(Faults, PrintThatCannotBeHandedOverAbortsTheJob)
{
    Operator().AddRule(op::Rule::Press("OK").Text(LoadText(IDS_PRINTER_ERROR)).MessageBoxOnly().Name("printer-error"));
    // The printer's port is read before the print (ink levels); a refused
    // open shows that read's own box first.
    Operator().AddRule(op::Rule::Press("OK").Text("Error getting the PRINTER_INFO_2").MessageBoxOnly().Name("info-2"));
    std::string strFile = TempFile("faults-label.prn", std::string(6000, 'L'));
    struct Case
    {
        const char* pszFault;
        bool fPrintOnly;
    } cases[] = {
        {"fault spooler open printer 2", true},
        {"fault spooler start printer", true},
        {"fault spooler write printer", true},
        {"fault spooler open printer 2", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszFault) + (c.fPrintOnly ? ", print-only copy" : ", recorded disc"));
        ResetJobState();
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        g_Driver.g_fPrintOnlyApp = c.fPrintOnly;
        std::string strDisc = Top("bin4");
        if (!c.fPrintOnly)
        {
            ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
            ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
            ASSERT_EQ(PollMove(0), 1u);
        }
        else
        {
            ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        }
        ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
        size_t nBefore = Operator().Records().size();
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, c.fPrintOnly ? 1000 : 2000, 0, strFile.c_str(), "", 1), 1u);
        if (c.fPrintOnly)
            EXPECT_EQ(PollPrinting(120000), 4u);
        else
            EXPECT_EQ(PollMove(0), 4u);
        ExpectBox(nBefore, LoadText(IDS_PRINTER_ERROR));
        EXPECT_TRUE(ThreadEnded(60000));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
        EXPECT_EQ(Where(m_sim, strDisc), "printer");
        EXPECT_EQ(SimControl::Field(DiscLine(m_sim, strDisc), "printed"), "0");
        m_sim.Request("take printer");
        m_sim.Request("fault clear");
    }
}

// A unit in the host's list that the robot has no position for is refused:
// nothing reaches the robot.
TEST_F(Faults, UnitWithoutARobotPositionIsRefused)
{
    WORD wSaved = g_Driver.g_wNumUnits;
    ASSERT_LT(wSaved, MAX_UNITS);
    UnitRecord saved = g_Driver.g_Units[wSaved];
    UnitRoute savedRoute = g_Driver.g_UnitRoutes[wSaved];
    g_Driver.g_Units[wSaved].dwUnit = 7;
    g_Driver.g_Units[wSaved].fSelected = 0;
    g_Driver.g_UnitRoutes[wSaved].szPosition[0] = '\0';
    g_Driver.g_wNumUnits = (WORD)(wSaved + 1);
    std::string strFile = TempFile("faults-unit.prn", std::string(600, 'L'));

    EXPECT_EQ(Zantro_PostMoveDisc(7, 100, 0, 0), 0u);
    EXPECT_EQ(Zantro_PostMoveDisc(7, 200, 0, 0), 0u);
    EXPECT_EQ(Zantro_PostMoveAndPrint(7, 2000, 0, strFile.c_str(), "", 1), 0u);
    EXPECT_FALSE(g_Driver.g_fSendQueueRunning);
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
    EXPECT_EQ(g_Driver.g_bPRN_Index, 0);
    EXPECT_EQ(m_log.Count("PostMoveDisc refused: unit 7 has no robot position"), 2);
    EXPECT_EQ(m_log.Count("PostMoveAndPrint refused: unit 7 has no robot position"), 1);
    Sleep(1000);
    EXPECT_EQ(FirstEvent("command "), -1);

    g_Driver.g_wNumUnits = wSaved;
    g_Driver.g_Units[wSaved] = saved;
    g_Driver.g_UnitRoutes[wSaved] = savedRoute;
}

// "Select a Printer..." opened by a print posted during a job sends nothing
// to the robot: the arm goes to the printer twice (drop, pick) and no more.
TEST_F(Faults, PrinterChosenDuringAJobSendsNothingToTheRobot)
{
    Operator().AddRule(op::Rule::Press("OK").Caption("Select a Printer").Name("select-printer"));
    // The dialog asks the laminator (none fitted here): its box is cancelled.
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption("Error").MessageBoxOnly().Name("no-laminator"));
    std::string strFile = TempFile("faults-select.prn", std::string(6000, 'L'));
    // A settings file of the test's own, where the choice is stored.
    char szSavedIni[sizeof(g_Driver.g_szIniFile)];
    memcpy(szSavedIni, g_Driver.g_szIniFile, sizeof(szSavedIni));
    std::string strIni = TempFile("faults-select.ini", "");
    ASSERT_LT(strIni.size(), sizeof(g_Driver.g_szIniFile));
    strcpy(g_Driver.g_szIniFile, strIni.c_str());
    std::string strDisc = Top("bin4");
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(PollMove(0), 1u);
    // Unit 1 loads with slow moves while unit 0's print is posted: the load
    // still runs when the dialog is answered.
    std::string strOther = Top("bin4");
    ASSERT_EQ(m_sim.Request("set move-ms 24000"), "ok");
    ASSERT_EQ(Zantro_PostMoveDisc(1, 100, 0, 0), 1u);
    ASSERT_TRUE(g_Driver.g_fSendQueueRunning);
    g_Driver.g_fUsePrinter = 0;
    std::atomic<DWORD> dwPosted(99);
    std::thread host([&] { dwPosted = Zantro_PostMoveAndPrint(0, 2000, 0, strFile.c_str(), "", 1); });
    bool fReturned = WaitUntil([&] { return dwPosted != 99; }, 60000);
    if (!fReturned)
    {
        for (const op::Record& r : Operator().Records())
            ADD_FAILURE() << "seen: [" << r.strCaption << "] " << r.strText << " pressed " << r.nPressedId;
        host.detach();
        FAIL() << "PostMoveAndPrint did not return";
    }
    host.join();
    ASSERT_EQ(dwPosted, 1u);
    EXPECT_EQ(g_Driver.g_fUsePrinter, 1);
    EXPECT_TRUE(g_Driver.g_fSendQueueRunning) << "the load ended before the dialog was answered";
    ASSERT_EQ(m_sim.Request("set move-ms 2000"), "ok");
    EXPECT_EQ(PollMove(0), 1u);
    EXPECT_EQ(PollMove(1), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(1, 200, 0, 0), 1u);
    EXPECT_EQ(PollMove(1), 1u);
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    memcpy(g_Driver.g_szIniFile, szSavedIni, sizeof(szSavedIni));
    EXPECT_EQ(Where(m_sim, strOther), "bin3");
    EXPECT_EQ(CountEvents("command _MOVE:S"), 2);
    EXPECT_EQ(Where(m_sim, strDisc), "bin3");
    EXPECT_EQ(SimControl::Field(DiscLine(m_sim, strDisc), "printed"), "1");
}

// An abort while the arm picks a disc out of a recorder: the recorder's tray
// closes only after the pick has ended; the disc goes to G.
TEST_F(Faults, AbortWhilePickingAtARecorderClosesTheTrayAfterThePick)
{
    std::string strDisc = Top("bin4");
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(PollMove(0), 1u);
    ASSERT_EQ(m_sim.Request("set pick-ms 12000"), "ok");
    m_nMark = Mark("unload");
    ASSERT_EQ(Zantro_PostMoveDisc(0, 200, 0, 0), 1u);
    std::string a = m_sim.Request("wait \"arm at A\" 120000");
    ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    a = m_sim.Request("wait \"command _PICK\" 60000");
    ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    EXPECT_TRUE(ThreadEnded(120000));
    int nPicked = FirstEvent("picked " + strDisc + " at A");
    int nClosing = FirstEvent("unit 0 tray closing");
    EXPECT_GE(nPicked, 0);
    EXPECT_GT(nClosing, nPicked) << "the tray closed under the arm";
    EXPECT_EQ(Where(m_sim, strDisc), "G");
    m_sim.Request("take G");
}

// The robot refusing a command: a pseudo-command taken last is not carried
// out again (one print), and a robot command refused three times in a row
// ends the job with text 124 on the robot error dialog. The dialog belongs to
// that job: once the abort sequence has cleared the robot's error and the
// job has ended, it closes (its Pause and Pick would be for nothing), and the
// next job begin does not wait on it.
TEST_F(Faults, InvalidCommandReports)
{
    std::string strFile = TempFile("faults-invalid.prn", std::string(6000, 'L'));
    g_Driver.g_fPrintOnlyApp = 1;
    {
        SCOPED_TRACE("after PRINT:");
        std::string strDisc = Top("bin4");
        ASSERT_EQ(m_sim.Request("on call spooler \"start printer\" fault error D"), "ok");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strFile.c_str(), "", 1), 1u);
        EXPECT_EQ(PollPrinting(kMoveTimeoutMs), 1u);
        EXPECT_TRUE(ThreadEnded(kMoveTimeoutMs));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
        EXPECT_GE(FirstEvent("fault: error D"), 0);
        EXPECT_EQ(m_sim.RequestLines("documents printer").size(), 1u);
        EXPECT_EQ(Where(m_sim, strDisc), "bin3");
        EXPECT_EQ(SimControl::Field(DiscLine(m_sim, strDisc), "printed"), "1");
    }
    {
        SCOPED_TRACE("three in a row");
        ResetJobState();
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        m_nMark = Mark("three");
        for (int i = 1; i <= 3; i++)
            ASSERT_EQ(m_sim.Request("on _MOVE:4 " + std::to_string(i) + " fault error D"), "ok");
        size_t nBefore = Operator().Records().size();
        std::string strDisc = Top("bin4");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strFile.c_str(), "", 1), 1u);
        EXPECT_EQ(PollPrinting(kMoveTimeoutMs), 4u);
        op::Record dlg;
        EXPECT_TRUE(Operator().WaitFor(
            [&](const op::Record& r) {
                return r.nSeq > (int)nBefore && !r.fMessageBox && r.HasButton(IDC_ERROR_ABORT) &&
                       r.strText.find(LoadText(124)) != std::string::npos;
            },
            10000, &dlg))
            << "no error dialog with text 124";
        EXPECT_TRUE(ThreadEnded(60000));
        EXPECT_EQ(CountEvents("command _MOVE:4"), 3);
        EXPECT_EQ(SimControl::Field(m_sim.Request("status"), "error"), ".");
        // The job has ended (its abort done): the dialog closes by itself.
        EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hErrorDlg) == NULL; }, 5000));
        EXPECT_TRUE(Operator().WaitClosed(dlg.nSeq, 5000));
        EXPECT_EQ(OpenErrorDialogs(), 0);
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);

        // The next job begins without waiting on a dialog of the last.
        auto begin = std::async(std::launch::async, [] { return Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS); });
        bool fBegun = begin.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(fBegun) << "the next job begin waits on the last job's dialog";
        if (!fBegun)
            CloseErrorDialog();
        EXPECT_EQ(begin.get(), 1u);
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
        EXPECT_EQ(Where(m_sim, strDisc), "bin4");
    }
}

} // namespace
