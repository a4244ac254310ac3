// Whole-job tests on the simulated workstation, from a Windows test program
// that testbed/workstation runs: a known world to start from (the simulator
// reset, a fresh data folder, the driver's settings), the recording host run
// with a script, and what happened afterwards (the driver's debug log, where
// every disc went, the marks that line the records up).
#ifndef TESTBED_HOST_WORLD_H
#define TESTBED_HOST_WORLD_H

#include "account.h"
#include "data_folder.h"

#include <string>
#include <utility>
#include <vector>

namespace op
{
class Operator;
struct Rule;
} // namespace op

namespace host
{

// One disc as the simulator's "discs" request reports it.
struct DiscState
{
    std::string strId;    // "d1"
    std::string strPlace; // "bin4", "A", "floor", ...
    bool fRecorded = false;
    int nPrinted = 0;
    int nLaminated = 0;
    bool fDamaged = false;
};

// What one run of the recording host left.
struct HostRun
{
    bool fStarted = false; // the process was started
    DWORD dwExitCode = 0xFFFFFFFF;
    bool fTimedOut = false;       // it was ended after the test's limit
    std::vector<std::string> log; // its log, one line per call
    std::string strAsked;         // what its threads and held steps asked (account jobs, ParseJobs)
};

// Outcome of asking the simulator for a reset.
enum class ResetResult
{
    Done,
    NotSupported, // the simulator knows no "reset" request yet
    Failed,       // it refused, or could not be reached
};

// Simulator "reset": every disc, fault, rule and record back to the start of
// the running configuration.
ResetResult ResetSimulator(std::string* pError);

// A known world for one test. Begin() resets the simulator (strict pacing
// on: a motion command while the robot is busy is an incident), makes a fresh
// data folder named after the test and writes the driver's settings into it;
// the destructor removes the folder and puts back the "DataPath" values it
// found, so nothing is left behind.
class Stage
{
  public:
    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // settings: keys of the settings file's "PORTS" section, e.g. {"Com","COM1"}.
    // fResetSimulator false keeps the simulator as it is.
    bool Begin(const std::string& strName, const std::vector<std::pair<std::string, std::string>>& settings,
               std::string* pError, bool fResetSimulator = true);
    // Why Begin failed at the simulator (Done when it did not).
    ResetResult LastReset() const { return m_reset; }

    const std::string& DataFolder() const { return m_strFolder; } // with trailing '\'
    std::string DebugLogPath() const { return m_strFolder + "Zantro_ZX.dbg"; }
    std::string TranscriptPath() const { return m_strFolder + "operator.jsonl"; }

    // The driver's debug log, one entry per line (empty when there is none).
    std::vector<std::string> DebugLog() const;
    // The texts of its lines (the 20-character time stamps cut off).
    std::vector<std::string> DebugLogTexts() const;

    // Starts the operator on this world's transcript (append mode, so marks
    // can be added) with these rules; each rule without an image or process
    // is limited to the recording host's windows.
    bool WatchDialogs(const std::vector<op::Rule>& rules);
    op::Operator* Operator() { return m_pOperator; }

    // Writes a mark into the simulator's events, the debug log and, while the
    // operator watches, its transcript. False when any of them failed.
    bool Mark(const std::string& strText);

    // Runs recording-host.exe with this script; its log goes to the data
    // folder. Waits at most dwTimeoutMs (then ends it).
    HostRun RunHost(const std::string& strExe, const std::string& strScript, DWORD dwTimeoutMs = 300000);

  private:
    SavedDataPaths m_saved;
    bool m_fSaved = false;
    std::string m_strFolder;
    ResetResult m_reset = ResetResult::Done;
    op::Operator* m_pOperator = nullptr;
    int m_nRuns = 0;
};

// The simulator's view of the discs.
bool ReadDiscs(std::vector<DiscState>* pDiscs);
// One disc's history, one line per event ("<time> <what happened>").
bool ReadDiscHistory(const std::string& strId, std::vector<std::string>* pLines);
// The simulator's audit (one line each); false when it has none.
bool ReadAudit(std::vector<std::string>* pLines);
// The simulator's world for the exact account (testbed/account): every disc
// with its history, and the audit.
bool ReadAccountWorld(account::Records* pWorld);
// Judges the jobs by the exact account; the findings and the account's
// table go to *pReport, one per line. True when there is no finding.
bool AccountHolds(const std::vector<account::Job>& jobs, const account::Allowances& allow, std::string* pReport);
// Its events since number nSince ("<n> <time> <text>").
bool ReadEvents(unsigned nSince, std::vector<std::string>* pLines);

// A Windows path of a Unix path ("/a/b" -> "Z:\a\b"); other paths unchanged.
std::string WindowsPath(const std::string& strPath);

// One argument quoted for a Windows command line.
std::string QuoteArgument(const std::string& s);

// Runs a command line and waits at most dwTimeoutMs for it (then ends it,
// *pfTimedOut true). False when it could not be started.
bool RunProcess(const std::string& strCommandLine, DWORD dwTimeoutMs, DWORD* pdwExitCode, bool* pfTimedOut);

} // namespace host

#endif
