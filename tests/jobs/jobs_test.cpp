// Jobs through the exports as a recording host calls them, with the driver
// set up as Zantro_Init leaves it (four recorders at A to D, the disc
// printer selected); the operator answers the boxes, the simulator says
// where every disc went, and the exact account (testbed/account) of what
// the host asked judges every disc.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include <string>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "core/settings.h"
#include "data_folder.h"
#include "debug_log_file.h"
#include "driver_world.h"
#include "environment.h"
#include "host_calls.h"
#include "job_fixture.h"
#include "libraries.h"
#include "log_hold.h"
#include "robot/port.h"
#include "scratch_files.h"
#include "sim_control.h"
#include "zantro.h"

using namespace harness;

namespace
{

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new jobs::HostEnvironment);

const DWORD kMoveTimeoutMs = 300000;

typedef DWORD(WINAPI* RecordFn)(DWORD, DWORD);

DWORD Record(DWORD dwUnit)
{
    RecordFn pfn = reinterpret_cast<RecordFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Norvex.dll"), "Norvex_Record")));
    return pfn ? pfn(g_Driver.g_dwNorvexHandle, dwUnit) : 0;
}

DWORD PollMove(DWORD dwUnit)
{
    return jobs::PollMove(dwUnit, kMoveTimeoutMs);
}

using jobs::TempFile;

// Whether the disc's history shows it printed with that file.
bool PrintedWith(sim_control::Connection& sim, const std::string& strDisc, const std::string& strFile)
{
    for (const std::string& h : History(sim, strDisc))
        if (h.find("printed with " + strFile) != std::string::npos)
            return true;
    return false;
}

class Jobs : public JobFixture
{
  protected:
    void DoneOfRecordedDiscPrints(bool fRecordPrint);
    void UnloadBesideAQueuedReject(bool fWhileMoving);
    // A job of dwUnits discs begun, one loaded into each of units 0 to
    // dwUnits - 1 and recorded.
    void BeginAndRecord(DWORD dwUnits)
    {
        ASSERT_EQ(Zantro_JobBeginsOrEnds(0, dwUnits, ZANTRO_JOB_BEGINS), 1u);
        for (DWORD u = 0; u < dwUnits; u++)
            ASSERT_EQ(Zantro_PostMoveDisc(u, 100, 0, 0), 1u) << u;
        for (DWORD u = 0; u < dwUnits; u++)
        {
            ASSERT_EQ(PollMove(u), 1u) << u;
            ASSERT_EQ(Record(u), 1u) << u;
        }
    }
};

// A recorded disc of unit u, printed with strFile, on the output bin.
account::Ask RecordedAndPrinted(int nUnit, const std::string& strFile)
{
    return Load(nUnit, true, strFile);
}

// Two discs recorded and printed: the second is parked on the output bin
// while the first prints, carried back to the input bin and printed next.
TEST_F(Jobs, RecordAndPrintTwoDiscs)
{
    std::vector<std::string> bin = DiscsAt(m_sim, "bin4");
    ASSERT_GE(bin.size(), 2u);
    std::string strFirst = bin[bin.size() - 1], strSecond = bin[bin.size() - 2];
    // Each disc its own label: the parked one must get its own, not the
    // document of the disc that printed while it waited.
    std::string strFile = TempFile("jobs-label.prn", std::string(6000, 'L'));
    std::string strFile2 = TempFile("jobs-label-2.prn", std::string(6000, 'M'));

    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_BEGINS), 1u);
    EXPECT_EQ(g_Driver.g_dwJobCount, 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(1, 100, 0, 0), 1u);
    EXPECT_EQ(PollMove(0), 1u);
    EXPECT_EQ(PollMove(1), 1u);
    EXPECT_EQ(Where(m_sim, strFirst), "A");
    EXPECT_EQ(Where(m_sim, strSecond), "B");
    EXPECT_EQ(Record(0), 1u);
    EXPECT_EQ(Record(1), 1u);

    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strFile.c_str(), "", 1), 1u);
    ASSERT_EQ(Zantro_PostMoveAndPrint(1, 2000, 0, strFile2.c_str(), "", 2), 1u);
    EXPECT_EQ(PollMove(0), 1u);
    EXPECT_EQ(PollMove(1), 1u);
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    EXPECT_EQ(g_Driver.g_dwJobCount, 0u);
    // The last job's end resets the robot. The reset is written without a
    // reply, so the simulator may read it just after the export returns.
    auto resets = [&] {
        int n = 0;
        for (const std::string& e : m_sim.RequestLines("events"))
            if (e.find("command _RESET") != std::string::npos)
                n++;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return resets() >= 1; }, 5000));
    Sleep(500);
    EXPECT_EQ(resets(), 1);
    Asked(JobOf("two-discs", {RecordedAndPrinted(0, strFile), RecordedAndPrinted(1, strFile2)}));
    EXPECT_TRUE(AccountHolds());

    for (const std::string& d : {strFirst, strSecond})
    {
        EXPECT_EQ(Where(m_sim, d), "bin3") << d;
        account::Disc disc = DiscOf(m_sim, d);
        EXPECT_EQ(disc.nPrinted, 1) << d;
        EXPECT_EQ(disc.nRecords, 1) << d;
    }
    // The first disc printed lies under the second.
    std::vector<std::string> out = DiscsAt(m_sim, "bin3");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], strFirst);
    EXPECT_EQ(out[1], strSecond);
}

// A finished disc unloaded while a recorded disc lies parked on the output
// bin for the printer: dropped on the parked stack, it would be the disc the
// transfer carries to the printer, printed with the parked disc's label,
// while the parked disc stays unprinted. The unload waits for the parked
// disc to reach the printer.
TEST_F(Jobs, UnloadWhileADiscIsParkedForThePrinter)
{
    std::vector<std::string> bin = DiscsAt(m_sim, "bin4");
    ASSERT_GE(bin.size(), 3u);
    std::string strA = bin[bin.size() - 1], strB = bin[bin.size() - 2], strC = bin[bin.size() - 3];
    std::string strFileA = TempFile("jobs-park-a.prn", std::string(6000, 'A'));
    std::string strFileB = TempFile("jobs-park-b.prn", std::string(6000, 'B'));

    ASSERT_NO_FATAL_FAILURE(BeginAndRecord(3));
    // A prints at once, B is parked on bin 3, C is unloaded beside them.
    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strFileA.c_str(), "", 1), 1u);
    ASSERT_EQ(Zantro_PostMoveAndPrint(1, 2000, 0, strFileB.c_str(), "", 2), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(2, 200, 0, 0), 1u);
    for (DWORD u = 0; u < 3; u++)
        EXPECT_EQ(PollMove(u), 1u) << u;
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 3, ZANTRO_JOB_ENDS), 1u);

    Asked(JobOf("park-unload", {RecordedAndPrinted(0, strFileA), RecordedAndPrinted(1, strFileB), Load(2, true)}));
    EXPECT_TRUE(AccountHolds());
    EXPECT_TRUE(PrintedWith(m_sim, strB, strFileB)) << strB;
    EXPECT_EQ(DiscOf(m_sim, strC).nPrinted, 0) << strC;
    EXPECT_EQ(Where(m_sim, strC), "bin3") << strC;
}

