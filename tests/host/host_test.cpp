// The recording host (testbed/host) inside the simulated workstation:
//   HostScript.*  the host's own behaviour against a stand-in driver that
//                 notes every call (script errors, expect, polls, log lines)
//   Jobs.*        whole jobs through the real Zantro.dll from a known world
//   Isolation.*   every test starts from the same fresh world, in any order
//   Threads.*     the threaded host: one thread per recorder, rounds from
//                 known worlds (and the soak's rounds), every disc judged by
//                 the exact account
//   HeldPost/*    one host thread held between two appends of its post while
//                 another posts a recorded disc's print
// Paths of the programs come from the build (HOST_EXE, STUB_DLL, MISSING_DLL).
#include <windows.h>

#include "sim_control.h"

#include "environment.h"
#include "mark.h"
#include "operator.h"
#include "scratch_files.h"
#include "stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using host::HostRun;
using host::Stage;

const std::string kHostExe = host::WindowsPath(HOST_EXE);
const std::string kStubDll = host::WindowsPath(STUB_DLL);
const std::string kMissingDll = host::WindowsPath(MISSING_DLL);

// ---- the host against the stand-in driver

struct StubRun
{
    DWORD dwExit = 0xFFFFFFFF;
    bool fTimedOut = false;
    DWORD dwMs = 0;                 // how long the run took
    std::vector<std::string> log;   // the host's log
    std::vector<std::string> calls; // the stub's notes without their ticks
    std::vector<DWORD> ticks;       // ... and their ticks
};

// Runs recording-host.exe with the lines as -e arguments against a driver.
StubRun RunWithStub(const std::vector<std::string>& lines, const std::string& strExtra = std::string(),
                    const std::string& strDll = kStubDll)
{
    support::ScratchFolder scratch("host_test");
    StubRun run;
    std::string log = scratch.File("host.log"), calls = scratch.File("calls.txt");
    SetEnvironmentVariableA("STUB_ZANTRO_CALLS", calls.c_str());
    std::string cmd = host::QuoteArgument(kHostExe) + " --quiet --dll " + host::QuoteArgument(strDll) +
                      " --log " + host::QuoteArgument(log) + (strExtra.empty() ? "" : " " + strExtra);
    for (const std::string& line : lines)
        cmd += " -e " + host::QuoteArgument(line);
    DWORD dwStart = GetTickCount();
    EXPECT_TRUE(host::RunProcess(cmd, 60000, &run.dwExit, &run.fTimedOut)) << cmd;
    run.dwMs = GetTickCount() - dwStart;
    SetEnvironmentVariableA("STUB_ZANTRO_CALLS", nullptr);
    host::ReadLines(log, &run.log);
    while (!run.log.empty() && run.log.back().empty())
        run.log.pop_back();
    std::vector<std::string> raw;
    host::ReadLines(calls, &raw);
    for (const std::string& line : raw)
    {
        size_t sp = line.find(' ');
        if (sp == std::string::npos)
            continue;
        run.ticks.push_back(static_cast<DWORD>(std::stoul(line.substr(0, sp))));
        run.calls.push_back(line.substr(sp + 1));
    }
    return run;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

struct ScriptErrorCase
{
    std::vector<std::string> lines;
    const char* pszLog; // the one line the host writes
};

TEST(HostScript, ScriptErrorsRunNothing)
{
    const ScriptErrorCase kCases[] = {
        {{"init print-only", "frob 1"}, "2: script error: unknown command \"frob\""},
        {{"move 1"}, "1: script error: usage: move <unit> <action>"},
        {{"move 1 2 3"}, "1: script error: usage: move <unit> <action>"},
        {{"begin x"}, "1: script error: not a number: \"x\" (usage: begin <howmany>)"},
        {{"begin 4294967296"}, "1: script error: not a number: \"4294967296\" (usage: begin <howmany>)"},
        {{"expect 1"}, "1: script error: expect with no call before it"},
        {{"init sideways"},
         "1: script error: unknown mode \"sideways\" (usage: init full|print-only [owner|no-owner])"},
        {{"check-print 100 \"a.prn"}, "1: script error: unterminated or misplaced quote"},
        {{"mark"}, "1: script error: usage: mark <text>"},
        {{"# a comment", "", "sleep"}, "3: script error: usage: sleep <ms>"},
        {{"wait-move 0 500 9"}, "1: script error: usage: wait-move <unit> [timeout-ms]"},
    };
    for (const ScriptErrorCase& c : kCases)
    {
        StubRun run = RunWithStub(c.lines);
        SCOPED_TRACE(Joined(c.lines));
        EXPECT_EQ(run.dwExit, 2u);
        EXPECT_EQ(run.log, std::vector<std::string>{c.pszLog});
        EXPECT_TRUE(run.calls.empty()) << Joined(run.calls);
    }
}

TEST(HostScript, FailedExpectStopsTheScript)
{
    StubRun run = RunWithStub({"init print-only", "expect 0", "begin 1"});
    EXPECT_EQ(run.dwExit, 1u);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "1: Zantro_Init(0, NULL, \"Tandemark\", \"Zantro Registry string\", \"\") = 99  "
                           "selected=\"\" empty=\"\" model=\"VizeriradaDO\"",
                           "2: expect 0: FAILED, the result was 99",
                           "host: exit 1",
                       }));
    EXPECT_EQ(run.calls.size(), 1u) << Joined(run.calls);
}

struct CallCase
{
    const char* pszLine; // script line
    const char* pszLog;  // the host's log line for it (after "<n>: ")
    const char* pszCall; // what the driver got ("" = no call)
};

