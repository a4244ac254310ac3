// The job fixture of the suites that link the driver's code.
#include "job_fixture.h"

#include "core/driver_state.h"
#include "environment.h"
#include "jobdialogs/job_dialogs.h"

namespace harness
{

// Set by SetUp once both links are up and cleared first thing in TearDown, so a poll outside a
// test finds nullptr.
JobFixture* JobFixture::s_pCurrent = nullptr;

void JobFixture::SetUp()
{
    ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL"))) << "run inside testbed/workstation";
    // A second link to the same simulator: a poll's mark then does not mix with a request the test
    // has under way on m_sim.
    ASSERT_TRUE(m_marks.Connect(support::Env("TESTBED_CONTROL")));
    s_pCurrent = this;
    FreshWorld();
    ResetJobState();
    g_Driver.g_fLabelDesigner = 0;
    g_Driver.g_bRejectsG = g_Driver.g_bRejectsH = 0;
    m_log.Clear();
    // The two SinceStart counts take records whose nSeq is above this number: with 5 records here,
    // those from 6 on. That relies on nSeq counting up from 1.
    m_nRecordsAtStart = (int)Operator().Records().size();
    JobBeginRules();
}

int JobFixture::BoxesSinceStart(const std::string& strText)
{
    int n = 0;
    for (const op::Record& r : Operator().Records())
        if (r.nSeq > m_nRecordsAtStart && r.fMessageBox && r.strText.find(strText) != std::string::npos)
            n++;
    return n;
}

int JobFixture::ErrorDialogsSinceStart()
{
    int n = 0;
    for (const op::Record& r : ErrorDialogs())
        if (r.nSeq > m_nRecordsAtStart)
            n++;
    return n;
}

void JobFixture::FreshWorld()
{
    ResetWorld(m_sim);
    // The mechanics run four times faster than real; the driver's own
    // waits stay as they are.
    ASSERT_EQ(m_sim.Request("set speed 4"), "ok");
    // A motion command sent while the robot is busy is an incident.
    ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
    // Jobs, allowances and marks describe the discs of the world just reset; kept, they would be
    // judged against discs that never saw them.
    m_jobs.clear();
    m_allow = account::Allowances();
    m_nMark = m_nWorldMark = Mark("fresh world");
    std::lock_guard<std::mutex> hold(m_marksLock);
    m_dones.clear();
}

int JobFixture::MarkBeforePoll(DWORD dwUnit)
{
    // The lock is held until the answer is in, so that two polls cannot interleave their requests
    // on m_marks.
    std::lock_guard<std::mutex> hold(m_marksLock);
    return MarkEvents(m_marks, "poll " + std::to_string(dwUnit));
}

void JobFixture::NoteDone(DWORD dwUnit, int nMark)
{
    std::lock_guard<std::mutex> hold(m_marksLock);
    m_dones.push_back({(int)dwUnit, nMark});
}

::testing::AssertionResult JobFixture::AccountHolds()
{
    ::testing::AssertionResult r = harness::AccountHolds(m_sim, m_jobs, m_allow);
    if (!r)
        return r;
    std::vector<DoneMark> dones;
    {
        // Copied under the lock and checked without it, so polls are not held up while the
        // simulator is asked for its events.
        std::lock_guard<std::mutex> hold(m_marksLock);
        dones = m_dones;
    }
    // Counts from m_nWorldMark because a test may have moved m_nMark past deeds that belong to the
    // noted 1s. With g_fRecordPrint on, a pick alone is enough.
    std::string strEarly = DoneBeforeDeed(m_sim, m_nWorldMark, dones, g_Driver.g_fRecordPrint != 0);
    if (!strEarly.empty())
        return ::testing::AssertionFailure() << "done before the deed: " << strEarly;
    return r;
}

void JobFixture::JobBeginRules()
{
    Operator().AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded").Name("reminder"));
    Operator().AddRule(op::Rule::Press("Yes").Text("begin picking from the Initial input bin").Name("first-bin"));
}

void JobFixture::TearDown()
{
    s_pCurrent = nullptr;
    Operator().ClearRules();
    CloseErrorDialog();
    CloseJobDialogs();
    std::vector<std::string> audit = m_sim.RequestLines("audit");
    // back() and front() below need at least one line; the verdict is read from the last.
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back(), "result=clean") << audit.front();
    m_sim.Request("fault clear");
}

std::string JobFixture::Top(const char* pszPlace)
{
    std::vector<std::string> discs = DiscsAt(m_sim, pszPlace);
    // The last disc in the list DiscsAt returns is taken as the top one.
    return discs.empty() ? "" : discs.back();
}

int JobFixture::Mark(const std::string& strText)
{
    return MarkEvents(m_sim, strText);
}

std::vector<std::string> JobFixture::Events()
{
    return EventsSince(m_sim, m_nMark);
}

int JobFixture::CountEvents(const std::string& strText)
{
    return CountEventsSince(m_sim, m_nMark, strText);
}

int JobFixture::CountEventsStarting(const std::string& strPrefix)
{
    return CountEventsStartingSince(m_sim, m_nMark, strPrefix);
}

// The index counts within the events since m_nMark, so two results can be compared for order as
// long as that mark has not moved between the calls.
int JobFixture::FirstEvent(const std::string& strPrefix)
{
    std::vector<std::string> ev = Events();
    for (size_t i = 0; i < ev.size(); i++)
        if (ev[i].compare(0, strPrefix.size(), strPrefix) == 0)
            return (int)i;
    return -1;
}

void JobFixture::Take(const std::string& strPlace)
{
    m_sim.Request("take " + strPlace);
    // Noted as an allowance for the judgement in AccountHolds; FreshWorld empties the set again.
    m_allow.taken.insert(strPlace);
}

} // namespace harness