// A reject posted while the send-queue thread works the print queue alone
// is queued behind the print work; an unload posted meanwhile goes to the
// global queue, which comes first. The reject's journey must go on to its
// drop first: taken while the arm carries the rejected disc, the unload's
// pick would meet the disc in the picker; taken while the arm moves to the
// reject's recorder, the reject's pick would be made where the unload's drop
// left the arm (it took the unloaded disc to G). A prints and lies on bin 3,
// B at G unprinted, C on bin 3 unprinted; no box.
void Jobs::UnloadBesideAQueuedReject(bool fWhileMoving)
{
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    std::string strFileA = TempFile("jobs-reject-a.prn", std::string(6000, 'A'));
    ASSERT_NO_FATAL_FAILURE(BeginAndRecord(3));
    std::string strB = Top("B"), strC = Top("C");
    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strFileA.c_str(), "", 1), 1u);
    ASSERT_TRUE(WaitUntil(
        [] {
            LockDriver();
            bool fPrintOnly = g_Driver.g_fPrintQueueOnly != 0;
            UnlockDriver();
            return fPrintOnly;
        },
        kMoveTimeoutMs))
        << "the thread never worked the print queue alone";
    int nMark = Mark("reject queued behind the print");
    // The reject's move to B made slow, so the unload is posted while the
    // arm is on its way.
    if (fWhileMoving)
    {
        ASSERT_EQ(m_sim.Request("on _MOVE:B set move-ms 5000"), "ok");
    }
    ASSERT_EQ(Zantro_PostMoveDisc(1, 300, 0, 0), 1u);
    if (fWhileMoving)
    {
        std::string a = m_sim.Request("wait \"command _MOVE:B\" 120000 since " + std::to_string(nMark));
        ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    }
    else
    {
        ASSERT_TRUE(WaitUntil([&] { return Where(m_sim, strB) == "picker"; }, kMoveTimeoutMs)) << "B was never picked";
    }
    ASSERT_EQ(Zantro_PostMoveDisc(2, 200, 0, 0), 1u);
    for (DWORD u = 0; u < 3; u++)
        EXPECT_EQ(PollMove(u), 1u) << u;
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 3, ZANTRO_JOB_ENDS), 1u);

    Asked(JobOf("reject-unload", {RecordedAndPrinted(0, strFileA), Load(1, true, "", account::Finish::Reject),
                                  Load(2, true)}));
    EXPECT_TRUE(AccountHolds());
    EXPECT_EQ(Where(m_sim, strB), "G") << strB;
    EXPECT_EQ(Where(m_sim, strC), "bin3") << strC;
    EXPECT_EQ(BoxesSinceStart("pick up a disc"), 0);
}

TEST_F(Jobs, UnloadPostedWhileAQueuedRejectCarriesItsDisc)
{
    UnloadBesideAQueuedReject(false);
}

TEST_F(Jobs, UnloadPostedWhileAQueuedRejectMovesToItsRecorder)
{
    UnloadBesideAQueuedReject(true);
}

// The time (ms since the simulator's start) of a disc's first history line
// that holds strWhat; -1 when there is none.
double HistoryTime(sim_control::Connection& sim, const std::string& strDisc, const std::string& strWhat)
{
    for (const std::string& line : History(sim, strDisc))
        if (line.find(strWhat) != std::string::npos)
            return atof(line.c_str());
    return -1;
}

// When Zantro_CheckMoveDisc first answers 1 for a recorded disc's print
// (action 2000), the recorder counts as free: with Record-Print on, as soon
// as its disc has been picked out of it (before the print), except for the
// job's last disc; with Record-Print off, and for the last disc, only once
// the disc lies on the output bin. A table of the four cases, the host
// polling as fast as it likes; each moment is read against the disc's
// history in the simulator. One job of two discs per setting (each setting
// is a test of its own, so that each runs in its own slot).
void Jobs::DoneOfRecordedDiscPrints(bool fRecordPrint)
{
    struct Case
    {
        const char* pszName;
        bool fRecordPrint;
        DWORD dwUnit; // disc 1 in unit 0, disc 2 (the last of 2) in unit 1
        DWORD dwDiscNum;
        bool fEarly; // done once picked from the recorder, before the print
    } cases[] = {
        {"Record-Print on, not the last disc", true, 0, 1, true},
        {"Record-Print on, the last disc", true, 1, 2, false},
        {"Record-Print off, not the last disc", false, 0, 1, false},
        {"Record-Print off, the last disc", false, 1, 2, false},
    };
    std::string strFile = TempFile("jobs-done.prn", std::string(4000, 'D'));
    // A settings file of the test's own, written as the options dialog does.
    ScratchSettingsFile ini("zantro-jobs-done.ini");
    ASSERT_EQ(ini.Path(), g_Driver.g_szIniFile);
    WritePrivateProfileStringA(SETTINGS_SECTION, KEY_RECORD_PRINT, fRecordPrint ? "1" : "0", ini.Path().c_str());

    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(g_Driver.g_fRecordPrint, fRecordPrint ? 1 : 0);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(1, 100, 0, 0), 1u);
    ASSERT_EQ(PollMove(0), 1u);
    ASSERT_EQ(PollMove(1), 1u);
    for (const Case& c : cases)
    {
        if (c.fRecordPrint != fRecordPrint)
            continue;
        SCOPED_TRACE(c.pszName);
        std::string strDisc = DiscsAt(m_sim, c.dwUnit == 0 ? "A" : "B").at(0);
        ASSERT_EQ(Record(c.dwUnit), 1u);
        ASSERT_EQ(Zantro_PostMoveAndPrint(c.dwUnit, 2000, 0, strFile.c_str(), "", c.dwDiscNum), 1u);
        DWORD dwStart = GetTickCount(), dwResult;
        while ((dwResult = Zantro_CheckMoveDisc(c.dwUnit)) == 2 && GetTickCount() - dwStart < kMoveTimeoutMs)
            Sleep(50);
        std::string mark = m_sim.Request("mark done").substr(3);
        EXPECT_EQ(dwResult, 1u);
        ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, kMoveTimeoutMs));
        std::vector<std::string> ev = m_sim.RequestLines("events since " + mark);
        ASSERT_FALSE(ev.empty());
        double dDone = atof(ev[0].c_str() + ev[0].find(' ') + 1);
        double dPicked = HistoryTime(m_sim, strDisc, c.dwUnit == 0 ? "picked from A" : "picked from B");
        double dPrinted = HistoryTime(m_sim, strDisc, "printed with");
        double dOut = HistoryTime(m_sim, strDisc, "dropped at 3");
        ASSERT_GE(dPicked, 0) << strDisc;
        ASSERT_GE(dPrinted, 0) << strDisc;
        ASSERT_GE(dOut, 0) << strDisc;
        EXPECT_GT(dDone, dPicked) << "done before the disc was out of its recorder";
        if (c.fEarly)
            EXPECT_LT(dDone, dPrinted) << "done at " << dDone << ", only after the print at " << dPrinted;
        else
            EXPECT_GT(dDone, dOut) << "done at " << dDone << ", before the disc lay on the output bin at " << dOut;
        EXPECT_EQ(Where(m_sim, strDisc), "bin3");
        account::Disc disc = DiscOf(m_sim, strDisc);
        EXPECT_EQ(disc.nPrinted, 1) << strDisc;
        EXPECT_EQ(disc.nRecords, 1) << strDisc;
    }
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    EXPECT_EQ(DiscsAt(m_sim, "bin3").size(), 2u);
    Asked(JobOf(fRecordPrint ? "record-print-on" : "record-print-off",
                {RecordedAndPrinted(0, strFile), RecordedAndPrinted(1, strFile)}));
    EXPECT_TRUE(AccountHolds());
}

TEST_F(Jobs, RecordedDiscPrintDoneWithRecordPrintOn)
{
    DoneOfRecordedDiscPrints(true);
}

TEST_F(Jobs, RecordedDiscPrintDoneWithRecordPrintOff)
{
    DoneOfRecordedDiscPrints(false);
}