TEST(HostScript, EveryCallIsPassedOnAndLoggedWithItsResult)
{
    const CallCase kCases[] = {
        {"init print-only owner",
         "Zantro_Init(0, owner, \"Tandemark\", \"Zantro Registry string\", \"\") = 99  selected=\"\" "
         "empty=\"\" "
         "model=\"VizeriradaDO\"",
         "Zantro_Init 0 [Burnwell] visible top-level [Tandemark] [Zantro Registry string] []"},
        {"expect 99", "expect 99: held", ""},
        {"begin 3", "Zantro_JobBeginsOrEnds(0, 3, 1) = 1", "Zantro_JobBeginsOrEnds 0 3 1"},
        {"move 1 101", "Zantro_PostMoveDisc(1, 101, 0, 0) = 1", "Zantro_PostMoveDisc 1 101 0 0"},
        {"check-move 0", "Zantro_CheckMoveDisc(0) = 1", "Zantro_CheckMoveDisc 0"},
        {"print 1 2000 7 \"C:\\Labels\\a b.prn\" \"\" 3",
         "Zantro_PostMoveAndPrint(1, 2000, 7, \"C:\\\\Labels\\\\a b.prn\", \"\", 3) = 1",
         "Zantro_PostMoveAndPrint 1 2000 7 [C:\\Labels\\a b.prn] [] 3"},
        {"print 0x10 1000 0 x.prn \"Tavlo \\\"Imager\\\"\" 4294967295",
         "Zantro_PostMoveAndPrint(16, 1000, 0, \"x.prn\", \"Tavlo \\\"Imager\\\"\", 4294967295) = 1",
         "Zantro_PostMoveAndPrint 16 1000 0 [x.prn] [Tavlo \"Imager\"] 4294967295"},
        {"check-printing", "Zantro_CheckPrinting(0) = 2", "Zantro_CheckPrinting 0"},
        {"check-print 100 x.std", "Zantro_CheckValidPrint(0, 100, 0, \"x.std\", 0, 0) = 0",
         "Zantro_CheckValidPrint 0 100 0 [x.std] 0 0"},
        {"expect 0", "expect 0: held", ""},
        {"options", "Zantro_Options() = 1", "Zantro_Options"},
        {"services 200", "Zantro_Services(0, 200) = 1", "Zantro_Services 0 200"},
        {"movements", "Zantro_Movements(0) = 1", "Zantro_Movements 0"},
        {"end", "Zantro_JobBeginsOrEnds(0, 1, 2) = 1", "Zantro_JobBeginsOrEnds 0 1 2"},
        {"abort", "Zantro_JobBeginsOrEnds(0, 1, 3) = 1", "Zantro_JobBeginsOrEnds 0 1 3"},
        {"job 5 7", "Zantro_JobBeginsOrEnds(0, 5, 7) = 1", "Zantro_JobBeginsOrEnds 0 5 7"},
        {"sleep 10", "sleep 10", ""},
        {"end-lib", "Zantro_End(buffer) = 1  buffer=\"Zantro Registry string\"", "Zantro_End"},
    };
    std::vector<std::string> lines, log, calls;
    int n = 0;
    for (const CallCase& c : kCases)
    {
        lines.push_back(c.pszLine);
        log.push_back(std::to_string(++n) + ": " + c.pszLog);
        if (*c.pszCall)
            calls.push_back(c.pszCall);
    }
    log.push_back("host: exit 0");
    StubRun run = RunWithStub(lines);
    EXPECT_EQ(run.dwExit, 0u);
    EXPECT_EQ(run.log, log);
    EXPECT_EQ(run.calls, calls);
}

TEST(HostScript, FullInitPassesTheEngineHandleTheDriveListAndTheWindow)
{
    sim_control::Reply info = sim_control::Request("info", true);
    ASSERT_TRUE(info.fOk);
    std::string units = sim_control::InfoValue(info, "units") + "," + sim_control::InfoValue(info, "extra-units");
    size_t nUnits = 0;
    for (size_t i = 0; i < units.size(); i++)
    {
        if ((i == 0 || units[i - 1] == ',') && units[i] != ',')
            nUnits++;
    }

    StubRun run = RunWithStub({"init full"});
    ASSERT_EQ(run.dwExit, 0u) << Joined(run.log);
    ASSERT_EQ(run.calls.size(), 1u);
    std::smatch m;
    const std::string& call = run.calls[0];
    ASSERT_TRUE(
        std::regex_match(call, m,
                         std::regex(R"(Zantro_Init (\d+) \[Burnwell\] visible top-level \[Burnwell\] )"
                                    R"(\[Zantro Registry string\] \[(.*)\])")))
        << call;
    // The handle the engine gave the host.
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log[0], "1: Norvex_OpenEngine() = " + m.str(1));
    std::string list = m[2];
    // One line per engine unit: "%d,%d,%d,%d,%c,%s\r\n" (line ends written as \r\n).
    std::regex line(R"(\d+,\d+,\d+,\d+,.,([^\\]|\\[^rn])*\\r\\n)");
    size_t nLines =
        std::distance(std::sregex_iterator(list.begin(), list.end(), line), std::sregex_iterator());
    EXPECT_EQ(nLines, nUnits) << list;
    EXPECT_EQ(std::regex_replace(list, line, ""), "") << list;
    // The driver's answers are logged: the result and the selected-drive list.
    std::string init = run.log.size() >= 2 ? run.log[run.log.size() - 2] : "";
    EXPECT_NE(init.find("\") = " + std::to_string(nUnits) + "  selected=\"0,1,Stub 0,0\\r\\n"),
              std::string::npos)
        << init;
}

struct PollCase
{
    std::vector<std::string> lines;
    const char* pszLogPrefix; // the poll's log line up to its counts
    size_t nMinPolls;         // how many calls the driver got
    size_t nMaxPolls;
    DWORD dwInterval; // at least this far apart (ms), but the last
};

