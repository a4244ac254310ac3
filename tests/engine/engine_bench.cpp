// The engine's pacing against the simulated autoloader: 10 discs from the
// input bin through the printer to the output bin, then 10 loads and unloads
// of recorders. Prints the wall time of each run, the simulator's account of
// its mechanics ("stats", when it keeps one), the waits the driver must make,
// the ratio wall / (mechanics + mandated waits) and the driver's CPU share.
// Run inside the simulated workstation by hand (README.md).
#include <stdio.h>

#include <string>

#include "driver_state.h"
#include "driver_world.h"
#include "engine_rig.h"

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

double MechanicsSeconds(robot::SimControl& sim)
{
    std::string s = sim.Request("get busy-total-ms");
    if (s.compare(0, 3, "ok ") != 0)
        return -1;
    return atof(s.c_str() + 3) / 1000.0;
}

void Report(const char* pszName, robot::SimControl& sim, DWORD dwWallMs, double dMandated, double dCpu)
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
    world::SetUpDriver();
    robot::SimControl sim;
    sim.Connect(robot::Env("TESTBED_CONTROL"));
    const int kDiscs = 10;

    world::ResetWorld(sim);
    world::ResetJobState();
    sim.Request("set busy-total-ms 0");
    std::string strFile = rig::MakePrintFile("bench-label.prn", 20000);
    double dCpu0 = CpuSeconds();
    DWORD dwStart = GetTickCount();
    for (int i = 0; i < kDiscs; i++)
    {
        rig::SetPrintJob(0, strFile, 0, 0);
        rig::Queue(rig::PrintFromBin(g_Driver.g_fUseLaminator != 0));
        rig::RunToEnd(600000);
    }
    // Mandated: PRINT sleeps 2 s per disc (LAM 1 s and WAITL 1 s with the laminator).
    double dMandated = kDiscs * (2.0 + (g_Driver.g_fUseLaminator ? 2.0 : 0.0));
    Report("print run", sim, GetTickCount() - dwStart, dMandated, CpuSeconds() - dCpu0);

    world::ResetWorld(sim);
    world::ResetJobState();
    sim.Request("set busy-total-ms 0");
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
    // Mandated: 1 s after each pick or drop at a recorder (2 per cycle), the
    // tray's 10.5 s before unloading and 7.5 s before each pick there.
    dMandated = kDiscs * (2.0 + 10.5);
    Report("recorder run", sim, GetTickCount() - dwStart, dMandated, CpuSeconds() - dCpu0);
    world::TearDownDriver();
    return 0;
}
