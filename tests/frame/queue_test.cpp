// The command queues: slot text building, the length limit, the 160-command
// limit with its system-modal message (read from the screen), and the log
// line after every append.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "engine/command_queue.h"
#include "frame_util.h"
#include "operator.h"

using namespace frame;

namespace
{

// Ties one queue's append function to its storage and its texts, so that each TEST_P body runs
// unchanged on both queues. The pointers lead straight into g_Driver: the tests read the driver's
// live state, not a copy.
struct QueueUnderTest
{
    const char* pszName;
    void (*pfnAppend)(const char*, const char*, char);
    CommandSlot* pSlots;
    // The number of commands held, and so also the index of the slot that the next append fills.
    // The newest command sits at count - 1, which is the index the log line names.
    BYTE* pbCount;
    const char* pszQueueFull;
    const char* pszQueueFullLog;
    const char* pszTooLong;
    const char* pszTooLongLog;
    const char* pszLogPrefix; // "Queue_Cmd: " / "PRN_Queue: "
    const char* pszIndexName; // "g_bCmdIndex" / "g_bPRN_Index"
};

const QueueUnderTest kGlobal = {
    "global",
    Queue_Cmd,
    g_Driver.g_GlobalQueue,
    &g_Driver.g_bCmdIndex,
    "Fatal GLOBAL Queue overflow!",
    "FATAL GLOBAL QUEUE OVERFLOW",
    "Fatal GLOBAL Command overflow!",
    "FATAL GLOBAL COMMAND OVERFLOW",
    "Queue_Cmd: ",
    "g_bCmdIndex",
};

const QueueUnderTest kPrint = {
    "print",
    PRN_Queue,
    g_Driver.g_PrintQueue,
    &g_Driver.g_bPRN_Index,
    "Fatal PRN Queue overflow!",
    "FATAL PRN QUEUE OVERFLOW",
    "Fatal PRN Command overflow!",
    "FATAL PRN COMMAND OVERFLOW",
    "PRN_Queue: ",
    "g_bPRN_Index",
};

// Builds the log line expected after an append. For kGlobal, "_MOVE:4" and 0 it gives "Queue_Cmd:
// _MOVE:4   (g_bCmdIndex=0)"; the three spaces before the bracket are part of the format.
std::string Expected(const QueueUnderTest& q, const std::string& strText, int nIndex)
{
    return std::string(q.pszLogPrefix) + strText + "   (" + q.pszIndexName + "=" + std::to_string(nIndex) +
           ")";
}

class QueueTest : public ::testing::TestWithParam<const QueueUnderTest*>
{
  protected:
    void SetUp() override
    {
        m_strLog = m_dir.File("Zantro_ZX.dbg");
        SetText(g_Driver.g_szLogFile, m_strLog);
        // g_Driver outlives each test, so both queues start from zero here. The zeroed slots
        // matter as much as the counts: tests check the bytes after a text and the first byte of a
        // slot that must stay unused.
        memset(g_Driver.g_GlobalQueue, 0, sizeof(g_Driver.g_GlobalQueue));
        memset(g_Driver.g_PrintQueue, 0, sizeof(g_Driver.g_PrintQueue));
        g_Driver.g_bCmdIndex = 0;
        g_Driver.g_bPRN_Index = 0;
        g_Driver.g_fJobAborted = 0;
    }
    // With the name emptied, the driver no longer points at a log in this test's scratch folder.
    void TearDown() override { g_Driver.g_szLogFile[0] = '\0'; }

    const QueueUnderTest& Q() const { return *GetParam(); }
    std::string LastLogText() const
    {
        std::vector<std::string> lines = support::DebugLogLines(m_strLog);
        return lines.empty() ? std::string() : debug_log::Text(lines.back());
    }
    // Fills the queue with n commands "C000".. without looking at the log.
    void Fill(int n)
    {
        // "C%03d" makes four characters for n up to 1000, well inside the limit of eight, so no
        // append here is refused for its length.
        for (int i = 0; i < n; i++)
        {
            char sz[8];
            wsprintfA(sz, "C%03d", i);
            Q().pfnAppend(sz, nullptr, 0);
        }
        // Holds only if the queue was empty before the call, as SetUp leaves it.
        ASSERT_EQ(*Q().pbCount, n);
    }