TEST(HostScript, PollsAtTheHostsPaceUntilDoneOrTimedOut)
{
    const PollCase kCases[] = {
        {{"wait-move 2"}, "1: Zantro_CheckMoveDisc(2) = 1  (3 polls, ", 3, 3, 500},
        // At 0, 500, 1000 and 1200 ms; on a loaded machine one may be left out.
        {{"wait-move 100 1200", "expect 2"},
         "1: Zantro_CheckMoveDisc(100) = 2  timed out after 1200 ms (",
         3,
         4,
         500},
        {{"wait-print 20000"}, "1: Zantro_CheckPrinting(0) = 1  (3 polls, ", 3, 3, 3000},
    };
    for (const PollCase& c : kCases)
    {
        SCOPED_TRACE(Joined(c.lines));
        StubRun run = RunWithStub(c.lines);
        EXPECT_EQ(run.dwExit, 0u);
        ASSERT_GE(run.log.size(), 1u);
        EXPECT_EQ(run.log[0].compare(0, strlen(c.pszLogPrefix), c.pszLogPrefix), 0) << run.log[0];
        ASSERT_GE(run.calls.size(), c.nMinPolls) << Joined(run.calls);
        ASSERT_LE(run.calls.size(), c.nMaxPolls) << Joined(run.calls);
        for (size_t i = 1; i + 1 < run.ticks.size(); i++)
            EXPECT_GE(run.ticks[i] - run.ticks[i - 1], c.dwInterval - 20) << "poll " << i;
    }
}

TEST(HostScript, RunLimitEndsAHangingRun)
{
    StubRun run = RunWithStub({"wait-move 100 60000"}, "--timeout 1500");
    EXPECT_FALSE(run.fTimedOut);
    EXPECT_EQ(run.dwExit, 3u);
    EXPECT_LT(run.dwMs, 20000u);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "host: the run did not end within 1500 ms");
}

TEST(HostScript, DriverWithoutAllThirteenExportsIsRefused)
{
    StubRun run = RunWithStub({"options"}, "", kMissingDll);
    EXPECT_EQ(run.dwExit, 2u);
    ASSERT_EQ(run.log.size(), 2u);
    EXPECT_NE(run.log[0].find("MissingExport.dll lacks Zantro_Movements"), std::string::npos) << run.log[0];
    EXPECT_EQ(run.log[1], "host: exit 2");
    EXPECT_TRUE(run.calls.empty());
}

TEST(HostScript, MarkGoesToTheSimulatorTheDebugLogAndTheTranscript)
{
    Stage world;
    std::string err;
    ASSERT_TRUE(world.Begin("host-mark", {}, &err)) << err;
    support::ScratchFolder scratch("host_test");
    std::string transcript = scratch.File("operator.jsonl");
    FILE* f = fopen(transcript.c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);

    StubRun run = RunWithStub({"mark job \"A\" starts"}, "--transcript " + host::QuoteArgument(transcript));
    EXPECT_EQ(run.dwExit, 0u);
    ASSERT_GE(run.log.size(), 1u);
    EXPECT_EQ(run.log[0], "1: mark \"job \\\"A\\\" starts\"  simulator=ok debug-log=ok transcript=ok");

    std::vector<std::string> debugLog = world.DebugLog();
    ASSERT_EQ(debugLog.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(debugLog[0], std::regex(R"(\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d  job "A" starts)")))
        << debugLog[0];
    std::vector<std::string> lines;
    host::ReadLines(transcript, &lines);
    EXPECT_EQ(lines[0], "{\"event\":\"mark\",\"seq\":0,\"text\":\"job \\\"A\\\" starts\"}");
    ASSERT_TRUE(host::ReadEvents(0, &lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" mark job \"A\" starts"), std::string::npos) << lines.back();
}

// ---- whole jobs through the real driver

// One line of a job script and the answer the driver gives today.
struct JobLine
{
    const char* pszLine;
    long nExpect; // -1: not checked
};

std::string ScriptOf(const JobLine* pLines, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
    {
        s += std::string(pLines[i].pszLine) + "\n";
        if (pLines[i].nExpect >= 0)
            s += "expect " + std::to_string(pLines[i].nExpect) + "\n";
    }
    return s;
}

// Where the discs are: place -> count, from the simulator.
std::map<std::string, int> Places()
{
    std::vector<host::DiscState> discs;
    EXPECT_TRUE(host::ReadDiscs(&discs));
    std::map<std::string, int> places;
    for (const host::DiscState& d : discs)
        places[d.strPlace]++;
    return places;
}

std::vector<std::string> Audit()
{
    std::vector<std::string> lines;
    EXPECT_TRUE(host::ReadAudit(&lines));
    return lines;
}

// Every mark of the script, in order, in the driver's debug log, the
// operator's transcript and the simulator's events.
void ExpectMarksInDebugLog(const Stage& world, const std::vector<std::string>& marks)
{
    std::vector<std::string> texts = world.DebugLogTexts();
    size_t i = 0;
    for (const std::string& text : texts)
    {
        if (i < marks.size() && text == marks[i])
            i++;
    }
    EXPECT_EQ(i, marks.size()) << Joined(texts);

    std::vector<std::string> lines, found;
    host::ReadLines(world.TranscriptPath(), &lines);
    std::smatch m;
    for (const std::string& line : lines)
    {
        if (std::regex_match(line, m, std::regex(R"re(\{"event":"mark","seq":0,.*"text":"(.*)"\})re")))
            found.push_back(m[1]);
    }
    EXPECT_EQ(found, marks) << Joined(lines);

    ASSERT_TRUE(host::ReadEvents(0, &lines));
    found.clear();
    for (const std::string& line : lines)
    {
        size_t p = line.find(" mark ");
        if (p != std::string::npos)
            found.push_back(line.substr(p + 6));
    }
    EXPECT_EQ(found, marks);
}

// The settings of a known world: the robot on COM1, the disc printer, no
// laminator, and the recorders at A to D found by the serial numbers the
// simulator gives them (so the drive-location dialog stays shut).
std::vector<std::pair<std::string, std::string>> JobSettings()
{
    std::vector<std::pair<std::string, std::string>> settings = {
        {"Com", "COM1"},
        {"Printer", "Tavlo Imager Elite"},
        {"Laminate Disc", "0"},
    };
    sim_control::Reply world = sim_control::Request("world", true);
    EXPECT_TRUE(world.fOk);
    for (const std::string& line : world.lines)
    {
        // "recorder A discs= unit=0 tray=closed serial=SIM0000A"
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(^recorder ([A-D]) .* serial=(\S+))")) && m[2] != "-")
            settings.push_back({"Drive" + std::to_string(m.str(1)[0] - 'A' + 1) + "Serial", m[2]});
    }
    return settings;
}

