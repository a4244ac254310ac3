// The driver state: load values and InitVariables (the record layouts are
// static_asserts of core/driver_state.h).
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include "core/job_variables.h"
#include "frame_util.h"
#include "zantro.h"

using namespace frame;

namespace
{

// Fields no test of this suite writes still hold their load values.
TEST(DriverStateTest, LoadValues)
{
    EXPECT_EQ(g_Driver.g_hCommPort, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(g_Driver.g_szPortName, "COM1");
    EXPECT_EQ(g_Driver.g_fRetryPick, 1);
    EXPECT_EQ(g_Driver.g_hWndHost, nullptr);
    EXPECT_EQ(g_Driver.g_dwJobCount, 0u);
    EXPECT_EQ(g_Driver.g_wNumUnits, 0);
    EXPECT_EQ(g_Driver.g_pLabelDesigner, nullptr);
    EXPECT_EQ(g_Driver.g_nDiscsBeforeInkLow, 0);
    // GetModuleHandleA(nullptr) gives the handle of the running program, so this expects the
    // driver's module to be the test executable itself.
    EXPECT_EQ(g_Driver.g_hModule, GetModuleHandleA(nullptr));
}

// Fills the global g_Driver with values that differ from what InitVariables should write, so a
// field it skipped shows up as a failure. g_Driver outlives each fixture object, and apart from
// the fields TearDown clears, what a test leaves there is still present afterwards.
class InitVariablesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Only the path is set and no settings file is written, so a test that needs one must
        // create it before calling InitVariables.
        SetText(g_Driver.g_szIniFile, m_dir.File("ZANTRO_ZX.INI"));
        SetText(g_Driver.g_szLogFile, m_dir.File("Zantro_ZX.dbg"));
        // Per-job state as a finished job might leave it.
        g_Driver.g_fCloseErrorDlg = 1;
        g_Driver.g_fNoWarnAbort = 1;
        g_Driver.g_fSendQueueRunning = 1;
        g_Driver.g_bCmdIndex = 12;
        g_Driver.g_bPRN_Index = 7;
        g_Driver.g_fJobAborted = 1;
        g_Driver.g_fPrinterTrayOut = 1;
        g_Driver.g_fPrintQueueOnly = 1;
        g_Driver.g_bPrintJobs = 3;
        g_Driver.g_fPrinting = 1;
        g_Driver.g_fLaminateOnly = 1;
        // Seeds five entries, 1000 to 1004, although the reset covers four; the fifth shows where
        // the reset stops.
        for (int i = 0; i < 5; i++)
            g_Driver.g_dwTrayTime[i] = 1000 + i;
        g_Driver.g_dwPrintNumber = 9;
        // The last job's label, still in the printer's queue, and its box.
        g_Driver.g_dwPrintDocument = 77;
        strcpy(g_Driver.g_szPrintDocPrinter, "Tavlo Imager Elite");
        strcpy(g_Driver.g_szPrintDocName, "C:\\label.prn");
        g_Driver.g_fHandOverBoxUp = 1;
        // The serial is counted on from its old value, not reset, so it needs a known start: 5
        // here must become 6.
        g_Driver.g_dwJobSerial = 5;
        // State that InitVariables leaves alone.
        g_Driver.g_bInputBin = 2;
        g_Driver.g_bCurrentPosition = 'A';
        g_Driver.g_bRejectsG = 4;
        g_Driver.g_bRejectsH = 5;
        g_Driver.g_Units[0].dwJobState = 3;
        // Exactly four characters are filled, without a terminator. Any x or y still there after
        // the call marks a position InitVariables did not write.
        memcpy(g_Driver.g_szInputBins, "xxxx", 4);
        memcpy(g_Driver.g_szOutputBins, "yyyy", 4);
    }
    // Clears the two paths because they point into this test's own folder, and the laminator flag
    // because it selects the bin layout in later calls.
    void TearDown() override
    {
        g_Driver.g_szIniFile[0] = '\0';
        g_Driver.g_szLogFile[0] = '\0';
        g_Driver.g_fUseLaminator = 0;
    }

    support::ScratchFolder m_dir;
};

