// The operator against real message boxes and dialogs on the Wine desktop:
// shown by another thread of this process, by this thread while it holds a
// lock, and by a child process; answered by rule, left alone, closed later.
#include "environment.h"
#include "operator.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper limit in milliseconds for the waits below. A wait on a future ends as soon as the result
// is there, so a large value costs time only when a test fails.
const DWORD kWaitMs = 10000;

// Shows a message box on a thread of its own; the future gives its result.
std::future<int> ShowAsync(const std::string& strCaption, const std::string& strText, UINT uFlags,
                           HWND hwndOwner = nullptr)
{
    // The lambda captures by value because it runs on after ShowAsync has returned, when
    // references to the strings could dangle. A future from std::async blocks in its destructor
    // until the box is answered, which is why the tests pair it with CloseAtExit.
    return std::async(std::launch::async, [=] {
        return MessageBoxA(hwndOwner, strText.c_str(), strCaption.c_str(), uFlags);
    });
}

// Runs a program and waits for it; returns its exit code, -1 when it cannot
// start. onStart gets its process id before it runs (it starts suspended).
int RunProcess(const std::string& strCmd, const std::function<void(DWORD)>& onStart = nullptr,
               DWORD dwTimeoutMs = 30000)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes the command line through a non-const pointer, so it gets a writable
    // copy with its own terminating zero.
    std::vector<char> buf(strCmd.begin(), strCmd.end());
    buf.push_back('\0');
    if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi))
        return -1;
    // The process is still suspended here, so rules tied to its id are in place before it can show
    // its first box.
    if (onStart) onStart(pi.dwProcessId);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    // Stays -1 when the wait times out: the process is then ended with code 1, but that code is
    // not read back. Callers thus see -1 both for a timeout and for a failed start.
    DWORD dw = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, dwTimeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &dw);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hProcess);
    return static_cast<int>(dw);
}

// show_box.exe places its boxes at the top left, away from the centre where
// other tests' boxes appear, so that their icons can be read from the screen.
std::string ShowBoxCmd(const std::string& strCaption, const std::string& strText, UINT uFlags, int nCount = 1)
{
    char szFlags[16];
    std::snprintf(szFlags, sizeof(szFlags), "0x%x", uFlags);
    return "\"" + support::ProgramFolder() + "show_box.exe\" \"" + strCaption + "\" \"" + strText + "\" " + szFlags + " " +
           std::to_string(nCount) + " 30,40";
}

// Keeps the order of the record, so a comparison checks the order of the buttons as well as their
// ids.
std::vector<int> ButtonIds(const op::Record& rec)
{
    std::vector<int> v;
    for (const op::Button& b : rec.buttons) v.push_back(b.nId);
    return v;
}

// Closes what is still open when a test ends early, so that the futures of
// the boxes it showed can finish. Declare it after them.
struct CloseAtExit {
    op::Operator& oper;
    // Locals are destroyed in reverse order, so a guard declared after the futures closes the
    // boxes before the futures' destructors start to wait for them.
    ~CloseAtExit() { oper.CloseAll(3000); }
};

class OperatorTest : public ::testing::Test {
protected:
    // Other tests may show their boxes on the same desktop meanwhile: watch
    // only this process unless a test needs another.
    void SetUp() override
    {
        opts.strTranscript = support::ProcessScratchPath("transcript.jsonl");
        opts.dwPid = GetCurrentProcessId();
        pOper.reset(new op::Operator(opts));
    }
    void WatchEveryProcess()
    {
        opts.dwPid = 0;
        pOper.reset(new op::Operator(opts));
    }
    void TearDown() override
    {
        if (opts.dwPid) pOper->CloseAll(3000);
        pOper->Stop();
        pOper.reset();
        DeleteFileA(opts.strTranscript.c_str());
    }
    op::Options opts;
    std::unique_ptr<op::Operator> pOper;
};

// ---------------------------------------------------------------- a box per style

