/*
 * Drives several recorders at once from host threads and keeps an ask for each disc, so that the
 * run can be judged afterwards. DrawPlan turns a seed into a list of discs per unit;
 * RunUnitThreads starts one UnitThread per list, which takes its discs through RunDisc: load,
 * poll, record, finish, poll. RunHeldPost instead stops one post between two log appends while a
 * second thread posts a print. Both keep their asks in a Shared, entered before the load is posted
 * and updated by index later. The calling thread serves the window while it waits for the others.
 */
#include "threads.h"

#include "log_hold.h"
#include "runner.h"

#include <random>

namespace host
{

namespace
{

// Four minutes for one Poll call, not for a whole disc: a disc has two polls, each with its own
// limit.
const DWORD kPollLimitMs = 240000;
// The driver's log line that the held post waits at: its pick-up's append,
// after the append of the move before it (every load, unload and reject
// queues a move and a pick-up first).
const char kHeldAt[] = "Queue_Cmd: PICKUP";
// How long the print post may take while the other post is held.
const DWORD kPrintWhileHeldMs = 3000;
// After the last move was done, the send-queue thread ends at its next turn.
const DWORD kQuietMs = 3000;

std::string Num(DWORD dw)
{
    return std::to_string(static_cast<unsigned long>(dw));
}

bool IsLoad(DWORD dwAction)
{
    return dwAction == 100 || dwAction == 101;
}

// Meant for finishing actions only: whatever is not 300 or 301 counts as Output, so a print (2000)
// ends like an unload. Callers test IsLoad first where the action may be a load.
account::Finish FinishOf(DWORD dwAction)
{
    return dwAction == 300 || dwAction == 301 ? account::Finish::Reject : account::Finish::Output;
}

// Fills the file with cb copies of c, replacing an older file of that name. A short write counts
// as a failure too.
bool WriteLabel(const std::string& strPath, size_t cb, char c)
{
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::string data(cb, c);
    DWORD dw = 0;
    BOOL fOk = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &dw, nullptr);
    CloseHandle(h);
    return fOk && dw == data.size();
}

// What the unit threads share: the asks in the order their loads were
// posted, the job's disc numbers, the threads still running.
struct Shared
{
    // Guards asks while the threads run. The counters below are changed with Interlocked calls
    // instead and need no lock.
    CRITICAL_SECTION cs;
    std::vector<account::Ask> asks;
    volatile LONG nNumber = 0;
    volatile LONG nRunning = 0;
    volatile LONG nDone = 0;
    Shared() { InitializeCriticalSection(&cs); }
    ~Shared() { DeleteCriticalSection(&cs); }
    // Returns an index and not a pointer, because a later push_back from another thread may move
    // the elements. Asks are only ever appended, so the index stays valid.
    size_t Add(DWORD dwUnit)
    {
        account::Ask a;
        a.nUnit = static_cast<int>(dwUnit);
        // Left and not done is what remains of the ask when its thread stops before it reaches
        // Update.
        a.finish = account::Finish::Left;
        a.fDone = false;
        EnterCriticalSection(&cs);
        asks.push_back(a);
        size_t i = asks.size() - 1;
        LeaveCriticalSection(&cs);
        return i;
    }
    void Update(size_t i, bool fRecorded, account::Finish finish, const std::string& strDocument, bool fDone)
    {
        EnterCriticalSection(&cs);
        asks[i].fRecorded = fRecorded;
        asks[i].finish = finish;
        asks[i].strDocument = strDocument;
        asks[i].fDone = fDone;
        LeaveCriticalSection(&cs);
    }
};

// The calls of one host thread, each logged with its unit.
class UnitCalls
{
  public:
    UnitCalls(const HostCalls& calls, DWORD dwUnit)
        : m_c(calls), m_dwUnit(dwUnit), m_strTag(calls.strPrefix + "u" + Num(dwUnit) + ": ")
    {
    }
    void Log(const std::string& s) const { m_c.pLog->Line(m_strTag + s); }
    void Delay(DWORD dwMs, bool fPump) const
    {
        // No delay leaves no log line either.
        if (dwMs == 0)
            return;
        if (fPump)
            Runner::PumpFor(dwMs);
        else
            Sleep(dwMs);
        Log("sleep " + Num(dwMs));
    }
    DWORD Move(DWORD dwAction) const
    {
        DWORD r = m_c.pApi->pPostMoveDisc(m_dwUnit, dwAction, 0, 0);
        // Logged after the call has returned, so a post that is being held has no line here until
        // it is let go.
        Log("Zantro_PostMoveDisc(" + Num(m_dwUnit) + ", " + Num(dwAction) + ", 0, 0) = " + Num(r));
        return r;
    }
    DWORD Print(const std::string& strFile, DWORD dwDiscNum) const
    {
        DWORD r = m_c.pApi->pPostMoveAndPrint(m_dwUnit, 2000, 0, strFile.c_str(), "", dwDiscNum);
        Log("Zantro_PostMoveAndPrint(" + Num(m_dwUnit) + ", 2000, 0, " + Quoted(strFile) + ", \"\", " +
            Num(dwDiscNum) + ") = " + Num(r));
        return r;
    }
    DWORD Record() const
    {
        DWORD r = m_c.pNorvex->pRecord(m_c.dwEngine, m_dwUnit);
        Log("Norvex_Record(" + Num(m_c.dwEngine) + ", " + Num(m_dwUnit) + ") = " + Num(r));
        return r;
    }
    // Zantro_CheckMoveDisc every 500 ms until it is not 2, as a recording
    // host polls (serving the window when this is the window's thread).
    DWORD Poll(bool fPump) const
    {
        DWORD dwStart = GetTickCount();
        unsigned nPolls = 0;
        DWORD r;
        for (;;)
        {
            r = m_c.pApi->pCheckMoveDisc(m_dwUnit);
            nPolls++;
            // Any answer but 2 ends the poll, errors included. At the limit the 2 itself is
            // returned, which callers treat as not done because they compare with 1. The unsigned
            // difference stays right when GetTickCount wraps.
            if (r != 2 || GetTickCount() - dwStart >= kPollLimitMs)
                break;
            if (fPump)
                Runner::PumpFor(kMoveCheckMs);
            else
                Sleep(kMoveCheckMs);
        }
        DWORD dwMs = GetTickCount() - dwStart;
        Log("Zantro_CheckMoveDisc(" + Num(m_dwUnit) + ") = " + Num(r) + (r == 2 ? "  timed out" : "") +
            "  (" + std::to_string(nPolls) + (nPolls == 1 ? " poll, " : " polls, ") + Num(dwMs) + " ms)");
        return r;
    }
    std::string Label(const std::string& strName, size_t cb) const
    {
        std::string strPath = m_c.strLabelFolder + strName;
        // The letter tells the units' labels apart: unit 0 writes A, unit 2 writes C, and unit 26
        // is back at A. A failed write is only logged; the path is returned all the same and the
        // print is still posted.
        if (!WriteLabel(strPath, cb, static_cast<char>('A' + m_dwUnit % 26)))
            Log("cannot write the label " + Quoted(strPath));
        return strPath;
    }

