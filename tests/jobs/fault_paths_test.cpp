// Jobs on the paths a user meets when something goes wrong: a disc left in
// the picker at job begin, a print that cannot be handed over, a unit the
// robot has no position for, the printer chosen during a job, an abort while
// the arm picks at a recorder, the robot refusing a command. Each runs
// through the exports with the operator at the screen and strict pacing on;
// the simulator's histories, events and audit say what happened, and the
// exact account (testbed/account) of what the host asked judges every disc.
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
#include "debug_log_file.h"
#include "driver_world.h"
#include "environment.h"
#include "host_calls.h"
#include "job_fixture.h"
#include "jobdialogs/job_dialogs.h"
#include "log_hold.h"
#include "printer/label_designer.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "sim_control.h"
#include "zantro.h"

using namespace harness;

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

class Faults : public JobFixture
{
  protected:
    // A print-only copy posted in a job of its own, the printer switched off
    // as the label is handed over: the label file, the disc taken and the
    // operator's records before the post.
    void PrintWithThePrinterOff(const char* pszName, std::string* pstrFile, std::string* pstrDisc, size_t* pnBefore)
    {
        *pstrFile = TempFile(pszName, std::string(3000, 'X'));
        g_Driver.g_fPrintOnlyApp = 1;
        *pstrDisc = Top("bin4");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        *pnBefore = Operator().Records().size();
        ASSERT_EQ(m_sim.Request("on call spooler \"enddoc printer\" fault printer-offline on"), "ok");
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, pstrFile->c_str(), "", 0), 1u);
    }
    void SetUp() override
    {
        JobFixture::SetUp();
        g_Driver.g_fPrintOnlyApp = 0;
        g_Driver.g_fUsePrinter = 1;
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000; // no job ended just now
    }
    void TearDown() override
    {
        JobFixture::TearDown();
        g_Driver.g_fPrintOnlyApp = 0;
        g_Driver.g_fUsePrinter = 1;
    }
    // The box of text strText seen since nBefore records, answered and gone.
    op::Record ExpectBox(size_t nBefore, const std::string& strText, DWORD dwClosedWithinMs = 10000)
    {
        op::Record rec;
        EXPECT_TRUE(Operator().WaitFor(
            [&](const op::Record& r) {
                return r.nSeq > (int)nBefore && r.fMessageBox && r.strText.find(strText) != std::string::npos;
            },
            20000, &rec))
            << strText;
        EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, dwClosedWithinMs));
        for (const op::Record& r : Operator().Records())
            if (r.nSeq == rec.nSeq)
                return r; // as it was answered
        return rec;
    }
    // Message boxes holding strText seen since nBefore records.
    int Boxes(size_t nBefore, const std::string& strText)
    {
        int n = 0;
        for (const op::Record& r : Operator().Records())
            if (r.nSeq > (int)nBefore && r.fMessageBox && r.strText.find(strText) != std::string::npos)
                n++;
        return n;
    }
    // Whether the disc's history shows it printed with that file.
    bool PrintedWith(const std::string& strDisc, const std::string& strFile)
    {
        for (const std::string& h : History(m_sim, strDisc))
            if (h.find("printed with " + strFile) != std::string::npos)
                return true;
        return false;
    }
    // States of the disc printer's documents of that name.
    std::vector<std::string> DocumentStates(const std::string& strName)
    {
        std::vector<std::string> states;
        for (const std::string& line : m_sim.RequestLines("documents printer"))
        {
            // "<n> <time> <state> <size> <docname>"
            std::vector<std::string> w;
            size_t p = 0;
            for (int i = 0; i < 4 && p != std::string::npos; i++)
            {
                size_t q = line.find(' ', p);
                w.push_back(line.substr(p, q == std::string::npos ? q : q - p));
                p = q == std::string::npos ? q : q + 1;
            }
            if (w.size() == 4 && p != std::string::npos && line.substr(p) == strName)
                states.push_back(w[2]);
        }
        return states;
    }
};

// The same on a workstation with the laminator (an entry of its own).
class LaminatorFaults : public Faults
{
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
            ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "state") == "I"; }, 20000));
            PortWrite(c.pszArm, FALSE);
            ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "state") == "I"; }, 20000));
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
        // A job that asked for no disc: the one found in the machine lies at
        // a reject position once the job begin has cleared it; after a
        // Cancel it stays where it was found.
        if (c.dwBegin == 1)
            m_allow.cleared.insert(strDisc);
        Asked(JobOf(c.pszName, {}));
        EXPECT_TRUE(AccountHolds());
        Take(strWhere);
    }
}