struct BoxCase {
    // Serves as the trace label, the rule name and part of the caption, so it must be unique
    // within the table.
    const char* pszName;
    UINT uFlags;
    // Holds only the action; the test adds the exact caption and the name.
    op::Rule rule;
    // Checked twice: as the return value of MessageBoxA and as the button id in the record.
    int nExpectResult;
    std::vector<int> buttonIds;
    const char* pszIcon;
    // Also the expected topmost state, because MB_SYSTEMMODAL makes a message box topmost.
    bool fSystemModal;
};

// The rows cover pressing by text, by id and closing. "iGNORE" shows that letter case does not
// matter, and closing a box that has a Cancel button returns IDCANCEL.
const BoxCase kCases[] = {
    {"queue overflow", MB_OK | MB_SYSTEMMODAL | MB_ICONWARNING, op::Rule::Press("OK"), IDOK, {IDOK},
     "warning", true},
    {"cancel by text", MB_OKCANCEL | MB_ICONERROR, op::Rule::Press("Cancel"), IDCANCEL, {IDOK, IDCANCEL},
     "error", false},
    {"retry by text", MB_RETRYCANCEL | MB_ICONINFORMATION, op::Rule::Press("Retry"), IDRETRY,
     {IDRETRY, IDCANCEL}, "information", false},
    {"no by id", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, op::Rule::PressId(IDNO), IDNO, {IDYES, IDNO},
     "question", false},
    {"ignore, any case", MB_ABORTRETRYIGNORE, op::Rule::Press("iGNORE"), IDIGNORE,
     {IDABORT, IDRETRY, IDIGNORE}, "none", false},
    {"close", MB_YESNOCANCEL | MB_TASKMODAL, op::Rule::Close(), IDCANCEL, {IDYES, IDNO, IDCANCEL}, "none",
     false},
};

TEST_F(OperatorTest, RecordsAndAnswersMessageBoxesOfEveryStyle)
{
    ASSERT_TRUE(pOper->Start());
    int nSeq = 0;
    for (const BoxCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::string strCaption = std::string("Case ") + c.pszName;
        op::Rule rule = c.rule;
        pOper->AddRule(rule.ExactCaption(strCaption).Name(c.pszName));
        std::future<int> res = ShowAsync(strCaption, "Text \"of\"\nthe case \\ end", c.uFlags);
        CloseAtExit guard{*pOper};
        ASSERT_EQ(res.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
        EXPECT_EQ(res.get(), c.nExpectResult);
        ++nSeq;
        op::Record rec;
        ASSERT_TRUE(pOper->WaitClosed(nSeq, kWaitMs, &rec));
        EXPECT_EQ(rec.strCaption, strCaption);
        EXPECT_EQ(rec.strText, "Text \"of\"\nthe case \\ end");
        EXPECT_TRUE(rec.fMessageBox);
        EXPECT_EQ(rec.strClass, "#32770");
        EXPECT_EQ(ButtonIds(rec), c.buttonIds);
        EXPECT_EQ(rec.strIcon, c.pszIcon);
        EXPECT_EQ(rec.fSystemModal, c.fSystemModal);
        EXPECT_EQ(rec.fTopmost, c.fSystemModal);
        EXPECT_EQ(rec.hwndOwner, 0u);
        EXPECT_EQ(rec.dwPid, GetCurrentProcessId());
        EXPECT_EQ(rec.strImage, support::ProgramName());
        EXPECT_EQ(rec.strRule, c.pszName);
        EXPECT_EQ(rec.nPressedId, c.nExpectResult);
        EXPECT_LE(rec.dwTimeMs, rec.dwAnsweredMs);
        EXPECT_LE(rec.dwAnsweredMs, rec.dwClosedMs);
    }
    // Every box was recorded exactly once.
    EXPECT_EQ(pOper->Records().size(), std::size(kCases));

    // The transcript holds the same.
    pOper->Stop();
    std::vector<op::Record> read;
    ASSERT_TRUE(op::ReadTranscript(opts.strTranscript, &read));
    std::vector<op::Record> mine = pOper->Records();
    ASSERT_EQ(read.size(), mine.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].nSeq, mine[i].nSeq);
        EXPECT_EQ(read[i].strCaption, mine[i].strCaption);
        EXPECT_EQ(read[i].strText, mine[i].strText);
        EXPECT_EQ(ButtonIds(read[i]), ButtonIds(mine[i]));
        EXPECT_EQ(read[i].buttons[0].strText, mine[i].buttons[0].strText);
        EXPECT_EQ(read[i].strIcon, mine[i].strIcon);
        EXPECT_EQ(read[i].fSystemModal, mine[i].fSystemModal);
        EXPECT_EQ(read[i].dwExStyle, mine[i].dwExStyle);
        EXPECT_EQ(read[i].hwnd, mine[i].hwnd);
        EXPECT_EQ(read[i].strImage, mine[i].strImage);
        EXPECT_EQ(read[i].strRule, mine[i].strRule);
        EXPECT_EQ(read[i].strAction, mine[i].strAction);
        EXPECT_EQ(read[i].nPressedId, mine[i].nPressedId);
        EXPECT_EQ(read[i].fClosed, mine[i].fClosed);
        EXPECT_EQ(read[i].controls.size(), mine[i].controls.size());
    }
}

