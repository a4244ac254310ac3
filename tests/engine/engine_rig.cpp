// Running queued command sequences through the send-queue thread.
#include "engine_rig.h"

#include <string.h>

#include "core/driver_state.h"
#include "driver_world.h"
#include "engine/command_queue.h"
#include "engine/send_queue.h"
#include "scratch_files.h"

namespace rig
{

void Queue(const std::vector<Cmd>& cmds)
{
    for (const Cmd& c : cmds)
    {
        // Any cQueue value other than 'G' lands in the print queue.
        if (c.cQueue == 'G')
            Queue_Cmd(c.pszText, NULL, c.cParam);
        else
            PRN_Queue(c.pszText, NULL, c.cParam);
    }
}

bool RunToEnd(DWORD dwTimeoutMs)
{
    StartSendQueue("test: starting SendQueueThread");
    // Ended means g_fSendQueueRunning is clear; it says nothing of whether the commands succeeded.
    // The lock is released between polls, so other threads can take it.
    return harness::WaitUntil(
        [] {
            LockDriver();
            BOOL f = g_Driver.g_fSendQueueRunning;
            UnlockDriver();
            return !f;
        },
        dwTimeoutMs);
}

std::string MakePrintFile(const char* pszName, size_t cb)
{
    std::string data(cb, '\0');
    // The bytes repeat 'A' to 'W', so byte 23 is 'A' again and equal sizes give equal content.
    for (size_t i = 0; i < cb; i++)
        data[i] = (char)('A' + i % 23);
    return support::WriteScratchFile(pszName, data);
}

void SetPrintJob(int n, const std::string& strFile, char cFrom, char cTo)
{
    LockDriver();
    PrintJobRecord& job = g_Driver.g_PrintJobs[n];
    // Clearing the field keeps its last byte zero, since strncpy stops one short; a longer path is
    // cut.
    memset(job.szFile, 0, sizeof(job.szFile));
    strncpy(job.szFile, strFile.c_str(), sizeof(job.szFile) - 1);
    job.cFrom = cFrom;
    job.cTo = cTo;
    // The count only grows: n = 0 raises 0 to 1 but leaves 3 alone.
    if (g_Driver.g_bPrintJobs <= n)
        g_Driver.g_bPrintJobs = (BYTE)(n + 1);
    UnlockDriver();
}

static const char* const kDone[] = {"DONE:0", "DONE:1", "DONE:2", "DONE:3"};
static const char* const kMoveTo[] = {"_MOVE:A", "_MOVE:B", "_MOVE:C", "_MOVE:D"};
static const char* const kTray[] = {"A", "B", "C", "D"};

// cPos must be 'A' to 'D' and nUnit 0 to 3, as they index the tables unchecked. ('B', 1) queues B,
// _MOVE:, PICKUP, _MOVE:B, DROPOFF, DONE:1.
std::vector<Cmd> LoadRecorder(char cPos, int nUnit)
{
    int i = cPos - 'A';
    return {{'G', kTray[i], 0},        {'G', "_MOVE:", 0},    {'G', "PICKUP", 0},
            {'G', kMoveTo[i], 0},      {'G', "DROPOFF", 0},   {'G', kDone[nUnit], 0}};
}

std::vector<Cmd> UnloadRecorder(char cPos, int nUnit, char cBin)
{
    int i = cPos - 'A';
    return {{'G', kMoveTo[i], 0}, {'G', "PICKUP", 0}, {'G', "_MOVE:", cBin}, {'G', "DROPOFF", 0},
            {'G', kDone[nUnit], 0}};
}

std::vector<Cmd> PrintFromBin(bool fLaminate)
{
    // Read while the list is built, so the driver's printer position must be set beforehand.
    char cPrinter = g_Driver.g_szPrinterPos[0];
    std::vector<Cmd> cmds = {
        {'G', "_MOVE:", 0}, {'G', "PICKUP", 0}, {'G', "_TRAYOUT", 0}, {'G', "_MOVE:", cPrinter}, {'G', "DROPOFF", 0},
        {'G', "_TRAYIN", 0}, {'P', "PRINT:", '0'}, {'P', "XFER:", 0}, {'P', "_MOVE:", '5'}, {'P', "WAIT:", 0},
        {'P', "_MOVE:", cPrinter}, {'P', "PICKUP", 0},
    };
    // The eight extra commands start after the PICKUP at the printer and end with another PICKUP,
    // so the closing move and drop suit both paths: 14 commands without, 22 with.
    if (fLaminate)
    {
        std::vector<Cmd> lam = {{'P', "_LAMOUT", 0}, {'P', "_MOVE:", 'E'}, {'P', "DROPOFF", 0},
                                {'P', "LAM:", '0'},  {'P', "WAITL:", 0},    {'P', "_LAMOUT", 0},
                                {'P', "_MOVE:", 'E'}, {'P', "PICKUP", 0}};
        cmds.insert(cmds.end(), lam.begin(), lam.end());
    }
    cmds.push_back({'P', "_MOVE:O", 0});
    cmds.push_back({'P', "DROPOFF", 0});
    return cmds;
}

} // namespace rig