// Two discs left behind at job begin take their reject positions before
// anything is queued. The picker's disc and the printer tray's, in a
// concurrent job with G full and one place left at H: the first fits, the
// second does not, and the operator is asked. Cancel ends the job begin
// with 2, nothing counted and nothing queued (a post that starts the
// send-queue thread afterwards, as another job's may, sends no move: both
// discs stay where they were found). Retry: both discs at G, counted from
// the emptied positions.
TEST_F(Faults, TwoDiscsLeftAtJobBeginTakeTheirPositionsFirst)
{
    struct Case
    {
        const char* pszAnswer;
        DWORD dwBegin;
        const char* pszPickerEnd; // where the picker's disc ends
        const char* pszPrinterEnd;
        BYTE bEndG, bEndH;
    } cases[] = {
        {"Cancel", 2, "picker", "printer", 25, 24},
        {"Retry", 1, "G", "G", 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszAnswer);
        FreshWorld();
        ResetJobState();
        m_nMark = Mark(c.pszAnswer);
        g_Driver.g_dwLastJobEnd = GetTickCount(); // concurrent: the counters are kept
        g_Driver.g_bRejectsG = 25;
        g_Driver.g_bRejectsH = 24;
        std::string strPicker = m_sim.Request("load picker 1");
        std::string strPrinter = m_sim.Request("load printer 1");
        ASSERT_EQ(strPicker.compare(0, 3, "ok "), 0) << strPicker;
        ASSERT_EQ(strPrinter.compare(0, 3, "ok "), 0) << strPrinter;
        strPicker = strPicker.substr(3, strPicker.find('-') - 3);
        strPrinter = strPrinter.substr(3, strPrinter.find('-') - 3);
        size_t nBefore = Operator().Records().size();
        Operator().AddRule(
            op::Rule::Press(c.pszAnswer).Text("The reject positions are full.").MessageBoxOnly().Times(1));
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), c.dwBegin);
        ExpectBox(nBefore, "The reject positions are full.\nClick Retry after clearing or Cancel to abort job.");
        EXPECT_EQ(Boxes(nBefore, "The reject positions are full."), 1);
        EXPECT_EQ(g_Driver.g_bRejectsG, c.bEndG);
        EXPECT_EQ(g_Driver.g_bRejectsH, c.bEndH);
        // A post that queues nothing starts the thread that carries out
        // whatever is queued.
        ASSERT_EQ(Zantro_PostMoveDisc(0, 150, 0, 0), 1u);
        EXPECT_TRUE(ThreadEnded(120000));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
        if (c.dwBegin == 2)
        {
            EXPECT_EQ(FirstEvent("command _MOVE"), -1) << "a move after the Cancel";
        }
        EXPECT_EQ(Where(m_sim, strPicker), c.pszPickerEnd);
        EXPECT_EQ(Where(m_sim, strPrinter), c.pszPrinterEnd);
        EXPECT_EQ(g_Driver.g_bRejectsG, c.bEndG);
        EXPECT_EQ(g_Driver.g_bRejectsH, c.bEndH);
        if (c.dwBegin == 1)
        {
            // The positions were emptied as the box asked; the discs found
            // at the begin lie at a reject position.
            m_allow.cleared.insert(strPicker);
            m_allow.cleared.insert(strPrinter);
        }
        Asked(JobOf(c.pszAnswer, {}));
        EXPECT_TRUE(AccountHolds());
    }
}

// With the laminator: a disc left in the laminator and one in the picker at
// job begin. The picker's disc is taken out first (a pick at the laminator
// with the picker full would meet text 141), then the laminator's; both
// lie at G, counted, after the load reminder. No other box.
TEST_F(LaminatorFaults, DiscsInTheLaminatorAndThePickerAtJobBeginGoToG)
{
    ASSERT_TRUE(g_Driver.g_fUseLaminator) << "the laminator is not selected";
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    std::string strPicker = m_sim.Request("load picker 1");
    std::string strLam = m_sim.Request("load laminator 1");
    ASSERT_EQ(strPicker.compare(0, 3, "ok "), 0) << strPicker;
    ASSERT_EQ(strLam.compare(0, 3, "ok "), 0) << strLam;
    strPicker = strPicker.substr(3, strPicker.find('-') - 3);
    strLam = strLam.substr(3, strLam.find('-') - 3);
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    EXPECT_EQ(BoxesSinceStart("Be sure that the bins are loaded with blank discs."), 1);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 150, 0, 0), 1u);
    bool fEnded = ThreadEnded(120000);
    EXPECT_TRUE(fEnded);
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, fEnded ? ZANTRO_JOB_ENDS : ZANTRO_JOB_ABORTED), 1u);
    ThreadEnded(120000);
    EXPECT_EQ(Where(m_sim, strPicker), "G");
    EXPECT_EQ(Where(m_sim, strLam), "G");
    EXPECT_EQ(DiscsAt(m_sim, "G"), (std::vector<std::string>{strPicker, strLam})) << "the picker's disc first";
    EXPECT_EQ(g_Driver.g_bRejectsG, 2);
    EXPECT_EQ(BoxesSinceStart(LoadText(141).substr(0, 40)), 0);
    for (const op::Record& r : Operator().Records())
        EXPECT_NE(r.strRule, "unexpected") << "a box came: " << r.strText;
    m_allow.cleared.insert(strPicker);
    m_allow.cleared.insert(strLam);
    Asked(JobOf("laminator-and-picker", {}, true));
    EXPECT_TRUE(AccountHolds());
}

