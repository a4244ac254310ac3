// The disc printer's status channel, ink levels and print submission, run in
// the simulated workstation: the spooler stand-in answers for the printer
// driver, the simulated autoloader prints, and the operator reads the
// Printing dialog and the message boxes from the screen.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <winspool.h>

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/label_designer.h"
#include "printer/label_delete.h"
#include "printer/print_submit.h"
#include "printer/print_wait.h"
#include "printer/printer_tray.h"
#include "printer/printer_link.h"
#include "printer_world.h"
#include "spooler_spy.h"

using namespace printer_test;

namespace
{

// Fills cb bytes in which neighbouring 4096-byte chunks differ. The factor 7 alone repeats every
// 256 bytes, so each chunk would begin alike; i / 251 shifts it. Byte 4096 is (28672 + 16) & 0xFF
// = 16, where byte 0 of the plain formula is 0, so a chunk sent twice or out of order shows in a
// comparison. cb must be at least 1, because s[0] is written.
std::string Pattern(size_t cb)
{
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    s[0] = 'P'; // not a print file: the printer takes ink-per-print
    return s;
}

// Looks for a whole entry, not a part of one. A log line passed here has to be given to its last
// character, including a trailing blank.
bool Contains(const std::vector<std::string>& texts, const std::string& strText)
{
    for (const std::string& t : texts)
    {
        if (t == strText)
            return true;
    }
    return false;
}

// Nobody holds the file open any more.
bool FileIsClosed(const std::string& strPath)
{
    // Share mode 0 asks for the file exclusively, so the open fails while another handle exists,
    // whatever sharing that handle allows.
    HANDLE h =
        CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that does not exist counts as closed; a sharing violation or another error counts as
    // still open.
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(h);
    return true;
}

// Reads one BOOL of the driver state under its lock. The pointer to member lets one helper serve
// different flags, as in Flag(&DriverState::g_fPrinting).
BOOL Flag(BOOL DriverState::*pField)
{
    LockDriver();
    BOOL f = g_Driver.*pField;
    UnlockDriver();
    return f;
}

// A print of record cJob in the job now begun, as the send-queue thread
// starts it.
DWORD SendPrint(char cJob)
{
    // The block comes from the process heap, not from this stack frame, and nothing here touches
    // it after SendPrintThread has been called.
    PrintThreadParam* pParam =
        static_cast<PrintThreadParam*>(HeapAlloc(GetProcessHeap(), 0, sizeof(PrintThreadParam)));
    pParam->cJob = cJob;
    LockDriver();
    // The serial number is read at the moment of the call, so the parameter names the job that is
    // current then. The lock is given up again before SendPrintThread runs.
    pParam->dwJob = g_Driver.g_dwJobSerial;
    UnlockDriver();
    // Runs the thread function on the calling thread. The tests therefore get its result directly,
    // and the print is handed over or refused by the time this returns.
    return SendPrintThread(pParam);
}

// A raw print file of model code 1 with its ink-low levels and per-disc
// consumptions (all numbers big-endian).
std::string EliteFile(uint32_t dwC1, uint32_t dwC2, uint32_t dwC3, uint32_t dwColourLow, uint32_t dwK,
                      uint32_t dwBlackLow)
{
    // The last field ends at byte 30; the rest of the 64 bytes stays zero.
    std::string s(64, '\0');
    // Writes the low cb bytes of v, most significant first: put(11, 1000000, 3) stores 0F 42 40. A
    // three-byte field holds at most 16777215; the upper bits of a larger value are dropped.
    auto put = [&](size_t at, uint32_t v, int cb) {
        for (int i = 0; i < cb; ++i)
            s[at + i] = static_cast<char>(v >> (8 * (cb - 1 - i)));
    };
    // Two headers, 1B 03 FF at byte 0 and 1B 03 FE at byte 8. The numbers follow the second one
    // without a gap, so the offsets 11, 14, 17, 20, 24 and 27 depend on each other's field widths.
    s[0] = 0x1B;
    s[1] = 0x03;
    s[2] = static_cast<char>(0xFF);
    s[8] = 0x1B;
    s[9] = 0x03;
    s[10] = static_cast<char>(0xFE);
    put(11, dwC1, 3);
    put(14, dwC2, 3);
    put(17, dwC3, 3);
    put(20, dwColourLow, 4);
    put(24, dwK, 3);
    put(27, dwBlackLow, 4);
    return s;
}

// Base fixture for the printer tests. It adds the steps they share: printing with a given ink use,
// opening the Printing dialog, answering the printer error box and reading the abort flag.
class PrinterLink : public PrinterWorld
{
  protected:
    void SetUp() override
    {
        PrinterWorld::SetUp();
        // A skip in SetUp keeps the test body from running, so the tests can take the fitted
        // printer's name as not empty.
        if (Fitted().strPrinter.empty())
            GTEST_SKIP() << "no disc printer fitted";
    }

    // Prints one document of cb pattern bytes with ink-per-print set, on a
    // disc that is then taken away again.
    void PrintWithInk(unsigned long dwInkPerPrint)
    {
        // A failed ASSERT in this helper leaves the helper, not the calling test, which goes on.
        // The disc and the ink setting then stay as they are.
        ASSERT_EQ(Ctl("set ink-per-print " + std::to_string(dwInkPerPrint)), "ok");
        ASSERT_EQ(Ctl("load printer 1").compare(0, 2, "ok"), 0);
        support::ScratchFile file("ink.prn", Pattern(100));
        SetPrintJob(0, file.Path());
        ASSERT_EQ(SendPrint('0'), 1u);
        // SendPrint returns once the document is handed over, before the disc is printed. The ink
        // is used and the disc can be taken only after the printer is idle again.
        ASSERT_TRUE(WaitPrinterIdle());
        Ctl("take printer");
        // Back to zero, so that later prints in the same test do not use this amount.
        Ctl("set ink-per-print 0");
    }

    // Returns when the dialog window exists, waiting up to five seconds for it. An earlier
    // Printing dialog must be gone first, or the wait would end at once on the old window.
    void OpenPrintingDialog()
    {
        StartPrintingDialog();
        ASSERT_TRUE(op::WaitUntil([] { return PrintingDlg() != nullptr; }, 5000));
    }

