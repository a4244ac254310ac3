// The recording host: a top-level window captioned "Burnwell" that owns the
// driver's message boxes, the driver loaded at run time, and a job script
// run call by call, each call logged with its arguments and result.
#ifndef TESTBED_HOST_RUNNER_H
#define TESTBED_HOST_RUNNER_H

#include "account.h"
#include "libraries.h"
#include "script.h"

#include <cstdio>
#include <string>
#include <vector>

namespace host
{

// Exit codes of recording-host.exe.
const int kExitOk = 0;           // every expect held
const int kExitExpectFailed = 1; // an expect did not hold; the script stopped there
const int kExitSetupFailed = 2;  // bad arguments or script, the driver did not load
const int kExitTimedOut = 3;     // the whole run took longer than its limit

// Poll intervals of a recording host and of the utility.
const unsigned kMoveCheckMs = 500;
const unsigned kPrintCheckMs = 3000;
// Default limits of wait-move and wait-print.
const unsigned kDefaultWaitMs = 300000;

// One line per call to stdout and to a log file; any thread may write.
class HostLog
{
  public:
    HostLog();
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;
    bool Open(const std::string& strPath); // false when the file cannot be created
    void SetEcho(bool fEcho) { m_fEcho = fEcho; }
    void Line(const std::string& strLine);

  private:
    CRITICAL_SECTION m_cs;
    FILE* m_pFile = nullptr;
    bool m_fEcho = true;
};

struct RunOptions
{
    std::string strZantroPath = "Zantro.dll"; // found as LoadLibrary finds it
    std::string strTranscript;                // operator transcript for marks (empty: none)
    std::string strAskedFile; // what the threads and held steps asked, as account jobs (empty: none)
};

class Runner
{
  public:
    Runner(const RunOptions& opts, HostLog* pLog);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Creates the host window. False when it cannot.
    bool Start();
    // Runs the steps; returns kExitOk, kExitExpectFailed or kExitSetupFailed.
    int Run(const std::vector<Step>& steps);

    HWND Window() const { return m_hWnd; }

    // Waits dwMs while serving the window's messages.
    static void PumpFor(DWORD dwMs);

  private:
    bool EnsureZantro(const Step& step);
    bool EnsureEngine(const Step& step);
    bool DoInit(const Step& step);
    void Poll(const Step& step, bool fPrint);
    void Out(const Step& step, const std::string& strText);
    void RunThreads(const Step& step);
    void WriteAsked();

    RunOptions m_opts;
    HostLog* m_pLog;
    HWND m_hWnd = nullptr;
    ZantroApi m_api;
    NorvexApi m_norvex;
    DWORD m_dwEngine = 0;
    DWORD m_dwResult = 0; // result of the last call
    DWORD m_dwHowMany = 0; // of the last job begun
    std::vector<account::Job> m_jobs; // one per job begun: what the threads and held steps asked
    const char* m_pszHostKey = "Burnwell";
};

// "text" with CR, LF, tab, quote, backslash and other control bytes escaped.
std::string Quoted(const std::string& s);

} // namespace host

#endif