// The driver shows its overflow messages on the thread that holds its lock;
// the other threads wait on the lock meanwhile. The watcher needs neither.
TEST_F(OperatorTest, AnswersABoxShownWhileTheShowingThreadHoldsALock)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    pOper->AddRule(op::Rule::Press("OK").ExactCaption("ZANTRO"));
    ASSERT_TRUE(pOper->Start());

    // Taken before the waiter starts, so the waiter cannot get the lock first and is blocked for
    // as long as the box is open.
    EnterCriticalSection(&cs);
    std::future<void> waiter = std::async(std::launch::async, [&] {
        EnterCriticalSection(&cs);  // blocks until the box is answered
        LeaveCriticalSection(&cs);
    });
    // Returns only when the box is answered, and this thread can do nothing else until then, so
    // the rule and Start have to come first.
    int nResult = MessageBoxA(nullptr, "Fatal GLOBAL Queue overflow!", "ZANTRO",
                              MB_SYSTEMMODAL | MB_ICONWARNING);
    LeaveCriticalSection(&cs);
    // The waiter should be through with the critical section before it is deleted; deleting one
    // that is still in use is undefined.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    DeleteCriticalSection(&cs);

    EXPECT_EQ(nResult, IDOK);
    op::Record rec;
    ASSERT_TRUE(pOper->WaitClosed(1, kWaitMs, &rec));
    EXPECT_EQ(rec.strCaption, "ZANTRO");
    EXPECT_EQ(rec.strText, "Fatal GLOBAL Queue overflow!");
    EXPECT_TRUE(rec.fSystemModal);
    EXPECT_EQ(rec.strIcon, "warning");
    EXPECT_EQ(rec.strPressedText, "OK");
    EXPECT_EQ(rec.dwTid, GetCurrentThreadId());
}

TEST_F(OperatorTest, RecordsTheOwnerWindow)
{
    // STATIC is a predefined window class, so no class has to be registered for the host window.
    HWND hwndHost = CreateWindowExA(0, "STATIC", "Host window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                                    200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwndHost, nullptr);
    // This rule has no caption and could answer other boxes of this process as well, so the record
    // is looked up by caption below and not by number.
    pOper->AddRule(op::Rule::Press("OK"));
    ASSERT_TRUE(pOper->Start());
    // A box owned by a window of this thread runs its modal loop here.
    EXPECT_EQ(MessageBoxA(hwndHost, "Owned", "Owned box", MB_OK | MB_ICONINFORMATION), IDOK);
    op::Record rec;
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strCaption == "Owned box"; }, kWaitMs, &rec));
    EXPECT_EQ(rec.hwndOwner, reinterpret_cast<std::uintptr_t>(hwndHost));
    EXPECT_EQ(rec.strOwnerCaption, "Host window");
    DestroyWindow(hwndHost);
}

// ---------------------------------------------------------------- other processes