// A user who confirms the driver's information boxes and the printer of the
// settings, and cancels any other box that stays open for 5 s.
std::vector<op::Rule> JobUser()
{
    return {op::Rule::Press("OK").ExactCaption("Optical Disc Duplicator").MessageBoxOnly(),
            op::Rule::Press("OK").ExactCaption("Select a Printer..."),
            op::Rule::Close().MessageBoxOnly().After(5000)};
}

// "<caption>: <first line of the text>" of every message box the operator
// saw, the caption of every other dialog,
// with " (owner <caption>)" when it had an owner.
std::vector<std::string> Windows(op::Operator* pOperator)
{
    std::vector<std::string> seen;
    for (const op::Record& rec : pOperator->Records())
    {
        // A dialog's texts change while it is up: its caption only.
        std::string line = rec.strCaption;
        if (rec.fMessageBox)
            line += ": " + rec.strText.substr(0, rec.strText.find('\n'));
        if (rec.hwndOwner)
            line += " (owner " + rec.strOwnerCaption + ")";
        seen.push_back(line);
    }
    return seen;
}

TEST(Jobs, PrintOnlyJob)
{
    Stage world;
    std::string err;
    ASSERT_TRUE(world.Begin("jobs-print-only", JobSettings(), &err)) << err;
    ASSERT_TRUE(world.WatchDialogs(JobUser()));
    std::string label = world.DataFolder() + "label.prn";
    FILE* f = fopen(label.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("label", f); // not a print file any printer accepts
    fclose(f);

    // The utility's calls, with the answers of today's driver.
    std::string print = "print 0 1000 0 " + host::QuoteArgument(label) + " \"Tavlo Imager Elite\" 0";
    std::string check = "check-print 100 " + host::QuoteArgument(label);
    const JobLine kJob[] = {
        {"mark print-only job: init", -1},
        {"init print-only", 99}, // the printer of the settings confirmed
        {check.c_str(), 0},      // "The PRN file is invalid."
        {"mark print-only job: begin", -1},
        {"begin 1", 1},
        {print.c_str(), 1},
        {"wait-print 60000", 1}, // the print handed over
        {"end", 1},              // once the disc is on the output bin
        {"mark print-only job: end", -1},
        {"end-lib", 1},
    };
    HostRun run = world.RunHost(HOST_EXE, ScriptOf(kJob, sizeof(kJob) / sizeof(kJob[0])));
    ASSERT_TRUE(run.fStarted);
    EXPECT_FALSE(run.fTimedOut);
    EXPECT_EQ(run.dwExitCode, 0u) << Joined(run.log);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "host: exit 0");

    ExpectMarksInDebugLog(world, {"print-only job: init", "print-only job: begin", "print-only job: end"});
    // The top disc of bin 4 was printed once and put on output bin 3; the
    // raw file went to the disc printer as it is.
    EXPECT_EQ(Places(), (std::map<std::string, int>{{"bin4", 49}, {"bin3", 1}}));
    EXPECT_EQ(Audit(), std::vector<std::string>{"result=clean"});
    std::vector<host::DiscState> discs;
    ASSERT_TRUE(host::ReadDiscs(&discs));
    ASSERT_EQ(discs.size(), 50u);
    EXPECT_EQ(discs[49].strPlace, "bin3");
    EXPECT_EQ(discs[49].nPrinted, 1);
    EXPECT_FALSE(discs[49].fRecorded);
    std::vector<std::string> history;
    ASSERT_TRUE(host::ReadDiscHistory("d50", &history));
    std::string events;
    for (const std::string& line : history)
        events += line.substr(line.find(' ') + 1) + "; ";
    EXPECT_TRUE(
        std::regex_match(events, std::regex("created in bin4; picked from 4; dropped at S; printed with .*; "
                                            "picked from S; dropped at 3; ")))
        << events;
    // The exact account: one copy of the label, no laminator in this
    // workstation, every other disc untouched.
    {
        account::Job job;
        job.strName = "print-only";
        account::Ask copy;
        copy.fCopy = true;
        copy.strDocument = label;
        job.asks.push_back(copy);
        std::string report;
        EXPECT_TRUE(host::AccountHolds({job}, {}, &report)) << report;
    }
    // The utility passes no owner window.
    EXPECT_EQ(Windows(world.Operator()),
              (std::vector<std::string>{
                  "Select a Printer...",
                  "Optical Disc Duplicator: The PRN file is invalid.",
                  "Optical Disc Duplicator: Be sure that the bins are loaded with blank discs.",
                  "Printing",
              }));
}