    // A print that cannot be handed over asks with text 106 whether to try
    // again; the operator answers Cancel, which ends the job.
    void AnswerPrinterError(const char* pszButton = "Cancel")
    {
        // The rule has to be in place before the print is sent: the box comes up while SendPrint
        // is still running, and SendPrint does not return until it is answered.
        m_pOperator->AddRule(op::Rule::Press(pszButton)
                                 .ExactCaption("Optical Disc Duplicator")
                                 .Text("There was a printer error.")
                                 .MessageBoxOnly()
                                 .Name("106"));
    }
    // The text-106 boxes that appeared from record nFrom on and were answered
    // (Cancel, or the button given).
    static int PrinterErrorBoxes(const std::vector<op::Record>& records, size_t nFrom, int nPressed = IDCANCEL)
    {
        // Pass the number of records taken before the step under test as nFrom, so that boxes of
        // earlier cases are not counted again.
        int n = 0;
        for (size_t i = nFrom; i < records.size(); i++)
        {
            // A box counts only if the rule named "106" answered it with the expected button, its
            // text starts with the 27 characters compared here (line break included), and it
            // offered both Retry and Cancel. A box with other wording is therefore missed, and the
            // caller's count fails.
            if (records[i].strRule == "106" && records[i].nPressedId == nPressed &&
                records[i].strText.compare(0, 27, "There was a printer error.\n") == 0 &&
                records[i].strText.find("Click 'Retry' to send it again or 'Cancel' to abort the job.") !=
                    std::string::npos &&
                records[i].HasButton("Retry") && records[i].HasButton("Cancel"))
                n++;
        }
        return n;
    }
    // The job's abort flag, then cleared for the next case.
    static bool TakeJobAborted()
    {
        // Reading and clearing happen under one hold of the lock, so an abort set by another
        // thread cannot fall between the two and be lost.
        LockDriver();
        bool fAborted = g_Driver.g_fJobAborted != FALSE;
        g_Driver.g_fJobAborted = FALSE;
        UnlockDriver();
        return fAborted;
    }
};

// ---- Ink levels: each model's reply layout, read to the dialog's percentages ----

struct InkCase
{
    // Compared with the fitted printer's name; rows of other models are passed over.
    const char* pszPrinter;
    int nConfig;              // configuration byte of the reply
    unsigned long dwPerPrint; // ink units per channel of the one print
    // The value PrinterStatus::dwState must have after the query. It follows from the
    // configuration byte and the model: configuration 2 gives 4 on the Elite but 1 on the Duo
    // Hexa.
    uint32_t dwState;
    const char* pszLabel;  // 1187
    const char* pszColour; // 1190; " " when not sent
    const char* pszSecond; // 1191; " " when not sent
};

// The percentages are what is left after one print, rounded to the nearest whole number. With a
// colour capacity of 700000000, 70000000 used leaves 90; with a black capacity of 610000000, the
// same use leaves 88.5, shown as 89. A use of 800000000 exceeds both capacities and shows 0, not a
// negative number.
const InkCase kInkCases[] = {
    {"Tavlo Imager Elite", 2, 70000000, 4, "Black:", "90", "89"},
    {"Tavlo Imager Elite", 0, 70000000, 1, "Black:", " ", "89"},
    {"Tavlo Imager Elite", 1, 70000000, 2, "Black:", "90", " "},
    {"Tavlo Imager Elite", 2, 800000000, 4, "Black:", "0", "0"}, // used beyond capacity
    {"Tavlo Imager Quad", 2, 70000000, 4, "Black:", "83", "86"},
    {"Tavlo Station", 3, 70000000, 4, "Black:", "90", "89"},
    {"Tavlo Duo Hexa", 3, 70000000, 4, "Black:", "90", "89"}, // driver names a black cartridge
    {"Tavlo Duo Hexa", 4, 70000000, 6, "Color:", "90", "90"},
    {"Tavlo Duo Hexa", 1, 70000000, 2, "Black:", "90", " "},
    {"Tavlo Duo Hexa", 2, 70000000, 1, "Black:", " ", "89"},
};

// Adds nothing to the base fixture; it gives the ink tests a suite name of their own, by which a
// test filter can select them.
class InkModels : public PrinterLink
{
};

TEST_F(InkModels, ReplyReadToTheDialogsPercentages)
{
    // "duo-hexa-photo": the driver's settings name a photo cartridge.
    DWORD dwKind = 0;
    // If the settings cannot be read, or the kind is 0 or 2, the table's rows are used unchanged.
    bool fPhoto = GetDriverInkSettings(Fitted().strPrinter.c_str(), &dwKind) && dwKind != 0 && dwKind != 2;
    int nRows = 0;
    for (const InkCase& c : kInkCases)
    {
        if (Fitted().strPrinter != c.pszPrinter)
            continue;
        // Counts the rows that applied. Without it, a fitted printer that has no row in the table
        // would pass without a single check.
        ++nRows;
        // Works on a copy, since the table is constant. With a photo cartridge only rows of state
        // 4 change: state 5, another label, and 79 for the second cartridge because of its smaller
        // capacity. The colour value stays as listed.
        InkCase row = c;
        if (fPhoto && row.dwState == 4)
        {
            row.dwState = 5;
            row.pszLabel = "Photo:";
            row.pszSecond = "79"; // (335000000 - 70000000) / 335000000
        }
        SCOPED_TRACE(std::string(row.pszPrinter) + " config " + std::to_string(row.nConfig));
        // The expected percentages count the ink of this row's print alone. If the use of an
        // earlier 70000000 row were still counted, colour would show 80 where 90 is expected.
        Ctl("printer-cartridge left");
        Ctl("printer-cartridge right");
        ASSERT_EQ(Ctl("set printer-config " + std::to_string(row.nConfig)), "ok");
        PrintWithInk(row.dwPerPrint);

        // The record as the printer reports it.
        PrinterStatus status;
        // Filled with a value other than zero, so that a field the query leaves unwritten cannot
        // pass for a counter of 0.
        memset(&status, 0xEE, sizeof(status));
        ASSERT_TRUE(QueryPrinterStatus(Fitted().strPrinter.c_str(), &status));
        EXPECT_EQ(status.dwState, row.dwState);
        std::vector<std::string> printer = CtlLines("printer");
        for (int i = 0; i < 6; ++i)
        {
            uint32_t dwExpected = strtoul(LineValue(printer, "ink" + std::to_string(i)).c_str(), nullptr, 10);
            // Outside the hexa layout only counters 0 to 3 are compared with the printer's own
            // figures; 4 and 5 must have been set to zero by the query.
            if (LineValue(printer, "layout") != "hexa" && i >= 4)
                dwExpected = 0;
            EXPECT_EQ(status.dwInkUsed[i], dwExpected) << "counter " << i;
        }

        // The same through UpdateInkLevels on the Printing dialog.
        OpenPrintingDialog();
        // No print file is passed, so there is nothing to estimate from and the discs-before-low
        // value must stay hidden, as checked further down.
        EXPECT_TRUE(UpdateInkLevels(Fitted().strPrinter.c_str(), nullptr));
        op::Record rec;
        EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_BLACK_LABEL, row.pszLabel, 3000, &rec));
        EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_COLOR_VALUE, row.pszColour, 3000, &rec));
        EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_BLACK_VALUE, row.pszSecond, 3000, &rec));
        const op::Control* pColour = FindControl(rec, IDC_INK_COLOR_VALUE);
        const op::Control* pSecond = FindControl(rec, IDC_INK_BLACK_VALUE);
        ASSERT_TRUE(pColour != nullptr && pSecond != nullptr);
        // A cartridge that is not sent shows a single blank and its control is disabled; one that
        // is sent is enabled even at "0".
        EXPECT_EQ(pColour->fEnabled, std::string(row.pszColour) != " ");
        EXPECT_EQ(pSecond->fEnabled, std::string(row.pszSecond) != " ");
        const op::Control* pLowValue = FindControl(rec, IDC_INK_LOW_VALUE);
        EXPECT_TRUE(pLowValue != nullptr && !pLowValue->fVisible) << "no print file: no estimate";
        EXPECT_EQ(m_log.Count("Got Ink Levels"), 1);
        CloseJobDialogs();
        // The window must be gone before the next row, whose wait for a Printing dialog would
        // otherwise be met by this one.
        ASSERT_TRUE(op::WaitUntil([] { return PrintingDlg() == nullptr; }, 5000));
        // The next row again expects exactly one "Got Ink Levels", so this row's entry has to go.
        m_log.Clear();
    }
    EXPECT_GT(nRows, 0) << "no row for " << Fitted().strPrinter;
}

