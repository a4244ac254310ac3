// The one fixture of the suites that run jobs with the driver's code linked
// in (tests/jobs, tests/engine): each test starts from a known world (the
// simulator reset, its mechanics four times faster, strict pacing on, the
// driver's job state as at a job's start, no rejects counted, no label
// designer), with the operator's rules for the job-begin boxes, and ends
// with the boxes closed and an audit without incidents. What the host asked
// is noted (Asked) and judged by the exact account (AccountHolds).
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "debug_log_file.h"
#include "driver_world.h"
#include "job_account.h"
#include "sim_control.h"

namespace harness
{

class JobFixture : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The loading reminder and the input-bin question of a job begin,
    // answered OK and Yes. Added by SetUp; again after ClearRules.
    void JobBeginRules();
    // The simulator back to its start, as SetUp leaves it (a world of a
    // test case's own); the jobs noted so far are forgotten.
    void FreshWorld();

    // The operator's records of windows seen since the test began (message
    // boxes whose text holds strText; robot error dialogs).
    int BoxesSinceStart(const std::string& strText);
    int ErrorDialogsSinceStart();

    // The disc on top of a place, "" when none.
    std::string Top(const char* pszPlace);

    // A mark in the simulator's events; its number. A fresh world is marked
    // in m_nMark; the event reads below count from m_nMark.
    int Mark(const std::string& strText);
    // The texts of the simulator's events since m_nMark (without number and time).
    std::vector<std::string> Events();
    // How many of them are strText exactly, or begin with strPrefix.
    int CountEvents(const std::string& strText);
    int CountEventsStarting(const std::string& strPrefix);
    // Index of the first that begins with strPrefix, -1 for none.
    int FirstEvent(const std::string& strPrefix);

    // What the host asked of one job, judged with every job noted since the
    // world was fresh.
    void Asked(const account::Job& job) { m_jobs.push_back(job); }
    // The test takes every disc away from a place (to start its next case):
    // the account counts them as lying there.
    void Take(const std::string& strPlace);
    // The account of the jobs noted on the simulator's world now, and every
    // 1 a host's move poll (jobs::PollMove) answered after its deed.
    ::testing::AssertionResult AccountHolds();

  public:
    // The test that runs now (nullptr: none of this fixture): a host's
    // move poll marks the simulator's events before it asks, and notes the
    // mark of each 1.
    static JobFixture* Current() { return s_pCurrent; }
    int MarkBeforePoll(DWORD dwUnit);
    void NoteDone(DWORD dwUnit, int nMark);

  protected:

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
    std::vector<account::Job> m_jobs;
    account::Allowances m_allow;
    int m_nMark = 0;
    int m_nWorldMark = 0; // the fresh world's mark (a test may move m_nMark on)
    int m_nRecordsAtStart = 0; // the operator's records when the test began
    sim_control::Connection m_marks; // the polls' own link to the simulator
    std::mutex m_marksLock;
    std::vector<DoneMark> m_dones;  // the 1s of the host's move polls since the world was fresh
    static JobFixture* s_pCurrent;
};

} // namespace harness