TEST(Jobs, RecordingJob)
{
    Stage world;
    std::string err;
    ASSERT_TRUE(world.Begin("jobs-recording", JobSettings(), &err)) << err;
    ASSERT_TRUE(world.WatchDialogs(JobUser()));

    // A recording host's calls for one disc in the recorder of unit 0, with
    // the answers of today's driver.
    const JobLine kJob[] = {
        {"mark recording job: init", -1},
        {"init full", 4}, // the four recorders, assigned by their serial numbers
        {"mark recording job: begin", -1},
        {"begin 1", 1},
        {"move 0 100", 1},
        {"wait-move 0 120000", 1},
        {"record 0", 1}, // a disc in the closed recorder
        {"mark recording job: recorded", -1},
        {"move 0 200", 1},
        {"wait-move 0 120000", 1},
        {"end", 1},
        {"mark recording job: end", -1},
        {"end-lib", 1},
    };
    HostRun run = world.RunHost(HOST_EXE, ScriptOf(kJob, sizeof(kJob) / sizeof(kJob[0])));
    ASSERT_TRUE(run.fStarted);
    EXPECT_FALSE(run.fTimedOut);
    EXPECT_EQ(run.dwExitCode, 0u) << Joined(run.log);

    ExpectMarksInDebugLog(world, {"recording job: init", "recording job: begin", "recording job: recorded",
                                  "recording job: end"});
    // The top disc of bin 4 went through recorder A into output bin 3.
    EXPECT_EQ(Places(), (std::map<std::string, int>{{"bin4", 49}, {"bin3", 1}}));
    EXPECT_EQ(Audit(), std::vector<std::string>{"result=clean"});
    std::vector<host::DiscState> discs;
    ASSERT_TRUE(host::ReadDiscs(&discs));
    ASSERT_EQ(discs.size(), 50u);
    EXPECT_EQ(discs[49].strPlace, "bin3");
    EXPECT_TRUE(discs[49].fRecorded);
    std::vector<std::string> history;
    ASSERT_TRUE(host::ReadDiscHistory("d50", &history));
    std::string events;
    for (const std::string& line : history)
        events += line.substr(line.find(' ') + 1) + "; ";
    EXPECT_EQ(events, "created in bin4; picked from 4; dropped at A; loaded in recorder A (unit 0); "
                      "recorded in unit 0; picked from A; dropped at 3; ");
    // The exact account: unit 0's disc recorded once, unloaded onto the
    // output bin, never printed; every other disc untouched.
    {
        account::Job job;
        job.strName = "recording";
        account::Ask disc;
        disc.nUnit = 0;
        disc.fRecorded = true;
        job.asks.push_back(disc);
        std::string report;
        EXPECT_TRUE(host::AccountHolds({job}, {}, &report)) << report;
    }
    // The host's window owns the driver's boxes.
    std::vector<std::string> windows = Windows(world.Operator());
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows[0], "Select a Printer... (owner Burnwell)");
    EXPECT_EQ(windows[1], "Optical Disc Duplicator: Be sure that the bins are loaded with blank discs. "
                          "(owner Burnwell)");
}

// ---- the threaded host: one thread per recorder

// A round: what the host asked, what the account found, how long it took.
struct Round
{
    std::string strWhy;   // empty: the round held
    int nAsked = 0;       // discs the host asked for
    int nFinished = 0;    // discs the account found exactly as asked
    int nRejected = 0;    // ... of them rejected as asked
    int nPrinted = 0;     // ... of them printed as asked
    DWORD dwMs = 0;       // wall time of the host's run
    std::vector<std::string> table, findings, windows, log, histories;
};

// The person of these jobs: confirms the driver's information boxes and the
// printer of the settings; where a box says a disc is already in the picker
// the person takes it out by hand and answers Retry, as the box asks; any
// other box is cancelled after 5 s.
std::vector<op::Rule> ThreadsUser()
{
    std::vector<op::Rule> rules = {op::Rule::Leave().Text("already detected in the picker").Name("picker")};
    for (const op::Rule& r : JobUser())
        rules.push_back(r);
    return rules;
}

// Runs the host while the person acts on the picker's box; *pTaken gets
// "picker" when the person took a disc out of it.
HostRun RunHostWithPerson(Stage* pWorld, const std::string& strScript, DWORD dwTimeoutMs, std::set<std::string>* pTaken)
{
    HostRun run;
    volatile bool fDone = false;
    std::thread host([&] {
        run = pWorld->RunHost(HOST_EXE, strScript, dwTimeoutMs);
        fDone = true;
    });
    std::set<int> handled;
    while (!fDone)
    {
        for (const op::Record& r : pWorld->Operator()->Records())
        {
            if (r.strRule != "picker" || r.fClosed || handled.count(r.nSeq))
                continue;
            handled.insert(r.nSeq);
            sim_control::Request("take picker");
            pTaken->insert("picker");
            op::Operator::PressButton(reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd)), "Retry");
        }
        Sleep(200);
    }
    host.join();
    return run;
}

// Judges a round: the host's exit, what it asked (its own record of every
// ask) against the simulator's discs by the exact account, and the windows:
// none but the job begin's reminder, the printer of the settings, the
// Printing dialog and, at the job's end, the robot message that it waits
// for the printing to finish.
void Judge(Stage& world, const HostRun& run, size_t nAsks, const std::set<std::string>& taken, Round* pRound)
{
    pRound->log = run.log;
    std::vector<account::Job> jobs;
    account::Allowances allow;
    allow.taken = taken;
    std::string err;
    if (!run.fStarted || run.fTimedOut || run.dwExitCode != 0)
        pRound->strWhy = "the host's run: " + std::string(!run.fStarted ? "not started" : run.fTimedOut ? "timed out" : "exit " + std::to_string(run.dwExitCode)) +
                         (run.log.empty() ? "" : " (last line: " + run.log.back() + ")");
    if (!account::ParseJobs(run.strAsked, &jobs, &allow, &err))
    {
        pRound->strWhy += (pRound->strWhy.empty() ? "" : "; ") + std::string("what the host asked: ") + err;
        return;
    }
    allow.taken = taken;
    for (const account::Job& j : jobs)
        pRound->nAsked += static_cast<int>(j.asks.size());
    if (pRound->nAsked != static_cast<int>(nAsks) && pRound->strWhy.empty())
        pRound->strWhy = "the host asked for " + std::to_string(pRound->nAsked) + " discs, not " + std::to_string(nAsks);
    account::Records w;
    if (!host::ReadAccountWorld(&w))
    {
        pRound->strWhy += "; the simulator's world cannot be read";
        return;
    }
    account::Judged j = account::Judge(w, jobs, allow);
    pRound->table = j.table;
    pRound->findings = j.findings;
    // The histories of the discs the account found wrong, for the report.
    for (const std::string& l : j.table)
    {
        size_t p = l.find(": d");
        if (l.size() < 7 || l.compare(l.size() - 7, 7, "  WRONG") != 0 || p == std::string::npos)
            continue;
        std::string strId = l.substr(p + 2, l.find(' ', p + 2) - p - 2);
        std::vector<std::string> history;
        host::ReadDiscHistory(strId, &history);
        std::string h;
        for (const std::string& e : history)
            h += e.substr(e.find(' ') + 1) + "; ";
        pRound->histories.push_back(strId + ": " + h);
    }
    for (const std::string& l : j.table)
    {
        if (l.compare(0, 4, "job ") != 0 || l.size() < 4 || l.compare(l.size() - 4, 4, "  ok") != 0)
            continue;
        pRound->nFinished++;
        if (l.find(" reject") != std::string::npos)
            pRound->nRejected++;
        if (l.find(" printed=1") != std::string::npos)
            pRound->nPrinted++;
    }
    if (!j.findings.empty() && pRound->strWhy.empty())
        pRound->strWhy = "account: " + j.findings.front() + (j.findings.size() > 1 ? " (+" + std::to_string(j.findings.size() - 1) + ")" : "");
    // Every window with its caption and the first line of its texts.
    for (const op::Record& rec : world.Operator()->Records())
    {
        std::string box = rec.strCaption + ": " + rec.strText.substr(0, rec.strText.find('\n'));
        pRound->windows.push_back(box);
        bool fExpected = box.compare(0, 19, "Select a Printer...") == 0 || box.compare(0, 9, "Printing:") == 0 ||
                         box == "Optical Disc Duplicator: Be sure that the bins are loaded with blank discs." ||
                         box == ": Waiting for the printing to finish...";
        if (!fExpected && pRound->strWhy.empty())
            pRound->strWhy = "a window was shown: " + box;
    }
}