TEST_F(OperatorTest, SeesAndAnswersTheBoxesOfAnotherProcess)
{
    WatchEveryProcess();
    ASSERT_TRUE(pOper->Start());
    DWORD dwPid = 0;
    // Three boxes one after the other: Retry, Retry, Cancel.
    int nExit = RunProcess(ShowBoxCmd("Child", "From a child", MB_RETRYCANCEL | MB_ICONWARNING, 3), [&](DWORD dw) {
        dwPid = dw;
        // Times(2) uses this rule up after two boxes, so the third falls to the Cancel rule. Both
        // carry the child's id so that boxes of other programs are left alone.
        pOper->AddRule(op::Rule::Press("Retry").Image("show_box.exe").Pid(dwPid).Times(2));
        pOper->AddRule(op::Rule::Press("Cancel").Pid(dwPid));
    });
    // The child's exit code is the sum of its box results: 4 + 4 + 2 = 10.
    EXPECT_EQ(nExit, IDRETRY + IDRETRY + IDCANCEL);
    std::vector<op::Record> recs;
    // The child can exit before the operator has marked its last box as closed, so the records are
    // polled. The unsigned subtraction stays right even when GetTickCount wraps around.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kWaitMs; Sleep(20)) {
        recs.clear();
        for (const op::Record& r : pOper->Records())
            if (r.dwPid == dwPid && r.fClosed) recs.push_back(r);
        if (recs.size() >= 3) break;
    }
    ASSERT_EQ(recs.size(), 3u);
    const int ids[] = {IDRETRY, IDRETRY, IDCANCEL};
    for (size_t i = 0; i < recs.size(); ++i) {
        // The numbers must rise but need not be consecutive, since boxes of other processes may be
        // recorded in between.
        if (i) {
            EXPECT_GT(recs[i].nSeq, recs[i - 1].nSeq);
        }
        EXPECT_EQ(recs[i].strImage, "show_box.exe");
        EXPECT_EQ(recs[i].strCaption, "Child");
        EXPECT_EQ(recs[i].strIcon, "warning");
        EXPECT_EQ(recs[i].nPressedId, ids[i]);
        EXPECT_TRUE(recs[i].fClosed);
    }
}

TEST_F(OperatorTest, TellsTheIconOfAnotherProcesssBoxFromTheScreen)
{
    struct IconCase { UINT uFlags; const char* pszIcon; };
    // The icon name doubles as the text of the box. One row adds MB_SYSTEMMODAL to show that it
    // does not disturb the icon, and a box without an icon must give "none".
    const IconCase cases[] = {{MB_ICONERROR, "error"}, {MB_ICONQUESTION, "question"},
                              {MB_ICONINFORMATION | MB_SYSTEMMODAL, "information"}, {MB_OK, "none"}};
    WatchEveryProcess();
    ASSERT_TRUE(pOper->Start());
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.pszIcon);
        DWORD dwPid = 0;
        EXPECT_EQ(RunProcess(ShowBoxCmd("Icon", c.pszIcon, c.uFlags), [&](DWORD dw) {
            dwPid = dw;
            // The rule is bound to this child's id, so rules left over from earlier rounds do not
            // match the next child.
            pOper->AddRule(op::Rule::Press("OK").Pid(dw));
        }), IDOK);
        op::Record rec;
        ASSERT_TRUE(pOper->WaitFor([&](const op::Record& r) { return r.dwPid == dwPid && r.fClosed; }, kWaitMs,
                                   &rec));
        EXPECT_EQ(rec.strText, c.pszIcon);
        EXPECT_EQ(rec.strIcon, c.pszIcon);
        EXPECT_EQ(rec.fSystemModal, (c.uFlags & MB_SYSTEMMODAL) != 0);
    }
}

