// The debug log: line format, the 700000-byte rule, the second log, the cut
// of long texts and the drop of a line that meets another one.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/debug_log.h"
#include "frame_util.h"
#include "log_line.h"

using namespace frame;

namespace
{

class DebugLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_strLog = m_dir.File("Zantro_ZX.dbg");
        SetText(g_Driver.g_szLogFile, m_strLog);
        // The flag is global, so one left set by an earlier test would make this test's lines
        // disappear.
        g_Driver.g_fLogBusy = 0;
    }
    void TearDown() override { g_Driver.g_szLogFile[0] = '\0'; }

    support::ScratchFolder m_dir;
    std::string m_strLog;
};

TEST_F(DebugLogTest, LineHasLocalTimeStampTextAndCrLf)
{
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    DebugLog("Init variables");
    GetLocalTime(&after);

    std::string data;
    ASSERT_TRUE(support::ReadWholeFile(m_strLog, &data));
    std::smatch m;
    std::regex re("^(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d)  Init variables\r\n$");
    ASSERT_TRUE(std::regex_match(data, m, re)) << data;
    EXPECT_EQ(std::stoi(m[1]), after.wMonth);
    EXPECT_EQ(std::stoi(m[2]), after.wDay);
    int nSecOfDay = std::stoi(m[3]) * 3600 + std::stoi(m[4]) * 60 + std::stoi(m[5]);
    int nBefore = before.wHour * 3600 + before.wMinute * 60 + before.wSecond;
    int nAfter = after.wHour * 3600 + after.wMinute * 60 + after.wSecond;
    if (nAfter >= nBefore)
    { // not across midnight
        EXPECT_GE(nSecOfDay, nBefore);
        EXPECT_LE(nSecOfDay, nAfter);
    }
}

TEST_F(DebugLogTest, FormatMatchesTheDocumentedExample)
{
    SYSTEMTIME st = {};
    st.wMonth = 6;
    st.wDay = 2;
    st.wHour = 19;
    st.wMinute = 14;
    st.wSecond = 5;
    st.wMilliseconds = 123;
    char szLine[LOG_LINE_SIZE];
    size_t n = FormatLogLine(szLine, &st, "Init variables");
    // The returned length leaves out the terminator: 20 + 14 + 2 = 36 characters.
    EXPECT_EQ(std::string(szLine, n), "06/02 19:14:05:123  Init variables\r\n");
}

TEST_F(DebugLogTest, LinesAreAppended)
{
    DebugLog("first");
    DebugLog("second");
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(debug_log::Text(lines[0]), "first");
    EXPECT_EQ(debug_log::Text(lines[1]), "second");
}

TEST_F(DebugLogTest, FileOfExactly700000BytesIsAppendedTo)
{
    ASSERT_TRUE(WriteFileBytes(m_strLog, std::string(700000, 'a')));
    DebugLog("appended");
    std::string data;
    ASSERT_TRUE(support::ReadWholeFile(m_strLog, &data));
    ASSERT_EQ(data.size(), 700000u + 20 + 8 + 2);
    EXPECT_EQ(data.substr(700000 + 20), "appended\r\n");
    EXPECT_EQ(data.substr(0, 700000), std::string(700000, 'a'));
}

TEST_F(DebugLogTest, FileOf700001BytesIsEmptiedFirst)
{
    ASSERT_TRUE(WriteFileBytes(m_strLog, std::string(700001, 'a')));
    DebugLog("fresh start");
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(debug_log::Text(lines[0]), "fresh start");
    EXPECT_EQ(FileSize(m_strLog), 20 + 11 + 2);
}