// Rejects: G while it has room, then H; a recorder's disc is taken out of
// its tray for it.
TEST_F(Jobs, RejectsGoToGThenH)
{
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_BEGINS), 1u);
    std::string strFirst = Top("bin4");
    ASSERT_EQ(Zantro_PostMoveDisc(2, 100, 0, 0), 1u);
    EXPECT_EQ(PollMove(2), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(2, 300, 0, 0), 1u);
    EXPECT_EQ(PollMove(2), 1u);
    EXPECT_EQ(Where(m_sim, strFirst), "G");
    EXPECT_EQ(g_Driver.g_bRejectsG, 1);

    std::string strSecond = Top("bin4");
    ASSERT_EQ(Zantro_PostMoveDisc(3, 100, 0, 0), 1u);
    EXPECT_EQ(PollMove(3), 1u);
    g_Driver.g_bRejectsG = 25;
    ASSERT_EQ(Zantro_PostMoveDisc(3, 301, 0, 0), 1u);
    EXPECT_EQ(PollMove(3), 1u);
    EXPECT_EQ(Where(m_sim, strSecond), "H");
    EXPECT_EQ(g_Driver.g_bRejectsH, 1);
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    Asked(JobOf("rejects", {Load(2, false, "", account::Finish::Reject), Load(3, false, "", account::Finish::Reject)}));
    EXPECT_TRUE(AccountHolds());
    m_sim.Request("take G");
    m_sim.Request("take H");
}

// The first input bin is empty: the load takes its disc from the next bin
// (the robot's "input empty" at bin 4 answered without a window), and the
// unload carries it to the output bin paired with the bin it came from
// (bin 2's is bin 4).
TEST_F(Jobs, EmptyFirstInputBinLoadsFromTheNextBin)
{
    ASSERT_EQ(m_sim.Request("take bin4").rfind("ok", 0), 0u);
    ASSERT_EQ(m_sim.Request("load bin2 2").rfind("ok", 0), 0u);
    std::string strDisc = Top("bin2");
    ASSERT_FALSE(strDisc.empty());
    // No box belongs to this job but the job begin's: any other is
    // answered Cancel (the job then ends aborted) and counted.
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    EXPECT_EQ(jobs::PollMove(0, 120000), 1u);
    EXPECT_EQ(Where(m_sim, strDisc), "A");
    EXPECT_EQ(Record(0), 1u);
    ASSERT_EQ(Zantro_PostMoveDisc(0, 200, 0, 0), 1u);
    EXPECT_EQ(jobs::PollMove(0, 120000), 1u);
    EXPECT_EQ(Where(m_sim, strDisc), "bin4");
    EXPECT_EQ(DiscOf(m_sim, strDisc).nRecords, 1) << strDisc;
    EXPECT_EQ(DiscsAt(m_sim, "bin2").size(), 1u);
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    for (const op::Record& r : Operator().Records())
        EXPECT_NE(r.strRule, "unexpected") << "a box came: " << r.strText;
}

// The first input bin runs empty between two loads: the first disc came
// from bin 4, the second from bin 2. Each unload carries its disc to the
// output bin paired with the bin that disc came from (bin 4's is bin 3,
// bin 2's is bin 4), not with the bin in use at the unload.
TEST_F(Jobs, UnloadsFollowTheBinEachDiscCameFrom)
{
    ASSERT_EQ(m_sim.Request("take bin4").rfind("ok", 0), 0u);
    ASSERT_EQ(m_sim.Request("load bin4 1").rfind("ok", 0), 0u);
    ASSERT_EQ(m_sim.Request("load bin2 2").rfind("ok", 0), 0u);
    const std::string strFromBin4 = Top("bin4"), strFromBin2 = Top("bin2");
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_BEGINS), 1u);
    for (DWORD u = 0; u < 2; u++)
    {
        ASSERT_EQ(Zantro_PostMoveDisc(u, 100, 0, 0), 1u) << u;
        EXPECT_EQ(jobs::PollMove(u, 120000), 1u) << u;
        EXPECT_EQ(Record(u), 1u) << u;
    }
    const struct
    {
        DWORD dwUnit;
        std::string strDisc;
        const char* pszBin;
    } unloads[] = {{0, strFromBin4, "bin3"}, {1, strFromBin2, "bin4"}};
    for (const auto& c : unloads)
    {
        ASSERT_EQ(Zantro_PostMoveDisc(c.dwUnit, 200, 0, 0), 1u) << c.dwUnit;
        EXPECT_EQ(jobs::PollMove(c.dwUnit, 120000), 1u) << c.dwUnit;
        const std::string& strDisc = c.strDisc;
        EXPECT_EQ(Where(m_sim, strDisc), c.pszBin) << "unit " << c.dwUnit;
        EXPECT_EQ(DiscOf(m_sim, strDisc).nRecords, 1) << strDisc;
    }
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    EXPECT_EQ(DiscsAt(m_sim, "bin2").size(), 1u);
    for (const op::Record& r : Operator().Records())
        EXPECT_NE(r.strRule, "unexpected") << "a box came: " << r.strText;
}

// An abort while the robot carries a disc: every later poll answers 4, the
// disc ends at reject position G, the robot is reset. While the abort's
// send-queue thread still runs (the job count is already 0), the options
// and movement dialogs are refused as during a job.
TEST_F(Jobs, AbortWhileCarryingADisc)
{
    // Were a dialog opened after all, the user leaves it at once.
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption("Duplicator Options/Services").Name("options"));
    Operator().AddRule(op::Rule::Press("Exit").ExactCaption("Duplicator Movements").Name("movements"));
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("Zantro").MessageBoxOnly().Name("refusal"));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(m_sim.Request("set move-ms 6000"), "ok");
    std::string strDisc = Top("bin4");
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "picker") == "O"; }, 60000));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    EXPECT_EQ(Zantro_CheckMoveDisc(0), 4u);
    EXPECT_EQ(g_Driver.g_dwJobCount, 0u);
    ASSERT_TRUE(g_Driver.g_fSendQueueRunning); // the robot still carries the disc
    size_t nBefore = Operator().Records().size();
    EXPECT_EQ(Zantro_Options(), 1u);
    EXPECT_EQ(Zantro_Movements(0), 1u);
    std::vector<std::string> shown;
    for (const op::Record& r : Operator().Records())
        if (r.nSeq > (int)nBefore)
            shown.push_back(r.strCaption + ": " + r.strText);
    EXPECT_EQ(shown, (std::vector<std::string>{"Zantro: Cannot display Options dialog while jobs are running",
                                                "Zantro: Cannot do Manual Movements while jobs are running"}));
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 60000));
    EXPECT_EQ(Where(m_sim, strDisc), "G");
    EXPECT_EQ(g_Driver.g_dwJobCount, 0u);
    EXPECT_EQ(Zantro_CheckMoveDisc(0), 4u);
    // Unit 0's load in work when the host aborted: nothing done to it, put
    // aside at a reject position.
    Asked(AbortedJobOf("abort-carrying", {Load(0, false, "", account::Finish::Output, false)}));
    EXPECT_TRUE(AccountHolds());
    m_sim.Request("take G");
}

