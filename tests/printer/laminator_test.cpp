// The laminator through the spooler stand-in and the simulated laminator:
// commands as raw documents, the status record, its errors in the robot error
// dialog, the heater in the Laminating dialog, tray moves and the lamination
// wait; the robot firmware it needs.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer_world.h"
#include "spooler_spy.h"

using namespace printer_test;

namespace
{

// Drives the laminator code against a simulated laminator and checks three sides of each action:
// the documents that reach the spooler, the lines written to the driver log, and what the
// simulator says about tray, heater and disc. The fixture adds laminator helpers to the shared
// printer world, and its tests arm faults or load discs through control requests before calling
// the driver. Driver state is global, so tests set the fields they depend on, and read the abort
// and printing flags under the driver lock. The robot firmware check at the end needs no fixture
// and works on a text field alone.
class Laminator : public PrinterWorld
{
  protected:
    void SetUp() override
    {
        PrinterWorld::SetUp();
        // The base set-up has to run first, since the fitted equipment is asked for here. Skipping
        // inside SetUp also keeps the test body from running, so the tests below need no check of
        // their own.
        if (Fitted().strLaminator.empty())
            GTEST_SKIP() << "no laminator fitted";
    }

    // Polls the simulator, not the driver, until state is "I" and moving is "0". Both values come
    // from the same reply, so a state from one moment is never paired with a movement flag from
    // another. The result is false on timeout; callers assert on it.
    bool WaitLaminatorIdle()
    {
        return op::WaitUntil(
            [&] {
                std::vector<std::string> lines = CtlLines("laminator");
                return LineValue(lines, "state") == "I" && LineValue(lines, "moving") == "0";
            },
            10000);
    }

    // Reads one record with both the abort and the ask argument off, so a failed read neither
    // aborts the job nor opens a box. EXPECT is used because the ASSERT macros cannot be used in a
    // function that returns a value; zeroing first means a failed read does not hand back
    // uninitialised bytes.
    LamStatus ReadStatus()
    {
        LamStatus s;
        memset(&s, 0, sizeof(s));
        EXPECT_TRUE(GetLaminatorStatus(&s, FALSE, FALSE));
        return s;
    }

    // The assertion inside ends just this helper when the dialog does not appear; the calling test
    // carries on and fails at its next dialog check.
    void OpenLaminatingDialog()
    {
        StartLaminatingDialog();
        ASSERT_TRUE(op::WaitUntil([] { return LaminatingDlg() != nullptr; }, 5000));
    }

