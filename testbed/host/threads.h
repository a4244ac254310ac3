// The threaded recording host: one thread per recorder, as real recording
// hosts serve their recorders, each loading, recording, printing, unloading
// or rejecting its own discs through the driver's exports and polling
// Zantro_CheckMoveDisc, with small delays drawn from a seed; and the held
// post: one host thread held between two appends of its post while another
// posts a recorded disc's print. What the host asked of every disc is kept
// for the exact account (testbed/account).
#ifndef TESTBED_HOST_THREADS_H
#define TESTBED_HOST_THREADS_H

#include "account.h"
#include "libraries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host
{

class HostLog;

// What the unit threads call and where they write.
struct HostCalls
{
    const ZantroApi* pApi = nullptr;
    const NorvexApi* pNorvex = nullptr;
    DWORD dwEngine = 0;
    HostLog* pLog = nullptr;
    std::string strPrefix;      // before every log line ("12: ")
    std::string strLabelFolder; // where the labels are written (ends in '\', or empty)
    DWORD dwHowMany = 0;        // of the job begun: the disc numbered so is its last
};

// One disc of a unit thread, drawn from the seed.
struct DiscPlan
{
    DWORD dwLoad = 100;        // 100, or 101 (for stream)
    DWORD dwLoadDelayMs = 0;   // before the load is posted
    bool fRecord = true;       // the host records it; otherwise its recording failed and it is rejected
    DWORD dwRecordDelayMs = 0; // after the load is done, before the recording
    DWORD dwFinish = 200;      // 200 or 201 unload, 300 or 301 reject, 2000 printed
    DWORD dwFinishDelayMs = 0; // before the finishing move is posted
};

// The plan of nUnits threads of nDiscs discs each. The same seed draws the
// same plan. Plain C++.
std::vector<std::vector<DiscPlan>> DrawPlan(uint32_t nSeed, unsigned nUnits, unsigned nDiscs);
// "load 100 after 830 ms, record after 420 ms, print (2000) after 1210 ms"
std::string DescribePlan(const DiscPlan& disc);

// Runs one thread per unit (units 0 to plan.size() - 1), each its discs one
// after another; the calling thread serves the host window meanwhile. The
// asks are appended in the order the loads were posted. Returns the discs
// whose every move the driver answered done (and, when planned, recorded).
unsigned RunUnitThreads(const HostCalls& calls, const std::vector<std::vector<DiscPlan>>& plan,
                        std::vector<account::Ask>* pAsks);

// The held post: units dwHeldUnit (unless dwHeldAction is a load) and
// dwPrintUnit are loaded and recorded; once the driver is quiet, a host
// thread posts dwHeldAction (100, 200 or 300) for dwHeldUnit and is held at
// the log line of its pick-up's append, between two appends of its post;
// meanwhile another thread posts action 2000 for dwPrintUnit; then the held
// one goes on and both poll until done. A loaded disc is recorded and
// unloaded after. True when the post was held there and every move was done.
bool RunHeldPost(const HostCalls& calls, DWORD dwHeldUnit, DWORD dwHeldAction, DWORD dwPrintUnit,
                 std::vector<account::Ask>* pAsks);

} // namespace host

#endif