// A print the spooler refuses asks the operator, with text 106, whether to
// try again; the disc waits in the printer tray meanwhile. Retry hands the
// same label to the spooler again: the disc is printed once and goes on to
// the output bin. Cancel ends the job: every poll answers 4 and the disc
// stays unprinted in the printer tray (where the next job begin finds it).
// Through a recording host's disc (action 2000) and the print utility's copy
// (action 1000, print-only); the spooler refuses the open, the start or a
// write. While the box is up the print wait does not time out: an operator
// who takes over a minute to answer sees no other box.
// One case each, so that the cases run side by side.
struct RefusedPrint
{
    const char* pszName;
    const char* pszFault;
    bool fPrintOnly;
    bool fRetry;
    DWORD dwAnswerAfterMs;
};

class RefusedPrints : public Faults, public ::testing::WithParamInterface<RefusedPrint>
{
};

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedPrints,
    ::testing::Values(RefusedPrint{"RecordedStartRetryAfter65s", "fault spooler start printer", false, true, 65000},
                      RefusedPrint{"RecordedOpenCancel", "fault spooler open printer 2", false, false, 0},
                      RefusedPrint{"PrintOnlyWriteRetry", "fault spooler write printer", true, true, 0},
                      RefusedPrint{"PrintOnlyStartCancel", "fault spooler start printer", true, false, 0}),
    [](const ::testing::TestParamInfo<RefusedPrint>& info) { return std::string(info.param.pszName); });

TEST_P(RefusedPrints, PrintThatCannotBeHandedOverAsksRetryOrCancel)
{
    std::string strFile = TempFile("faults-label.prn", std::string(6000, 'L'));
    const RefusedPrint& c = GetParam();
    {
        ResetJobState();
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        g_Driver.g_fPrintOnlyApp = c.fPrintOnly;
        Operator().ClearRules();
        JobBeginRules();
        Operator().AddRule(op::Rule::Press(c.fRetry ? "Retry" : "Cancel")
                               .Text(LoadText(IDS_PRINTER_ERROR))
                               .MessageBoxOnly()
                               .After(c.dwAnswerAfterMs)
                               .Name("printer-error"));
        // Were the print wait to time out meanwhile, it would end the job.
        Operator().AddRule(
            op::Rule::Press("Cancel").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait"));
        // The printer's port is read before the print (ink levels); a refused
        // open shows that read's own box first.
        Operator().AddRule(
            op::Rule::Press("OK").Text("Error getting the PRINTER_INFO_2").MessageBoxOnly().Name("info-2"));
        std::string strDisc = Top("bin4");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        if (!c.fPrintOnly)
        {
            ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
            ASSERT_EQ(PollMove(0), 1u);
        }
        size_t nDocs = m_sim.RequestLines("documents printer").size();
        ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
        size_t nBefore = Operator().Records().size();
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, c.fPrintOnly ? 1000 : 2000, 0, strFile.c_str(), "", 1), 1u);
        const DWORD dwEnd = c.fRetry ? 1 : 4;
        if (c.fPrintOnly)
            EXPECT_EQ(PollPrinting(120000), dwEnd);
        else
            EXPECT_EQ(PollMove(0), dwEnd);
        op::Record box = ExpectBox(nBefore, LoadText(IDS_PRINTER_ERROR), c.dwAnswerAfterMs + 20000);
        // The box's whole text as the screen shows it: text 106, then what
        // the label's failure asks.
        EXPECT_EQ(box.strText, "There was a printer error.\nThe label could not be sent to the printer.\n"
                               "Click 'Retry' to send it again or 'Cancel' to abort the job.");
        EXPECT_TRUE(box.HasButton("Retry") && box.HasButton("Cancel"));
        EXPECT_EQ(box.nPressedId, c.fRetry ? IDRETRY : IDCANCEL);
        EXPECT_EQ(Boxes(nBefore, LoadText(IDS_PRINTER_ERROR)), 1);
        EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 0);
        EXPECT_TRUE(ThreadEnded(120000));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, c.fRetry ? ZANTRO_JOB_ENDS : ZANTRO_JOB_ABORTED), 1u);
        account::Disc disc = DiscOf(m_sim, strDisc);
        if (c.fRetry)
        {
            EXPECT_EQ(disc.strPlace, "bin3");
            EXPECT_EQ(disc.nPrinted, 1);
            EXPECT_TRUE(PrintedWith(strDisc, strFile));
            EXPECT_EQ(m_sim.RequestLines("documents printer").size(), nDocs + 1);
        }
        else
        {
            EXPECT_EQ(disc.strPlace, "printer");
            EXPECT_EQ(disc.nPrinted, 0);
            EXPECT_EQ(m_sim.RequestLines("documents printer").size(), nDocs);
        }
        // The recording host's disc (not recorded here) or the utility's
        // copy, printed once with the label; after Cancel the disc in work
        // lies where the box told of.
        account::Ask ask = c.fPrintOnly ? Copy(strFile, c.fRetry)
                                        : Load(0, false, strFile, account::Finish::Output, c.fRetry);
        if (c.fRetry)
            Asked(JobOf(c.pszName, {ask}));
        else
            Asked(AbortedJobOf(c.pszName, {ask}, account::TellsOf(box.strText, true)));
        EXPECT_TRUE(AccountHolds());
        if (!c.fRetry)
            Take("printer");
        m_sim.Request("fault clear");
    }
}