    BOOL Aborted()
    {
        LockDriver();
        BOOL f = g_Driver.g_fJobAborted;
        UnlockDriver();
        return f;
    }
};

// The length is passed explicitly because the command bytes contain zeros, which would end a
// string built from the pointer alone.
std::string Bytes(const uint8_t* p, size_t cb)
{
    return std::string(reinterpret_cast<const char*>(p), cb);
}

TEST_F(Laminator, CommandsGoOutAsEightByteRawDocuments)
{
    struct Case
    {
        const char* pszName;
        const uint8_t* pCmd;
        // Eight bytes with zeros inside, so it has to be compared with an explicit length. The
        // last byte is the low byte of the sum of the seven before it: for tray out, 1B + 04 + 81
        // = A0 in hex.
        const char* pszBytes;
        const char* pszLogCode;
    } cases[] = {
        {"tray out", LamTrayOutCMD, "\x1B\x04\x81\0\0\0\0\xA0", "SendLaminatorCMD ..81.."},
        {"tray in", LamTrayInCMD, "\x1B\x04\x80\0\0\0\0\x9F", "SendLaminatorCMD ..80.."},
        {"laminate", LaminateCMD, "\x1B\x04\x82\0\0\0\0\xA1", "SendLaminatorCMD ..82.."},
        {"heater on", HeaterOnCMD, "\x1B\x04\x83\0\0\0\0\xA2", "SendLaminatorCMD ..83.."},
    };
    // The laminate command finds a disc in the tray.
    ASSERT_EQ(Ctl("load laminator 1").compare(0, 2, "ok"), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        for (BOOL fRemember : {FALSE, TRUE})
        {
            // Commands move the simulated laminator, so each send waits until the previous one has
            // finished. Without the wait, a send could meet a laminator still in motion.
            ASSERT_TRUE(WaitLaminatorIdle());
            // The filler shows whether the field was written. A remembered command must leave its
            // 8 bytes followed by 4 zeros, while an unremembered one must leave the 12 filler
            // bytes as they were.
            memset(g_Driver.g_bLastCommandSent, 'z', sizeof(g_Driver.g_bLastCommandSent));
            size_t nDocs = Documents("laminator").size();
            m_log.Clear();
            EXPECT_TRUE(SendLaminatorCMD(c.pCmd, LAM_CMD_SIZE, fRemember));
            std::vector<Document> docs = Documents("laminator");
            ASSERT_EQ(docs.size(), nDocs + 1);
            EXPECT_EQ(docs.back().strName, "LAMINATOR_CMD");
            EXPECT_EQ(DocumentBytes("laminator", docs.back().n), std::string(c.pszBytes, 8));
            // Compares the complete log, so an additional line or a different order fails as well
            // as a missing line.
            EXPECT_EQ(m_log.Texts(),
                      (std::vector<std::string>{c.pszLogCode, "<--SendLaminatorCMD returning SUCCESSFULLY"}));
            std::string remembered = Bytes(g_Driver.g_bLastCommandSent, sizeof(g_Driver.g_bLastCommandSent));
            if (fRemember)
            {
                EXPECT_EQ(remembered, std::string(c.pszBytes, 8) + std::string(4, '\0'));
            }
            else
            {
                EXPECT_EQ(remembered, std::string(12, 'z'));
            }
        }
    }
    ASSERT_TRUE(WaitLaminatorIdle());
    Ctl("take laminator");

    // A laminator the spooler does not know.
    strcpy(g_Driver.g_szLaminator, "No Laminator");
    m_log.Clear();
    EXPECT_FALSE(SendLaminatorCMD(LamTrayInCMD, LAM_CMD_SIZE, FALSE));
    EXPECT_EQ(m_log.Count("ERROR: Couldn't open PRINTER: No Laminator"), 1);
}

// Makes the send fail at three successive stages: opening the printer, starting the document,
// writing the data. Whatever was opened by then must be closed again, and a started document must
// be aborted and not ended. A write failure, for example, expects one open, one close, one start,
// one abort and no end.
TEST_F(Laminator, SpoolerFailuresLeaveNoPrinterOrDocumentOpen)
{
    ASSERT_TRUE(SpySpooler());
    ASSERT_TRUE(SpoolerFailsOnRequest()) << "the spooler stand-in reports no calls";
    struct Case
    {
        const char* pszFault;
        const char* pszLine;
        int nOpened;
        int nDocsStarted;
    } cases[] = {
        {"fault spooler open laminator", "ERROR: Couldn't open PRINTER: Tavlo Laminator", 0, 0},
        {"fault spooler start laminator", "ERROR: Failed StartDocPrinter!", 1, 0},
        {"fault spooler write laminator", "ERROR: Failed WritePrinter!", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFault);
        std::string answer = Ctl(c.pszFault);
        ASSERT_EQ(answer, "ok");
        size_t nDocs = Documents("laminator").size();
        // The result is dropped on purpose: this discards calls recorded earlier, so the counts
        // taken after the send belong to that send.
        TakeSpoolerCalls();
        m_log.Clear();
        EXPECT_FALSE(SendLaminatorCMD(LamTrayOutCMD, LAM_CMD_SIZE, FALSE));
        EXPECT_EQ(m_log.Count(c.pszLine), 1);
        EXPECT_EQ(m_log.Count("<--SendLaminatorCMD returning SUCCESSFULLY"), 0);
        SpoolerCalls calls = TakeSpoolerCalls();
        EXPECT_EQ(calls.nOpened, c.nOpened);
        EXPECT_EQ(calls.nClosed, calls.nOpened);
        EXPECT_EQ(calls.nDocsStarted, c.nDocsStarted);
        EXPECT_EQ(calls.nDocsEnded, 0);
        EXPECT_EQ(calls.nDocsAborted, calls.nDocsStarted);
        EXPECT_EQ(Documents("laminator").size(), nDocs);
        Ctl("fault clear");
    }
}

TEST_F(Laminator, StatusRecordRead)
{
    unsigned long dwCounter = strtoul(LaminatorValue("counter").c_str(), nullptr, 10);
    LamStatus s = ReadStatus();
    EXPECT_EQ(s.bStart, 0x01);
    EXPECT_EQ(s.bEnd, 0x04);
    EXPECT_EQ(s.bLamState, 'I');
    EXPECT_EQ(LamCounter(&s), dwCounter);
    // Whole laminations are counted and the remainder is dropped: a counter of 13499 gives 1, and
    // 13500 gives 2.
    EXPECT_EQ(LaminationsRemaining(&s), dwCounter / 6750);
    char szFirmware[16];
    LamFirmwareText(&s, szFirmware, sizeof(szFirmware));
    // The record's 15 characters, blank-filled.
    std::string strFirmware = LaminatorValue("firmware");
    // The buffer holds the 15 characters plus a terminator. A simulator version of 4 characters
    // must therefore come back with 11 blanks behind it.
    EXPECT_EQ(std::string(szFirmware), strFirmware + std::string(15 - strFirmware.size(), ' '));
    EXPECT_TRUE(CheckLaminatorStatus(&s));
    EXPECT_TRUE(m_log.Texts().empty());
}

// The test branches on pszText alone and then counts pszLog, so a row with a dialog text must also
// have a log text.
struct ErrorCase
{
    const char* pszFault; // control request(s) arming it, ';'-separated
    const char* pszLog;   // nullptr: nothing logged
    const char* pszText;  // error dialog text; nullptr: no dialog
};

// The codes are hexadecimal bits. One bit alone gives a log line and a dialog, as does an open
// cover alone. Combinations such as 03 (01 and 02 together), or an open cover plus an error, match
// no single message: the status check still fails, but silently.
const ErrorCase kErrorCases[] = {
    {"fault laminator-error 01", "ERROR: LAMERR_DISK_OUT",
     "There was a disk out condition on the laminator. Manually load the disc into the laminator tray."},
    {"fault laminator-error 02", "ERROR: LAMERR_RIBBON_OUT",
     "The Laminator Ribbon is empty. Please open the cover, install a new ribbon, and close the cover to "
     "continue."},
    {"fault laminator-error 04", "ERROR: LAMERR_RIBBON_MOVE",
     "There was a mechanical error moving the ribbon on the laminator.  Please open the cover, press the "
     "\"Laminate\" button to move the tray out, clear the error, and close the cover to continue."},
    {"fault laminator-error 08", "ERROR: LAMERR_DISK_JAM",
     "There was a disk jam error on the laminator.  Please open the cover, press the \"Laminate\" button to "
     "move "
     "the tray out, clear the jam, and close the cover to continue."},
    {"fault laminator-error 10", "ERROR: LAMERR_RIBBON_ID",
     "The ribbon installed on the laminator is not a valid ribbon type for this laminator.   Please open the "
     "cover, install a new ribbon, and close the cover to continue."},
    {"fault laminator-error 20", "ERROR: LAMERR_TRAY_MOVE",
     "There has been a tray movement error on the laminator."},
    {"fault laminator-error 40", "ERROR: LAMERR_ROLLER_LIFTER",
     "There was a mechanical error with the roller lifter on the laminator.  Please open the cover, press "
     "the "
     "\"Laminate\" button, and close the cover to continue."},
    {"fault laminator-error 80", "ERROR: LAMERR_HEATER_CTRL",
     "There was a heater control error on the laminator."},
    {"fault laminator-error 03", nullptr, nullptr},
    {"fault laminator-cover open", "COVER OPEN",
     "The Laminator cover is OPEN.  Please close the cover to continue."},
    {"fault laminator-cover open;fault laminator-error 04", nullptr, nullptr},
};

TEST_F(Laminator, EachErrorBitLoggedAndShown)
{
    for (const ErrorCase& c : kErrorCases)
    {
        SCOPED_TRACE(c.pszFault);
        std::string strFaults = c.pszFault;
        // Sends the requests one at a time. In the last row the first ';' is at index 26, so
        // characters 0 to 25 go out, the search resumes at 27, finds no further separator, and the
        // rest is sent before the loop ends.
        for (size_t at = 0; at != std::string::npos;)
        {
            size_t end = strFaults.find(';', at);
            ASSERT_EQ(Ctl(strFaults.substr(at, end == std::string::npos ? end : end - at)), "ok");
            at = end == std::string::npos ? end : end + 1;
        }
        m_log.Clear();
        LamStatus s = ReadStatus();
        EXPECT_FALSE(CheckLaminatorStatus(&s));
        if (c.pszText != nullptr)
        {
            EXPECT_TRUE(WaitErrorDialogText(c.pszText, 5000));
            EXPECT_EQ(m_log.Count(c.pszLog), 1);
            // Shown again while it is up: the log line is not repeated.
            EXPECT_FALSE(CheckLaminatorStatus(&s));
            EXPECT_EQ(m_log.Count(c.pszLog), 1);
            CloseErrorDialog();
        }
        else
        {
            // Absence cannot be waited for, so a dialog gets half a second to turn up before the
            // test concludes that none was shown.
            Sleep(500);
            EXPECT_EQ(ErrorDlg(), nullptr);
            EXPECT_TRUE(m_log.Texts().empty());
        }
        // Both faults are reset whichever was armed, since a leftover one would combine with the
        // next row's and change its outcome.
        Ctl("fault laminator-cover closed");
        Ctl("fault laminator-error 00");
    }
}

TEST_F(Laminator, BadRepliesAreRetried)
{
    struct Case
    {
        const char* pszFault;
        const char* pszLine;
    } cases[] = {
        {"fault laminator-reply checksum 1", "WARNING: CHECKSUM ERROR!! TRY AGAIN."},
        {"fault laminator-reply short 1", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFault);
        std::string answer = Ctl(c.pszFault);
        ASSERT_EQ(answer, "ok");
        m_log.Clear();
        LamStatus s;
        // Abort and ask are both on, yet neither may take effect: the single bad reply is absorbed
        // by another attempt. One log line proves that the second reply was accepted.
        EXPECT_TRUE(GetLaminatorStatus(&s, TRUE, TRUE));
        EXPECT_EQ(s.bLamState, 'I');
        EXPECT_FALSE(Aborted());
        std::vector<std::string> log = m_log.Texts();
        ASSERT_EQ(log.size(), 1u);
        if (c.pszLine != nullptr)
        {
            EXPECT_EQ(log[0], c.pszLine);
        }
        else
        {
            // A search limited to position 0 is a "starts with" test; the byte count that follows
            // in the line is left open.
            EXPECT_EQ(log[0].rfind("Wrong number of status bytes: ", 0), 0u) << log[0];
        }
    }
}

TEST_F(Laminator, SilentLaminatorAsksAndAborts)
{
    ASSERT_EQ(Ctl("fault laminator-silent on"), "ok");
    const char kBox[] = "Unable to communicate with the laminator.";
    struct Case
    {
        const char* pszName;
        BOOL fAbort, fAsk;
        int nRetries; // Retry answers before Cancel
        const char* pszAbortLine;
    } cases[] = {
        {"no asking, abort", TRUE, FALSE, 0, "Job Aborted in GetLaminatorStatus"},
        {"asking: Retry, then Cancel", TRUE, TRUE, 1, "User aborted in GetLaminatorStatus"},
        {"asking, no abort: Cancel", FALSE, TRUE, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_pOperator->ClearRules();
        // Both rules match the same box. Retry is added first and limited to nRetries answers,
        // after which Cancel takes over and ends the asking.
        if (c.nRetries > 0)
            m_pOperator->AddRule(op::Rule::Press("Retry").ExactCaption("Error").Text(kBox).Times(c.nRetries));
        m_pOperator->AddRule(op::Rule::Press("Cancel").ExactCaption("Error").Text(kBox));
        size_t nBefore = m_pOperator->Records().size();
        LockDriver();
        g_Driver.g_fJobAborted = FALSE;
        UnlockDriver();
        m_log.Clear();

        LamStatus s;
        // Filled with the idle letter beforehand, so finding 'B' afterwards proves that the failed
        // call wrote the state itself.
        memset(&s, 'I', sizeof(s));
        EXPECT_FALSE(GetLaminatorStatus(&s, c.fAbort, c.fAsk));
        EXPECT_EQ(s.bLamState, 'B');
        // The flag follows the abort argument, not the button: in the last row the operator
        // presses Cancel and the job is still not aborted.
        EXPECT_EQ(Aborted(), c.fAbort);
        // Each round makes three attempts before giving up or asking. With one Retry answer that
        // is 3 * (1 + 1) = 6 failed reads and two boxes.
        int nAttempts = 3 * (1 + c.nRetries);
        EXPECT_EQ(m_log.Count("GetPrinterData() Error!"), nAttempts);
        EXPECT_EQ(m_log.Count("Wrong number of status bytes: 0"), nAttempts);
        if (c.pszAbortLine != nullptr)
        {
            EXPECT_EQ(m_log.Count(c.pszAbortLine), 1);
        }
        std::vector<op::Record> records = m_pOperator->Records();
        EXPECT_EQ(records.size() - nBefore, c.fAsk ? static_cast<size_t>(1 + c.nRetries) : 0u);
    }
}

TEST_F(Laminator, HeaterStatesInTheLaminatingDialog)
{
    // Heating must last long enough for the 'H' state to be read and its text seen before the
    // heater becomes ready, yet finish within the 8000 limit of the later wait.
    ASSERT_EQ(Ctl("set heat-ms 4000"), "ok");
    OpenLaminatingDialog();
    // The laminator starts with its heater off.
    ASSERT_EQ(LaminatorValue("heater"), "X");
    LamStatus s = ReadStatus();
    EXPECT_EQ(s.bHeater, 'X');
    // The status check is what updates the dialog text, so the dialog must already be open and a
    // fresh record is passed in after each heater change.
    CheckLaminatorStatus(&s);
    EXPECT_TRUE(WaitControlText(LaminatingDlg, IDC_LAMINATING_TEXT, "The Heater is off.", 3000));

    ASSERT_TRUE(StartLaminatorHeater());
    EXPECT_EQ(m_log.Count("Laminator Heater starting..."), 1);
    s = ReadStatus();
    EXPECT_EQ(s.bHeater, 'H');
    CheckLaminatorStatus(&s);
    EXPECT_TRUE(WaitControlText(LaminatingDlg, IDC_LAMINATING_TEXT,
                                "The Laminator is heating...\nThis may take several minutes.", 3000));
    ASSERT_TRUE(op::WaitUntil([&] { return LaminatorValue("heater") == "R"; }, 8000));
    s = ReadStatus();
    CheckLaminatorStatus(&s);
    EXPECT_TRUE(WaitControlText(LaminatingDlg, IDC_LAMINATING_TEXT, "Laminating...", 3000));
}

TEST_F(Laminator, TrayMovesSendOnlyWhatIsNeeded)
{
    // Row order matters, because each move starts from the tray the previous row left: I, O, O,
    // then W once a disc is loaded, then D and D. A move to where the tray already is sends no
    // document. The 'x' row shows that a direction other than LAM_TRAY_IN is treated as out.
    struct Case
    {
        const char* pszName;
        char cDirection;
        bool fDisc;          // a disc in the tray before the move
        int nCommands;       // documents sent; -1: as the tray was left
        const char* pszTray; // tray letter after the move
    } cases[] = {
        {"in", LAM_TRAY_IN, false, -1, "I"},
        {"out", LAM_TRAY_OUT, false, 1, "O"},
        {"out again", 'x', false, 0, "O"},
        {"out with a disc on it", LAM_TRAY_OUT, true, 0, "W"},
        {"in with the disc", LAM_TRAY_IN, true, 1, "D"},
        {"in again", LAM_TRAY_IN, true, 0, "D"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // A disc is loaded once, at the first row that needs it; the later rows find it in the
        // tray as W or D.
        if (c.fDisc && LaminatorValue("tray") != "W" && LaminatorValue("tray") != "D")
        {
            ASSERT_EQ(Ctl("load laminator 1").compare(0, 2, "ok"), 0);
        }
        size_t nDocs = Documents("laminator").size();
        m_log.Clear();
        MoveLaminatorTray(c.cDirection);
        if (c.nCommands >= 0)
        {
            EXPECT_EQ(Documents("laminator").size() - nDocs, static_cast<size_t>(c.nCommands));
        }
        EXPECT_EQ(LaminatorValue("tray"), c.pszTray);
        std::vector<std::string> log = m_log.Texts();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(),
                  c.cDirection == LAM_TRAY_IN ? "Moving Laminator Tray IN, " : "Moving Laminator Tray OUT, ");
        EXPECT_EQ(log.back(), " MoveLaminatorTray returning");
    }
    MoveLaminatorTray(LAM_TRAY_OUT);
    Ctl("take laminator");

    g_Driver.g_fUseLaminator = FALSE;
    m_log.Clear();
    size_t nDocs = Documents("laminator").size();
    MoveLaminatorTray(LAM_TRAY_IN);
    EXPECT_EQ(Documents("laminator").size(), nDocs);
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"MoveLaminatorTray - NO LAMINATOR - returning"});
}