TEST_F(DebugLogTest, LongTextIsCutToTheLineBuffer)
{
    struct Case
    {
        size_t cchText;
        size_t cchKept;
    } cases[] = {
        {276, 276},
        {277, 277}, // 20 + 277 + CR LF + terminator = 300 bytes
        {278, 277},
        {1000, 277},
    };
    for (const Case& c : cases)
    {
        DeleteFileA(m_strLog.c_str());
        std::string text;
        for (size_t i = 0; i < c.cchText; i++)
            text += (char)('a' + i % 26);
        DebugLog(text.c_str());
        std::string data;
        ASSERT_TRUE(support::ReadWholeFile(m_strLog, &data));
        EXPECT_EQ(data.size(), 20 + c.cchKept + 2) << c.cchText;
        EXPECT_EQ(data.substr(20), text.substr(0, c.cchKept) + "\r\n") << c.cchText;
    }
}

TEST_F(DebugLogTest, DebugLog2WritesToTheNameWith2Appended)
{
    DebugLog2("No Disc found in Recorder -> Retrying");
    EXPECT_FALSE(FileExists(m_strLog));
    std::vector<std::string> lines = support::DebugLogLines(m_strLog + "2");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(debug_log::Text(lines[0]), "No Disc found in Recorder -> Retrying");
}

TEST_F(DebugLogTest, NoLogFileNameWritesNothing)
{
    g_Driver.g_szLogFile[0] = '\0';
    DebugLog("nowhere");
    DebugLog2("nowhere");
    // With an empty name, appending "2" would give a file called "2" in the current folder.
    EXPECT_FALSE(FileExists("2"));
    EXPECT_EQ(g_Driver.g_fLogBusy, 0);
}

TEST_F(DebugLogTest, FileThatCannotBeOpenedDropsTheLineAndClearsBusy)
{
    HANDLE h =
        CreateFileA(m_strLog.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DebugLog("dropped");
    CloseHandle(h);
    EXPECT_EQ(FileSize(m_strLog), 0);
    EXPECT_EQ(g_Driver.g_fLogBusy, 0);
    DebugLog("written");
    ASSERT_EQ(support::DebugLogLines(m_strLog).size(), 1u);
}

DWORD WINAPI LogOnce(LPVOID pText)
{
    DebugLog(static_cast<const char*>(pText));
    return 0;
}

// A line that arrives while another is being written (g_fLogBusy set, as the
// writer leaves it for the time of its file write) is dropped at once.
TEST_F(DebugLogTest, LineMeetingAnotherBeingWrittenIsDroppedWithoutWaiting)
{
    LockDriver();
    g_Driver.g_fLogBusy = 1; // this thread is "writing" its line
    UnlockDriver();

    HANDLE hThread = CreateThread(nullptr, 0, LogOnce, (LPVOID) "second writer", 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hThread, 2000), WAIT_OBJECT_0) << "the second writer waited";
    CloseHandle(hThread);

    EXPECT_FALSE(FileExists(m_strLog));
    EXPECT_EQ(g_Driver.g_fLogBusy, 1) << "the dropped line must not end the other's write";

    LockDriver();
    g_Driver.g_fLogBusy = 0; // the first writer is done
    UnlockDriver();
    DebugLog("next line");
    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(debug_log::Text(lines[0]), "next line");
}

// The thread index travels in the pointer value itself, so the thread does not depend on the
// creator's loop variable.
DWORD WINAPI LogMany(LPVOID pIndex)
{
    char szText[32];
    for (int i = 0; i < 200; i++)
    {
        wsprintfA(szText, "thread %d line %03d", (int)(INT_PTR)pIndex, i);
        DebugLog(szText);
    }
    return 0;
}

// Four threads log at once: lines are lost, never mixed; nobody blocks.
TEST_F(DebugLogTest, ConcurrentWritersNeverMixLines)
{
    HANDLE h[4];
    for (int i = 0; i < 4; i++)
        h[i] = CreateThread(nullptr, 0, LogMany, (LPVOID)(INT_PTR)i, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, h, TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE x : h)
        CloseHandle(x);

    std::vector<std::string> lines = support::DebugLogLines(m_strLog);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 800u);
    std::regex re("^\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d  thread [0-3] line \\d\\d\\d$");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, re)) << line;
    EXPECT_EQ(g_Driver.g_fLogBusy, 0);
}

} // namespace