TEST_F(InitVariablesTest, ResetsJobStateAndLeavesTheRest)
{
    // Set explicitly because the flag decides the bin count: 0 gives four bins, 1 gives three.
    g_Driver.g_fUseLaminator = 0;
    InitVariables();

    EXPECT_EQ(g_Driver.g_fCloseErrorDlg, 0);
    EXPECT_EQ(g_Driver.g_fNoWarnAbort, 0);
    EXPECT_EQ(g_Driver.g_fSendQueueRunning, 0);
    EXPECT_EQ(g_Driver.g_bCmdIndex, 0);
    EXPECT_EQ(g_Driver.g_bPRN_Index, 0);
    EXPECT_EQ(g_Driver.g_fJobAborted, 0);
    EXPECT_EQ(g_Driver.g_fPrinterTrayOut, 0);
    EXPECT_EQ(g_Driver.g_fPrintQueueOnly, 0);
    EXPECT_EQ(g_Driver.g_bPrintJobs, 0);
    EXPECT_EQ(g_Driver.g_fPrinting, 0);
    EXPECT_EQ(g_Driver.g_fLaminateOnly, 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_Driver.g_dwTrayTime[i], 0u) << i;
    // 1000 + 4 from SetUp: the fifth entry must survive the reset.
    EXPECT_EQ(g_Driver.g_dwTrayTime[4], 1004u);
    EXPECT_EQ(g_Driver.g_dwPrintNumber, 1u);
    // The last job's label is that job's: the new job neither deletes nor
    // waits for it, and its print threads see a new job.
    EXPECT_EQ(g_Driver.g_dwPrintDocument, 0u);
    EXPECT_STREQ(g_Driver.g_szPrintDocPrinter, "");
    EXPECT_STREQ(g_Driver.g_szPrintDocName, "");
    EXPECT_EQ(g_Driver.g_fHandOverBoxUp, 0);
    EXPECT_EQ(g_Driver.g_dwJobSerial, 6u);

    // Compares by length, so the check does not depend on a terminator after the fourth character.
    EXPECT_EQ(std::string(g_Driver.g_szInputBins, 4), "4251");
    EXPECT_EQ(std::string(g_Driver.g_szOutputBins, 4), "3425");
    EXPECT_EQ(g_Driver.g_dwNumInputBins, 4u);

    // These fields must still hold the values from SetUp; a reset that cleared the whole structure
    // would fail here.
    EXPECT_EQ(g_Driver.g_bInputBin, 2);
    EXPECT_EQ(g_Driver.g_bCurrentPosition, 'A');
    EXPECT_EQ(g_Driver.g_bRejectsG, 4);
    EXPECT_EQ(g_Driver.g_bRejectsH, 5);
    EXPECT_EQ(g_Driver.g_Units[0].dwJobState, 3);

    std::vector<std::string> lines = support::DebugLogLines(g_Driver.g_szLogFile);
    // Has to be an ASSERT: with an empty log, going on would index lines[0] out of range.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(debug_log::Text(lines[0]), "Init variables");
}

TEST_F(InitVariablesTest, WithLaminatorThreeBins)
{
    // With the laminator both bin lists lose their last entry: input 4251 becomes 425 and output
    // 3425 becomes 342. The fourth character then still holds the x or y from SetUp.
    g_Driver.g_fUseLaminator = 1;
    InitVariables();
    EXPECT_EQ(g_Driver.g_dwNumInputBins, 3u);
    EXPECT_EQ(std::string(g_Driver.g_szInputBins, 4), "425x"); // fourth left as it was
    EXPECT_EQ(std::string(g_Driver.g_szOutputBins, 4), "342y");
}

// The two settings it reads, from real profile files.
TEST_F(InitVariablesTest, ReadsRecordPrintAndMinimizePrintDlg)
{
    // Both settings default to 1 when the file, the key or the PORTS section is missing. A nonzero
    // number is reduced to 1, so Record-Print=7 reads as 1, not 7.
    struct Case
    {
        const char* pszFile; // nullptr: no settings file
        BOOL fRecordPrint;
        BOOL fMinimizePrintDlg;
    } cases[] = {
        {nullptr, 1, 1},
        {"[PORTS]\r\nCom=COM2\r\n", 1, 1},
        {"[PORTS]\r\nRecord-Print=0\r\nMinimize PrintDlg=0\r\n", 0, 0},
        {"[PORTS]\r\nRecord-Print=7\r\nMinimize PrintDlg=0\r\n", 1, 0},
        {"[OTHER]\r\nRecord-Print=0\r\nMinimize PrintDlg=0\r\n", 1, 1},
    };
    for (const Case& c : cases)
    {
        // Removes the previous case's file, so a nullptr case really runs without one wherever it
        // stands in the table. On the first pass there is nothing to delete, and the result is
        // ignored.
        DeleteFileA(g_Driver.g_szIniFile);
        if (c.pszFile)
        {
            ASSERT_TRUE(WriteFileBytes(g_Driver.g_szIniFile, c.pszFile));
        }
        // 5 is neither 0 nor 1, so a setting that InitVariables failed to store cannot pass by
        // accident.
        g_Driver.g_fRecordPrint = 5;
        g_Driver.g_fMinimizePrintDlg = 5;
        InitVariables();
        EXPECT_EQ(g_Driver.g_fRecordPrint, c.fRecordPrint) << (c.pszFile ? c.pszFile : "no file");
        EXPECT_EQ(g_Driver.g_fMinimizePrintDlg, c.fMinimizePrintDlg) << (c.pszFile ? c.pszFile : "no file");
    }
}

