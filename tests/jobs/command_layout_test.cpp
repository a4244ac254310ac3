// The layout of every command sequence the driver queues: each PICKUP and
// each DROPOFF stands directly after the "_MOVE:" that serves it, in the
// same queue, so that stepping the send-queue thread's read index back by 1
// or 2 repeats the pick or the move before it. Every sequence is built into
// the real queues as the exports, the job begin, the movement test and the
// "XFER:" build it, then read back slot by slot.
#include <gtest/gtest.h>

#include <string.h>

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "engine/sequences.h"

namespace
{

class LayoutEnvironment : public ::testing::Environment
{
  public:
    // The library's load: module handle (the test carries the string table) and lock.
    void SetUp() override { DriverAttach(GetModuleHandleA(nullptr)); }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new LayoutEnvironment);

// The driver as a job leaves it between two sequences: recorders at A to D,
// both queues empty, the send-queue thread not running (nothing is sent).
void FreshDriver(bool fLaminator, const char* pszPrinter)
{
    LockDriver();
    g_Driver.g_bCmdIndex = 0;
    g_Driver.g_bPRN_Index = 0;
    g_Driver.g_fSendQueueRunning = 0;
    g_Driver.g_fPrintQueueOnly = 0;
    g_Driver.g_fUseLaminator = fLaminator ? 1 : 0;
    g_Driver.g_fUsePrinter = 1;
    strcpy(g_Driver.g_szPrinter, pszPrinter);
    strcpy(g_Driver.g_szPrinterPos, strncmp(pszPrinter, "Tavlo Optical", 13) == 0 ? "I" : "S");
    for (BYTE k = 0; k < MAX_PRINT_JOBS; k++)
    {
        g_Driver.g_PrintJobs[k].cFrom = (char)('2' + k % 3);
        g_Driver.g_PrintJobs[k].cTo = (char)('4' - k % 3);
    }
    g_Driver.g_bPrintJobs = 0;
    UnlockDriver();
}

std::vector<std::string> Slots(const CommandSlot* pQueue, BYTE bCount)
{
    std::vector<std::string> slots;
    for (BYTE i = 0; i < bCount; i++)
        slots.push_back(std::string(pQueue[i].szText, strnlen(pQueue[i].szText, sizeof(pQueue[i].szText))));
    return slots;
}

std::string Joined(const std::vector<std::string>& slots)
{
    std::string s;
    for (const std::string& slot : slots)
        s += (s.empty() ? "" : " ") + slot;
    return s;
}

// The slots of one queue that break the rule, and how many picks and drops
// it holds.
std::vector<std::string> Breaches(const std::vector<std::string>& slots, int* pnPicksAndDrops)
{
    std::vector<std::string> breaches;
    for (size_t i = 0; i < slots.size(); i++)
    {
        if (slots[i] != "PICKUP" && slots[i] != "DROPOFF")
            continue;
        ++*pnPicksAndDrops;
        if (i == 0 || slots[i - 1].compare(0, 6, "_MOVE:") != 0)
            breaches.push_back(slots[i] + " at slot " + std::to_string(i) + " follows " +
                               (i == 0 ? std::string("nothing") : "\"" + slots[i - 1] + "\""));
    }
    return breaches;
}

struct SequenceCase
{
    const char* pszName;
    bool fLaminator;
    const char* pszPrinter;
    BYTE bPrintJobs; // print-job records in use when the sequence is built
    std::function<void()> build;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CommandLayout : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(CommandLayout, EveryPickAndDropFollowsItsMove)
{
    const SequenceCase& c = GetParam();
    FreshDriver(c.fLaminator, c.pszPrinter);
    g_Driver.g_bPrintJobs = c.bPrintJobs;
    c.build();

    LockDriver();
    std::vector<std::string> global = Slots(g_Driver.g_GlobalQueue, g_Driver.g_bCmdIndex);
    std::vector<std::string> print = Slots(g_Driver.g_PrintQueue, g_Driver.g_bPRN_Index);
    g_Driver.g_bCmdIndex = 0;
    g_Driver.g_bPRN_Index = 0;
    UnlockDriver();

    int nPicksAndDrops = 0;
    std::vector<std::string> globalBreaches = Breaches(global, &nPicksAndDrops);
    std::vector<std::string> printBreaches = Breaches(print, &nPicksAndDrops);
    EXPECT_GT(nPicksAndDrops, 0) << "the sequence carries no disc: global [" << Joined(global) << "] print ["
                                 << Joined(print) << "]";
    EXPECT_TRUE(globalBreaches.empty()) << "global queue: " << globalBreaches[0] << "\n  [" << Joined(global) << "]";
    EXPECT_TRUE(printBreaches.empty()) << "print queue: " << printBreaches[0] << "\n  [" << Joined(print) << "]";
}

const char kStation[] = "Tavlo Station Pro";
const char kOptical[] = "Tavlo Optical 2";
const char kDuoHexa[] = "Tavlo Duo Hexa";

const SequenceCase kCases[] = {
    // A host's disc moves (Zantro_PostMoveDisc), into either queue.
    {"Load", false, kStation, 0, [] { QueueLoad(kGlobalQueue, "A", '0'); }},
    {"LoadWhileAPrintRuns", false, kStation, 0, [] { QueueLoad(kPrintQueue, "C", '2'); }},
    {"Unload", false, kStation, 0, [] { QueueUnload("B", '3', '1'); }},
    {"RejectToG", false, kStation, 0, [] { QueueReject(kGlobalQueue, "D", "G", '3'); }},
    {"RejectToHWhileAPrintRuns", false, kStation, 0, [] { QueueReject(kPrintQueue, "A", "H", '0'); }},
    // Each print journey (Zantro_PostMoveAndPrint 1000 and 2000), with and
    // without the laminator, and the printer whose tray closes by "_PTI".
    {"BlankDiscPrint", false, kStation, 0, [] { QueueBlankDiscPrint("S", '0'); }},
    {"BlankDiscPrintOptical", false, kOptical, 0, [] { QueueBlankDiscPrint("I", '0'); }},
    {"BlankDiscPrintDuoHexa", false, kDuoHexa, 0, [] { QueueBlankDiscPrint("S", '0'); }},
    {"BlankDiscPrintLaminated", true, kStation, 0, [] { QueueBlankDiscPrint("S", '0'); }},
    {"RecordedDiscPrintsAtOnce", false, kStation, 0,
     [] { QueueRecordedDiscPrint("A", '4', '3', 0, "S", true, '0'); }},
    {"RecordedDiscPrintsAtOnceDoneAtTheEnd", true, kStation, 0,
     [] { QueueRecordedDiscPrint("B", '2', '4', 0, "S", false, '1'); }},
    {"RecordedDiscParked", false, kStation, 1, [] { QueueRecordedDiscPrint("C", '5', '2', 1, "S", true, '2'); }},
    {"RecordedDiscParkedLaminatedDuoHexa", true, kDuoHexa, 3,
     [] { QueueRecordedDiscPrint("D", '4', '3', 3, "S", false, '3'); }},
    // Action 4000.
    {"LaminateOnly", true, kStation, 0, [] { QueueLaminateOnly(); }},
    // "XFER:" with one and with three parked discs.
    {"TransferOneParkedDisc", false, kStation, 2, [] { QueueTransfer(); }},
    {"TransferThreeParkedDiscs", false, kStation, 4, [] { QueueTransfer(); }},
    // The movement test's passes.
    {"MovementTestLoad", false, kStation, 0, [] { QueueTestLoad("B"); }},
    {"MovementTestUnload", false, kStation, 0, [] { QueueTestUnload("B", NULL, false, '3'); }},
    {"MovementTestUnloadThroughThePrinter", false, kOptical, 0, [] { QueueTestUnload("C", "I", false, '2'); }},
    {"MovementTestUnloadThroughTheLaminator", true, kStation, 0, [] { QueueTestUnload("A", NULL, true, '4'); }},
    {"MovementTestUnloadThroughBoth", true, kStation, 0, [] { QueueTestUnload("D", "S", true, '3'); }},
    // What a job begin finds left behind.
    {"JobBeginDiscInTheLaminator", true, kStation, 0, [] { QueueLaminatorDiscOut(false, "G"); }},
    {"JobBeginDiscInTheLaminatorTrayIn", true, kStation, 0, [] { QueueLaminatorDiscOut(true, "G"); }},
    {"JobBeginDiscInThePicker", false, kStation, 0, [] { QueuePickerDiscOut("H"); }},
    {"JobBeginDiscInThePrinter", false, kOptical, 0, [] { QueuePrinterDiscOut("I", "G"); }},
};

INSTANTIATE_TEST_SUITE_P(Sequences, CommandLayout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.pszName; });

} // namespace