// The full print-job table: four recorded discs posted to print take the
// four records; unit 0, emptied early (record and print at once), is loaded
// and recorded again while none of them has printed yet (the robot is paused
// just after that load). Its print waits for the running thread's first
// "PRINT:" to free a record, then answers 1; all five discs are printed once.
TEST_F(Jobs, FullPrintJobTableWaitsForTheRunningPrint)
{
    Operator().AddRule(op::Rule::Leave().Text("PAUSED").Name("paused"));
    std::string strFile = TempFile("jobs-table.prn", std::string(4000, 'T'));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 5, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(g_Driver.g_fRecordPrint, 1);
    for (DWORD u = 0; u < 4; u++)
        ASSERT_EQ(Zantro_PostMoveDisc(u, 100, 0, 0), 1u);
    for (DWORD u = 0; u < 4; u++)
    {
        ASSERT_EQ(PollMove(u), 1u) << u;
        ASSERT_EQ(Record(u), 1u) << u;
    }
    // The robot pauses when unit 0's tray closes for the second time from
    // now: after its disc was taken out, and after the new one was dropped.
    ASSERT_EQ(m_sim.Request("on call engine \"unit=0 mode=80000002\" 2 button pause"), "ok");
    for (DWORD u = 0; u < 4; u++)
        ASSERT_EQ(Zantro_PostMoveAndPrint(u, 2000, 0, strFile.c_str(), "", u + 1), 1u) << u;
    EXPECT_EQ(g_Driver.g_bPrintJobs, MAX_PRINT_JOBS);
    ASSERT_EQ(PollMove(0), 1u); // emptied: ready for the next disc
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(PollMove(0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "paused") == "1"; }, 30000));
    ASSERT_EQ(Record(0), 1u);
    EXPECT_EQ(g_Driver.g_bPrintJobs, MAX_PRINT_JOBS);

    std::future<DWORD> fifth =
        std::async(std::launch::async, [&] { return Zantro_PostMoveAndPrint(0, 2000, 0, strFile.c_str(), "", 5); });
    EXPECT_EQ(fifth.wait_for(std::chrono::seconds(3)), std::future_status::timeout);
    // Unit 0 is busy from the call on: a poll from another thread while the
    // post waits for a record must not take its reload's state for done.
    EXPECT_EQ(Zantro_CheckMoveDisc(0), 2u) << "the unit counted as free while its post waits for a record";
    // Why the post waits is seen by no one but the driver: its own line.
    EXPECT_EQ(m_log.Count("PostMoveAndPrint - waiting for a free print-job record"), 1);
    ASSERT_EQ(m_sim.Request("button pause"), "ok"); // the operator resumes
    ASSERT_EQ(fifth.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(fifth.get(), 1u);
    for (DWORD u = 0; u < 4; u++)
        EXPECT_EQ(PollMove(u), 1u) << u;
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, kMoveTimeoutMs));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 5, ZANTRO_JOB_ENDS), 1u);
    std::vector<std::string> out = DiscsAt(m_sim, "bin3");
    EXPECT_EQ(out.size(), 5u);
    for (const std::string& d : out)
    {
        account::Disc disc = DiscOf(m_sim, d);
        EXPECT_EQ(disc.nPrinted, 1) << d;
        EXPECT_EQ(disc.nRecords, 1) << d;
    }
    // Unit 0 loaded twice, units 1 to 3 once.
    Asked(JobOf("table", {RecordedAndPrinted(0, strFile), RecordedAndPrinted(1, strFile),
                          RecordedAndPrinted(2, strFile), RecordedAndPrinted(3, strFile),
                          RecordedAndPrinted(0, strFile)}));
    EXPECT_TRUE(AccountHolds());
}

// The last log line a recorded disc's print writes before the step that
// takes its print-job record.
const char kBeforeTheRecord[] = "PostMoveAndPrint - Continuing...Previous printing complete.";

// A host thread posting a recorded disc's print, its result once it returns.
struct HeldPost
{
    std::atomic<DWORD> dwResult{99};
    std::thread thread;
    // Posts from a thread of its own, held just before it takes its record.
    void Start(DWORD dwUnit, const std::string& strFile, DWORD dwDiscNum)
    {
        thread = std::thread([this, dwUnit, strFile, dwDiscNum] {
            jobs::LogHold::Arm(GetCurrentThreadId(), kBeforeTheRecord);
            dwResult = Zantro_PostMoveAndPrint(dwUnit, 2000, 0, strFile.c_str(), "", dwDiscNum);
        });
    }
    bool Returned(DWORD dwTimeoutMs)
    {
        return WaitUntil([this] { return dwResult != 99; }, dwTimeoutMs);
    }
    ~HeldPost()
    {
        jobs::LogHold::Release();
        if (thread.joinable())
        {
            if (dwResult != 99)
                thread.join();
            else
                thread.detach();
        }
    }
};

bool Locked(const std::function<bool()>& pred)
{
    LockDriver();
    bool f = pred();
    UnlockDriver();
    return f;
}

// Starts a held post while the send-queue thread is quiet: the arm is on a
// slow move to that recorder (the thread only polls the robot meanwhile), so
// that no log line of the thread meets the held one (a line that meets
// another is dropped, and the post would not be held).
void StartHeldPostDuringAMove(sim_control::Connection& sim, int nMark, const char* pszMove, HeldPost* pPost, DWORD dwUnit,
                              const std::string& strFile, DWORD dwDiscNum)
{
    std::string a = sim.Request(std::string("wait \"command ") + pszMove + "\" 120000 since " + std::to_string(nMark));
    ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    Sleep(200);
    pPost->Start(dwUnit, strFile, dwDiscNum);
    ASSERT_TRUE(jobs::LogHold::WaitHeld(20000)) << "the post was not held (its log line met another)";
    ASSERT_EQ(sim.Request("set move-ms 1500"), "ok");
}

// A recorded disc's print posted while the disc before it is carried to the
// printer: the post sees the send-queue thread still serving the global
// queue and is held (as a busy machine may hold a thread) just before it
// takes its print-job record, while the thread turns to the print queue
// alone and runs the first disc's "PRINT:". The post must not take the
// record that "PRINT:" has just freed and send its disc to the occupied
// printer tray: it waits for that printing to end. Each disc ends on the
// output bin with its own label, printed once.
TEST_F(Jobs, PrintPostedAsThePrinterTakesTheDiscBeforeWaitsForIt)
{
    std::string strLabel0 = TempFile("race-unit0.prn", std::string(5000, '0'));
    std::string strLabel1 = TempFile("race-unit1.prn", std::string(5000, '1'));
    ASSERT_NO_FATAL_FAILURE(BeginAndRecord(2));
    std::string strFirst = Top("A"), strSecond = Top("B");

    ASSERT_EQ(m_sim.Request("set move-ms 8000"), "ok");
    int nMark = atoi(m_sim.Request("mark race").c_str() + 3);
    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strLabel0.c_str(), "", 1), 1u);
    HeldPost second;
    StartHeldPostDuringAMove(m_sim, nMark, "_MOVE:A", &second, 1, strLabel1, 2);
    EXPECT_TRUE(Locked([] { return !g_Driver.g_fPrintQueueOnly && g_Driver.g_bPrintJobs == 1; }))
        << "the post went by while the thread still served the global queue";
    // The first disc is in the printer, its label handed over.
    ASSERT_TRUE(WaitUntil([] { return Locked([] { return g_Driver.g_fPrintQueueOnly && g_Driver.g_bPrintJobs == 0; }); },
                          120000));
    jobs::LogHold::Release();
    ASSERT_TRUE(second.Returned(kMoveTimeoutMs));
    EXPECT_EQ(second.dwResult, 1u);
    // Not before the disc before it had left the printer.
    ASSERT_EQ(Where(m_sim, strFirst), "bin3") << "the post went on while the printer held the disc before it";
    EXPECT_EQ(PollMove(0), 1u);
    EXPECT_EQ(PollMove(1), 1u);
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, kMoveTimeoutMs));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);

    EXPECT_EQ(DiscsAt(m_sim, "bin3"), (std::vector<std::string>{strFirst, strSecond}));
    for (const auto& [strDisc, strLabel] : {std::make_pair(strFirst, strLabel0), std::make_pair(strSecond, strLabel1)})
    {
        account::Disc disc = DiscOf(m_sim, strDisc);
        EXPECT_EQ(disc.nPrinted, 1) << strDisc;
        EXPECT_EQ(disc.nRecords, 1) << strDisc;
        EXPECT_TRUE(PrintedWith(m_sim, strDisc, strLabel)) << strDisc << " " << strLabel;
    }
    Asked(JobOf("race", {RecordedAndPrinted(0, strLabel0), RecordedAndPrinted(1, strLabel1)}));
    EXPECT_TRUE(AccountHolds());
}