  private:
    // Kept by reference: the caller's HostCalls must outlive this object and the thread that uses
    // it.
    const HostCalls& m_c;
    DWORD m_dwUnit;
    std::string m_strTag;
};

struct UnitRun
{
    const HostCalls* pCalls;
    DWORD dwUnit;
    const std::vector<DiscPlan>* pDiscs;
    Shared* pShared;
};

// One disc of a unit thread; false when a move was not done (the thread stops).
bool RunDisc(const UnitRun& run, const UnitCalls& u, unsigned k)
{
    const DiscPlan& d = (*run.pDiscs)[k];
    u.Delay(d.dwLoadDelayMs, false);
    // Counted over all units together, so a disc's number depends on how the threads interleave
    // and not on the plan alone.
    DWORD dwNum = static_cast<DWORD>(InterlockedIncrement(&run.pShared->nNumber));
    size_t i = run.pShared->Add(run.dwUnit);
    // A refused post is not polled. On either failure the ask stays as Add made it.
    if (u.Move(d.dwLoad) != 1 || u.Poll(false) != 1)
        return false;
    u.Delay(d.dwRecordDelayMs, false);
    // Norvex_Record is not called for a disc planned as unrecorded.
    bool fRecorded = d.fRecord && u.Record() == 1;
    DWORD dwFinish = d.dwFinish;
    // An unrecorded disc must not reach the output. DrawPlan already gives discs planned that way
    // a reject, so with its plans this acts only when Norvex_Record itself failed.
    if (!fRecorded && (dwFinish == 200 || dwFinish == 201 || dwFinish == 2000))
    {
        u.Log("the recording failed: the disc is rejected");
        dwFinish = 300;
    }
    u.Delay(d.dwFinishDelayMs, false);
    std::string strDocument;
    DWORD r;
    if (dwFinish == 2000)
    {
        // Name and size both vary by disc: the third disc of unit 1 (k = 2) gets thread-u1-3.prn
        // with 3200 bytes.
        strDocument =
            u.Label("thread-u" + Num(run.dwUnit) + "-" + std::to_string(k + 1) + ".prn", 3000 + 100 * k);
        r = u.Print(strDocument, dwNum);
    }
    else
    {
        r = u.Move(dwFinish);
    }
    bool fDone = r == 1 && u.Poll(false) == 1;
    run.pShared->Update(i, fRecorded, FinishOf(dwFinish), strDocument, fDone);
    // Also false when a planned recording failed: the disc has been rejected and its ask updated,
    // but the thread stops and does not count it.
    return fDone && fRecorded == d.fRecord;
}

DWORD WINAPI UnitThread(LPVOID pv)
{
    UnitRun* pRun = static_cast<UnitRun*>(pv);
    UnitCalls u(*pRun->pCalls, pRun->dwUnit);
    for (unsigned k = 0; k < pRun->pDiscs->size(); k++)
    {
        if (!RunDisc(*pRun, u, k))
            break;
        InterlockedIncrement(&pRun->pShared->nDone);
    }
    // Must stay the last use of pRun: once the count reaches zero, RunUnitThreads may return and
    // destroy both the runs and Shared.
    InterlockedDecrement(&pRun->pShared->nRunning);
    return 0;
}

// Serves the window until pred holds or dwTimeoutMs has passed.
template <class Pred> bool PumpUntil(Pred pred, DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    while (!pred())
    {
        // The condition is tested before the time, so pred is asked at least once, even with a
        // limit of 0.
        if (GetTickCount() - dwStart >= dwTimeoutMs)
            return false;
        Runner::PumpFor(50);
    }
    return true;
}

// One post of the held case, from a thread of its own, then its poll.
struct HeldThread
{
    const HostCalls* pCalls;
    DWORD dwUnit;
    DWORD dwAction;
    std::string strFile;
    DWORD dwDiscNum;
    volatile LONG fPosted = 0;
    volatile LONG fDone = 0;
    DWORD dwPosted = 0;
    DWORD dwPolled = 0;
};

DWORD WINAPI HeldThreadProc(LPVOID pv)
{
    HeldThread* p = static_cast<HeldThread*>(pv);
    UnitCalls u(*p->pCalls, p->dwUnit);
    // The result is stored before its flag is set, here and for the poll below, so whoever sees
    // the flag set also sees the result.
    p->dwPosted = p->dwAction == 2000 ? u.Print(p->strFile, p->dwDiscNum) : u.Move(p->dwAction);
    InterlockedExchange(&p->fPosted, 1);
    p->dwPolled = p->dwPosted == 1 ? u.Poll(false) : 0;
    InterlockedExchange(&p->fDone, 1);
    return 0;
}

HANDLE StartHeldThread(HeldThread* p, DWORD* pdwThread)
{
    // Created suspended so that the caller has the thread's id before it runs; the log hold is
    // armed for that id.
    return CreateThread(nullptr, 0, HeldThreadProc, p, CREATE_SUSPENDED, pdwThread);
}

} // namespace