TEST_F(Laminator, LostTrayCommandIsSentAgain)
{
    std::string answer = Ctl("fault laminator-lose 1");
    ASSERT_EQ(answer, "ok");
    // The simulator drops one command, so the tray can reach "O" only if the move sends it again.
    // The count is a lower bound, leaving room for further repeats.
    MoveLaminatorTray(LAM_TRAY_OUT);
    EXPECT_EQ(LaminatorValue("tray"), "O");
    EXPECT_GE(m_log.Count("SendLaminatorCMD ..81.."), 2);
}

TEST_F(Laminator, LaminationWaitEndsWithTheDiscOut)
{
    MoveLaminatorTray(LAM_TRAY_OUT);
    std::string strDisc = Ctl("load laminator 1").substr(3, std::string::npos);
    // The reply is cut down to the disc's own name: the leading "ok " goes first, then everything
    // from the first '-'. A reply of "ok 12-12" would leave "12", which the disc query below uses.
    strDisc = strDisc.substr(0, strDisc.find('-'));
    // Must be set before the wait, which clears the printing flag at the end of a laminate-only
    // job.
    g_Driver.g_fLaminateOnly = TRUE;
    OpenLaminatingDialog();
    ASSERT_TRUE(SendLaminatorCMD(LaminateCMD, LAM_CMD_SIZE, TRUE));
    m_log.Clear();
    LamStatus s;
    WaitForLaminating(&s);
    EXPECT_EQ(LaminatorValue("tray"), "W");
    EXPECT_EQ(s.bTrayStatus, 'W');
    EXPECT_FALSE(Aborted());
    LockDriver();
    BOOL fPrinting = g_Driver.g_fPrinting;
    UnlockDriver();
    EXPECT_FALSE(fPrinting) << "a laminate-only job is done";
    EXPECT_TRUE(op::WaitUntil([] { return LaminatingDlg() == nullptr; }, 3000));
    std::vector<std::string> log = m_log.Texts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(m_log.Count("->WaitForLaminating() started"), 1);
    EXPECT_EQ(m_log.Count("===COMPLETED LAMINATING==="), 1);
    EXPECT_EQ(m_log.Count("<-WaitForLaminating returning in 1 second"), 1);
    bool fLaminated = false;
    for (const std::string& line : CtlLines("disc " + strDisc))
        fLaminated |= line.find("laminated") != std::string::npos;
    EXPECT_TRUE(fLaminated) << strDisc;
    Ctl("take laminator");
}