// The last print-job record taken by another host thread while a post is
// held just before it takes its own: four recorded discs hold the four
// records (unit 0's disc, emptied early, reloaded and recorded again while
// the robot is paused) when the held post of unit 3 goes on. It must wait
// again, for a free record and then for the print queue to be done, rather
// than take the record of a disc still parked. Five discs, each printed once
// with its own label, on the output bin.
TEST_F(Jobs, PrintPostedAsAnotherTakesTheLastRecordWaitsAgain)
{
    Operator().AddRule(op::Rule::Leave().Text("PAUSED").Name("paused"));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 5, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(g_Driver.g_fRecordPrint, 1);
    std::vector<std::string> labels;
    for (const char* pszName : {"last-u0a.prn", "last-u1.prn", "last-u2.prn", "last-u3.prn", "last-u0b.prn"})
        labels.push_back(TempFile(pszName, std::string(4000, pszName[6])));
    for (DWORD u = 0; u < 4; u++)
        ASSERT_EQ(Zantro_PostMoveDisc(u, 100, 0, 0), 1u);
    std::vector<std::string> discs;
    for (DWORD u = 0; u < 4; u++)
    {
        ASSERT_EQ(PollMove(u), 1u) << u;
        ASSERT_EQ(Record(u), 1u) << u;
        discs.push_back(Top(std::string(1, char('A' + u)).c_str()));
    }
    // The robot pauses when unit 0's tray closes for the second time from
    // now: after its disc was taken out, and after the new one was dropped.
    ASSERT_EQ(m_sim.Request("on call engine \"unit=0 mode=80000002\" 2 button pause"), "ok");
    ASSERT_EQ(m_sim.Request("set move-ms 8000"), "ok");
    int nMark = atoi(m_sim.Request("mark last record").c_str() + 3);
    for (DWORD u = 0; u < 3; u++)
        ASSERT_EQ(Zantro_PostMoveAndPrint(u, 2000, 0, labels[u].c_str(), "", u + 1), 1u) << u;
    HeldPost held;
    StartHeldPostDuringAMove(m_sim, nMark, "_MOVE:A", &held, 3, labels[3], 4);
    EXPECT_TRUE(Locked([] { return !g_Driver.g_fPrintQueueOnly && g_Driver.g_bPrintJobs == 3; }));
    ASSERT_EQ(PollMove(0), 1u); // emptied: ready for the next disc
    ASSERT_EQ(Zantro_PostMoveDisc(0, 100, 0, 0), 1u);
    ASSERT_EQ(PollMove(0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "paused") == "1"; }, 30000));
    discs.push_back(Top("A"));
    ASSERT_EQ(Record(0), 1u);
    ASSERT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, labels[4].c_str(), "", 5), 1u);
    EXPECT_EQ(g_Driver.g_bPrintJobs, MAX_PRINT_JOBS);
    jobs::LogHold::Release();
    Sleep(1000);
    EXPECT_EQ(held.dwResult, 99u) << "the held post waits for a free record";
    ASSERT_EQ(m_sim.Request("button pause"), "ok"); // the operator resumes
    ASSERT_TRUE(held.Returned(kMoveTimeoutMs));
    EXPECT_EQ(held.dwResult, 1u);
    // Not before the four discs that held the records were printed.
    int nPrinted = 0;
    for (size_t i : {0, 1, 2, 4})
        nPrinted += Where(m_sim, discs[i]) == "bin3" && PrintedWith(m_sim, discs[i], labels[i]) ? 1 : 0;
    ASSERT_EQ(nPrinted, 4) << "the post went on while the discs holding the records were not all printed";
    for (DWORD u = 0; u < 4; u++)
        EXPECT_EQ(PollMove(u), 1u) << u;
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, kMoveTimeoutMs));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 5, ZANTRO_JOB_ENDS), 1u);
    std::vector<std::string> out = DiscsAt(m_sim, "bin3");
    EXPECT_EQ(out.size(), 5u);
    for (size_t i = 0; i < discs.size(); i++)
    {
        account::Disc disc = DiscOf(m_sim, discs[i]);
        EXPECT_EQ(disc.strPlace, "bin3") << discs[i];
        EXPECT_EQ(disc.nPrinted, 1) << discs[i];
        EXPECT_EQ(disc.nRecords, 1) << discs[i];
        EXPECT_TRUE(PrintedWith(m_sim, discs[i], labels[i])) << discs[i] << " " << labels[i];
    }
    // Unit 0 loaded twice (its first and last label), units 1 to 3 once.
    Asked(JobOf("last-record", {RecordedAndPrinted(0, labels[0]), RecordedAndPrinted(1, labels[1]),
                                RecordedAndPrinted(2, labels[2]), RecordedAndPrinted(3, labels[3]),
                                RecordedAndPrinted(0, labels[4])}));
    EXPECT_TRUE(AccountHolds());
}

// Two host threads post at once, as a host serving each recorder from a
// thread of its own does: one unloads unit 0 and is held (as a busy machine
// may hold a thread) just after the second command of its unload is queued,
// while the other posts the recorded disc of unit 1 to print. The unload is
// queued in one locked step, so the print's commands cannot come between
// its pick and its drop (the arm holding unit 0's disc would go on to unit
// 1's pick and meet a disc in the picker). Both discs end exact on the
// output bin, no box comes, and each poll answers 1 only once its disc lies
// there.
TEST_F(Jobs, HostThreadsPostingAtOnceKeepEachJourneyWhole)
{
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    std::string strLabel = TempFile("posts-unit1.prn", std::string(5000, 'P'));
    ASSERT_NO_FATAL_FAILURE(BeginAndRecord(2));
    std::string strFirst = Top("A"), strSecond = Top("B");
    // No thread of the driver writes a log line while the unload is posted
    // (a line that met another would be dropped, and the post not held).
    ASSERT_TRUE(WaitUntil([] { return Locked([] { return !g_Driver.g_fSendQueueRunning; }); }, kMoveTimeoutMs));

    std::atomic<DWORD> dwUnload{99}, dwPrint{99};
    std::thread unload([&] {
        jobs::LogHold::Arm(GetCurrentThreadId(), "Queue_Cmd: PICKUP");
        dwUnload = Zantro_PostMoveDisc(0, 200, 0, 0);
    });
    ASSERT_TRUE(jobs::LogHold::WaitHeld(20000)) << "the unload was not held between its commands";
    std::thread print([&] { dwPrint = Zantro_PostMoveAndPrint(1, 2000, 0, strLabel.c_str(), "", 2); });
    // The print has had its time to come between (the old per-command
    // locking let it in at once).
    WaitUntil([&] { return dwPrint != 99; }, 3000);
    jobs::LogHold::Release();
    unload.join();
    print.join();
    EXPECT_EQ(dwUnload, 1u);
    EXPECT_EQ(dwPrint, 1u);
    EXPECT_EQ(PollMove(0), 1u);
    EXPECT_EQ(Where(m_sim, strFirst), "bin3") << "where unit 0's disc lay when the host was told it was done";
    EXPECT_EQ(PollMove(1), 1u);
    EXPECT_EQ(Where(m_sim, strSecond), "bin3") << "where unit 1's disc lay when the host was told it was done";
    ASSERT_TRUE(WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, kMoveTimeoutMs));
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    for (const op::Record& r : Operator().Records())
    {
        if (r.nSeq > m_nRecordsAtStart)
        {
            EXPECT_NE(r.strRule, "unexpected") << "a box came: " << r.strText;
        }
    }
    EXPECT_EQ(DiscsAt(m_sim, "bin3"), (std::vector<std::string>{strFirst, strSecond}));
    Asked(JobOf("posts", {Load(0, true), RecordedAndPrinted(1, strLabel)}));
    EXPECT_TRUE(AccountHolds());
}

