// The engine's pacing against the simulated autoloader: 10 discs from the
// input bin through the printer to the output bin, then 10 loads and unloads
// of recorders. Prints the wall time of each run, the simulator's account of
// its mechanics (the "mechanics" request), the waits the driver must make,
// the ratio wall / (mechanics + mandated waits) and the driver's CPU share.
// Run inside the simulated workstation by hand (README.md).
#include <stdio.h>

#include <string>

#include "core/driver_state.h"
#include "driver_world.h"
#include "engine_rig.h"
#include "environment.h"
#include "sim_control.h"

namespace
{

double CpuSeconds()
{
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    ULARGE_INTEGER uk, uu;
    uk.LowPart = k.dwLowDateTime;
    uk.HighPart = k.dwHighDateTime;
    uu.LowPart = u.dwLowDateTime;
    uu.HighPart = u.dwHighDateTime;
    return (double)(uk.QuadPart + uu.QuadPart) / 1e7;
}

double MechanicsSeconds(sim_control::Connection& sim)
{
    std::string s = sim_control::Field(sim.Request("mechanics"), "busy-ms");
    if (s.empty())
        return -1;
    return atof(s.c_str()) / 1000.0;
}

void Report(const char* pszName, sim_control::Connection& sim, DWORD dwWallMs, double dMandated, double dCpu)
{
    double dWall = dwWallMs / 1000.0;
    double dMech = MechanicsSeconds(sim);
    printf("%s: wall %.1f s, mandated waits %.1f s", pszName, dWall, dMandated);
    if (dMech >= 0)
        printf(", mechanics %.1f s, ratio %.3f", dMech, dWall / (dMech + dMandated));
    printf(", driver CPU %.2f s (%.2f %% of one core)\n", dCpu, 100.0 * dCpu / dWall);
}

} // namespace

int main()
{
    harness::SetUpDriver();
    sim_control::Connection sim;
    sim.Connect(support::Env("TESTBED_CONTROL"));
    const int kDiscs = 10;

    harness::ResetWorld(sim);
    harness::ResetJobState();
    sim.Request("mechanics clear");
    std::string strFile = rig::MakePrintFile("bench-label.prn", 20000);
    double dCpu0 = CpuSeconds();
    DWORD dwStart = GetTickCount();
    for (int i = 0; i < kDiscs; i++)
    {
        rig::SetPrintJob(0, strFile, 0, 0);
        rig::Queue(rig::PrintFromBin(g_Driver.g_fUseLaminator != 0));
        rig::RunToEnd(600000);
    }
    // Mandated: a 300 ms turn per command (14 without the laminator, 22 with
    // it), PRINT sleeps 2 s (LAM and WAITL 1 s each with the laminator).
    // Waits and mechanics may overlap, so the ratio may fall below 1.
    bool fLam = g_Driver.g_fUseLaminator != 0;
    double dMandated = kDiscs * ((fLam ? 22 : 14) * 0.3 + 2.0 + (fLam ? 2.0 : 0.0));
    Report("print run", sim, GetTickCount() - dwStart, dMandated, CpuSeconds() - dCpu0);

    harness::ResetWorld(sim);
    harness::ResetJobState();
    sim.Request("mechanics clear");
    dCpu0 = CpuSeconds();
    dwStart = GetTickCount();
    for (int i = 0; i < kDiscs; i++)
    {
        char cPos = (char)('A' + i % 2);
        rig::Queue(rig::LoadRecorder(cPos, i % 2));
        rig::RunToEnd(600000);
        rig::Queue(rig::UnloadRecorder(cPos, i % 2, '3'));
        rig::RunToEnd(600000);
    }
    // Mandated: a 300 ms turn per command (11 per cycle), 1 s after each pick
    // or drop at a recorder (2 per cycle), the tray's 10.5 s after it closed
    // before it opens for unloading and 7.5 s after it opened before the pick.
    dMandated = kDiscs * (11 * 0.3 + 2.0 + 10.5 + 7.5);
    Report("recorder run", sim, GetTickCount() - dwStart, dMandated, CpuSeconds() - dCpu0);
    harness::TearDownDriver();
    return 0;
}
