// Benchmark of the robot link against the simulated autoloader (run by hand,
// see README.md):
//   with-sim.sh SIMULATOR PREFIX robot_bench.exe [INQUIRIES] [POLL_SECONDS]
// 1. the status exchange round trip (GetSystemStatus), median and 99th
//    percentile over INQUIRIES (default 1000) back-to-back inquiries, and the
//    CPU time of this process per inquiry;
// 2. the share of one core this process uses while it polls an idle robot
//    every 300 ms for POLL_SECONDS (default 30), as the send-queue thread does.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "core/driver_state.h"
#include "debug_log_file.h"
#include "environment.h"
#include "robot/port.h"
#include "robot/robotics.h"

static double CpuSeconds()
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = ftKernel.dwLowDateTime;
    k.HighPart = ftKernel.dwHighDateTime;
    u.LowPart = ftUser.dwLowDateTime;
    u.HighPart = ftUser.dwHighDateTime;
    return (double)(k.QuadPart + u.QuadPart) / 1e7;
}

static double Seconds()
{
    static LARGE_INTEGER s_freq = {};
    if (s_freq.QuadPart == 0)
        QueryPerformanceFrequency(&s_freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)s_freq.QuadPart;
}

int main(int argc, char** argv)
{
    int nInquiries = argc > 1 ? atoi(argv[1]) : 1000;
    int nPollSeconds = argc > 2 ? atoi(argv[2]) : 30;
    if (nInquiries < 1)
        nInquiries = 1000;
    if (nPollSeconds < 1)
        nPollSeconds = 30;

    DriverAttach(GetModuleHandleA(nullptr));
    support::ScratchDriverLog log; // the driver's log goes to a scratch file
    std::string com = support::Env("ROBOT_COM");
    if (com.empty() || !PortOpen(com.c_str()))
    {
        fprintf(stderr, "robot_bench: cannot open the robot's port (run under with-sim.sh)\n");
        return 1;
    }

    RoboStatus s;
    for (int i = 0; i < 20; i++)
        GetSystemStatus(&s);

    // 1. Round trips, back to back.
    std::vector<double> ms;
    ms.reserve(nInquiries);
    int nFailed = 0;
    double cpu0 = CpuSeconds();
    double t0 = Seconds();
    for (int i = 0; i < nInquiries; i++)
    {
        double a = Seconds();
        if (!GetSystemStatus(&s))
            nFailed++;
        ms.push_back((Seconds() - a) * 1000.0);
    }
    double dWall = Seconds() - t0;
    double dCpu = CpuSeconds() - cpu0;
    std::sort(ms.begin(), ms.end());
    size_t n = ms.size();
    size_t p99 = (size_t)((n * 99 + 99) / 100); // ceil(0.99 n)
    printf("status exchange: %d inquiries, %d failed\n", nInquiries, nFailed);
    printf("  round trip ms: median %.3f  p99 %.3f  min %.3f  max %.3f\n", ms[n / 2], ms[p99 - 1], ms[0],
           ms[n - 1]);
    printf("  CPU per inquiry: %.3f ms (process user+kernel; %.1f%% of the wall time)\n",
           dCpu * 1000.0 / nInquiries, 100.0 * dCpu / dWall);

    // 2. Polling an idle robot every 300 ms.
    int nPolls = 0;
    nFailed = 0;
    cpu0 = CpuSeconds();
    t0 = Seconds();
    while (Seconds() - t0 < nPollSeconds)
    {
        if (!GetSystemStatus(&s))
            nFailed++;
        nPolls++;
        Sleep(300);
    }
    dWall = Seconds() - t0;
    dCpu = CpuSeconds() - cpu0;
    printf("idle polling every 300 ms: %d polls in %.1f s, %d failed\n", nPolls, dWall, nFailed);
    printf("  CPU: %.3f s = %.2f%% of one core\n", dCpu, 100.0 * dCpu / dWall);

    PortClose();
    return 0;
}