// A job aborted (its thread has ended): a print posted for it is refused,
// nothing is queued, nothing reaches the robot.
TEST_F(Jobs, PrintsPostedInAnAbortedJobAreRefused)
{
    std::string strFile = TempFile("jobs-aborted.prn", std::string(3000, 'A'));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    ASSERT_FALSE(g_Driver.g_fSendQueueRunning);
    Sleep(1000); // the abort's robot reset has gone out
    std::string mark = m_sim.Request("mark aborted").substr(3);
    m_log.Clear();
    EXPECT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strFile.c_str(), "", 1), 0u);
    g_Driver.g_fPrintOnlyApp = 1;
    EXPECT_EQ(Zantro_PostMoveAndPrint(0, 1000, 0, strFile.c_str(), "", 0), 0u);
    g_Driver.g_fPrintOnlyApp = 0;
    // Why they are refused is seen by no one but the driver: its own line
    // (that nothing moved is the simulator's, below).
    EXPECT_EQ(m_log.Count("PostMoveAndPrint refused: the job is aborted"), 2);
    EXPECT_EQ(g_Driver.g_bPrintJobs, 0);
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
    EXPECT_EQ(g_Driver.g_bPRN_Index, 0);
    Sleep(2000);
    EXPECT_FALSE(g_Driver.g_fSendQueueRunning);
    for (const std::string& e : m_sim.RequestLines("events since " + mark))
        EXPECT_EQ(e.find("command "), std::string::npos) << e;
    // Every disc untouched where it was made.
    Asked(AbortedJobOf("aborted", {}));
    EXPECT_TRUE(AccountHolds());
}

// A job aborted (its thread has ended): a disc move posted for it is taken
// (1: 0 would tell the host there is no such unit) and nothing is queued:
// no recorder tray moves for a load, nothing reaches the robot (the abort's
// sequence does not run again), no reject position is counted or asked to
// be cleared, and every poll answers 4. A table of the host's moves.
TEST_F(Jobs, MovesPostedInAnAbortedJobQueueNothing)
{
    Operator().AddRule(op::Rule::Press("Cancel").MessageBoxOnly().Name("unexpected"));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ABORTED), 1u);
    ASSERT_FALSE(g_Driver.g_fSendQueueRunning);
    Sleep(1000); // the abort's robot reset has gone out
    int nMark = Mark("moves posted in an aborted job");
    // Full reject positions: a reject would ask the operator to clear them.
    g_Driver.g_bRejectsG = g_Driver.g_bRejectsH = REJECTS_FULL;
    struct Case
    {
        const char* pszName;
        DWORD dwUnit, dwAction;
    } cases[] = {
        {"load", 0, 100}, {"load for stream", 1, 101}, {"unload", 2, 200},
        {"reject", 3, 300}, {"reject (no error)", 0, 301}, {"unlisted action", 1, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Zantro_PostMoveDisc(c.dwUnit, c.dwAction, 0, 0), 1u);
        EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
        EXPECT_EQ(g_Driver.g_bPRN_Index, 0);
        EXPECT_EQ(Zantro_CheckMoveDisc(c.dwUnit), 4u);
    }
    Sleep(3000);
    EXPECT_FALSE(g_Driver.g_fSendQueueRunning);
    EXPECT_EQ(g_Driver.g_bRejectsG, REJECTS_FULL);
    EXPECT_EQ(g_Driver.g_bRejectsH, REJECTS_FULL);
    g_Driver.g_bRejectsG = g_Driver.g_bRejectsH = 0;
    for (const std::string& e : EventsSince(m_sim, nMark))
    {
        EXPECT_EQ(e.find("command "), std::string::npos) << e;
        EXPECT_EQ(e.find("MoveTray"), std::string::npos) << e;
    }
    for (const op::Record& r : Operator().Records())
    {
        if (r.nSeq > m_nRecordsAtStart)
        {
            EXPECT_NE(r.strRule, "unexpected") << "a box came: " << r.strText;
        }
    }
    // Every disc untouched where it was made.
    Asked(AbortedJobOf("aborted-moves", {}));
    EXPECT_TRUE(AccountHolds());
}