TEST(OperatorProgram, WatchesWhileAProgramRunsAndLeavesATranscript)
{
    std::string strTranscript = support::ProcessScratchPath("program.jsonl");
    std::string strCmd = "\"" + support::ProgramFolder() + "operator.exe\" --transcript \"" + strTranscript +
                         "\" --timeout 20000 --program-only"
                         " --rule \"caption=ZANTRO;text=GLOBAL Queue;press=OK;name=overflow\" -- " +
                         ShowBoxCmd("ZANTRO", "Fatal GLOBAL Queue overflow!", MB_SYSTEMMODAL | MB_ICONWARNING);
    EXPECT_EQ(RunProcess(strCmd), IDOK);  // operator.exe exits with the program's code
    std::vector<op::Record> recs;
    ASSERT_TRUE(op::ReadTranscript(strTranscript, &recs));
    DeleteFileA(strTranscript.c_str());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].strCaption, "ZANTRO");
    EXPECT_EQ(recs[0].strText, "Fatal GLOBAL Queue overflow!");
    EXPECT_TRUE(recs[0].fSystemModal);
    EXPECT_EQ(recs[0].strIcon, "warning");
    EXPECT_EQ(recs[0].strImage, "show_box.exe");
    EXPECT_EQ(recs[0].strRule, "overflow");
    EXPECT_EQ(recs[0].strAction, "press");
    EXPECT_EQ(recs[0].nPressedId, IDOK);
    EXPECT_TRUE(recs[0].fClosed);
}

TEST(OperatorProgram, EndsAProgramThatOutlivesTheTimeout)
{
    std::string strTranscript = support::ProcessScratchPath("timeout.jsonl");
    std::string strCmd = "\"" + support::ProgramFolder() + "operator.exe\" --transcript \"" + strTranscript +
                         "\" --timeout 1500 --program-only -- " + ShowBoxCmd("Nobody answers", "Left", MB_OK);
    EXPECT_EQ(RunProcess(strCmd), 124);
    std::vector<op::Record> recs;
    ASSERT_TRUE(op::ReadTranscript(strTranscript, &recs));
    DeleteFileA(strTranscript.c_str());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].strCaption, "Nobody answers");
    EXPECT_EQ(recs[0].strAction, "");
}