// The label designer is outside the system: what its print call answers is
// not looked at. A designer that prints the label and answers a failure
// does not stop the job: the disc is printed once and goes to the output
// bin, no box. A design it cannot read (nothing printed, a failure
// answered) is left to the print wait, whose time-out box comes after 60 s;
// Cancel ends the job, the disc stays unprinted in the printer tray.
// Print-only copies through the designer, as the utility posts them.
TEST_F(Faults, LabelDesignersAnswerIsLeftToThePrintWait)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CLSID clsid;
    IUnknown* pDesigner = nullptr;
    ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(L"STCD3Control.App.2", &clsid)) &&
                SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_LabelDesigner,
                                           reinterpret_cast<void**>(&pDesigner))))
        << "no label designer on this workstation";
    g_Driver.g_pLabelDesigner = pDesigner;
    g_Driver.g_fLabelDesigner = 1;
    g_Driver.g_fPrintOnlyApp = 1;
    Operator().AddRule(
        op::Rule::Press("Cancel").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait"));
    // Were the print refused after all, the operator ends the job.
    Operator().AddRule(
        op::Rule::Press("Cancel").Text(LoadText(IDS_PRINTER_ERROR)).MessageBoxOnly().Name("printer-error"));
    std::string strDesign = TempFile("faults-design.std", "a label design");
    std::string strMissing = strDesign.substr(0, strDesign.size() - 4) + "-gone.std";
    DeleteFileA(strMissing.c_str());
    struct Case
    {
        const char* pszName;
        const char* pszFault;
        std::string strFile;
        bool fPrinted;
    } cases[] = {
        {"printed, a failure answered", "fault designer fail-print", strDesign, true},
        {"a design it cannot read", nullptr, strMissing, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ResetJobState();
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        m_log.Clear();
        std::string strDisc = Top("bin4");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        if (c.pszFault)
        {
            ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
        }
        size_t nBefore = Operator().Records().size();
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, c.strFile.c_str(), "", 0), 1u);
        // Handed over: the copy's poll answers 1.
        EXPECT_EQ(PollPrinting(120000), 1u);
        EXPECT_TRUE(ThreadEnded(180000));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, c.fPrinted ? ZANTRO_JOB_ENDS : ZANTRO_JOB_ABORTED), 1u);
        EXPECT_EQ(Boxes(nBefore, LoadText(IDS_PRINTER_ERROR)), 0);
        account::Disc disc = DiscOf(m_sim, strDisc);
        if (c.fPrinted)
        {
            EXPECT_GE(FirstEvent("fault: designer answers its print with a failure"), 0);
            EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 0);
            EXPECT_EQ(disc.strPlace, "bin3");
            EXPECT_EQ(disc.nPrinted, 1);
            EXPECT_TRUE(PrintedWith(strDisc, c.strFile));
            Asked(JobOf(c.pszName, {Copy(c.strFile)}));
        }
        else
        {
            EXPECT_GE(FirstEvent("designer missing-design"), 0);
            EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 1);
            EXPECT_EQ(disc.strPlace, "printer");
            EXPECT_EQ(disc.nPrinted, 0);
            // Ended by the operator at the print wait's box.
            Asked(AbortedJobOf(c.pszName, {Copy(c.strFile, false)},
                               account::TellsOf("Wait for printing timed out.", true)));
        }
        EXPECT_TRUE(AccountHolds());
        if (!c.fPrinted)
            Take("printer");
    }
    g_Driver.g_pLabelDesigner = nullptr;
    g_Driver.g_fLabelDesigner = 0;
    pDesigner->Release();
}