// All four print-job records taken and no send-queue thread running that
// could free one (as an abort leaves them): a recorded disc's print is
// refused with 0 at once and nothing is written, queued or sent.
TEST_F(Jobs, PrintRefusedWhenNoThreadCanFreeARecord)
{
    std::string strFile = TempFile("jobs-full.prn", std::string(3000, 'F'));
    ASSERT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
    ASSERT_FALSE(g_Driver.g_fSendQueueRunning);
    LockDriver();
    for (int n = 0; n < MAX_PRINT_JOBS; n++)
        snprintf(g_Driver.g_PrintJobs[n].szFile, sizeof(g_Driver.g_PrintJobs[n].szFile), "C:\\job%d.prn", n);
    g_Driver.g_bPrintJobs = MAX_PRINT_JOBS;
    UnlockDriver();
    PrintJobRecord before[MAX_PRINT_JOBS];
    memcpy(before, g_Driver.g_PrintJobs, sizeof(before));
    CommandSlot globalBefore[QUEUE_SLOTS], printBefore[QUEUE_SLOTS];
    memcpy(globalBefore, g_Driver.g_GlobalQueue, sizeof(globalBefore));
    memcpy(printBefore, g_Driver.g_PrintQueue, sizeof(printBefore));
    BYTE bCmds = g_Driver.g_bCmdIndex, bPrn = g_Driver.g_bPRN_Index;
    std::string mark = m_sim.Request("mark full").substr(3);

    DWORD dwStart = GetTickCount();
    EXPECT_EQ(Zantro_PostMoveAndPrint(0, 2000, 0, strFile.c_str(), "", 1), 0u);
    EXPECT_LT(GetTickCount() - dwStart, 2000u);
    // The reason of the refusal: the driver's own line.
    EXPECT_EQ(m_log.Count("PostMoveAndPrint refused: all print-job records in use"), 1);
    EXPECT_EQ(memcmp(before, g_Driver.g_PrintJobs, sizeof(before)), 0);
    EXPECT_EQ(g_Driver.g_bPrintJobs, MAX_PRINT_JOBS);
    EXPECT_EQ(memcmp(globalBefore, g_Driver.g_GlobalQueue, sizeof(globalBefore)), 0);
    EXPECT_EQ(memcmp(printBefore, g_Driver.g_PrintQueue, sizeof(printBefore)), 0);
    EXPECT_EQ(g_Driver.g_bCmdIndex, bCmds);
    EXPECT_EQ(g_Driver.g_bPRN_Index, bPrn);
    EXPECT_FALSE(g_Driver.g_fSendQueueRunning);
    Sleep(1000);
    for (const std::string& e : m_sim.RequestLines("events since " + mark))
        EXPECT_EQ(e.find("command _MOVE"), std::string::npos) << e;

    LockDriver();
    g_Driver.g_bPrintJobs = 0;
    UnlockDriver();
    EXPECT_EQ(Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
    Asked(JobOf("records-taken", {}));
    EXPECT_TRUE(AccountHolds());
}

// The recorders' serial numbers in the simulator's world, A to D.
std::vector<std::string> RecorderSerials(sim_control::Connection& sim)
{
    std::vector<std::string> out;
    for (const std::string& l : sim.RequestLines("world"))
        if (l.compare(0, 9, "recorder ") == 0)
            out.push_back(sim_control::Field(l, "serial"));
    return out;
}

// A recording host started again: a new instance of the library (a copy of
// Zantro.dll of its own, loaded fresh, so that every field holds its load
// value), initialised as the host does it with the settings a user left in a
// fresh data folder (the port, the four recorders' keys: no drive dialog;
// the operator confirms the printer of "Select a Printer..."). The driver
// linked into this program lets go of the port meanwhile and takes it back
// at the end.
class RestartedHost
{
  public:
    RestartedHost(sim_control::Connection& sim, const std::string& strName) : m_strName(strName)
    {
        host::SaveDataPaths(&m_saved);
        std::string err;
        if (!host::MakeFreshDataFolder("jobs-" + strName, &m_strFolder, &err))
        {
            ADD_FAILURE() << err;
            return;
        }
        std::string strIni = m_strFolder + SETTINGS_FILE_NAME;
        WritePrivateProfileStringA(SETTINGS_SECTION, KEY_COM, "COM1", strIni.c_str());
        std::vector<std::string> serials = RecorderSerials(sim);
        for (unsigned i = 0; i < serials.size() && i < 4; i++)
            WritePrivateProfileStringA(SETTINGS_SECTION, ("Drive" + std::to_string(i + 1) + "Serial").c_str(),
                                       serials[i].c_str(), strIni.c_str());
        m_strCopy = support::ProcessScratchPath(("Zantro-" + strName + ".dll").c_str());
        if (!CopyFileA(ZANTRO_DLL, m_strCopy.c_str(), FALSE) || !host::LoadZantro(m_strCopy, &m_api, &err))
        {
            ADD_FAILURE() << "no fresh library: " << err;
            return;
        }
        PortClose();
        typedef DWORD(WINAPI * ListUnitsFn)(char*, DWORD);
        auto pfnList = reinterpret_cast<ListUnitsFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Norvex.dll"), "Norvex_ListUnits")));
        char szList[4096] = {}, szSelected[4096] = {}, szEmpty[256] = {}, szModel[64] = {};
        if (pfnList)
            pfnList(szList, sizeof(szList));
        m_dwInit = m_api.pInit(g_Driver.g_dwNorvexHandle, nullptr, "Burnwell", "Zantro Registry string", szList,
                               szSelected, szEmpty, szModel);
    }
    ~RestartedHost()
    {
        if (m_api.hModule)
        {
            char sz[64];
            m_api.pEnd(sz);
            // Its dialog threads end once the job's end has closed their
            // windows.
            Sleep(3000);
            FreeLibrary(m_api.hModule);
        }
        DeleteFileA(m_strCopy.c_str());
        PortOpen("COM1");
        host::RestoreDataPaths(m_saved);
        if (!m_strFolder.empty())
            host::RemoveFolderTree(m_strFolder);
    }
    RestartedHost(const RestartedHost&) = delete;
    RestartedHost& operator=(const RestartedHost&) = delete;

    bool Ready() const { return m_api.hModule != nullptr && m_dwInit == 4; }
    const host::ZantroApi& Api() const { return m_api; }
    // Zantro_CheckMoveDisc as a host polls it, every 500 ms, until it is not 2.
    DWORD PollMove(DWORD dwUnit) const
    {
        DWORD dwStart = GetTickCount(), dw;
        while ((dw = m_api.pCheckMoveDisc(dwUnit)) == 2 && GetTickCount() - dwStart < kMoveTimeoutMs)
            Sleep(500);
        return dw;
    }

  private:
    std::string m_strName;
    host::SavedDataPaths m_saved;
    std::string m_strFolder;
    std::string m_strCopy;
    host::ZantroApi m_api;
    DWORD m_dwInit = 0;
};

// A host started again with a recorded disc in recorder A (the operator put
// it there from input bin 4, the simulator recorded it): a new library
// instance knows no route for that unit and takes its tray as closed and
// empty. An unload (200) and a recorded disc's print (2000) must take the
// disc where a finished disc goes, the output bin paired with the input bin
// in use (bin 3 for bin 4), the print once with its label; a reject (300)
// takes it to G. The tray is opened before the arm picks there (no pick
// finds it closed), the poll answers 1 only once the disc lies there, and
// every disc's end and history is judged by the exact account.
TEST_F(Jobs, RestartedHostTakesOutTheRecordedDiscItFinds)
{
    std::string strLabel = TempFile("restart-label.prn", std::string(4000, 'R'));
    struct Case
    {
        const char* pszName;
        DWORD dwAction;
        const char* pszEnd; // where the disc lies
        const char* pszDocument;
        account::Finish finish;
    } cases[] = {
        {"unload", 200, "bin3", "", account::Finish::Output},
        {"print", 2000, "bin3", strLabel.c_str(), account::Finish::Output},
        {"reject", 300, "G", "", account::Finish::Reject},
    };
    // The new instance's Zantro_Init: the printer of the settings confirmed.
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("Select a Printer...").Name("printer"));
    Operator().AddRule(op::Rule::Press("Cancel").Text("Unable to communicate with the laminator").Name("no-laminator"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        FreshWorld();
        std::string strDisc = Top("bin4");
        ASSERT_EQ(m_sim.Request("put " + strDisc + " A"), "ok");
        ASSERT_EQ(m_sim.Request("record 0"), "ok");
        int nMark = Mark(std::string("host started again: ") + c.pszName);
        {
            RestartedHost restarted(m_sim, std::string("restart-") + c.pszName);
            ASSERT_TRUE(restarted.Ready()) << "Zantro_Init of the new instance";
            const host::ZantroApi& api = restarted.Api();
            ASSERT_EQ(api.pJobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1u);
            if (c.dwAction == 2000)
                ASSERT_EQ(api.pPostMoveAndPrint(0, 2000, 0, strLabel.c_str(), "", 1), 1u);
            else
                ASSERT_EQ(api.pPostMoveDisc(0, c.dwAction, 0, 0), 1u);
            EXPECT_EQ(restarted.PollMove(0), 1u);
            EXPECT_EQ(Where(m_sim, strDisc), c.pszEnd) << "where the disc lay when the host was told it was done";
            EXPECT_EQ(api.pJobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1u);
        }
        for (const std::string& e : EventsSince(m_sim, nMark))
        {
            EXPECT_EQ(e.find("nothing picked at"), std::string::npos) << e;
            EXPECT_EQ(e.find("nothing to pick at"), std::string::npos) << e;
        }
        Asked(JobOf(std::string("restart-") + c.pszName, {Load(0, true, c.pszDocument, c.finish)}));
        EXPECT_TRUE(AccountHolds());
    }
}

// A host started again with recorded discs in recorders A and B: both
// posted to print, the second is parked while the first prints, carried
// back and printed next. Neither has a known route: the park, the carry
// back and both last drops go by the input bin in use (bin 4, its output
// bin 3), each disc printed once with its own label.
TEST_F(Jobs, RestartedHostPrintsTwoRecordedDiscsOneParked)
{
    std::string strLabelA = TempFile("restart-a.prn", std::string(4000, 'a'));
    std::string strLabelB = TempFile("restart-b.prn", std::string(4000, 'b'));
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("Select a Printer...").Name("printer"));
    Operator().AddRule(op::Rule::Press("Cancel").Text("Unable to communicate with the laminator").Name("no-laminator"));
    std::string strFirst = Top("bin4");
    ASSERT_EQ(m_sim.Request("put " + strFirst + " A"), "ok");
    std::string strSecond = Top("bin4");
    ASSERT_EQ(m_sim.Request("put " + strSecond + " B"), "ok");
    ASSERT_EQ(m_sim.Request("record 0"), "ok");
    ASSERT_EQ(m_sim.Request("record 1"), "ok");
    int nMark = Mark("host started again: two prints");
    {
        RestartedHost restarted(m_sim, "restart-park");
        ASSERT_TRUE(restarted.Ready()) << "Zantro_Init of the new instance";
        const host::ZantroApi& api = restarted.Api();
        ASSERT_EQ(api.pJobBeginsOrEnds(0, 2, ZANTRO_JOB_BEGINS), 1u);
        ASSERT_EQ(api.pPostMoveAndPrint(0, 2000, 0, strLabelA.c_str(), "", 1), 1u);
        ASSERT_EQ(api.pPostMoveAndPrint(1, 2000, 0, strLabelB.c_str(), "", 2), 1u);
        // Record-Print on: the first disc is done once out of its recorder,
        // the job's last once it lies on the output bin.
        EXPECT_EQ(restarted.PollMove(0), 1u);
        EXPECT_NE(Where(m_sim, strFirst), "A");
        EXPECT_EQ(restarted.PollMove(1), 1u);
        EXPECT_EQ(Where(m_sim, strSecond), "bin3") << "where the last disc lay when the host was told it was done";
        EXPECT_EQ(api.pJobBeginsOrEnds(0, 2, ZANTRO_JOB_ENDS), 1u);
    }
    for (const std::string& e : EventsSince(m_sim, nMark))
    {
        EXPECT_EQ(e.find("nothing picked at"), std::string::npos) << e;
        EXPECT_EQ(e.find("nothing to pick at"), std::string::npos) << e;
    }
    EXPECT_EQ(DiscsAt(m_sim, "bin3"), (std::vector<std::string>{strFirst, strSecond}));
    EXPECT_TRUE(PrintedWith(m_sim, strFirst, strLabelA));
    EXPECT_TRUE(PrintedWith(m_sim, strSecond, strLabelB));
    Asked(JobOf("restart-park", {Load(0, true, strLabelA), Load(1, true, strLabelB)}));
    EXPECT_TRUE(AccountHolds());
}