std::vector<std::vector<DiscPlan>> DrawPlan(uint32_t nSeed, unsigned nUnits, unsigned nDiscs)
{
    // The generator's sequence is fixed by the C++ standard, and the plain remainders below keep
    // the plan the same with every library. Each disc takes seven draws whatever its outcome, so
    // with 3 discs per unit, unit 1 begins after 21 draws. Adding, dropping or reordering a draw
    // changes the plans of existing seeds.
    std::mt19937 gen(nSeed);
    std::vector<std::vector<DiscPlan>> plan(nUnits);
    for (unsigned u = 0; u < nUnits; u++)
    {
        for (unsigned k = 0; k < nDiscs; k++)
        {
            DiscPlan d;
            d.dwLoad = gen() % 5 == 0 ? 101 : 100;
            d.dwLoadDelayMs = gen() % 2000;
            d.fRecord = gen() % 8 != 0;
            d.dwRecordDelayMs = gen() % 1000;
            unsigned nFinish = gen() % 10;
            bool fQuiet = gen() % 4 == 0; // the "no error" variant of an unload or a reject
            // Of the ten values, 0 to 4 print, 5 to 7 unload, and 8 and 9 reject; an unrecorded
            // disc is rejected whatever was drawn. For example, 6 with fQuiet gives 201. For a
            // print, fQuiet is drawn but has no effect.
            if (!d.fRecord || nFinish >= 8)
                d.dwFinish = fQuiet ? 301 : 300;
            else if (nFinish >= 5)
                d.dwFinish = fQuiet ? 201 : 200;
            else
                d.dwFinish = 2000;
            d.dwFinishDelayMs = gen() % 2000;
            plan[u].push_back(d);
        }
    }
    return plan;
}

