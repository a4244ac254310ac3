// What the jobs suites share: the driver set up as Zantro_Init leaves it for
// a recording host, a host's move poll, and scratch files for print jobs.
#ifndef TESTS_JOBS_HOST_CALLS_H
#define TESTS_JOBS_HOST_CALLS_H

#include <windows.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "core/driver_state.h"
#include "driver_world.h"
#include "job_fixture.h"
#include "scratch_files.h"
#include "zantro.h"

namespace jobs
{

// Once per test program: the driver as a recording host's Zantro_Init leaves it.
class HostEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        harness::SetUpDriver();
        strcpy(g_Driver.g_szCaption, "Burnwell");
        g_Driver.g_fInitDone = 1;
    }
    void TearDown() override { harness::TearDownDriver(); }
};

// Polls a unit's move as a host does, every 500 ms, until it is not 2 (or
// dwTimeoutMs has passed). In a job fixture's test each poll is marked in
// the simulator's events first, and the mark of a 1 is noted (the account
// then holds each 1 to the deed before it).
inline DWORD PollMove(DWORD dwUnit, DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    harness::JobFixture* pFixture = harness::JobFixture::Current();
    for (;;)
    {
        int nMark = pFixture ? pFixture->MarkBeforePoll(dwUnit) : 0;
        DWORD dwResult = Zantro_CheckMoveDisc(dwUnit);
        if (dwResult == 1 && pFixture)
            pFixture->NoteDone(dwUnit, nMark);
        if (dwResult != 2 || GetTickCount() - dwStart >= dwTimeoutMs)
            return dwResult;
        Sleep(500);
    }
}

// A file of that name and content in the temporary folder; its path.
inline std::string TempFile(const char* pszName, const std::string& strData)
{
    return support::WriteScratchFile(pszName, strData);
}

} // namespace jobs

#endif