// ---- Ink-low warnings of the Tavlo Duo Hexa ----

struct InkLowCase
{
    // One print of dwPerPrint units with this configuration, followed by a single status query,
    // must give the log line and the box named here.
    int nConfig;
    unsigned long dwPerPrint;
    const char* pszLogLine;
    const char* pszWarning; // nullptr: no box
};

// The three warnings are compared with the box text in full, down to the two blanks between
// sentences.
const char kLeftLow[] =
    "The left cartridge is low on ink.  To change the cartridge press the \"Cartridge\" button, "
    "replace the cartridge, and press the \"Cartridge\" button again.  To ignore the warning (You "
    "will not get another warning) press the \"Tray\" button.";
const char kRightLow[] =
    "The right cartridge is low on ink.  To change the cartridge press the \"Cartridge\" "
    "button, replace the cartridge, and press the \"Cartridge\" button again.  To ignore the "
    "warning (You will not get another warning) press the \"Tray\" button.";
const char kBothLow[] =
    "Both cartridges are low on ink.  To change the cartridge press the \"Cartridge\" button, "
    "replace the cartridges, and press the \"Cartridge\" button again.  To ignore the warning "
    "(You will not get another warning) press the \"Tray\" button.";

// The printer calls a cartridge low from 90 % of its capacity used
// (colour 700000000, black 610000000).
const InkLowCase kInkLowCases[] = {
    {1, 629999999, "Ink Low Check Error 0, Warn 0", nullptr},
    {1, 630000000, "Ink Low Check Error 10, Warn 1", kLeftLow},
    {2, 548999999, "Ink Low Check Error 0, Warn 0", nullptr},
    {2, 549000000, "Ink Low Check Error 10, Warn 2", kRightLow},
    {3, 700000000, "Ink Low Check Error 10, Warn 3", kBothLow},
};

TEST_F(InkModels, DuoHexaInkLowWarningsAtTheirThresholds)
{
    if (Fitted().strPrinter != "Tavlo Duo Hexa")
        GTEST_SKIP() << "only the Tavlo Duo Hexa reports ink-low bits";
    // The warning box comes up during the status query and is answered by this rule, so the rule
    // must exist before the first query.
    m_pOperator->AddRule(op::Rule::Press("OK").ExactCaption("Warning").MessageBoxOnly().Name("ink low"));
    // The rows sit on both sides of each limit. 90 % of 700000000 is 630000000, so 629999999 is
    // silent and 630000000 warns for the left cartridge (Warn 1). 90 % of 610000000 is 549000000
    // for the right one (Warn 2). With configuration 3, 700000000 is past both limits, and the two
    // values add up to Warn 3 with one shared box.
    for (const InkLowCase& c : kInkLowCases)
    {
        SCOPED_TRACE("config " + std::to_string(c.nConfig) + ", " + std::to_string(c.dwPerPrint));
        Ctl("printer-cartridge left");
        Ctl("printer-cartridge right");
        ASSERT_EQ(Ctl("set printer-config " + std::to_string(c.nConfig)), "ok");
        PrintWithInk(c.dwPerPrint);
        // Counted after the print, and the log is cleared here too, so that the checks below see
        // only what the query itself does.
        size_t nBefore = m_pOperator->Records().size();
        m_log.Clear();

        PrinterStatus status;
        ASSERT_TRUE(QueryPrinterStatus("Tavlo Duo Hexa", &status));
        EXPECT_EQ(m_log.Count(c.pszLogLine), 1);
        std::vector<op::Record> records = m_pOperator->Records();
        if (c.pszWarning == nullptr)
        {
            // Below the limit no box may appear. There is then nothing to acknowledge, and the
            // rest of the row is skipped.
            EXPECT_EQ(records.size(), nBefore);
            continue;
        }
        ASSERT_EQ(records.size(), nBefore + 1);
        EXPECT_TRUE(records.back().fMessageBox);
        EXPECT_EQ(records.back().strText, c.pszWarning);
        EXPECT_EQ(records.back().nPressedId, IDOK);

        // Acknowledged at the printer (its Tray button): no second box.
        ASSERT_EQ(Ctl("printer-button tray"), "ok");
        // The cartridge is still as empty as before. Only the button press has changed, and the
        // second query must respect it.
        ASSERT_TRUE(QueryPrinterStatus("Tavlo Duo Hexa", &status));
        EXPECT_EQ(m_pOperator->Records().size(), nBefore + 1);
    }
}

// ---- The estimate in the Printing dialog ----