TEST(OperatorProgram, WatchesOnItsOwnUntilTheStopFileAppears)
{
    std::string strTranscript = support::ProcessScratchPath("standalone.jsonl");
    std::string strReady = support::ProcessScratchPath("ready");
    std::string strStop = support::ProcessScratchPath("stop");
    DeleteFileA(strReady.c_str());
    DeleteFileA(strStop.c_str());
    std::string strCmd = "\"" + support::ProgramFolder() + "operator.exe\" --transcript \"" + strTranscript + "\" --ready-file \"" +
                         strReady + "\" --stop-file \"" + strStop + "\" --timeout 20000 --rule \"text=from the test;press=Yes;pid=" +
                         std::to_string(GetCurrentProcessId()) + "\"";
    std::future<int> oper = std::async(std::launch::async, [&] { return RunProcess(strCmd); });
    for (int i = 0; i < 200 && GetFileAttributesA(strReady.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(25);
    // A box of this process, answered from the other one.
    EXPECT_EQ(MessageBoxA(nullptr, "Shown from the test", "Standalone", MB_YESNO), IDYES);
    FILE* f = std::fopen(strStop.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(oper.get(), 0);
    std::vector<op::Record> all, recs;
    ASSERT_TRUE(op::ReadTranscript(strTranscript, &all));
    DeleteFileA(strTranscript.c_str());
    DeleteFileA(strReady.c_str());
    DeleteFileA(strStop.c_str());
    for (const op::Record& r : all)
        if (r.dwPid == GetCurrentProcessId()) recs.push_back(r);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].dwPid, GetCurrentProcessId());
    EXPECT_EQ(recs[0].strImage, support::ProgramName());
    EXPECT_EQ(recs[0].nPressedId, IDYES);
    EXPECT_TRUE(recs[0].fClosed);
}

// ---------------------------------------------------------------- left alone, closed later

TEST_F(OperatorTest, LeavesAnUnmatchedBoxUntilALaterRuleAnswersIt)
{
    pOper->AddRule(op::Rule::Press("OK").Caption("something else"));
    ASSERT_TRUE(pOper->Start());
    std::future<int> res = ShowAsync("Unmatched", "Nobody has a rule for me", MB_OKCANCEL);
    CloseAtExit guard{*pOper};
    op::Record rec;
    ASSERT_TRUE(pOper->WaitForWindow("Unmatched", "", kWaitMs, &rec));
    // WaitForWindow has shown that the operator knows the box, so a result still missing after
    // half a second means it was left alone, not overlooked.
    EXPECT_EQ(res.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(pOper->Records().at(0).strAction, "");
    EXPECT_FALSE(pOper->Records().at(0).fClosed);

    // Added while the box is already open: a new rule must also be applied to windows seen
    // earlier.
    pOper->AddRule(op::Rule::Press("Cancel").Caption("Unmatched"));
    ASSERT_EQ(res.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(res.get(), IDCANCEL);
    ASSERT_TRUE(pOper->WaitClosed(1, kWaitMs, &rec));
    // A rule without a name is called after its position; this was the second one added.
    EXPECT_EQ(rec.strRule, "rule2");
    // The late answer goes into the existing record and does not create a second one.
    EXPECT_EQ(pOper->Records().size(), 1u);
}

TEST_F(OperatorTest, ALeaveRuleKeepsABoxOpenAndATimedRuleClosesItLater)
{
    // Must come before the timed rule, which has no caption and would fit this box as well.
    pOper->AddRule(op::Rule::Leave().Caption("Stay").Name("keep"));
    pOper->AddRule(op::Rule::Close().After(600).Name("timeout"));
    ASSERT_TRUE(pOper->Start());
    std::future<int> kept = ShowAsync("Stay", "left alone", MB_OK);
    std::future<int> timed = ShowAsync("Go", "closed after a while", MB_RETRYCANCEL);
    CloseAtExit guard{*pOper};
    ASSERT_EQ(timed.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(timed.get(), IDCANCEL);
    op::Record rec;
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strCaption == "Go" && r.fClosed; }, kWaitMs,
                               &rec));
    EXPECT_EQ(rec.strRule, "timeout");
    // The delay counts from the moment the box was seen, so the answer may come later than 600 ms
    // but not earlier.
    EXPECT_GE(rec.dwAnsweredMs - rec.dwTimeMs, 600u);

    // The kept box is still there, marked as left, until the teardown helper closes it.
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strCaption == "Stay"; }, kWaitMs, &rec));
    // A box held by a Leave rule is recorded as "leave", unlike an unmatched one, whose action
    // stays empty.
    EXPECT_EQ(rec.strAction, "leave");
    EXPECT_EQ(rec.strRule, "keep");
    EXPECT_EQ(kept.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(pOper->CloseAll(kWaitMs));
    ASSERT_EQ(kept.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(kept.get(), IDOK);  // its only button
}

TEST_F(OperatorTest, ARuleForAMissingButtonIsReportedAndTheBoxStays)
{
    pOper->AddRule(op::Rule::Press("Retry").Caption("Only OK").Name("wrong"));
    ASSERT_TRUE(pOper->Start());
    std::future<int> res = ShowAsync("Only OK", "no Retry here", MB_OK);
    CloseAtExit guard{*pOper};
    // The rule's name is recorded even though its button was not found, which gives the test
    // something to wait for.
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strRule == "wrong"; }, kWaitMs));
    EXPECT_EQ(res.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(pOper->Records().at(0).strAction, "");
    EXPECT_TRUE(pOper->CloseAll(kWaitMs));
    EXPECT_EQ(res.get(), IDOK);
    // Stopped first so that the transcript is complete when it is read as raw text; the error
    // event is looked for there and not in the records.
    pOper->Stop();
    FILE* f = std::fopen(opts.strTranscript.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096] = {};
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    EXPECT_NE(std::string(buf, n).find("\"event\":\"error\",\"seq\":1"), std::string::npos);
    // The quotes around Retry are escaped in the JSON line, so the search text contains the
    // backslashes too.
    EXPECT_NE(std::string(buf, n).find("no such button \\\"Retry\\\""), std::string::npos);
}

// ---------------------------------------------------------------- dialogs