// A print of a job that is aborted while its label is still being handed
// over (a slow spooler), the hand-over going on after the next job has
// begun: the label is the aborted job's and is never printed, neither on
// that job's disc left in the printer tray nor on the next job's. Held at a
// write, the label is dropped before the spooler has it; held at its end,
// with the printer off so that it waits, it is deleted from the printer's
// queue. Held before it started (a print thread first run after the next
// job began), the label is still the aborted job's and is dropped. The next
// job's copy prints once with its own label. Print-only copies, as the
// utility posts them.
TEST_F(Faults, LabelOfAnAbortedJobIsNeverPrinted)
{
    std::string strOld = TempFile("faults-aborted-job.prn", std::string(9000, 'O'));
    std::string strNew = TempFile("faults-next-job.prn", std::string(6000, 'N'));
    struct Case
    {
        const char* pszCall; // the spooler call held; nullptr: the print thread at its first line
        bool fOffline;       // the printer off while the hold ends
    } cases[] = {{"write", false}, {"enddoc", true}, {nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("held at ") + (c.pszCall ? c.pszCall : "the thread's start"));
        FreshWorld();
        ResetJobState();
        g_Driver.g_fPrintOnlyApp = 1;
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        m_log.Clear();
        std::string strOldDisc = Top("bin4");
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        if (c.pszCall)
        {
            ASSERT_EQ(m_sim.Request(std::string("fault spooler hold ") + c.pszCall + " printer release-label"), "ok");
        }
        else
        {
            ASSERT_TRUE(jobs::LogHold::Arm(0, "(__PRINTING STARTED__)"));
        }
        int nMark = Mark("aborted job");
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strOld.c_str(), "", 0), 1u);
        std::string a;
        if (c.pszCall)
        {
            a = m_sim.Request("wait \"fault: spooler holds\" 120000 since " + std::to_string(nMark));
            ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
        }
        else
        {
            ASSERT_TRUE(jobs::LogHold::WaitHeld(120000)) << "the print thread never started";
        }
        // The host aborts the job while the label is on its way.
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
        EXPECT_EQ(Zantro_CheckPrinting(0), 4u);
        ASSERT_TRUE(ThreadEnded(60000));
        EXPECT_EQ(Where(m_sim, strOldDisc), "printer");
        // The next job begins; then the spooler takes the old label.
        g_Driver.g_dwLastJobEnd = GetTickCount() - 60000;
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        if (c.fOffline)
        {
            ASSERT_EQ(m_sim.Request("fault printer-offline on"), "ok");
        }
        nMark = Mark("release-label");
        if (!c.pszCall)
            jobs::LogHold::Release();
        if (c.fOffline)
        {
            a = m_sim.Request("wait \"of printer deleted\" 30000 since " + std::to_string(nMark));
            EXPECT_EQ(a.compare(0, 3, "ok "), 0) << "the old label was not deleted: " << a;
            ASSERT_EQ(m_sim.Request("fault printer-offline off"), "ok");
        }
        Sleep(5000); // a label let through would be printing by now
        EXPECT_EQ(DocumentStates(strOld),
                  c.fOffline ? std::vector<std::string>{"deleted"} : std::vector<std::string>{})
            << "the old label reached the printer";
        // The next job's copy: the old disc goes to G first, as the job
        // begin found it in the printer tray.
        std::string strNewDisc = Top("bin4");
        ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strNew.c_str(), "", 0), 1u);
        EXPECT_EQ(PollPrinting(120000), 1u);
        EXPECT_TRUE(ThreadEnded(kMoveTimeoutMs));
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);

        account::Disc oldDisc = DiscOf(m_sim, strOldDisc), newDisc = DiscOf(m_sim, strNewDisc);
        EXPECT_EQ(oldDisc.strPlace, "G");
        EXPECT_EQ(oldDisc.nPrinted, 0);
        EXPECT_EQ(newDisc.strPlace, "bin3");
        EXPECT_EQ(newDisc.nPrinted, 1);
        EXPECT_TRUE(PrintedWith(strNewDisc, strNew));
        EXPECT_EQ(DocumentStates(strOld),
                  c.fOffline ? std::vector<std::string>{"deleted"} : std::vector<std::string>{});
        EXPECT_EQ(DocumentStates(strNew), std::vector<std::string>{"done"});
        // The aborted job's copy never printed, put aside by the next job's
        // begin; the next job's copy printed once with its own label.
        Asked(AbortedJobOf("aborted", {Copy(strOld, false)}));
        Asked(JobOf("next", {Copy(strNew)}));
        EXPECT_TRUE(AccountHolds());
        m_sim.Request("take G");
    }
}