TEST_F(PrinterLink, EstimateShownInThePrintingDialog)
{
    // The bytes built by EliteFile belong to one model; with another printer the estimate expected
    // below would not apply.
    if (Fitted().strPrinter != "Tavlo Imager Elite")
        GTEST_SKIP() << "the file below is a Tavlo Imager Elite print file";
    // Fresh cartridges: colour 630000000 / 3000000 = 210 and black
    // 549000000 / 5000000 = 109 discs; the black channel limits.
    support::ScratchFile elite("elite.prn", EliteFile(1000000, 2000000, 3000000, 630000000, 5000000, 549000000));
    OpenPrintingDialog();
    EXPECT_TRUE(UpdateInkLevels(Fitted().strPrinter.c_str(), elite.Path().c_str()));
    op::Record rec;
    // 549000000 / 5000000 is 109.8, and the dialog shows whole discs that can still be printed, so
    // it is cut to 109 and not rounded up. For colour the largest of the three consumptions,
    // 3000000, decides.
    EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_LOW_VALUE, "109", 3000, &rec));
    const op::Control* pLabel = FindControl(rec, IDC_INK_LOW_LABEL);
    const op::Control* pValue = FindControl(rec, IDC_INK_LOW_VALUE);
    ASSERT_TRUE(pLabel != nullptr && pValue != nullptr);
    EXPECT_TRUE(pLabel->fVisible && pValue->fVisible);
    EXPECT_EQ(g_Driver.g_nDiscsBeforeInkLow, 109);
    EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_COLOR_VALUE, "100", 3000));
    CloseJobDialogs();
    // The second half opens a new dialog, and its wait must not find this one.
    ASSERT_TRUE(op::WaitUntil([] { return PrintingDlg() == nullptr; }, 5000));

    // A file of another model gives no estimate: the row stays hidden.
    std::string optical(64, '\0');
    // The file begins 1B 00 02 and then the characters KS10, which differs from the 1B 03 FF start
    // of an Elite file.
    optical[0] = 0x1B;
    optical[2] = 0x02;
    memcpy(&optical[3], "KS10", 4);
    support::ScratchFile other("optical.prn", optical);
    OpenPrintingDialog();
    EXPECT_TRUE(UpdateInkLevels(Fitted().strPrinter.c_str(), other.Path().c_str()));
    EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_COLOR_VALUE, "100", 3000, &rec));
    // That something stays hidden cannot be waited for. The colour value shows that the update has
    // arrived; the pause then gives a wrongly shown estimate time to appear before the dialog is
    // read afresh.
    Sleep(300);
    ASSERT_TRUE(ReadDialog(PrintingDlg(), &rec));
    pValue = FindControl(rec, IDC_INK_LOW_VALUE);
    ASSERT_TRUE(pValue != nullptr);
    EXPECT_FALSE(pValue->fVisible);
    // -32000 is the value that stands for no estimate. It also shows that the 109 of the first
    // file has not been kept.
    EXPECT_EQ(g_Driver.g_nDiscsBeforeInkLow, -32000);
}

TEST_F(PrinterLink, CorruptOrShortRepliesAreRetried)
{
    struct Case
    {
        const char* pszFault;
        // The number of replies the fault spoils before a good one comes, and so the least number
        // of seconds the query has to take.
        DWORD dwBadReplies;
    } cases[] = {
        {"fault printer-reply checksum 1", 1},
        {"fault printer-reply short 2", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFault);
        std::string answer = Ctl(c.pszFault);
        ASSERT_EQ(answer, "ok");
        PrinterStatus status;
        // Cleared first, so that the nonzero dwState checked at the end must come from the reply
        // that finally succeeded.
        memset(&status, 0, sizeof(status));
        DWORD dwStart = GetTickCount();
        EXPECT_TRUE(QueryPrinterStatus(Fitted().strPrinter.c_str(), &status));
        // One bad reply must take from 1000 up to, but not including, 6000 ms; two bad replies
        // from 2000 up to 7000 ms. The lower limit proves the pause between attempts, the upper
        // one leaves room for a slow machine. The unsigned subtraction stays right if the tick
        // counter wraps.
        DWORD dwTook = GetTickCount() - dwStart;
        // A second apart per attempt; a fifth bad reply would have failed it.
        EXPECT_GE(dwTook, c.dwBadReplies * 1000);
        EXPECT_LT(dwTook, (c.dwBadReplies + 1) * 1000 + 4000);
        EXPECT_NE(status.dwState, 0u);
    }
}

TEST_F(PrinterLink, PortAndDriverNamesOfThePrinter)
{
    EXPECT_TRUE(GetPRINTER2Info());
    EXPECT_STREQ(g_Driver.g_szPrinterPort, "LPT1:");
    // In this workstation the driver has the same name as the printer, which is why the printer's
    // name is expected here.
    EXPECT_STREQ(g_Driver.g_szPrinterDriver, Fitted().strPrinter.c_str());
    EXPECT_EQ(m_log.Count("GetPRINTER2Info() called."), 1);
    EXPECT_EQ(m_log.Count("GetPRINTER2Info() returning TRUE"), 1);

    // A printer the spooler does not know: text 151 once.
    m_pOperator->AddRule(op::Rule::Press("OK").Caption("Optical Disc Duplicator").Name("151"));
    SelectPrinter("No Such Printer");
    // The successful call above has logged lines too; the counts below are for the failing call
    // alone.
    m_log.Clear();
    EXPECT_FALSE(GetPRINTER2Info());
    EXPECT_EQ(m_log.Count("ERROR: Couldn't open PRINTER: No Such Printer"), 1);
    EXPECT_EQ(m_log.Count("GetPRINTER2Info() returning FALSE"), 1);
    std::vector<op::Record> records = m_pOperator->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strText, "Error getting the PRINTER_INFO_2 structure for the printer.");
    // The box is shown without an owner window.
    EXPECT_EQ(records[0].hwndOwner, 0u);
}

// ---- Raw print submission ----

TEST_F(PrinterLink, RawFileArrivesWholeInChunksOf4096)
{
    // The write, open and close counts below come from the spy, so the test cannot go on without
    // it.
    ASSERT_TRUE(SpySpooler());
    std::string data = Pattern(10000);
    support::ScratchFile file("label10000.prn", data);
    // Drops the three characters "ok " and then everything from the first hyphen, so an answer of
    // the form "ok X-Y" leaves X, by which the disc's history is asked for later. Without a hyphen
    // the whole rest is kept.
    std::string strDisc = Ctl("load printer 1").substr(3, std::string::npos);
    strDisc = strDisc.substr(0, strDisc.find('-'));
    // Record 1 goes with the character '1' passed to SendPrint below; the two have to agree.
    SetPrintJob(1, file.Path());
    size_t nDocs = Documents("printer").size();
    // Throws away the calls recorded so far, so that the next take holds those of this print
    // alone.
    TakeSpoolerCalls();

    EXPECT_EQ(SendPrint('1'), 1u);
    SpoolerCalls calls = TakeSpoolerCalls();
    // 10000 bytes are two full chunks of 4096 and a rest of 1808. The last write must have the
    // length of the rest, not of the buffer.
    EXPECT_EQ(calls.writes, (std::vector<DWORD>{4096, 4096, 1808}));
    EXPECT_EQ(calls.nOpened, 1);
    EXPECT_EQ(calls.nClosed, 1);
    EXPECT_EQ(calls.nDocsStarted, 1);
    EXPECT_EQ(calls.nDocsEnded, 1);
    EXPECT_TRUE(FileIsClosed(file.Path()));
    EXPECT_FALSE(Flag(&DriverState::g_fPrinting));
    // A raw print sets this flag on success; a print through the label designer does not.
    EXPECT_TRUE(Flag(&DriverState::g_fPrinterTrayOut));

    std::vector<Document> docs = Documents("printer");
    ASSERT_EQ(docs.size(), nDocs + 1);
    EXPECT_EQ(docs.back().cb, 10000u);
    EXPECT_EQ(docs.back().strName, file.Path());
    // Compared as a plain condition, so a difference prints the message below and not both
    // 10000-byte strings.
    EXPECT_TRUE(DocumentBytes("printer", docs.back().n) == data)
        << "the bytes arrive as they are in the file";

    const std::string strPrinter = Fitted().strPrinter;
    std::vector<std::string> log = m_log.Texts();
    EXPECT_TRUE(Contains(log, "(__PRINTING STARTED__)"));
    // The entry is matched whole, so the line really ends with " on " and no port name follows.
    EXPECT_TRUE(Contains(log, "Sending " + file.Path() + " file directly to " + strPrinter + " on "));
    EXPECT_TRUE(Contains(log, "File=" + file.Path() + "   Size=10000"));
    EXPECT_TRUE(Contains(log, "Printer=" + strPrinter));
    EXPECT_TRUE(Contains(log, "<--SendPrintThread returning SUCCESSFULLY"));

    // The disc in the tray comes out with that label.
    ASSERT_TRUE(WaitPrinterIdle());
    std::vector<std::string> history = CtlLines("disc " + strDisc);
    bool fPrinted = false;
    for (const std::string& line : history)
        fPrinted |= line.find("printed with " + file.Path()) != std::string::npos;
    EXPECT_TRUE(fPrinted) << strDisc;
    Ctl("take printer");
}