// A dialog of our own with a text, an edit field, a check box and two buttons.
std::vector<WORD> DialogTemplate()
{
    std::vector<WORD> t;
    // Low word first, which is how a DWORD lies in memory on Windows.
    auto Dword = [&](DWORD d) { t.push_back(LOWORD(d)); t.push_back(HIWORD(d)); };
    // The do loop also copies the terminating zero, so "OK" takes three words.
    auto Str = [&](const wchar_t* s) { do t.push_back(static_cast<WORD>(*s)); while (*s++); };
    // Each item of a dialog template must start on a DWORD boundary, which is an even index here.
    // After the "Laminate" item the length is 89, so one zero word brings it to 90.
    auto Align = [&] { if (t.size() % 2) t.push_back(0); };
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
    Dword(0);
    // Must equal the number of entries in items below.
    t.push_back(5);  // controls
    t.push_back(10); t.push_back(10); t.push_back(200); t.push_back(100);
    t.push_back(0); t.push_back(0);  // menu, class
    Str(L"Job settings");
    struct Item { DWORD dwStyle; short x, y, cx, cy; WORD id; WORD cls; const wchar_t* text; };
    // The test finds controls by their place in this list: index 1 is the edit field, index 2 the
    // check box. Cancel is disabled on purpose.
    const Item items[] = {
        {WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 5, 150, 10, 1000, 0x0082, L"Number of copies:"},
        {WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT, 5, 20, 60, 12, 1001, 0x0081, L"3"},
        {WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 5, 40, 100, 12, 1002, 0x0080, L"Laminate"},
        {WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 40, 80, 50, 14, IDOK, 0x0080, L"OK"},
        {WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_DISABLED, 100, 80, 50, 14, IDCANCEL, 0x0080, L"Cancel"},
    };
    for (const Item& it : items) {
        Align();
        Dword(it.dwStyle);
        Dword(0);
        t.push_back(static_cast<WORD>(it.x)); t.push_back(static_cast<WORD>(it.y));
        t.push_back(static_cast<WORD>(it.cx)); t.push_back(static_cast<WORD>(it.cy));
        t.push_back(it.id);
        // 0xFFFF says that a predefined class number follows instead of a class name: 0x0080
        // button, 0x0081 edit, 0x0082 static.
        t.push_back(0xFFFF); t.push_back(it.cls);
        Str(it.text);
        // No creation data for the control.
        t.push_back(0);
    }
    return t;
}

// The result tells how the dialog ended: 0 for Cancel, 100 for OK with the check box clear, 101
// for OK with it checked.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_INITDIALOG) return TRUE;
    if (uMsg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam) == IDOK ? 100 + IsDlgButtonChecked(hwnd, 1002) : 0);
        return TRUE;
    }
    return FALSE;
}