std::string DescribePlan(const DiscPlan& d)
{
    std::string s = "load " + Num(d.dwLoad) + " after " + Num(d.dwLoadDelayMs) + " ms, ";
    s += d.fRecord ? "record after " + Num(d.dwRecordDelayMs) + " ms, " : "no recording, ";
    s += (d.dwFinish == 2000                                ? std::string("print")
          : IsLoad(d.dwFinish)                              ? "load"
          : FinishOf(d.dwFinish) == account::Finish::Reject ? "reject"
                                                            : "unload") +
         " (" + Num(d.dwFinish) + ") after " + Num(d.dwFinishDelayMs) + " ms";
    return s;
}

unsigned RunUnitThreads(const HostCalls& calls, const std::vector<std::vector<DiscPlan>>& plan,
                        std::vector<account::Ask>* pAsks)
{
    Shared shared;
    std::vector<UnitRun> runs;
    // The list is filled before the first thread starts, because each thread keeps a pointer to
    // its element and a push_back could move it.
    for (size_t u = 0; u < plan.size(); u++)
        runs.push_back({&calls, static_cast<DWORD>(u), &plan[u], &shared});
    for (UnitRun& run : runs)
    {
        // Counted before the thread exists: a quick thread could otherwise decrement first, and
        // the wait below could end too early. If the start fails, the count is taken back, since
        // no thread will do it.
        InterlockedIncrement(&shared.nRunning);
        HANDLE h = CreateThread(nullptr, 0, UnitThread, &run, 0, nullptr);
        if (h)
            CloseHandle(h);
        else
        {
            InterlockedDecrement(&shared.nRunning);
            calls.pLog->Line(calls.strPrefix + "u" + Num(run.dwUnit) + ": its thread could not be started");
        }
    }
    // The threads poll for at most kPollLimitMs at a time: they end.
    while (shared.nRunning > 0)
        Runner::PumpFor(100);
    pAsks->insert(pAsks->end(), shared.asks.begin(), shared.asks.end());
    return static_cast<unsigned>(shared.nDone);
}