    support::ScratchFolder m_dir;
    std::string m_strLog;
};

TEST_P(QueueTest, SlotTextIsBuiltFromBothTextsAndTheParameter)
{
    struct Case
    {
        const char* pszText1;
        const char* pszText2;
        char cParam;
        const char* pszSlot; // the 10 slot bytes up to and with the first zero
    } cases[] = {
        {"_MOVE:", "G", 0, "_MOVE:G"},
        {"_MOVE:", nullptr, '5', "_MOVE:5"},
        {nullptr, nullptr, 'X', "X"},
        {nullptr, "PICKUP", 0, "PICKUP"},
        {"PRINT:", nullptr, '0' + 3, "PRINT:3"},
        {"DONE:", "", '1', "DONE:1"},
        {"_MOVE:", "O", 0, "_MOVE:O"},
        {"DROPOFF", nullptr, 0, "DROPOFF"},
        {"_TRAYOUT", nullptr, '7', "_TRAYOUT7"}, // 8 characters and a parameter fill the slot
        {"_TRAY", "OUT", 0, "_TRAYOUT"},
        {nullptr, nullptr, 0, ""},
    };
    // The queue is not cleared between rows: row k lands in slot k, and the index in the log line
    // moves with it.
    int nIndex = 0;
    for (const Case& c : cases)
    {
        Q().pfnAppend(c.pszText1, c.pszText2, c.cParam);
        ASSERT_EQ(*Q().pbCount, nIndex + 1) << c.pszSlot;
        const CommandSlot& slot = Q().pSlots[nIndex];
        EXPECT_STREQ(slot.szText, c.pszSlot);
        // Starts at the terminator and runs to the end of the slot. For "X" that is bytes 1 to 9,
        // for "_TRAYOUT7" only byte 9.
        for (size_t i = strlen(c.pszSlot); i < sizeof(slot.szText); i++)
            EXPECT_EQ(slot.szText[i], 0) << c.pszSlot << " byte " << i;
        EXPECT_EQ(LastLogText(), Expected(Q(), c.pszSlot, nIndex));
        nIndex++;
    }
    EXPECT_EQ(g_Driver.g_fJobAborted, 0);
}

// A refused append: the message that the operator sees, the lock held while
// it is up, and what stays behind.
void ExpectRefusal(const QueueUnderTest& q, const std::function<void()>& append, const char* pszMessage)
{
    op::Operator oper(OwnWindows());
    ASSERT_TRUE(oper.Start());

    struct Call
    {
        std::function<void()> fn;
        static DWORD WINAPI Run(LPVOID p)
        {
            static_cast<Call*>(p)->fn();
            return 0;
        }
    } call{append};
    // The second thread is also what makes the lock check work: a critical section can be entered
    // again by the thread that owns it, so only another thread can see that it is taken.
    HANDLE hThread = CreateThread(nullptr, 0, Call::Run, &call, 0, nullptr);
    ASSERT_NE(hThread, nullptr);

    op::Record rec;
    bool fSeen = oper.WaitForWindow("ZANTRO", pszMessage, 15000, &rec);
    EXPECT_TRUE(fSeen) << q.pszName;
    if (fSeen)
    {
        EXPECT_TRUE(rec.fMessageBox);
        EXPECT_EQ(rec.strCaption, "ZANTRO");
        EXPECT_EQ(rec.strText, pszMessage);
        EXPECT_TRUE(rec.fSystemModal);
        EXPECT_EQ(rec.strIcon, "warning");
        EXPECT_EQ(rec.hwndOwner, 0u);
        EXPECT_EQ(rec.dwPid, GetCurrentProcessId());
        // The message is shown while the lock is held.
        EXPECT_FALSE(TryEnterCriticalSection(&g_Driver.g_csDriver));
        // A wait of 0 ms only polls: the append must not have returned while its box is still up.
        EXPECT_EQ(WaitForSingleObject(hThread, 0), (DWORD)WAIT_TIMEOUT);
        EXPECT_TRUE(op::Operator::PressButton((HWND)(UINT_PTR)rec.hwnd, IDOK));
    }
    else
    {
        // Without the expected box, whatever else is open is closed, so that the append is not
        // left blocked by it.
        oper.CloseAll();
    }
    // The thread uses "call" on this stack frame, so it has to end before the function returns.
    EXPECT_EQ(WaitForSingleObject(hThread, 15000), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_EQ(oper.Records().size(), 1u);
}

TEST_P(QueueTest, CommandOfNineCharactersIsRefused)
{
    Q().pfnAppend("_MOVE:", nullptr, '4');
    // The limit of eight counts the texts, not the parameter: "_TRAYOUT" with '7' is stored as
    // nine characters, while nine characters of text are refused.
    ExpectRefusal(
        Q(), [&] { Q().pfnAppend("_TRAYOUTX", nullptr, 0); }, Q().pszTooLong);
    EXPECT_EQ(*Q().pbCount, 1);
    EXPECT_STREQ(Q().pSlots[0].szText, "_MOVE:4");
    EXPECT_EQ(Q().pSlots[1].szText[0], 0) << "the refused command is not stored";
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    // One line from the accepted append, then two from the refusal: the overflow text, and the
    // queue line, which names the command that is still the newest.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(debug_log::Text(lines[1]), Q().pszTooLongLog);
    EXPECT_EQ(debug_log::Text(lines[2]), Expected(Q(), "_MOVE:4", 0));
}

TEST_P(QueueTest, TwoTextsTogetherLongerThanEightAreRefused)
{
    // Each text fits alone, but 6 + 3 characters make nine.
    ExpectRefusal(
        Q(), [&] { Q().pfnAppend("_MOVE:", "ABC", '1'); }, Q().pszTooLong);
    EXPECT_EQ(*Q().pbCount, 0);
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
}

// With nothing held there is no newest command to name.
TEST_P(QueueTest, RefusalIntoAnEmptyQueueLogsThatItIsEmpty)
{
    ExpectRefusal(
        Q(), [&] { Q().pfnAppend("ABCDEFGHIJKLMNOP", nullptr, 0); }, Q().pszTooLong);
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(debug_log::Text(lines[0]), Q().pszTooLongLog);
    EXPECT_EQ(debug_log::Text(lines[1]),
              std::string(Q().pszLogPrefix) + "(queue empty)   (" + Q().pszIndexName + "=0)");
}

TEST_P(QueueTest, The160thAppendIsStoredThe161stRefused)
{
    // Fills slots 0 to 158, so that the next append takes slot 159, the last one.
    Fill(159);
    Q().pfnAppend("_MOVE:", "H", 0);
    EXPECT_EQ(*Q().pbCount, 160);
    EXPECT_STREQ(Q().pSlots[159].szText, "_MOVE:H");
    EXPECT_EQ(LastLogText(), Expected(Q(), "_MOVE:H", 159));
    EXPECT_EQ(g_Driver.g_fJobAborted, 0);

    ExpectRefusal(
        Q(), [&] { Q().pfnAppend("PICKUP", nullptr, 0); }, Q().pszQueueFull);
    EXPECT_EQ(*Q().pbCount, 160);
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    // Keeps size() - 2 below from wrapping round. Only the last two lines belong to the refusal;
    // the 160 appends logged theirs before.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(debug_log::Text(lines[lines.size() - 2]), Q().pszQueueFullLog);
    EXPECT_EQ(debug_log::Text(lines.back()), Expected(Q(), "_MOVE:H", 159));
}

TEST_P(QueueTest, TheOtherQueueIsLeftAlone)
{
    // The parameters are the addresses of the two constants, so comparing addresses tells which
    // queue is under test.
    const QueueUnderTest& other = (&Q() == &kGlobal) ? kPrint : kGlobal;
    Q().pfnAppend("XFER:", nullptr, 0);
    EXPECT_EQ(*other.pbCount, 0);
    EXPECT_EQ(other.pSlots[0].szText[0], 0);
}

INSTANTIATE_TEST_SUITE_P(BothQueues, QueueTest, ::testing::Values(&kGlobal, &kPrint),
                         [](const ::testing::TestParamInfo<const QueueUnderTest*>& info) {
                             return std::string(info.param->pszName);
                         });

} // namespace