// Settings of a known world for the threaded host: those of the whole jobs,
// with Record-Print on or off (a recorded disc's print tells the host done
// once it is out of its recorder, or only on the output bin).
std::vector<std::pair<std::string, std::string>> ThreadsSettings(bool fRecordPrint)
{
    std::vector<std::pair<std::string, std::string>> settings = JobSettings();
    settings.push_back({"Record-Print", fRecordPrint ? "1" : "0"});
    return settings;
}

// The mechanics at the simulator's speed 10; the driver's own waits (the
// trays' settling at begin and at each recorder) stay real.
const char kThreadsSpeed[] = "set speed 10";

// One round from a known world: the host begins a job of nUnits * nDiscs
// discs and runs one thread per unit, its plan drawn from nSeed.
Round RunThreadsRound(const std::string& strName, uint32_t nSeed, unsigned nDiscs, unsigned nUnits)
{
    Round round;
    Stage world;
    std::string err;
    if (!world.Begin(strName, ThreadsSettings(nSeed % 2 == 0), &err) || !sim_control::Request(kThreadsSpeed).fOk ||
        !world.WatchDialogs(ThreadsUser()))
    {
        round.strWhy = "no known world: " + err;
        return round;
    }
    unsigned nAsks = nDiscs * nUnits;
    std::string strThreads = "threads " + std::to_string(nSeed) + " " + std::to_string(nDiscs) + " " + std::to_string(nUnits);
    std::string script = "init full\nexpect 4\nbegin " + std::to_string(nAsks) + "\nexpect 1\n" + strThreads + "\nexpect " +
                         std::to_string(nAsks) + "\nend\nexpect 1\nend-lib\n";
    std::set<std::string> taken;
    DWORD dwStart = GetTickCount();
    HostRun run = RunHostWithPerson(&world, script, 600000, &taken);
    round.dwMs = GetTickCount() - dwStart;
    Judge(world, run, nAsks, taken, &round);
    return round;
}

std::string Report(const Round& r)
{
    std::string s = r.strWhy + "\n";
    for (const std::string& l : r.table)
        s += "account " + l + "\n";
    for (const std::string& l : r.findings)
        s += "FINDING " + l + "\n";
    for (const std::string& l : r.histories)
        s += "history " + l + "\n";
    for (const std::string& l : r.windows)
        s += "box " + l + "\n";
    for (const std::string& l : r.log)
        s += "host " + l + "\n";
    return s;
}

// The seed of a run: THREADS_SEED when set (to repeat a run), else new.
uint32_t RunSeed()
{
    std::string s = support::Env("THREADS_SEED");
    if (!s.empty())
        return static_cast<uint32_t>(strtoul(s.c_str(), nullptr, 10));
    return static_cast<uint32_t>(GetTickCount() ^ (GetCurrentProcessId() << 16)) % 1000000;
}

// Rounds of four host threads at once, one per recorder, each round from a
// known world (one round an entry: a round takes about 90 s, most of it the
// driver's real waits): every disc loaded, recorded (or its recording
// failed), printed, unloaded or rejected as its thread asked, and nothing
// else done to any disc; no window but those of a job without trouble. The seed is printed (THREADS_SEED=<seed> repeats the
// entry); the round's is drawn from it.
class Rounds : public ::testing::TestWithParam<int>
{
};

TEST_P(Rounds, FourThreadsAtOnce)
{
    uint32_t nSeed = RunSeed();
    std::mt19937 gen(nSeed + static_cast<uint32_t>(GetParam()));
    uint32_t nRound = gen() % 1000000;
    unsigned nDiscs = 1;
    // A round of a soak again: THREADS_ROUND=<round seed> (two discs a
    // thread, as the soak's rounds), the first entry only.
    std::string strRound = support::Env("THREADS_ROUND");
    if (!strRound.empty())
    {
        if (GetParam() != 1)
            GTEST_SKIP() << "THREADS_ROUND runs one round";
        nRound = static_cast<uint32_t>(strtoul(strRound.c_str(), nullptr, 10));
        nDiscs = 2;
    }
    printf("threads: seed %u (THREADS_SEED=%u repeats this entry), round seed %u\n", nSeed, nSeed, nRound);
    Round r = RunThreadsRound("threads-" + std::to_string(GetParam()), nRound, nDiscs, 4);
    printf("threads: round seed %u: %d discs asked, %d finished exactly (%d printed, %d rejected), %lu ms%s\n", nRound,
           r.nAsked, r.nFinished, r.nPrinted, r.nRejected, static_cast<unsigned long>(r.dwMs),
           r.strWhy.empty() ? "" : (": " + r.strWhy).c_str());
    fflush(stdout);
    EXPECT_TRUE(r.strWhy.empty() && r.nFinished == r.nAsked && r.nAsked == static_cast<int>(4 * nDiscs))
        << "round seed " << nRound << ": " << Report(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounds, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "round" + std::to_string(i.param); });