// Before a successful Zantro_Init the exports that need it refuse with a
// clear answer and a log line; those that need nothing answer as usual.
TEST(ExportsTest, CallsBeforeInitAreRefused)
{
    support::ScratchFolder dir;
    SetText(g_Driver.g_szLogFile, dir.File("Zantro_ZX.dbg"));
    // The refusals exist only before initialisation, so the test stops here if the driver is
    // already initialised in this process.
    ASSERT_EQ(g_Driver.g_fInitDone, 0);
    char szBuf[256] = "";
    // The exports are called while this table is being initialised. A braced list is evaluated
    // from left to right, so the calls run in row order and the log lines must come in that order
    // too. Moving a row moves its call.
    struct Case
    {
        const char* pszName;
        DWORD dwResult;
        DWORD dwExpected;
        const char* pszLog; // nullptr: no line
    } cases[] = {
        {"Zantro_JobBeginsOrEnds", Zantro_JobBeginsOrEnds(0, 1, 1), 2,
         "JobBeginsOrEnds refused: Zantro_Init has not succeeded"},
        {"Zantro_PostMoveDisc", Zantro_PostMoveDisc(1, 100, 0, 0), 0,
         "PostMoveDisc refused: Zantro_Init has not succeeded"},
        {"Zantro_PostMoveAndPrint", Zantro_PostMoveAndPrint(0, 1000, 0, "a.prn", "", 0), 0,
         "PostMoveAndPrint refused: Zantro_Init has not succeeded"},
        {"Zantro_CheckMoveDisc", Zantro_CheckMoveDisc(1), 0, nullptr},
        {"Zantro_CheckValidPrint", Zantro_CheckValidPrint(0, 100, 0, "no such file.prn", 0, 0), 0, nullptr},
        {"Zantro_CheckValidPrint 2000", Zantro_CheckValidPrint(0, 2000, 0, "no such file.prn", 0, 0), 1, nullptr},
        {"Zantro_CheckPrinting", Zantro_CheckPrinting(0), 0, "Zantro_CheckPrinting refused: Zantro_Init has not succeeded"},
        {"Zantro_Options", Zantro_Options(), 1, "Zantro_Options refused: Zantro_Init has not succeeded"},
        {"Zantro_Services 100", Zantro_Services(0, 100), 0, nullptr},
        {"Zantro_Movements", Zantro_Movements(0), 1, "Zantro_Movements refused: Zantro_Init has not succeeded"},
        {"Zantro_End", Zantro_End(szBuf), 1, "********************* ZantroEnd ***************************************"},
    };
    // Collects the expected lines in row order, leaving out the silent calls: eleven calls should
    // give seven lines. Comparing the whole lists also catches an extra, missing or misplaced
    // line.
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.dwResult, c.dwExpected) << c.pszName;
        if (c.pszLog)
            expected.push_back(c.pszLog);
    }
    std::vector<std::string> texts;
    for (const std::string& line : support::DebugLogLines(g_Driver.g_szLogFile))
        texts.push_back(debug_log::Text(line));
    EXPECT_EQ(texts, expected);
    // szBuf started empty; the Zantro_End call in the table's last row filled it.
    EXPECT_STREQ(szBuf, "Zantro Registry string");
    // Called after the log was read, so only its result is checked, not whether it logs.
    EXPECT_EQ(Zantro_GetRoboStatus(1, 2, 3, 4), 0u);
    // This test has no fixture to clear the path, so it does so itself.
    g_Driver.g_szLogFile[0] = '\0';
}

} // namespace