// A robot error dialog still coming up when the host aborts the job (its
// thread started, its window not there yet: that thread held, as a busy
// machine may hold it, at the call that brings the dialog up) is closed as
// soon as it is up, and the next job begin does not wait on it. Through the
// job begin's look into the printer tray with the printer's cable out: after
// 6 s its tray dialog (text 117) comes up, and a second host thread aborts.
TEST_F(Faults, ErrorDialogComingUpAtAnAbortIsClosedOnceUp)
{
    ASSERT_TRUE(jobs::DialogHold::Arm(IDD_ROBOT_ERROR));
    ASSERT_EQ(m_sim.Request("fault printer-cable on"), "ok");
    size_t nBefore = Operator().Records().size();
    auto begin = std::async(std::launch::async, [] { return Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS); });
    bool fHeld = jobs::DialogHold::WaitHeld(60000);
    EXPECT_TRUE(fHeld) << "no error dialog came";
    EXPECT_TRUE(ErrorDialogUp());
    EXPECT_EQ(DialogField(&g_Driver.g_hErrorDlg), (HWND)NULL) << "the dialog is up already";
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    EXPECT_EQ(begin.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    begin.get();
    ASSERT_EQ(m_sim.Request("fault printer-cable off"), "ok");
    jobs::DialogHold::Release();
    // Up, then closed within moments (its watcher's turn and the closing
    // pause): the held call of the dialog returns.
    EXPECT_TRUE(WaitUntil([] { return jobs::DialogHold::HeldDialogEnded(); }, 5000))
        << "the dialog stays up after the abort";
    EXPECT_FALSE(ErrorDialogUp());
    // Whatever the operator saw of it is gone too.
    for (const op::Record& r : Operator().Records())
        if (r.nSeq > (int)nBefore && !r.fMessageBox && r.HasButton(IDC_ERROR_ABORT))
        {
            EXPECT_NE(r.strText.find(LoadText(IDS_PRINTER_TRAY_NOT_CLOSING)), std::string::npos) << r.strText;
            EXPECT_TRUE(Operator().WaitClosed(r.nSeq, 5000));
        }

    auto next = std::async(std::launch::async, [] { return Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS); });
    bool fBegun = next.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(fBegun) << "the next job begin waits on the aborted job's dialog";
    if (!fBegun)
        CloseErrorDialog();
    EXPECT_EQ(next.get(), 1u);
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    // No disc was asked for or moved.
    Asked(AbortedJobOf("abort-at-dialog", {}));
    Asked(JobOf("next", {}));
    EXPECT_TRUE(AccountHolds());
}

// A printer the robot cannot reach for a moment near the end of a long
// print (its cable out and back) brings no time-out box: the 60 s that a
// printer showing tray "X" is given count from the first "X" of the
// readings in a row, not from the start of the print wait. The 75 s print
// completes and the disc goes to the output bin. A print-only copy.
TEST_F(Faults, PassingTrayXAfterALongPrintBringsNoBox)
{
    Operator().AddRule(
        op::Rule::Press("Cancel").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait"));
    std::string strFile = TempFile("faults-long.prn", std::string(6000, 'X'));
    g_Driver.g_fPrintOnlyApp = 1;
    ASSERT_EQ(m_sim.Request("set print-ms 300000"), "ok"); // 75 s at speed 4
    std::string strDisc = Top("bin4");
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    size_t nBefore = Operator().Records().size();
    int nMark = Mark("long print");
    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strFile.c_str(), "", 0), 1u);
    std::string a = m_sim.Request("wait \"for printer:\" 120000 since " + std::to_string(nMark));
    ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    // The print wait begins a few seconds after the label: 66 s from it,
    // the wait has lasted over 60 s.
    ASSERT_EQ(m_sim.Request("at 66000 fault printer-cable on"), "ok");
    ASSERT_EQ(m_sim.Request("at 69000 fault printer-cable off"), "ok");
    EXPECT_EQ(PollPrinting(120000), 1u);
    EXPECT_TRUE(ThreadEnded(180000));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    EXPECT_GE(FirstEvent("fault armed: printer-cable on"), 0);
    EXPECT_GE(FirstEvent("fault armed: printer-cable off"), 0);
    EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 0);
    account::Disc disc = DiscOf(m_sim, strDisc);
    EXPECT_EQ(disc.strPlace, "bin3");
    EXPECT_EQ(disc.nPrinted, 1);
    Asked(JobOf("long-print", {Copy(strFile)}));
    EXPECT_TRUE(AccountHolds());
}

