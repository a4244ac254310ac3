// The control channel first: it needs winsock2.h before windows.h.
#include <windows.h>

#include "debug_log_reader.h"
#include "sim_control.h"

#include "stage.h"

#include "mark.h"
#include "operator.h"

#include <cstdlib>

namespace host
{

namespace
{

// Replaces any existing file and writes the bytes as they are, without translating line ends. A
// short write counts as failure.
bool WriteText(const std::string& strPath, const std::string& strText)
{
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dw = 0;
    BOOL fOk = WriteFile(h, strText.data(), static_cast<DWORD>(strText.size()), &dw, nullptr);
    CloseHandle(h);
    return fOk && dw == strText.size();
}

// "key=value" words of a discs line.
std::string Field(const std::string& line, const char* pszKey)
{
    // The leading blank makes the key match only at the start of a word, so a longer key ending in
    // the same letters is not taken for it. It also means the first word of the line, the disc's
    // id, cannot match. A missing key gives an empty string.
    std::string key = std::string(" ") + pszKey + "=";
    size_t p = line.find(key);
    if (p == std::string::npos)
        return std::string();
    p += key.size();
    size_t e = line.find(' ', p);
    return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

} // namespace

ResetResult ResetSimulator(std::string* pError)
{
    sim_control::Reply r = sim_control::Request("reset");
    if (r.fOk)
        return ResetResult::Done;
    // An unreachable simulator has sent no answer to quote, so this case gets its own message.
    if (!r.fReached)
    {
        *pError = "the simulator cannot be reached";
        return ResetResult::Failed;
    }
    *pError = "reset: err " + r.strData;
    // The 15 is the length of "unknown-command"; text may follow it. That answer means the
    // simulator has no reset, which callers can tell from a reset that failed.
    return r.strData.compare(0, 15, "unknown-command") == 0 ? ResetResult::NotSupported : ResetResult::Failed;
}

Stage::Stage() {}

Stage::~Stage()
{
    // The operator goes first because it appends to the transcript inside the folder that is
    // removed last.
    if (m_pOperator)
    {
        m_pOperator->CloseAll();
        m_pOperator->Stop();
        delete m_pOperator;
    }
    if (m_fSaved)
        RestoreDataPaths(m_saved);
    if (!m_strFolder.empty())
        RemoveFolderTree(m_strFolder);
}

bool Stage::Begin(const std::string& strName,
                  const std::vector<std::pair<std::string, std::string>>& settings, std::string* pError,
                  bool fResetSimulator)
{
    // Once saved, the paths are not saved again, so however often Begin runs the destructor
    // restores those from the first successful save.
    if (!m_fSaved)
        m_fSaved = SaveDataPaths(&m_saved);
    m_reset = ResetResult::Done;
    if (fResetSimulator)
    {
        // Both failing results make Begin return false; m_reset keeps which of the two it was.
        m_reset = ResetSimulator(pError);
        if (m_reset != ResetResult::Done)
            return false;
        // Journeys run with strict pacing: a motion command sent while the
        // robot is busy is an incident, which the audit reports.
        sim_control::Reply r = sim_control::Request("set strict-pacing 1");
        if (!r.fOk)
        {
            *pError = "set strict-pacing: " + r.strData;
            return false;
        }
    }
    if (!m_strFolder.empty())
        RemoveFolderTree(m_strFolder);
    // Forgets the removed folder before a new one is made, since the destructor and WatchDialogs
    // take a non-empty name for a folder in use.
    m_strFolder.clear();
    if (!MakeFreshDataFolder(strName, &m_strFolder, pError))
        return false;
    // The file name is appended directly, so m_strFolder has to end in a separator. The path also
    // has to be a full one: the profile functions look for a bare file name in the Windows
    // directory.
    std::string ini = m_strFolder + "ZANTRO_ZX.INI";
    for (const auto& kv : settings)
    {
        if (!WritePrivateProfileStringA("PORTS", kv.first.c_str(), kv.second.c_str(), ini.c_str()))
        {
            *pError = "cannot write " + kv.first + " to " + ini;
            return false;
        }
    }
    return true;
}

std::vector<std::string> Stage::DebugLog() const
{
    std::vector<std::string> lines;
    ReadLines(DebugLogPath(), &lines);
    return lines;
}

std::vector<std::string> Stage::DebugLogTexts() const
{
    std::vector<std::string> texts;
    for (const std::string& line : DebugLog())
        texts.push_back(debug_log::Text(line));
    return texts;
}

bool Stage::WatchDialogs(const std::vector<op::Rule>& rules)
{
    // Works once per stage and only after Begin, which creates the folder the transcript goes
    // into.
    if (m_pOperator || m_strFolder.empty())
        return false;
    // The transcript starts empty; the operator appends to it, as marks do.
    if (!WriteText(TranscriptPath(), std::string()))
        return false;
    op::Options opts;
    opts.strTranscript = TranscriptPath();
    opts.fAppend = true;
    m_pOperator = new op::Operator(opts);
    // Each rule is copied so that one naming neither an image nor a process can be narrowed to the
    // recording host, leaving the caller's rule unchanged.
    for (op::Rule rule : rules)
    {
        if (rule.strImage.empty() && rule.dwPid == 0)
            rule.Image("recording-host.exe");
        m_pOperator->AddRule(rule);
    }
    return m_pOperator->Start();
}

bool Stage::Mark(const std::string& strText)
{
    // The operator writes its own transcript; the mark goes through it.
    MarkResult r = host::Mark(strText, DebugLogPath(), std::string());
    if (m_pOperator)
        m_pOperator->Mark(strText);
    // Success covers the simulator and the debug log; the operator's transcript has no say in it.
    return r.strSimulator == "ok" && r.fDebugLog;
}

HostRun Stage::RunHost(const std::string& strExe, const std::string& strScript, DWORD dwTimeoutMs)
{
    HostRun run;
    // The running number keeps the files of successive runs apart: the first run uses
    // host-1.script, host-1.log and host-1.asked.
    m_nRuns++;
    std::string base = m_strFolder + "host-" + std::to_string(m_nRuns);
    std::string script = base + ".script", log = base + ".log", asked = base + ".asked";
    if (!WriteText(script, strScript))
        return run;
    std::string cmd = QuoteArgument(WindowsPath(strExe)) + " --quiet --log " + QuoteArgument(log) + " --asked " +
                      QuoteArgument(asked);
    if (m_pOperator)
        cmd += " --transcript " + QuoteArgument(TranscriptPath());
    cmd += " " + QuoteArgument(script);

    run.fStarted = RunProcess(cmd, dwTimeoutMs, &run.dwExitCode, &run.fTimedOut);
    // The log is read whatever RunProcess returned, so a run that timed out still shows how far it
    // came.
    ReadLines(log, &run.log);
    // Dropping empty lines at the end makes run.log.back() the last line with text.
    while (!run.log.empty() && run.log.back().empty())
        run.log.pop_back();
    std::vector<std::string> lines;
    if (ReadLines(asked, &lines))
        for (const std::string& line : lines)
            run.strAsked += line + "\n";
    return run;
}

bool ReadDiscs(std::vector<DiscState>* pDiscs)
{
    pDiscs->clear();
    sim_control::Reply r = sim_control::Request("discs", true);
    if (!r.fOk)
        return false;
    for (const std::string& line : r.lines)
    {
        DiscState d;
        d.strId = line.substr(0, line.find(' '));
        d.strPlace = Field(line, "place");
        // A field absent from the line reads as false here and as 0 in the counts, because atoi of
        // an empty string is 0.
        d.fRecorded = Field(line, "recorded") == "1";
        d.nPrinted = std::atoi(Field(line, "printed").c_str());
        d.nLaminated = std::atoi(Field(line, "laminated").c_str());
        d.fDamaged = Field(line, "damaged") == "1";
        pDiscs->push_back(d);
    }
    return true;
}

bool ReadDiscHistory(const std::string& strId, std::vector<std::string>* pLines)
{
    sim_control::Reply r = sim_control::Request("disc " + strId, true);
    *pLines = r.lines;
    return r.fOk;
}

bool ReadAudit(std::vector<std::string>* pLines)
{
    sim_control::Reply r = sim_control::Request("audit", true);
    *pLines = r.lines;
    return r.fOk;
}

bool ReadAccountWorld(account::Records* pWorld)
{
    *pWorld = account::Records();
    // The world is gathered by one request for the list, one per disc and one for the audit. It is
    // not a single snapshot, so discs that change meanwhile can give records from different
    // moments.
    sim_control::Reply r = sim_control::Request("discs", true);
    if (!r.fOk)
        return false;
    for (const std::string& line : r.lines)
    {
        account::Disc d;
        if (!account::ParseDiscLine(line, &d))
            continue;
        sim_control::Reply h = sim_control::Request("disc " + d.strId, true);
        // One unreadable history fails the whole read; *pWorld then holds only the discs gathered
        // so far.
        if (!h.fOk)
            return false;
        account::ParseHistory(h.lines, &d);
        pWorld->discs.push_back(d);
    }
    return ReadAudit(&pWorld->audit);
}

bool AccountHolds(const std::vector<account::Job>& jobs, const account::Allowances& allow, std::string* pReport)
{
    pReport->clear();
    account::Records w;
    if (!ReadAccountWorld(&w))
    {
        *pReport = "the simulator's world cannot be read";
        return false;
    }
    account::Judged j = account::Judge(w, jobs, allow);
    for (const std::string& l : j.table)
        *pReport += l + "\n";
    // The findings follow the table in the report, and a single one makes the result false. The
    // table is written in either case.
    for (const std::string& l : j.findings)
        *pReport += "FINDING " + l + "\n";
    return j.findings.empty();
}

bool ReadEvents(unsigned nSince, std::vector<std::string>* pLines)
{
    sim_control::Reply r = sim_control::Request("events since " + std::to_string(nSince), true);
    *pLines = r.lines;
    return r.fOk;
}

std::string WindowsPath(const std::string& strPath)
{
    // Only paths starting with a slash are changed: /tmp/a.exe becomes Z:\tmp\a.exe, and the rest
    // are returned as given.
    if (strPath.empty() || strPath[0] != '/')
        return strPath;
    std::string r = "Z:" + strPath;
    for (char& c : r)
    {
        if (c == '/')
            c = '\\';
    }
    return r;
}

std::string QuoteArgument(const std::string& s)
{
    // An empty argument has to be quoted, or it would vanish from the command line.
    if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos)
        return s;
    std::string r = "\"";
    size_t nSlash = 0;
    for (char c : s)
    {
        if (c == '\\')
        {
            nSlash++;
            continue;
        }
        // Follows the usual Windows argument rules, where backslashes are special only before a
        // quote. One backslash followed by a quote becomes three backslashes and the quote; before
        // any other character the run is copied unchanged.
        r.append(c == '"' ? nSlash * 2 + 1 : nSlash, '\\');
        nSlash = 0;
        r += c;
    }
    r.append(nSlash * 2, '\\');
    return r + "\"";
}

bool RunProcess(const std::string& strCommandLine, DWORD dwTimeoutMs, DWORD* pdwExitCode, bool* pfTimedOut)
{
    *pfTimedOut = false;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcess takes a writable command line, so it gets a terminated copy rather than the
    // caller's string.
    std::vector<char> buf(strCommandLine.begin(), strCommandLine.end());
    buf.push_back('\0');
    if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    // A failed wait is handled like a timeout. The function still returns true then, as false
    // means only that the process could not be started.
    if (WaitForSingleObject(pi.hProcess, dwTimeoutMs) != WAIT_OBJECT_0)
    {
        *pfTimedOut = true;
        TerminateProcess(pi.hProcess, 124);
        // TerminateProcess returns before the process has ended. Waiting lets the exit code below
        // read as 124 rather than as STILL_ACTIVE.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, pdwExitCode);
    CloseHandle(pi.hProcess);
    return true;
}

} // namespace host