// What a host can pass that the driver must refuse or answer plainly.
TEST_F(Jobs, ExportEdges)
{
    Operator().AddRule(op::Rule::Press("OK").Caption("Burnwell").MessageBoxOnly().Name("host-box"));
    Operator().AddRule(op::Rule::Press("OK").Caption("Error").MessageBoxOnly().Name("error-box"));
    Operator().AddRule(op::Rule::Press("OK").Caption("Optical Disc Duplicator").MessageBoxOnly().Name("driver-box"));
    std::string strLong(10000, 'x');
    std::string strTxt = TempFile("jobs-note.txt", "text");
    std::string strStd = TempFile("jobs-design.Std", "design");
    struct Case
    {
        const char* pszName;
        std::function<DWORD()> call;
        DWORD dwExpected;
        const char* pszBox; // text of the box it shows, nullptr for none
    } cases[] = {
        {"unit not in the table", [] { return Zantro_PostMoveDisc(99, 100, 0, 0); }, 0, nullptr},
        {"poll of a unit not in the table", [] { return Zantro_CheckMoveDisc(99); }, 0, nullptr},
        {"action 1000 of PostMoveDisc", [] { return Zantro_PostMoveDisc(0, 1000, 0, 0); }, 0,
         "This is currently not supported.\nPlease use the Rasterhand application."},
        {"a 10000-character print file name", [&] { return Zantro_PostMoveAndPrint(0, 2000, 0, strLong.c_str(), "", 1); },
         0, nullptr},
        {".STD without the label designer", [] { return Zantro_PostMoveAndPrint(0, 1000, 0, "C:\\x.std", "", 1); }, 0,
         "Cannot print .STD file."},
        {"laminate only without the laminator", [] { return Zantro_PostMoveAndPrint(0, 4000, 0, "", "", 1); }, 0,
         "The laminator is not selected."},
        {"print progress in the recording host's mode", [] { return Zantro_CheckPrinting(0); }, 0,
         "ERROR: Zantro_CheckPrinting obsolete!!!!!"},
        {"missing file, action 2000", [] { return Zantro_CheckValidPrint(0, 2000, 0, "C:\\none.prn", 0, 0); }, 1,
         nullptr},
        {"missing file, action 100", [] { return Zantro_CheckValidPrint(0, 100, 0, "C:\\none.prn", 0, 0); }, 0,
         nullptr},
        {"a .txt file", [&] { return Zantro_CheckValidPrint(0, 100, 0, strTxt.c_str(), 0, 0); }, 0,
         "The print file does not exist."},
        {"a .Std file without the designer", [&] { return Zantro_CheckValidPrint(0, 100, 0, strStd.c_str(), 0, 0); },
         0, "Cannot print .STD file."},
        {"a .Std file with the designer",
         [&] {
             g_Driver.g_fLabelDesigner = 1;
             DWORD dw = Zantro_CheckValidPrint(0, 100, 0, strStd.c_str(), 0, 0);
             g_Driver.g_fLabelDesigner = 0;
             return dw;
         },
         1, nullptr},
        {"service 100", [] { return Zantro_Services(0, 100); }, 0, nullptr},
        {"service 101", [] { return Zantro_Services(0, 101); }, 0, nullptr},
        {"service 7", [] { return Zantro_Services(0, 7); }, 1, nullptr},
        {"event code 7", [] { return Zantro_JobBeginsOrEnds(0, 1, 7); }, 1, nullptr},
        {"obsolete poll", [] { return Zantro_GetRoboStatus(0, 0, 0, 0); }, 0, nullptr},
        // Last: it starts the send-queue thread, whose log lines would meet
        // (and drop) the lines the other cases are checked by.
        {"action 500", [] { return Zantro_PostMoveDisc(0, 500, 0, 0); }, 1, "PostMoveDisc 500 is not supported!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        size_t nBefore = Operator().Records().size();
        EXPECT_EQ(c.call(), c.dwExpected);
        if (c.pszBox)
        {
            op::Record rec;
            EXPECT_TRUE(Operator().WaitFor(
                [&](const op::Record& r) {
                    return r.nSeq > (int)nBefore && r.fMessageBox && r.strText.find(c.pszBox) != std::string::npos;
                },
                5000, &rec));
            EXPECT_TRUE(Operator().WaitClosed(rec.nSeq, 5000));
        }
        else
        {
            EXPECT_EQ(Operator().Records().size(), nBefore);
        }
    }
    // What a refusal without a box was for, and that event code 7 was
    // taken as such, only the driver's log tells.
    EXPECT_EQ(m_log.Count("PostMoveAndPrint refused: print file name too long"), 1);
    EXPECT_EQ(m_log.Count("JobBeginsOrEnds 7   dwHowMany=1"), 1);
    // The unsupported action still marks the unit busy and runs the thread;
    // with nothing to do the poll then answers 4.
    EXPECT_TRUE(WaitUntil([] { return Zantro_CheckMoveDisc(0) == 4; }, 10000));
    for (const PrintJobRecord& job : g_Driver.g_PrintJobs)
        EXPECT_LT(strnlen(job.szFile, sizeof(job.szFile)), sizeof(job.szFile));
    // No disc moved for any of them.
    Asked(JobOf("edges", {}));
    EXPECT_TRUE(AccountHolds());
}

} // namespace