// The printer switched off while it holds the label: the print wait's box
// comes after 60 s; the operator answers Retry and only then switches the
// printer on. The label still in the printer's queue prints on the disc in
// the tray, which goes printed to the output bin; no second box. A
// print-only copy.
TEST_F(Faults, PrintWaitRetryBeforeThePrinterIsBackPrintsTheLabel)
{
    Operator().AddRule(
        op::Rule::Press("Retry").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait").Times(1));
    Operator().AddRule(
        op::Rule::Press("Cancel").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait-again"));
    std::string strFile, strDisc;
    size_t nBefore = 0;
    ASSERT_NO_FATAL_FAILURE(PrintWithThePrinterOff("faults-offline.prn", &strFile, &strDisc, &nBefore));
    ASSERT_TRUE(WaitUntil([&] { return Boxes(nBefore, "Wait for printing timed out") == 1; }, 150000))
        << "no print wait box";
    EXPECT_EQ(DocumentStates(strFile), std::vector<std::string>{"waiting"});
    // Retry answered with the printer still off; then it is switched on.
    Sleep(2000);
    ASSERT_EQ(m_sim.Request("fault printer-offline off"), "ok");
    EXPECT_EQ(PollPrinting(120000), 1u);
    EXPECT_TRUE(ThreadEnded(180000));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 1);
    EXPECT_EQ(DocumentStates(strFile), std::vector<std::string>{"done"});
    account::Disc disc = DiscOf(m_sim, strDisc);
    EXPECT_EQ(disc.strPlace, "bin3");
    EXPECT_EQ(disc.nPrinted, 1) << "the disc left the printer unprinted after Retry";
    Asked(JobOf("print-wait-retry", {Copy(strFile)}));
    EXPECT_TRUE(AccountHolds());
}

// The printer switched off while it holds the label: the print wait's box
// comes after 60 s and the operator answers Cancel; the job ends aborted,
// the disc unprinted in the printer tray. The label is taken out of the
// printer's queue: switched on again, the printer prints nothing. A
// print-only copy.
TEST_F(Faults, PrintWaitCancelWithThePrinterOffDeletesTheLabel)
{
    Operator().AddRule(
        op::Rule::Press("Cancel").Text("Wait for printing timed out").MessageBoxOnly().Name("print-wait"));
    std::string strFile, strDisc;
    size_t nBefore = 0;
    ASSERT_NO_FATAL_FAILURE(PrintWithThePrinterOff("faults-offline-cancel.prn", &strFile, &strDisc, &nBefore));
    EXPECT_EQ(PollPrinting(120000), 1u);
    EXPECT_TRUE(ThreadEnded(180000));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    EXPECT_EQ(Boxes(nBefore, "Wait for printing timed out"), 1);
    // The printer is switched on again after the job.
    ASSERT_EQ(m_sim.Request("fault printer-offline off"), "ok");
    Sleep(5000); // a label left in the queue would be printing by now
    EXPECT_EQ(DocumentStates(strFile), std::vector<std::string>{"deleted"})
        << "the cancelled job's label stayed in the printer's queue";
    account::Disc disc = DiscOf(m_sim, strDisc);
    EXPECT_EQ(disc.nPrinted, 0) << "the cancelled job's label printed after the abort";
    Asked(AbortedJobOf("print-wait-cancel", {Copy(strFile, false)},
                       account::TellsOf("Wait for printing timed out.", true)));
    EXPECT_TRUE(AccountHolds());
    Take("printer");
    m_sim.Request("fault clear");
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
    // Why they were refused only the driver's log tells (that nothing
    // reached the robot is the simulator's, below).
    EXPECT_EQ(m_log.Count("PostMoveDisc refused: unit 7 has no robot position"), 2);
    EXPECT_EQ(m_log.Count("PostMoveAndPrint refused: unit 7 has no robot position"), 1);
    Sleep(1000);
    EXPECT_EQ(FirstEvent("command "), -1);
    Asked(JobOf("no-position", {}));
    EXPECT_TRUE(AccountHolds());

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
    EXPECT_EQ(DiscOf(m_sim, strDisc).nPrinted, 1);
    // Unit 0's disc printed, unit 1's unloaded.
    Asked(JobOf("select-printer", {Load(0, false, strFile), Load(1, false)}));
    EXPECT_TRUE(AccountHolds());
}

// An abort while the arm picks a disc out of a recorder: the recorder's tray
// closes only after the pick has ended; the disc goes to G, and no tray is
// left open (the simulator's trays after the job).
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
    // Every recorder's tray is closed once the aborted job has ended.
    for (char cPos : {'A', 'B', 'C', 'D'})
    {
        std::string strTray = TrayInWorld(m_sim, cPos);
        if (strTray.empty())
            continue;
        WaitUntil([&] { return (strTray = TrayInWorld(m_sim, cPos)) == "closed"; }, 10000);
        EXPECT_EQ(strTray, "closed") << "tray " << cPos << " stays open after the abort";
    }
    // The unload in work when the host aborted: the disc put aside.
    Asked(AbortedJobOf("abort-picking", {Load(0, false, "", account::Finish::Output, false)}));
    EXPECT_TRUE(AccountHolds());
    m_sim.Request("take G");
}