// A plan drawn once that meets the parked prints every time: two discs a
// thread, a recorded disc parked on the output bin for the printer while
// other threads unload onto that bin and load from the input bin the parked
// discs are carried to. Every disc must end as its thread asked: none of the
// unloaded discs printed with a parked disc's label, none of the parked ones
// fed to a recorder as a blank.
TEST(Threads, ParkedPrintsBesideLoadsAndUnloads)
{
    const uint32_t nPlan = 49869;
    Round r = RunThreadsRound("threads-parked", nPlan, 2, 4);
    printf("threads: plan %u: %d discs asked, %d finished exactly (%d printed, %d rejected), %lu ms\n", nPlan, r.nAsked,
           r.nFinished, r.nPrinted, r.nRejected, static_cast<unsigned long>(r.dwMs));
    EXPECT_TRUE(r.strWhy.empty() && r.nFinished == r.nAsked && r.nAsked == 8) << "plan " << nPlan << ": " << Report(r);
}

// ---- the held post: the interleaving a busy machine may make, met every time

struct HeldCase
{
    const char* pszName;
    DWORD dwHeldAction; // the post held between two of its appends (unit 0)
};

class HeldPost : public ::testing::TestWithParam<HeldCase>
{
};

// Unit 0's post (an unload, a reject, a load) is held between the appends of
// its move and its pick-up, while another host thread posts unit 1's
// recorded disc's print. Each post's commands must stay together: unit 0's
// disc ends on the output bin (or at the reject position), unit 1's printed
// with its label on the output bin, no box but the job begin's reminder.
TEST_P(HeldPost, EachPostStaysWhole)
{
    const HeldCase& c = GetParam();
    Stage world;
    std::string err;
    ASSERT_TRUE(world.Begin(std::string("held-") + c.pszName, ThreadsSettings(true), &err)) << err;
    ASSERT_TRUE(sim_control::Request(kThreadsSpeed).fOk);
    ASSERT_TRUE(world.WatchDialogs(ThreadsUser()));
    std::string script = "init full\nexpect 4\nbegin 2\nexpect 1\nheld 0 " + std::to_string(c.dwHeldAction) +
                         " 1\nexpect 1\nend\nexpect 1\nend-lib\n";
    std::set<std::string> taken;
    DWORD dwStart = GetTickCount();
    HostRun run = RunHostWithPerson(&world, script, 400000, &taken);
    Round r;
    r.dwMs = GetTickCount() - dwStart;
    bool fHeld = false;
    for (const std::string& l : run.log)
    {
        fHeld = fHeld || l.find("held at \"Queue_Cmd: PICKUP\", between two appends") != std::string::npos;
        if (l.find(": held: ") != std::string::npos)
            printf("%s\n", l.c_str()); // how the posts met
    }
    EXPECT_TRUE(fHeld) << "unit 0's post was not held between its appends";
    Judge(world, run, 2, taken, &r);
    printf("held %s: %d discs asked, %d finished exactly, %lu ms\n", c.pszName, r.nAsked, r.nFinished,
           static_cast<unsigned long>(r.dwMs));
    EXPECT_TRUE(r.strWhy.empty() && r.nFinished == 2) << Report(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldPost,
                         ::testing::Values(HeldCase{"unload", 200}, HeldCase{"reject", 300}, HeldCase{"load", 100}),
                         [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.pszName); });

// ---- the soak's rounds (tests/soak/soak.sh --host threaded)

// SOAK_SEED draws the rounds' seeds, SOAK_DISCS (default 100) how many discs
// the rounds take (four threads of two discs each a round), SOAK_SUMMARY
// names the file the summary is written to. Each round from a known world,
// judged by the exact account; the soak holds when every round held.
TEST(Threads, Soak)
{
    std::string strSeed = support::Env("SOAK_SEED");
    if (strSeed.empty())
        GTEST_SKIP() << "SOAK_SEED is not set (tests/soak/soak.sh --host threaded sets it)";
    uint32_t nSeed = static_cast<uint32_t>(strtoul(strSeed.c_str(), nullptr, 10));
    std::string strDiscs = support::Env("SOAK_DISCS");
    int nDiscs = strDiscs.empty() ? 100 : atoi(strDiscs.c_str());
    const unsigned kDiscsEach = 2, kUnits = 4;
    std::mt19937 gen(nSeed);
    std::vector<std::string> lines, findings;
    int nRounds = 0, nFailed = 0, nAsked = 0, nFinished = 0, nPrinted = 0, nRejected = 0;
    std::string strFirstFailure;
    DWORD dwStart = GetTickCount(), dwRounds = 0;
    for (int nUsed = 0; nUsed < nDiscs; nUsed += kDiscsEach * kUnits)
    {
        uint32_t nRound = gen() % 1000000;
        nRounds++;
        Round r = RunThreadsRound("soak-threads-" + std::to_string(nRounds), nRound, kDiscsEach, kUnits);
        nAsked += r.nAsked;
        nFinished += r.nFinished;
        nPrinted += r.nPrinted;
        nRejected += r.nRejected;
        dwRounds += r.dwMs;
        std::string line = "soak round " + std::to_string(nRounds) + " seed " + std::to_string(nRound) + " " +
                           (r.strWhy.empty() ? "held" : "failed why=" + r.strWhy) + " discs " + std::to_string(r.nAsked) +
                           " exact " + std::to_string(r.nFinished) + " " + std::to_string(r.dwMs / 1000) + " s";
        for (char& ch : line)
            if (ch == '\n' || ch == '\r')
                ch = ' ';
        lines.push_back(line);
        for (const std::string& l : r.table)
            lines.push_back("account round " + std::to_string(nRounds) + " " + l);
        for (const std::string& l : r.findings)
        {
            lines.push_back("account FINDING round " + std::to_string(nRounds) + " " + l);
            findings.push_back(l);
        }
        // A failed round: the wrong discs' histories, the windows and the host's calls.
        if (!r.strWhy.empty())
        {
            for (const std::string& l : r.histories)
                lines.push_back("history round " + std::to_string(nRounds) + " " + l);
            for (const std::string& l : r.windows)
                lines.push_back("window round " + std::to_string(nRounds) + " " + l);
            for (const std::string& l : r.log)
                if (l.find(": plan ") == std::string::npos)
                    lines.push_back("host round " + std::to_string(nRounds) + " " + l);
        }
        printf("%s\n", line.c_str());
        fflush(stdout);
        if (!r.strWhy.empty() || r.nFinished != r.nAsked)
        {
            nFailed++;
            if (strFirstFailure.empty())
                strFirstFailure = "round " + std::to_string(nRounds) + " seed " + std::to_string(nRound) + ": " +
                                  (r.strWhy.empty() ? "not every disc exact" : r.strWhy);
        }
    }
    DWORD dwMs = GetTickCount() - dwStart;
    std::vector<std::string> summary = {
        "seed " + strSeed + ", threaded host, " + std::to_string(nAsked) + " discs asked in " + std::to_string(nRounds) +
            " rounds (four threads at once, " + std::to_string(kDiscsEach) + " discs each, a known world each)",
        "rounds held " + std::to_string(nRounds - nFailed) + ", failed " + std::to_string(nFailed) +
            (strFirstFailure.empty() ? "" : " (first: " + strFirstFailure.substr(0, 200) + ")"),
        "discs finished exactly as asked " + std::to_string(nFinished) + " of " + std::to_string(nAsked) + " (" +
            std::to_string(nPrinted) + " printed, " + std::to_string(nRejected) + " rejected as asked)",
        "account findings " + std::to_string(findings.size()) + (findings.empty() ? "" : " (first: " + findings.front() + ")"),
        "wall time " + std::to_string(dwMs / 60000) + " min " + std::to_string(dwMs / 1000 % 60) + " s (rounds " +
            std::to_string(nRounds ? dwRounds / nRounds / 1000 : 0) + " s each on average)",
    };
    std::string strPath = support::Env("SOAK_SUMMARY");
    FILE* f = strPath.empty() ? nullptr : fopen(strPath.c_str(), "wb");
    for (const std::string& l : lines)
        if (f)
            fprintf(f, "%s\n", l.c_str());
    for (const std::string& l : summary)
    {
        printf("soak: %s\n", l.c_str());
        if (f)
            fprintf(f, "soak: %s\n", l.c_str());
    }
    if (f)
        fclose(f);
    EXPECT_EQ(nFailed, 0) << strFirstFailure;
    EXPECT_EQ(nFinished, nAsked);
}