bool RunHeldPost(const HostCalls& calls, DWORD dwHeldUnit, DWORD dwHeldAction, DWORD dwPrintUnit,
                 std::vector<account::Ask>* pAsks)
{
    std::string strTag = calls.strPrefix + "held: ";
    auto log = [&](const std::string& s) { calls.pLog->Line(strTag + s); };
    UnitCalls held(calls, dwHeldUnit), printing(calls, dwPrintUnit);
    Shared shared; // disc numbers and asks, as the unit threads keep them

    // The discs the case needs, each loaded and recorded.
    std::vector<DWORD> units;
    // The print unit always comes last. Unloading unit 0 while unit 1 prints gives units {0, 1}
    // and numbers {1, 2}; with a held load only unit 1 is prepared. So numbers.back() is the
    // print's number, and asks[0] is the held unit's unless the action is a load.
    if (!IsLoad(dwHeldAction))
        units.push_back(dwHeldUnit);
    units.push_back(dwPrintUnit);
    std::vector<size_t> asks;
    std::vector<DWORD> numbers;
    bool fOk = true;
    for (DWORD dwUnit : units)
    {
        numbers.push_back(static_cast<DWORD>(InterlockedIncrement(&shared.nNumber)));
        asks.push_back(shared.Add(dwUnit));
        // Move stands before fOk so that the load is still posted after an earlier one was
        // refused.
        fOk = UnitCalls(calls, dwUnit).Move(100) == 1 && fOk;
    }
    for (size_t i = 0; i < units.size() && fOk; i++)
    {
        UnitCalls u(calls, units[i]);
        fOk = u.Poll(true) == 1 && u.Record() == 1;
        shared.Update(asks[i], fOk, account::Finish::Left, std::string(), fOk);
    }
    if (!fOk)
    {
        log("the discs of the case were not loaded and recorded");
        pAsks->insert(pAsks->end(), shared.asks.begin(), shared.asks.end());
        return false;
    }
    Runner::PumpFor(kQuietMs); // the send-queue thread ends: no line of its own meets the held one

    // On the heap, because a thread that outlasts the wait below still uses its structure; it is
    // deleted only after the threads have set fDone.
    HeldThread* pHeld = new HeldThread{&calls, dwHeldUnit, dwHeldAction, std::string(), 0};
    size_t iHeld = IsLoad(dwHeldAction) ? shared.Add(dwHeldUnit) : asks[0];
    if (IsLoad(dwHeldAction))
        InterlockedIncrement(&shared.nNumber);
    DWORD dwHeldThread = 0, dwPrintThread = 0;
    HANDLE hHeld = StartHeldThread(pHeld, &dwHeldThread);
    if (!hHeld)
    {
        log("the held thread could not be started");
        pAsks->insert(pAsks->end(), shared.asks.begin(), shared.asks.end());
        return false;
    }
    // Between creation and ResumeThread, so that the post cannot pass the held line before the
    // hold is set.
    bool fArmed = ArmLogHold(calls.pApi->hModule, dwHeldThread, kHeldAt);
    if (!fArmed)
        log("the driver's import of WriteFile was not found: the post is not held");
    ResumeThread(hHeld);
    CloseHandle(hHeld);
    // Asked again at each turn of PumpUntil, so this thread goes on serving the window. If the
    // hold fails, the case still runs to its end, but the result is false.
    bool fHeld = fArmed && PumpUntil([] { return WaitLogHeld(0); }, 20000);
    if (fArmed && !fHeld)
        log("unit " + Num(dwHeldUnit) + "'s post was not held at " + Quoted(kHeldAt) +
            " (its log line met another)");
    else if (fHeld)
        log("unit " + Num(dwHeldUnit) + "'s post of " + Num(dwHeldAction) + " held at " + Quoted(kHeldAt) +
            ", between two appends");

    HeldThread* pPrint =
        new HeldThread{&calls, dwPrintUnit, 2000, printing.Label("held-u" + Num(dwPrintUnit) + ".prn", 4000),
                       numbers.back()};
    HANDLE hPrint = StartHeldThread(pPrint, &dwPrintThread);
    if (hPrint)
    {
        ResumeThread(hPrint);
        CloseHandle(hPrint);
    }
    if (fHeld && hPrint)
    {
        bool fReturned = PumpUntil([pPrint] { return pPrint->fPosted != 0; }, kPrintWhileHeldMs);
        // Either outcome is only logged; it does not decide the result.
        log(fReturned ? "unit " + Num(dwPrintUnit) + "'s print post returned while unit " + Num(dwHeldUnit) +
                            "'s post was held"
                      : "unit " + Num(dwPrintUnit) + "'s print post had not returned after " +
                            Num(kPrintWhileHeldMs) + " ms: it waits for unit " + Num(dwHeldUnit) + "'s post");
    }
    // Must come before the wait: a held thread could not reach fDone. It is called whether or not
    // the hold took place.
    ReleaseLogHold();
    log("unit " + Num(dwHeldUnit) + "'s post let go");
    // 30 seconds longer than one Poll may take, so that a poll that times out can still report and
    // end by itself.
    bool fEnded = PumpUntil([&] { return pHeld->fDone && (!hPrint || pPrint->fDone); }, kPollLimitMs + 30000);
    if (!fEnded)
    {
        log("a post or its poll did not end");
        pAsks->insert(pAsks->end(), shared.asks.begin(), shared.asks.end());
        return false; // the threads still use theirs: left as they are
    }
    bool fHeldDone = pHeld->dwPolled == 1;
    bool fPrintDone = hPrint && pPrint->dwPolled == 1;
    shared.Update(units.size() == 2 ? asks[1] : asks[0], true, account::Finish::Output, pPrint->strFile,
                  fPrintDone);
    if (IsLoad(dwHeldAction))
    {
        // The loaded disc recorded and unloaded.
        bool fRecorded = fHeldDone && held.Record() == 1;
        bool fUnloaded = fRecorded && held.Move(200) == 1 && held.Poll(true) == 1;
        // If the load was done but the recording failed, the ask reads Left, unrecorded and done,
        // while the case itself fails because fUnloaded is false.
        shared.Update(iHeld, fRecorded, fRecorded ? account::Finish::Output : account::Finish::Left,
                      std::string(), fRecorded ? fUnloaded : fHeldDone);
        fHeldDone = fUnloaded;
    }
    else
    {
        shared.Update(iHeld, true, FinishOf(dwHeldAction), std::string(), fHeldDone);
    }
    delete pHeld;
    delete pPrint;
    pAsks->insert(pAsks->end(), shared.asks.begin(), shared.asks.end());
    // False when the post was never held, even if every move was done.
    return fHeld && fHeldDone && fPrintDone;
}

} // namespace host