// An abort while the arm holds a disc: the held disc follows the rule every
// reject follows and is counted (a concurrent job keeps the counters): G
// while it has room, H when G is full (without the laminator). No box comes
// during the abort. A table: G with room, G full (25 discs lie there).
TEST_F(Faults, AbortWithADiscHeldRejectsItByTheRule)
{
    struct Case
    {
        const char* pszName;
        BYTE bG, bH;       // the counters at the concurrent job's begin (and the discs lying there)
        const char* pszEnd; // where the held disc ends
        BYTE bEndG, bEndH;  // the counters after
    } cases[] = {
        {"G with room", 3, 0, "G", 4, 0},
        {"G full", 25, 1, "H", 25, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        FreshWorld();
        ResetJobState();
        m_nMark = Mark(c.pszName);
        for (const char* pszPlace : {"G", "H"})
        {
            BYTE b = pszPlace[0] == 'G' ? c.bG : c.bH;
            if (b != 0)
            {
                ASSERT_EQ(m_sim.Request(std::string("load ") + pszPlace + " " + std::to_string(b)).compare(0, 3, "ok "), 0);
            }
        }
        // A job begun just after another: the counters are kept.
        g_Driver.g_dwLastJobEnd = GetTickCount();
        g_Driver.g_bRejectsG = c.bG;
        g_Driver.g_bRejectsH = c.bH;
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
        ASSERT_EQ(m_sim.Request("set move-ms 6000"), "ok");
        std::string strDisc = Top("bin4");
        ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
        ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "picker") == "O"; }, 60000));
        size_t nBefore = Operator().Records().size();
        EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
        EXPECT_TRUE(ThreadEnded(120000));
        EXPECT_EQ(Zantro_CheckMoveDisc(0), 4u);
        EXPECT_EQ(Where(m_sim, strDisc), c.pszEnd);
        EXPECT_EQ(g_Driver.g_bRejectsG, c.bEndG);
        EXPECT_EQ(g_Driver.g_bRejectsH, c.bEndH);
        int nBoxes = 0;
        for (const op::Record& r : Operator().Records())
            if (r.nSeq > (int)nBefore && r.fMessageBox)
                nBoxes++;
        EXPECT_EQ(nBoxes, 0) << "a box during the abort";
        // Unit 0's load in work when the host aborted: put aside at a
        // reject position; the discs laid at G and H beforehand untouched.
        Asked(AbortedJobOf(c.pszName, {Load(0, false, "", account::Finish::Output, false)}));
        EXPECT_TRUE(AccountHolds());
    }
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
        EXPECT_EQ(DiscOf(m_sim, strDisc).nPrinted, 1);
        Asked(JobOf("invalid-after-print", {Copy(strFile)}));
        EXPECT_TRUE(AccountHolds());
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
        EXPECT_EQ(sim_control::Field(m_sim.Request("status"), "error"), ".");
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
        // The copy never left its bin; the next job asked for nothing.
        Asked(AbortedJobOf("three-invalid", {Copy(strFile, false)}, account::TellsOf(dlg.strText, true)));
        Asked(JobOf("next", {}));
        EXPECT_TRUE(AccountHolds());
    }
}

} // namespace