TEST_F(Laminator, DiscFallenOffTheTrayAsksAndCancelAborts)
{
    MoveLaminatorTray(LAM_TRAY_OUT);
    ASSERT_EQ(Ctl("load laminator 1").compare(0, 2, "ok"), 0);
    ASSERT_EQ(Ctl("fault laminator-drop"), "ok");
    // The wait blocks on the message box, so the answer has to be arranged beforehand. The fault
    // is likewise armed after loading and before the laminate command, so that there is a disc to
    // lose.
    m_pOperator->AddRule(op::Rule::Press("Cancel").ExactCaption("Zantro").Text("The disc must have fallen"));
    ASSERT_TRUE(SendLaminatorCMD(LaminateCMD, LAM_CMD_SIZE, TRUE));
    LamStatus s;
    WaitForLaminating(&s);
    EXPECT_TRUE(Aborted());
    EXPECT_EQ(m_log.Count("Lam tray out but no disc - probably fell off"), 1);
    op::Record rec;
    ASSERT_TRUE(m_pOperator->WaitForWindow("Zantro", "The disc must have fallen", 1000, &rec));
    EXPECT_EQ(rec.strText, "The disc must have fallen out of the laminator tray.\nPut the disc back into the "
                           "laminator tray and click 'Retry'.\nOr click 'Cancel' to Abort the job");
    // The fallen disc is the injected fault's, not the driver's doing.
    Ctl("take floor");
    Ctl("clear incidents");
}

