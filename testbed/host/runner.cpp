#include "runner.h"

#include "data_folder.h"
#include "mark.h"
#include "threads.h"

#include <cstring>

namespace host
{

namespace
{

const char kWindowClass[] = "BurnwellHostWindow";
const char kCaption[] = "Burnwell";
const char kRegistryText[] = "Zantro Registry string";

// Nothing needs its own handling: the window is there to be an owner for the driver's message
// boxes.
LRESULT CALLBACK HostWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Results print as unsigned, so a driver call that returns -1 is logged as 4294967295.
std::string Num(DWORD dw)
{
    return std::to_string(static_cast<unsigned long>(dw));
}

// A text that the driver wrote into a buffer of cb bytes: up to its
// terminator, never past the buffer.
std::string FromBuffer(const char* p, size_t cb)
{
    size_t n = 0;
    // The bound is tested before the byte, so a buffer without a terminator is read to its last
    // byte and no further.
    while (n < cb && p[n])
        n++;
    return std::string(p, n);
}

} // namespace

// Keeps a logged text on one line and in plain ASCII: byte 0xE9 comes out as \xe9. The loop
// variable is unsigned because a negative char would be widened by the format and print as
// ffffffe9, which does not fit buf.
std::string Quoted(const std::string& s)
{
    std::string r = "\"";
    for (unsigned char c : s)
    {
        switch (c)
        {
        case '\r':
            r += "\\r";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\t':
            r += "\\t";
            break;
        case '"':
            r += "\\\"";
            break;
        case '\\':
            r += "\\\\";
            break;
        default:
            if (c < 0x20 || c >= 0x7F)
            {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\x%02x", c);
                r += buf;
            }
            else
                r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

HostLog::HostLog()
{
    InitializeCriticalSection(&m_cs);
}

HostLog::~HostLog()
{
    if (m_pFile)
        fclose(m_pFile);
    DeleteCriticalSection(&m_cs);
}

// Replaces a log file opened earlier and empties an existing file of that name. Binary mode keeps
// the "\r\n" that Line writes from becoming "\r\r\n". After a failure m_pFile is null and Line
// writes to stdout only.
bool HostLog::Open(const std::string& strPath)
{
    EnterCriticalSection(&m_cs);
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = fopen(strPath.c_str(), "wb");
    bool fOk = m_pFile != nullptr;
    LeaveCriticalSection(&m_cs);
    return fOk;
}

// The lock spans both outputs, so lines from different threads neither mix nor change order
// between console and file. Each line is flushed at once, because the process may be ended at any
// moment by ExitProcess or by a crash in a driver thread.
void HostLog::Line(const std::string& strLine)
{
    EnterCriticalSection(&m_cs);
    if (m_fEcho)
    {
        fputs(strLine.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    if (m_pFile)
    {
        fputs(strLine.c_str(), m_pFile);
        fputs("\r\n", m_pFile);
        fflush(m_pFile);
    }
    LeaveCriticalSection(&m_cs);
}

Runner::Runner(const RunOptions& opts, HostLog* pLog) : m_opts(opts), m_pLog(pLog) {}

Runner::~Runner()
{
    // Windows lets only the creating thread destroy a window, so a Runner must be destroyed on the
    // thread that called Start.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    // The libraries stay loaded: driver threads may still run until the process ends.
}

bool Runner::Start()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Windows expects a system colour given as a brush to be its index plus one, so that index 0
    // differs from "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    // A class left from an earlier Runner in the same process is good enough and is used again.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    m_hWnd = CreateWindowExA(0, kWindowClass, kCaption, WS_OVERLAPPEDWINDOW, 40, 40, 480, 320, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (!m_hWnd)
        return false;
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    UpdateWindow(m_hWnd);
    // Serves the messages already queued by the creation, so the window is up before the first
    // driver call blocks this thread.
    PumpFor(0);
    return true;
}

// Must run on the window's thread, since a thread sees only its own messages. With 0 it empties
// the queue once and returns.
void Runner::PumpFor(DWORD dwMs)
{
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms.
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwMs)
            return;
        // Returns early when a message arrives, and the loop then waits for the rest only. With
        // dwMs 500 and a message after 120 ms, the next wait is 380 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, dwMs - dwElapsed, QS_ALLINPUT);
    }
}

void Runner::Out(const Step& step, const std::string& strText)
{
    m_pLog->Line(std::to_string(step.nLine) + ": " + strText);
}

bool Runner::EnsureZantro(const Step& step)
{
    // A set hModule marks the driver as loaded with all its exports, which is why LoadZantro must
    // leave nothing behind when it fails. Run may then call through m_api without testing each
    // pointer.
    if (m_api.hModule)
        return true;
    std::string err;
    if (!LoadZantro(m_opts.strZantroPath, &m_api, &err))
    {
        Out(step, "host: " + err);
        return false;
    }
    return true;
}

// Loads the recording engine and opens it, once.
bool Runner::EnsureEngine(const Step& step)
{
    // init full and record both come here, and whichever runs first opens the engine for both.
    if (m_norvex.hModule)
        return true;
    std::string err;
    if (!LoadNorvex(&m_norvex, &err))
    {
        Out(step, "host: " + err);
        return false;
    }
    // Kept apart from m_dwResult, so an expect compares with the step's own call and not with this
    // handle.
    m_dwEngine = m_norvex.pOpenEngine();
    Out(step, "Norvex_OpenEngine() = " + Num(m_dwEngine));
    return true;
}

// Calls the driver's init in one of two forms. Print-only passes engine 0 and an empty unit list
// and never loads the engine; full opens the engine and passes on its unit list. False means only
// that the engine did not load. What the driver itself answered goes to m_dwResult for an expect
// to judge.
bool Runner::DoInit(const Step& step)
{
    char szSelected[4096];
    char szEmpty[256];
    char szModel[64];
    // Cleared first, so an output the driver leaves alone is logged as an empty text instead of
    // stack contents.
    memset(szSelected, 0, sizeof(szSelected));
    memset(szEmpty, 0, sizeof(szEmpty));
    memset(szModel, 0, sizeof(szModel));
    HWND hOwner = step.fOwner ? m_hWnd : nullptr;
    const char* pszOwner = step.fOwner ? "owner" : "NULL";

    if (step.fPrintOnly)
    {
        // Later mark steps find the driver's debug log by this key, so it has to follow the form
        // of init that was used last.
        m_pszHostKey = "Tandemark";
        m_dwResult = m_api.pInit(0, hOwner, "Tandemark", kRegistryText, "", szSelected, szEmpty, szModel);
        Out(step, std::string("Zantro_Init(0, ") + pszOwner + ", \"Tandemark\", " + Quoted(kRegistryText) +
                      ", \"\") = " + Num(m_dwResult) +
                      "  selected=" + Quoted(FromBuffer(szSelected, sizeof(szSelected))) +
                      " empty=" + Quoted(FromBuffer(szEmpty, sizeof(szEmpty))) +
                      " model=" + Quoted(FromBuffer(szModel, sizeof(szModel))));
        return true;
    }

    m_pszHostKey = "Burnwell";
    if (!EnsureEngine(step))
        return false;
    char szList[4096];
    memset(szList, 0, sizeof(szList));
    DWORD dwLines = m_norvex.pListUnits(szList, sizeof(szList));
    // Ends the list inside the buffer even if the engine filled all 4096 bytes, since it is read
    // as a C string next.
    szList[sizeof(szList) - 1] = '\0';
    std::string list = szList;
    Out(step,
        "Norvex_ListUnits(buffer, " + Num(sizeof(szList)) + ") = " + Num(dwLines) + "  list=" + Quoted(list));

    m_dwResult =
        m_api.pInit(m_dwEngine, hOwner, kCaption, kRegistryText, list.c_str(), szSelected, szEmpty, szModel);
    Out(step, "Zantro_Init(" + Num(m_dwEngine) + ", " + pszOwner + ", \"Burnwell\", " +
                  Quoted(kRegistryText) + ", " + Quoted(list) + ") = " + Num(m_dwResult) +
                  "  selected=" + Quoted(FromBuffer(szSelected, sizeof(szSelected))) +
                  " empty=" + Quoted(FromBuffer(szEmpty, sizeof(szEmpty))) +
                  " model=" + Quoted(FromBuffer(szModel, sizeof(szModel))));
    return true;
}

// Repeats the check while it answers 2; another result ends the wait. The check comes before the
// clock is looked at, so even a limit of 0 makes one call. A timeout does not stop the script:
// m_dwResult stays 2, and a following expect can catch it.
void Runner::Poll(const Step& step, bool fPrint)
{
    DWORD dwLimit = step.fHasTimeout ? step.dwTimeoutMs : kDefaultWaitMs;
    DWORD dwInterval = fPrint ? kPrintCheckMs : kMoveCheckMs;
    // For wait-print nums[0] is the timeout, or is absent, so it must not be read as a unit.
    DWORD dwUnit = fPrint ? 0 : step.nums[0];
    DWORD dwStart = GetTickCount();
    unsigned nPolls = 0;
    bool fTimedOut = false;
    for (;;)
    {
        m_dwResult = fPrint ? m_api.pCheckPrinting(0) : m_api.pCheckMoveDisc(dwUnit);
        nPolls++;
        if (m_dwResult != 2)
            break;
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwLimit)
        {
            fTimedOut = true;
            break;
        }
        // The last pause is cut to the time left, so one more check falls on the limit. wait-print
        // 7000 checks at about 0, 3000, 6000 and 7000 ms.
        PumpFor(dwLimit - dwElapsed < dwInterval ? dwLimit - dwElapsed : dwInterval);
    }
    DWORD dwElapsed = GetTickCount() - dwStart;
    std::string call = fPrint ? "Zantro_CheckPrinting(0)" : "Zantro_CheckMoveDisc(" + Num(dwUnit) + ")";
    std::string tail =
        std::to_string(nPolls) + (nPolls == 1 ? " poll, " : " polls, ") + Num(dwElapsed) + " ms";
    if (fTimedOut)
        Out(step,
            call + " = " + Num(m_dwResult) + "  timed out after " + Num(dwLimit) + " ms (" + tail + ")");
    else
        Out(step, call + " = " + Num(m_dwResult) + "  (" + tail + ")");
}

void Runner::WriteAsked()
{
    if (m_opts.strAskedFile.empty())
        return;
    FILE* f = fopen(m_opts.strAskedFile.c_str(), "wb");
    if (!f)
        return;
    std::string text = account::FormatJobs(m_jobs, account::Allowances());
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void Runner::RunThreads(const Step& step)
{
    const std::vector<uint32_t>& n = step.nums;
    HostCalls calls;
    calls.pApi = &m_api;
    calls.pNorvex = &m_norvex;
    calls.dwEngine = m_dwEngine;
    calls.pLog = m_pLog;
    calls.strPrefix = std::to_string(step.nLine) + ": ";
    calls.strLabelFolder = ReadDataPath(m_pszHostKey);
    calls.dwHowMany = m_dwHowMany;
    if (m_jobs.empty())
        m_jobs.push_back(account::Job());
    std::vector<account::Ask>& asks = m_jobs.back().asks;
    if (step.verb == Verb::Threads)
    {
        std::vector<std::vector<DiscPlan>> plan = DrawPlan(n[0], n[2], n[1]);
        Out(step, "threads: seed " + Num(n[0]) + ", " + Num(n[2]) + " units, " + Num(n[1]) +
                      " discs each (the same line draws the same plan)");
        for (size_t u = 0; u < plan.size(); u++)
            for (size_t k = 0; k < plan[u].size(); k++)
                Out(step, "plan u" + std::to_string(u) + " disc " + std::to_string(k + 1) + ": " +
                              DescribePlan(plan[u][k]));
        m_dwResult = RunUnitThreads(calls, plan, &asks);
        Out(step, "threads: " + Num(m_dwResult) + " of " + Num(n[1] * n[2]) + " discs done as planned");
    }
    else
    {
        bool fOk = RunHeldPost(calls, n[0], n[1], n[2], &asks);
        m_dwResult = fOk ? 1 : 0;
        Out(step, std::string("held: ") + (fOk ? "held between two appends, every move done" : "FAILED"));
    }
    WriteAsked();
}

int Runner::Run(const std::vector<Step>& steps)
{
    for (const Step& step : steps)
    {
        const std::vector<uint32_t>& n = step.nums;
        const std::vector<std::string>& w = step.words;
        if (IsCall(step.verb) && step.verb != Verb::Record && !EnsureZantro(step))
            return kExitSetupFailed;

        switch (step.verb)
        {
        case Verb::Init:
            if (!DoInit(step))
                return kExitSetupFailed;
            break;
        case Verb::Begin:
        case Verb::End:
        case Verb::Abort:
        case Verb::Job: {
            DWORD dwHowMany = step.verb == Verb::Begin || step.verb == Verb::Job ? n[0] : 1;
            DWORD dwCode = step.verb == Verb::Begin   ? 1
                           : step.verb == Verb::End   ? 2
                           : step.verb == Verb::Abort ? 3
                                                      : n[1];
            if (dwCode == 1)
            {
                m_dwHowMany = dwHowMany;
                account::Job job;
                job.strName = "job" + std::to_string(m_jobs.size() + 1);
                m_jobs.push_back(job);
            }
            m_dwResult = m_api.pJobBeginsOrEnds(0, dwHowMany, dwCode);
            Out(step, "Zantro_JobBeginsOrEnds(0, " + Num(dwHowMany) + ", " + Num(dwCode) +
                          ") = " + Num(m_dwResult));
            break;
        }
        case Verb::Move:
            m_dwResult = m_api.pPostMoveDisc(n[0], n[1], 0, 0);
            Out(step, "Zantro_PostMoveDisc(" + Num(n[0]) + ", " + Num(n[1]) + ", 0, 0) = " + Num(m_dwResult));
            break;
        case Verb::CheckMove:
            m_dwResult = m_api.pCheckMoveDisc(n[0]);
            Out(step, "Zantro_CheckMoveDisc(" + Num(n[0]) + ") = " + Num(m_dwResult));
            break;
        case Verb::WaitMove:
            Poll(step, false);
            break;
        case Verb::Print:
            // print <unit> <action> <sttng> <file1> <file2> <discnum>: words 3 and 4 are the files.
            m_dwResult = m_api.pPostMoveAndPrint(n[0], n[1], n[2], w[3].c_str(), w[4].c_str(), n[3]);
            Out(step, "Zantro_PostMoveAndPrint(" + Num(n[0]) + ", " + Num(n[1]) + ", " + Num(n[2]) + ", " +
                          Quoted(w[3]) + ", " + Quoted(w[4]) + ", " + Num(n[3]) + ") = " + Num(m_dwResult));
            break;
        case Verb::CheckPrinting:
            m_dwResult = m_api.pCheckPrinting(0);
            Out(step, "Zantro_CheckPrinting(0) = " + Num(m_dwResult));
            break;
        case Verb::WaitPrint:
            Poll(step, true);
            break;
        case Verb::Record:
            if (!EnsureEngine(step))
                return kExitSetupFailed;
            m_dwResult = m_norvex.pRecord(m_dwEngine, n[0]);
            Out(step, "Norvex_Record(" + Num(m_dwEngine) + ", " + Num(n[0]) + ") = " + Num(m_dwResult));
            break;
        case Verb::CheckPrint:
            m_dwResult = m_api.pCheckValidPrint(0, n[0], 0, w[1].c_str(), 0, 0);
            Out(step, "Zantro_CheckValidPrint(0, " + Num(n[0]) + ", 0, " + Quoted(w[1]) +
                          ", 0, 0) = " + Num(m_dwResult));
            break;
        case Verb::Options:
            m_dwResult = m_api.pOptions();
            Out(step, "Zantro_Options() = " + Num(m_dwResult));
            break;
        case Verb::Services:
            m_dwResult = m_api.pServices(0, n[0]);
            Out(step, "Zantro_Services(0, " + Num(n[0]) + ") = " + Num(m_dwResult));
            break;
        case Verb::Movements:
            m_dwResult = m_api.pMovements(0);
            Out(step, "Zantro_Movements(0) = " + Num(m_dwResult));
            break;
        case Verb::EndLib: {
            char szBuffer[64];
            memset(szBuffer, 0, sizeof(szBuffer));
            m_dwResult = m_api.pEnd(szBuffer);
            Out(step, "Zantro_End(buffer) = " + Num(m_dwResult) +
                          "  buffer=" + Quoted(FromBuffer(szBuffer, sizeof(szBuffer))));
            break;
        }
        case Verb::Sleep:
            PumpFor(n[0]);
            Out(step, "sleep " + Num(n[0]));
            break;
        case Verb::Expect:
            if (m_dwResult != n[0])
            {
                Out(step, "expect " + Num(n[0]) + ": FAILED, the result was " + Num(m_dwResult));
                return kExitExpectFailed;
            }
            Out(step, "expect " + Num(n[0]) + ": held");
            break;
        case Verb::Threads:
        case Verb::Held:
            if (!EnsureEngine(step))
                return kExitSetupFailed;
            RunThreads(step);
            break;
        case Verb::Mark: {
            MarkResult r = Mark(w[0], DebugLogPath(m_pszHostKey), m_opts.strTranscript);
            Out(step, "mark " + Quoted(w[0]) + "  simulator=" + r.strSimulator +
                          " debug-log=" + (r.fDebugLog ? "ok" : "failed") + " transcript=" +
                          (m_opts.strTranscript.empty() ? "-"
                           : r.fTranscript              ? "ok"
                                                        : "failed"));
            break;
        }
        }
    }
    return kExitOk;
}

} // namespace host