TEST_F(OperatorTest, RecordsADialogsControlsAndPressesItsButtons)
{
    pOper->AddRule(op::Rule::Press("Cancel").ExactCaption("Job settings").Name("disabled"));
    ASSERT_TRUE(pOper->Start());
    std::vector<WORD> tmpl = DialogTemplate();
    std::future<INT_PTR> res = std::async(std::launch::async, [&] {
        return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()),
                                       nullptr, DialogProc, 0);
    });
    CloseAtExit guard{*pOper};
    op::Record rec;
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strRule == "disabled"; }, kWaitMs, &rec));
    EXPECT_FALSE(rec.fMessageBox);
    EXPECT_EQ(rec.strCaption, "Job settings");
    EXPECT_EQ(rec.strText, "Number of copies:");
    EXPECT_EQ(rec.strIcon, "");
    ASSERT_EQ(rec.buttons.size(), 2u);
    EXPECT_TRUE(rec.buttons[0].fDefault);
    EXPECT_FALSE(rec.buttons[1].fEnabled);  // a disabled button is not pressed
    ASSERT_EQ(rec.controls.size(), 5u);
    EXPECT_EQ(rec.controls[1].strClass, "Edit");
    EXPECT_EQ(rec.controls[1].strText, "3");
    EXPECT_EQ(rec.controls[2].strText, "Laminate");
    EXPECT_FALSE(rec.controls[2].fChecked);

    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(rec.hwnd));
    std::string strShot = support::ProcessScratchPath("dialog.bmp");
    EXPECT_TRUE(op::CaptureWindow(hwnd, strShot));
    RECT rc;
    GetWindowRect(hwnd, &rc);
    HANDLE hFile = CreateFileA(strShot.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    BITMAPFILEHEADER bfh;
    BITMAPINFOHEADER bih;
    DWORD dw = 0;
    EXPECT_TRUE(ReadFile(hFile, &bfh, sizeof(bfh), &dw, nullptr) && dw == sizeof(bfh));
    EXPECT_TRUE(ReadFile(hFile, &bih, sizeof(bih), &dw, nullptr) && dw == sizeof(bih));
    EXPECT_EQ(GetFileSize(hFile, nullptr), bfh.bfSize);
    CloseHandle(hFile);
    DeleteFileA(strShot.c_str());
    EXPECT_EQ(bfh.bfType, 0x4D42);
    EXPECT_EQ(bih.biWidth, rc.right - rc.left);
    EXPECT_EQ(bih.biHeight, rc.bottom - rc.top);

    // The check box is clicked directly; the text changes and a rule for the
    // new text presses OK.
    EXPECT_TRUE(op::Operator::PressButton(hwnd, "Laminate"));
    Sleep(100);
    EXPECT_EQ(IsDlgButtonChecked(hwnd, 1002), static_cast<UINT>(BST_CHECKED));
    SetDlgItemTextA(hwnd, 1000, "All copies done");
    pOper->AddRule(op::Rule::Press("OK").Text("copies done").Name("done"));
    ASSERT_EQ(res.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(res.get(), 101);
    ASSERT_TRUE(pOper->WaitClosed(rec.nSeq, kWaitMs, &rec));
    EXPECT_EQ(rec.strText, "All copies done");
    EXPECT_GT(rec.dwChangedMs, rec.dwTimeMs);
    EXPECT_EQ(rec.strRule, "done");
    EXPECT_EQ(pOper->Records().size(), 1u);
    pOper->Stop();
    std::vector<op::Record> read;
    ASSERT_TRUE(op::ReadTranscript(opts.strTranscript, &read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].strText, "All copies done");
    EXPECT_EQ(read[0].strPressedText, "OK");
}

// ---------------------------------------------------------------- rule texts

TEST(OperatorRules, ParsesRuleTexts)
{
    struct Case { const char* pszSpec; bool fOk; op::Action action; const char* pszButton; int nId;
                  const char* pszCaption; const char* pszText; DWORD dwAfter; int nTimes; };
    // A rule without an action means Leave, and -1 is the count when times is not given. In the
    // third row the parser sees a\;b, where the backslash keeps the semicolon from ending the
    // field. In rows that must fail, the values after false are not compared.
    const Case cases[] = {
        {"caption=ZANTRO;text=GLOBAL Queue;press=OK", true, op::Action::Press, "OK", 0, "ZANTRO", "GLOBAL Queue", 0, -1},
        {"press-id=4;after=250;times=2", true, op::Action::Press, "", 4, "", "", 250, 2},
        {"text=a\\;b\\nc;close", true, op::Action::Close, "", 0, "", "a;b\nc", 0, -1},
        {"caption=x;pid=12", true, op::Action::Leave, "", 0, "x", "", 0, -1},
        {"pid=0", false, op::Action::Leave, "", 0, "", "", 0, -1},
        {"press-id=four", false, op::Action::Leave, "", 0, "", "", 0, -1},
        {"after=-1", false, op::Action::Leave, "", 0, "", "", 0, -1},
        {"colour=red", false, op::Action::Leave, "", 0, "", "", 0, -1},
        {"close=yes", false, op::Action::Leave, "", 0, "", "", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSpec);
        op::Rule r;
        std::string err;
        ASSERT_EQ(op::ParseRule(c.pszSpec, &r, &err), c.fOk);
        // A rejected rule must come with a message; its fields are not looked at.
        if (!c.fOk) { EXPECT_FALSE(err.empty()); continue; }
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.strButton, c.pszButton);
        EXPECT_EQ(r.nButtonId, c.nId);
        EXPECT_EQ(r.strCaption, c.pszCaption);
        EXPECT_EQ(r.strText, c.pszText);
        EXPECT_EQ(r.dwAfterMs, c.dwAfter);
        EXPECT_EQ(r.nTimes, c.nTimes);
    }
}

}  // namespace