// Versions compare by major number first, so 2.0 passes although its minor number is below 13. The
// blank after the R is part of the expected format: without it the version reads as 0.0 and is
// refused. A refusal logs the raw text and then the reason.
TEST(LaminatorFirmware, NeedsRobotFirmware113)
{
    support::ScratchDriverLog log;
    struct Case
    {
        const char* pszFirmware;
        bool fOk;
        const char* pszLine;
    } cases[] = {
        {"VERSION:R 1.12 D", false, "Firmware not updated for laminator installed 1.12, needed 1.13"},
        {"VERSION:R 1.13 D", true, nullptr},
        {"VERSION:R 2.0 D", true, nullptr},
        {"VERSION:R1.13 D", false, "Firmware not updated for laminator installed 0.0, needed 1.13"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFirmware);
        log.Clear();
        strcpy(g_Driver.g_szRoboFirmware, c.pszFirmware);
        EXPECT_EQ(LaminatorFirmwareOK(), c.fOk);
        if (c.fOk)
        {
            EXPECT_TRUE(log.Texts().empty());
        }
        else
        {
            EXPECT_EQ(log.Texts(), (std::vector<std::string>{c.pszFirmware, c.pszLine}));
        }
    }
    // A firmware text that fills its field to the last byte, unterminated.
    memset(g_Driver.g_szRoboFirmware, '9', sizeof(g_Driver.g_szRoboFirmware));
    EXPECT_FALSE(LaminatorFirmwareOK());
    // Leaves an empty, terminated text in the global field, so code that runs later does not read
    // past its end.
    g_Driver.g_szRoboFirmware[0] = '\0';
}

} // namespace