TEST_F(PrinterLink, NothingSentForAnEmptyOrMissingFileOrAnUnknownJob)
{
    ASSERT_TRUE(SpySpooler());
    AnswerPrinterError();
    support::ScratchFile empty("empty.prn", "");
    // A file that gives nothing to print aborts the job in sight of the
    // operator; a job digit out of the table is no print at all.
    struct Case
    {
        const char* pszName;
        // '0' names record 0, which holds the file. '4' lies just past the table's last digit, and
        // '/' is the character directly before '0', which would give index -1.
        char cJob;
        std::string strFile;
        const char* pszLine; // nullptr: nothing after "(__PRINTING STARTED__)", no box
    } cases[] = {
        {"empty file", '0', empty.Path(), "ERROR: INVALID_HANDLE_VALUE or no data"},
        {"missing file", '0', empty.Path() + ".gone", "ERROR: INVALID_HANDLE_VALUE or no data"},
        {"job digit 4", '4', empty.Path(), nullptr},
        {"job character before 0", '/', empty.Path(), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_log.Clear();
        SetPrintJob(0, c.strFile);
        size_t nDocs = Documents("printer").size();
        TakeSpoolerCalls();
        size_t nRecords = m_pOperator->Records().size();
        EXPECT_EQ(SendPrint(c.cJob), 0u);
        // The expected log line also tells whether the operator is asked: the two file cases bring
        // up one box and abort the job, the two bad job characters do neither.
        const bool fBox = c.pszLine != nullptr;
        EXPECT_EQ(PrinterErrorBoxes(m_pOperator->Records(), nRecords), fBox ? 1 : 0);
        EXPECT_EQ(m_pOperator->Records().size(), nRecords + (fBox ? 1 : 0)) << "no other box";
        // Also clears the flag, so that an abort in one case does not carry over into the next.
        EXPECT_EQ(TakeJobAborted(), fBox);
        SpoolerCalls calls = TakeSpoolerCalls();
        EXPECT_TRUE(calls.writes.empty());
        // The file is found to hold nothing before the printer is opened, so the spooler sees no
        // call for it.
        EXPECT_EQ(calls.nOpened, 0);
        EXPECT_TRUE(FileIsClosed(empty.Path()));
        EXPECT_EQ(Documents("printer").size(), nDocs);
        EXPECT_TRUE(Flag(&DriverState::g_fPrinting)) << "a failed print stays in progress";
        EXPECT_FALSE(Flag(&DriverState::g_fPrinterTrayOut));
        // The complete log is compared. A bad job character leaves just this line; an empty or
        // missing file leaves five, with the question to the operator before the abort.
        std::vector<std::string> expected = {"(__PRINTING STARTED__)"};
        if (c.pszLine != nullptr)
        {
            expected.push_back("Sending " + c.strFile + " file directly to " + Fitted().strPrinter + " on ");
            expected.push_back(c.pszLine);
            expected.push_back("ERROR: print not handed over - asking Retry or Cancel");
            expected.push_back("User aborted: print not handed over - job aborting");
        }
        EXPECT_EQ(m_log.Texts(), expected);
    }
}

TEST_F(PrinterLink, SpoolerFailuresLeaveNoPrinterOrDocumentOpen)
{
    ASSERT_TRUE(SpySpooler());
    ASSERT_TRUE(SpoolerFailsOnRequest()) << "the spooler stand-in reports no calls";
    AnswerPrinterError();
    support::ScratchFile file("spool.prn", Pattern(9000));
    const std::string strPrinter = Fitted().strPrinter;
    struct Case
    {
        // The three faults stop the print one step further each time, and the expected numbers
        // follow: nothing opened; a printer opened but no document; a document started and one
        // write tried.
        const char* pszFault;
        std::string strLine;
        int nOpened;
        int nDocsStarted;
        size_t nWrites;
    } cases[] = {
        {"fault spooler open printer", "ERROR: Couldn't open PRINTER: " + strPrinter, 0, 0, 0},
        {"fault spooler start printer", "ERROR: Failed StartDocPrinter!", 1, 0, 0},
        {"fault spooler write printer", "ERROR: Failed WritePrinter!", 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFault);
        std::string answer = Ctl(c.pszFault);
        ASSERT_EQ(answer, "ok");
        SetPrintJob(0, file.Path());
        // Set by hand so that the check after the print shows that a failure has left the flag as
        // it was.
        g_Driver.g_fPrinting = TRUE;
        size_t nDocs = Documents("printer").size();
        TakeSpoolerCalls();
        m_log.Clear();
        size_t nRecords = m_pOperator->Records().size();
        EXPECT_EQ(SendPrint('0'), 0u);
        EXPECT_EQ(PrinterErrorBoxes(m_pOperator->Records(), nRecords), 1) << "the job ends in sight";
        EXPECT_TRUE(TakeJobAborted());
        EXPECT_EQ(m_log.Count(c.strLine), 1);
        EXPECT_EQ(m_log.Count("ERROR: print not handed over - asking Retry or Cancel"), 1);
        EXPECT_EQ(m_log.Count("User aborted: print not handed over - job aborting"), 1);
        EXPECT_EQ(m_log.Count("<--SendPrintThread returning SUCCESSFULLY"), 0);
        EXPECT_TRUE(Flag(&DriverState::g_fPrinting)) << "a failed print stays in progress";
        SpoolerCalls calls = TakeSpoolerCalls();
        EXPECT_EQ(calls.nOpened, c.nOpened);
        EXPECT_EQ(calls.nClosed, calls.nOpened) << "every printer opened is closed";
        EXPECT_EQ(calls.nDocsStarted, c.nDocsStarted);
        EXPECT_EQ(calls.nDocsEnded, 0) << "nothing half written is printed";
        EXPECT_EQ(calls.nDocsAborted, calls.nDocsStarted) << "every document started is dropped";
        // The failed write is counted as well. The 9000 bytes would need three chunks (4096, 4096
        // and 808), so a count of 1 shows that sending stops at the first failure.
        EXPECT_EQ(calls.writes.size(), c.nWrites);
        EXPECT_EQ(Documents("printer").size(), nDocs);
        EXPECT_TRUE(FileIsClosed(file.Path()));
        // Removes the fault before the next case sets its own; otherwise the earlier step could
        // fail again and hide the later one.
        Ctl("fault clear");
    }
}

// An aborted job's raw label is deleted from the printer's queue by its job
// number only while that number still names the same document on the same
// printer: a number can name another document once its own has printed.
TEST_F(PrinterLink, UnprintedLabelIsDeletedOnlyWhileItsNumberNamesIt)
{
    // While the printer is offline its documents stay in the queue, so their job numbers remain
    // valid for the whole test.
    const std::string strPrinter = Fitted().strPrinter;
    ASSERT_EQ(Ctl("fault printer-offline on"), "ok"); // documents wait
    // Another program's document on the disc printer.
    const char szOther[] = "C:\\Elsewhere\\other.prn";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(strPrinter.c_str()), &h, nullptr));
    DOC_INFO_1A di = {const_cast<LPSTR>(szOther), nullptr, const_cast<LPSTR>("RAW")};
    // StartDocPrinter returns the job number, or 0 on failure. This number is what the cases below
    // put into the driver state.
    DWORD dwOther = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(dwOther, 0u);
    DWORD dwWritten = 0;
    EXPECT_TRUE(StartPagePrinter(h));
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("label"), 5, &dwWritten));
    EXPECT_TRUE(EndPagePrinter(h));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    ASSERT_FALSE(Documents("printer").empty());
    // The simulation's own number for the document, used to find it again after each case. It is
    // kept apart from dwOther, the spooler's job number.
    const int nOther = Documents("printer").back().n;

    struct Case
    {
        const char* pszName;
        // The order of the cases matters. The first two must leave the document waiting, with the
        // wrong name or with a number 1000 higher than the real one; the last deletes it, after
        // which neither could be tested.
        DWORD dwDocument;
        const char* pszPrinter;
        const char* pszDocName;
        const char* pszLine;
        const char* pszState; // of the other document afterwards
    } cases[] = {
        {"another document's number", dwOther, strPrinter.c_str(), "C:\\Labels\\label.prn",
         "names another document: left alone", "waiting"},
        {"a number no longer in the queue", dwOther + 1000, strPrinter.c_str(), szOther,
         "not in the printer's queue", "waiting"},
        {"the document itself", dwOther, strPrinter.c_str(), szOther, "deleted from the printer's queue", "deleted"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_log.Clear();
        LockDriver();
        // Number, printer and document name identify the label together, so they are set under one
        // hold of the lock.
        g_Driver.g_dwPrintDocument = c.dwDocument;
        strcpy(g_Driver.g_szPrintDocPrinter, c.pszPrinter);
        strcpy(g_Driver.g_szPrintDocName, c.pszDocName);
        UnlockDriver();
        DeleteUnprintedLabel();
        // The number is cleared in each of the three outcomes, also when nothing was deleted, so
        // the same label is not tried a second time.
        EXPECT_EQ(g_Driver.g_dwPrintDocument, 0u);
        EXPECT_EQ(m_log.Count("Job aborted: unprinted label (print job " + std::to_string(c.dwDocument) + ") " +
                              c.pszLine),
                  1)
            << (m_log.Texts().empty() ? std::string() : m_log.Texts().back());
        // Stays empty if the document is no longer listed, and the comparison then fails: a
        // deleted document is expected to remain listed as "deleted".
        std::string strState;
        for (const Document& d : Documents("printer"))
            if (d.n == nOther)
                strState = d.strState;
        EXPECT_EQ(strState, c.pszState);
    }
    Ctl("fault printer-offline off");
}