// ---- isolation: each test sees the same fresh world, whatever ran before

void SeesAFreshWorldThenLeavesItsMarks(const char* pszName)
{
    Stage world;
    std::string err;
    ASSERT_TRUE(world.Begin(pszName, {{"Com", "COM1"}}, &err)) << err;

    // The data folder: new, only the settings written, and every DataPath at it.
    std::string folder = world.DataFolder();
    EXPECT_EQ(folder, std::string("C:\\Testbed\\Data\\") + pszName + "\\");
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((folder + "*").c_str(), &fd);
    std::vector<std::string> files;
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, ".."))
                files.push_back(fd.cFileName);
        } while (FindNextFileA(hFind, &fd));
        FindClose(hFind);
    }
    EXPECT_EQ(files, std::vector<std::string>{"ZANTRO_ZX.INI"});
    char szCom[16] = {};
    GetPrivateProfileStringA("PORTS", "Com", "", szCom, sizeof(szCom), (folder + "ZANTRO_ZX.INI").c_str());
    EXPECT_STREQ(szCom, "COM1");
    EXPECT_EQ(host::ReadDataPath("Burnwell"), folder);
    EXPECT_EQ(host::ReadDataPath("Tandemark"), folder);

    // The simulator: fifty blank discs d1 to d50 in bin 4, no fault, nothing to report.
    std::vector<host::DiscState> discs;
    ASSERT_TRUE(host::ReadDiscs(&discs));
    ASSERT_EQ(discs.size(), 50u);
    for (size_t i = 0; i < discs.size(); i++)
    {
        EXPECT_EQ(discs[i].strId, "d" + std::to_string(i + 1));
        EXPECT_EQ(discs[i].strPlace, "bin4");
        EXPECT_FALSE(discs[i].fRecorded || discs[i].nPrinted || discs[i].fDamaged);
    }
    sim_control::Reply faults = sim_control::Request("faults", true);
    EXPECT_TRUE(faults.fOk && faults.lines.empty());
    EXPECT_EQ(Audit(), std::vector<std::string>{"result=clean"});

    // Leave marks that the next test must not see.
    EXPECT_TRUE(sim_control::Request("load bin1 5").fOk);
    EXPECT_TRUE(sim_control::Request("fault mispick 3").fOk);
    EXPECT_TRUE(sim_control::Request("take bin4").fOk);
    FILE* f = fopen((folder + "leftover.txt").c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    WritePrivateProfileStringA("PORTS", "Com", "COM3", (folder + "ZANTRO_ZX.INI").c_str());
    EXPECT_TRUE(world.Mark(std::string("isolation ") + pszName));
}

// Run with --gtest_repeat=2, so each of the two comes after the other once.
TEST(Isolation, First)
{
    SeesAFreshWorldThenLeavesItsMarks("isolation-first");
}

TEST(Isolation, Second)
{
    SeesAFreshWorldThenLeavesItsMarks("isolation-second");
}

TEST(Isolation, LeavesNoFolderAndPutsTheDataPathsBack)
{
    host::SavedDataPaths before;
    host::SaveDataPaths(&before);
    std::string folder;
    {
        Stage world;
        std::string err;
        ASSERT_TRUE(world.Begin("isolation-cleanup", {}, &err)) << err;
        folder = world.DataFolder();
        EXPECT_TRUE(world.Mark("cleanup"));
        EXPECT_NE(GetFileAttributesA(world.DebugLogPath().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    host::SavedDataPaths after;
    host::SaveDataPaths(&after);
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.present, before.present);
}

} // namespace