// ---- Label designs ----

// A stand-in object with the designer's table that records each call.
struct RecordedCall
{
    // The position of the called method in the designer's function table: 9 for PrintDesign, 14
    // for SetOption14, 16 for SetCopies and 24 for SetPrintNumber. The strings are filled for slot
    // 9, nValue for the other three.
    int nSlot;
    int nValue;
    std::wstring strFile, strPrinter, strDriver, strPort;
};

// Passed to the driver as if it were the designer object. lpVtbl must stay the first member,
// because a COM caller takes the first pointer in the object for the function table.
struct FakeDesigner
{
    const LabelDesignerVtbl* lpVtbl;
    std::vector<RecordedCall> calls;
    // The answer of the print call, chosen per case; the option calls answer S_OK regardless.
    HRESULT hrPrint = S_OK;
};

HRESULT STDMETHODCALLTYPE FakeQueryInterface(LabelDesigner*, REFIID, void** ppv)
{
    *ppv = nullptr;
    // COM expects the out pointer to be null when an interface is refused, so it is cleared before
    // this return.
    return E_NOINTERFACE;
}
// AddRef and Release return fixed numbers and count nothing. The object is a local of the test, so
// its lifetime must not depend on references.
ULONG STDMETHODCALLTYPE FakeAddRef(LabelDesigner*)
{
    return 2;
}
ULONG STDMETHODCALLTYPE FakeRelease(LabelDesigner*)
{
    return 1;
}
// Undoes the cast made when the object is put into g_pLabelDesigner; the pointer must have come
// from a FakeDesigner.
FakeDesigner* Fake(LabelDesigner* p)
{
    return reinterpret_cast<FakeDesigner*>(p);
}
HRESULT STDMETHODCALLTYPE FakePrint(LabelDesigner* p, const WCHAR* a, const WCHAR* b, const WCHAR* c,
                                    const WCHAR* d)
{
    // The four names are copied into strings during the call, so the caller may free its buffers
    // afterwards. None of them may be null.
    Fake(p)->calls.push_back({9, 0, a, b, c, d});
    return Fake(p)->hrPrint;
}
HRESULT STDMETHODCALLTYPE FakeOption14(LabelDesigner* p, int n)
{
    Fake(p)->calls.push_back({14, n, L"", L"", L"", L""});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FakeCopies(LabelDesigner* p, int n)
{
    Fake(p)->calls.push_back({16, n, L"", L"", L"", L""});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FakePrintNumber(LabelDesigner* p, int n)
{
    Fake(p)->calls.push_back({24, n, L"", L"", L"", L""});
    return S_OK;
}

LabelDesignerVtbl FakeTable()
{
    LabelDesignerVtbl v;
    // The slots not filled in below stay null, so a call to a method the test does not expect
    // crashes instead of passing unnoticed.
    memset(&v, 0, sizeof(v));
    v.QueryInterface = FakeQueryInterface;
    v.AddRef = FakeAddRef;
    v.Release = FakeRelease;
    v.PrintDesign = FakePrint;
    v.SetOption14 = FakeOption14;
    v.SetCopies = FakeCopies;
    v.SetPrintNumber = FakePrintNumber;
    return v;
}

std::wstring Wide(const std::string& s)
{
    // Widens character by character without a code page, which is right for ASCII names and paths
    // only.
    return std::wstring(s.begin(), s.end());
}

TEST_F(PrinterLink, LowerCaseStdGoesThroughTheLabelDesigner)
{
    // Needs both the installed designer and the driver's pointer to it, since this test prints
    // through that object and not through the fake one.
    if (!Fitted().fDesigner || g_Driver.g_pLabelDesigner == nullptr)
        GTEST_SKIP() << "no label designer installed";
    support::ScratchFile design("disc label.std", "a label design");
    std::string strDisc = Ctl("load printer 1").substr(3, std::string::npos);
    strDisc = strDisc.substr(0, strDisc.find('-'));
    SetPrintJob(2, design.Path());
    g_Driver.g_dwPrintNumber = 3;
    // The events are only ever added to, so the four of this print are read from this position on.
    size_t nEvents = CtlLines("designer-events").size();

    EXPECT_EQ(SendPrint('2'), 1u);
    EXPECT_FALSE(Flag(&DriverState::g_fPrinting));
    EXPECT_FALSE(Flag(&DriverState::g_fPrinterTrayOut)) << "only a raw print sets it";

    // Slots 14, 16, 24 and 9, in that order, as the designer saw them.
    std::vector<std::string> events = CtlLines("designer-events");
    ASSERT_EQ(events.size(), nEvents + 4);
    // Drops the first word of the event line and its blank, and leaves the name and arguments of
    // the call.
    auto event = [&](size_t i) { return events[nEvents + i].substr(events[nEvents + i].find(' ') + 1); };
    EXPECT_EQ(event(0), "option14 0");
    EXPECT_EQ(event(1), "copies 1");
    EXPECT_EQ(event(2), "print-number 3");
    EXPECT_EQ(event(3).compare(0, 6, "print "), 0) << event(3);
    EXPECT_NE(event(3).find(Fitted().strPrinter), std::string::npos) << event(3);
    // The print event carries 1 and 3, the same values as the copies and the print number set by
    // the calls before it.
    EXPECT_NE(event(3).find(" 1 3 "), std::string::npos) << event(3);
    EXPECT_NE(event(3).find(design.Path()), std::string::npos) << event(3);

    std::vector<std::string> log = m_log.Texts();
    EXPECT_TRUE(Contains(log, "Sending " + design.Path() + " file through SureThing to " +
                                  Fitted().strPrinter + " on "));
    EXPECT_TRUE(Contains(log, "<--SendPrintThread returning SUCCESSFULLY"));

    // The label printed on the disc in the tray.
    ASSERT_TRUE(WaitPrinterIdle());
    bool fPrinted = false;
    for (const std::string& line : CtlLines("disc " + strDisc))
        fPrinted |= line.find("printed with " + design.Path()) != std::string::npos;
    EXPECT_TRUE(fPrinted) << strDisc;
    Ctl("take printer");
}

TEST_F(PrinterLink, DesignSlotsTheirTextsAndFailures)
{
    const LabelDesignerVtbl table = FakeTable();
    // Kept because each case puts its own fake object in the driver state.
    IUnknown* pSaved = g_Driver.g_pLabelDesigner;
    // The extension is in capitals here and in small letters in the test before; both must lead to
    // the designer.
    support::ScratchFile design("label.STD", "design");
    SetPrintJob(0, design.Path());
    m_pOperator->AddRule(op::Rule::Press("OK")
                             .Caption("Optical Disc Duplicator")
                             .Text("Error getting the PRINTER_INFO_2 structure")
                             .Name("151"));
    AnswerPrinterError();

    struct Case
    {
        const char* pszName;
        HRESULT hrPrint;
        const char* pszPrinter; // nullptr: the fitted printer
        DWORD dwResult;
        // Three calls mean that the options in slots 14, 16 and 24 were set, but the port and
        // driver names could not be had, so the print call in slot 9 was never reached.
        size_t nCalls;
    } cases[] = {
        {"handed over", S_OK, nullptr, 1, 4},
        // What the designer's print call answers is not looked at.
        {"the designer answers a failure", E_FAIL, nullptr, 1, 4},
        {"printer without level-2 information", S_OK, "No Such Printer", 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        FakeDesigner fake{&table, {}, c.hrPrint};
        std::string strPrinter = c.pszPrinter != nullptr ? c.pszPrinter : Fitted().strPrinter;
        SelectPrinter(strPrinter);
        g_Driver.g_pLabelDesigner = reinterpret_cast<IUnknown*>(&fake);
        g_Driver.g_fPrinting = TRUE;
        g_Driver.g_dwPrintNumber = 7;
        size_t nRecords = m_pOperator->Records().size();
        m_log.Clear();
        DWORD dwResult = SendPrint('0');
        // Restored directly after the print and before the checks: fake ends with this pass of the
        // loop, and an ASSERT that leaves the test early must not leave a pointer to it behind.
        g_Driver.g_pLabelDesigner = pSaved;

        EXPECT_EQ(dwResult, c.dwResult);
        // 0x80004005 is E_FAIL. The failure is logged, yet the print still counts as handed over:
        // the result is 1 and no box appears.
        EXPECT_EQ(m_log.Count("ERROR: SureThing print failed (0x80004005), left to the print wait"),
                  c.hrPrint == E_FAIL ? 1 : 0);
        // A print that cannot be given to the designer asks with text 106
        // (Cancel ends the job).
        EXPECT_EQ(PrinterErrorBoxes(m_pOperator->Records(), nRecords), c.dwResult == 0 ? 1 : 0);
        EXPECT_EQ(TakeJobAborted(), c.dwResult == 0);
        EXPECT_EQ(Flag(&DriverState::g_fPrinting), c.dwResult == 0)
            << "g_fPrinting cleared only when handed over";
        // Must stop the test on a wrong count, because the lines below index into the calls.
        ASSERT_EQ(fake.calls.size(), c.nCalls);
        EXPECT_EQ(fake.calls[0].nSlot, 14);
        EXPECT_EQ(fake.calls[0].nValue, 0);
        EXPECT_EQ(fake.calls[1].nSlot, 16);
        EXPECT_EQ(fake.calls[1].nValue, 1);
        EXPECT_EQ(fake.calls[2].nSlot, 24);
        EXPECT_EQ(fake.calls[2].nValue, 7);
        if (c.nCalls == 4)
        {
            EXPECT_EQ(fake.calls[3].nSlot, 9);
            EXPECT_EQ(fake.calls[3].strFile, Wide(design.Path()));
            EXPECT_EQ(fake.calls[3].strPrinter, Wide(strPrinter));
            // The driver name equals the printer's name here too, so printer and driver are
            // expected to be the same string.
            EXPECT_EQ(fake.calls[3].strDriver, Wide(strPrinter));
            EXPECT_EQ(fake.calls[3].strPort, L"LPT1:");
        }
    }
}

// ---- Printer tray and print wait ----

TEST_F(PrinterLink, TrayAlreadyInReturnsWithoutSending)
{
    RoboStatus status;
    // Brings the tray to a known position first; what this call sends is cleared from the
    // transcript before the checks.
    MovePrinterTray(TRAY_IN, &status);
    ASSERT_EQ(StatusValue("printer-tray"), "I");
    // With a disc loaded the closed tray reports "D" instead of "I". Both must be taken as being
    // in, or a loaded tray would be sent the command again.
    for (const char* pszTray : {"I", "D"})
    {
        SCOPED_TRACE(pszTray);
        if (std::string(pszTray) == "D")
        {
            ASSERT_EQ(Ctl("load printer 1").compare(0, 2, "ok"), 0);
        }
        ASSERT_EQ(StatusValue("printer-tray"), pszTray);
        Ctl("clear transcript");
        m_log.Clear();
        MovePrinterTray(TRAY_IN, &status);
        // The only bytes sent are the status request; no tray command follows it.
        EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_SI"));
        EXPECT_EQ(m_log.Texts(),
                  (std::vector<std::string>{"MovePrinterTray( TRAY_IN, ", " MovePrinterTray returning"}));
    }
    Ctl("take printer");
}

TEST_F(PrinterLink, TrayMovesOutAndInAndNotWithoutAPrinter)
{
    RoboStatus status;
    MovePrinterTray(TRAY_IN, &status);
    m_log.Clear();
    MovePrinterTray(TRAY_OUT, &status);
    EXPECT_EQ(StatusValue("printer-tray"), "O");
    // The caller's status record must show the new position as well, not only the simulated
    // printer.
    EXPECT_EQ(status.bPrinterTray, 'O');
    EXPECT_GE(m_log.Count("PortWrite: _PTO"), 1);
    m_log.Clear();
    // The tray is already out, so a letter treated as "out" sends no command. Had it been taken
    // for "in", the tray would have moved and the next check would find a different start.
    MovePrinterTray('x', &status); // any other letter: out, and out it is
    EXPECT_EQ(m_log.Count("PortWrite: _PTO"), 0);
    MovePrinterTray(TRAY_IN, &status);
    EXPECT_EQ(StatusValue("printer-tray"), "I");
    EXPECT_GE(m_log.Count("PortWrite: _PTI"), 1);

    // Without a printer the call returns before it even asks for the status, so the transcript
    // stays empty, unlike the "_SI" seen when the tray is already in.
    g_Driver.g_fUsePrinter = FALSE;
    Ctl("clear transcript");
    m_log.Clear();
    MovePrinterTray(TRAY_OUT, &status);
    EXPECT_EQ(m_sim.HostBytesHex(), "");
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"MovePrinterTray - NO PRINTER - returning"});
    EXPECT_EQ(StatusValue("printer-tray"), "I");
}

TEST_F(PrinterLink, PrintWaitEndsWithTheTrayOut)
{
    RoboStatus status;
    MovePrinterTray(TRAY_IN, &status);
    ASSERT_EQ(Ctl("load printer 1").compare(0, 2, "ok"), 0);
    support::ScratchFile file("wait.prn", Pattern(5000));
    SetPrintJob(0, file.Path());
    OpenPrintingDialog();
    // Taken before the print, so that the count afterwards proves that exactly one disc was
    // printed.
    unsigned long dwPrints = strtoul(PrinterValue("prints").c_str(), nullptr, 10);
    ASSERT_EQ(SendPrint('0'), 1u);
    // Drops the lines of the submission, so that the first entry left is the start of the wait.
    m_log.Clear();

    WaitForPrinting(&status);
    EXPECT_EQ(StatusValue("printer-tray"), "O");
    EXPECT_EQ(strtoul(PrinterValue("prints").c_str(), nullptr, 10), dwPrints + 1);
    // The raw print has set this flag; the wait must have cleared it again by the time it returns.
    EXPECT_FALSE(Flag(&DriverState::g_fPrinterTrayOut));
    EXPECT_EQ(g_Driver.g_dwPrintNumber, 2u);
    EXPECT_TRUE(op::WaitUntil([] { return PrintingDlg() == nullptr; }, 3000)) << "the Printing dialog is closed";
    std::vector<std::string> log = m_log.Texts();
    // Guards front() and back() below, which must not be called on an empty log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "->WaitForPrinting() started");
    EXPECT_TRUE(Contains(log, "===COMPLETED PRINTING==="));
    EXPECT_EQ(log.back(), "<-WaitForPrinting returning");
    Ctl("take printer");
}

TEST_F(PrinterLink, PrinterErrorShowsTheErrorDialogUntilAbort)
{
    ASSERT_EQ(Ctl("fault printer-error on"), "ok");
    RoboStatus status;
    // The wait does not return while the printer reports its error, so it runs on a thread of its
    // own while this one reads the dialog and sets the abort flag.
    std::thread waiter([&] { WaitForPrinting(&status); });
    // This has to be an EXPECT. An ASSERT would leave the test with the thread still joinable, and
    // the destructor of std::thread then ends the whole program.
    EXPECT_TRUE(WaitErrorDialogText("There was a printer error.", 10000));
    EXPECT_GE(m_log.Count("ERROR: PRINTER_ERROR"), 1);
    LockDriver();
    g_Driver.g_fJobAborted = TRUE;
    UnlockDriver();
    // The thread writes to status, a local of this test, and must have ended before the checks
    // below and before status goes out of scope.
    waiter.join();
    // The print number moves on to 2 although the wait was ended by an abort, just as after a
    // completed print.
    EXPECT_EQ(g_Driver.g_dwPrintNumber, 2u);
    EXPECT_EQ(m_log.Count("===COMPLETED PRINTING==="), 0);
    Ctl("fault printer-error off");
    Ctl("button pause+pick");
}

} // namespace
