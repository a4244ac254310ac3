// The printer link's fixed waits, which are real: the printer tray's error
// dialog after 6 s and its Retry/Cancel box after 15 s, the print wait's box
// after 60 s, the lamination wait's box after 30 s, and a printer that never
// answers the status exchange (about 34 s). Their own CTest entry.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/driver_state.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/print_wait.h"
#include "printer/printer_tray.h"
#include "printer/printer_link.h"
#include "printer_world.h"

using namespace printer_test;

namespace
{

// A loaded machine may be late, never early.
const DWORD kLateMs = 5000;

class SlowWaits : public PrinterWorld
{
  protected:
    void SetUp() override
    {
        // The base must run first, because it connects to the simulator and resets the driver. The
        // skip then keeps the test body from running, while TearDown still does its work.
        PrinterWorld::SetUp();
        if (Fitted().strPrinter.empty())
            GTEST_SKIP() << "no disc printer fitted";
    }
    BOOL Aborted()
    {
        LockDriver();
        BOOL f = g_Driver.g_fJobAborted;
        UnlockDriver();
        return f;
    }
};

TEST_F(SlowWaits, TrayErrorDialogAfter6sAndReturnWhenItCloses)
{
    // With the cable fault the tray does not answer the robot's command, which is what lets the
    // wait reach its 6 s dialog.
    ASSERT_EQ(Ctl("fault printer-cable on"), "ok");
    RoboStatus status;
    DWORD dwStart = GetTickCount();
    DWORD dwReturned = 0;
    // MovePrinterTray blocks until the dialog closes, so it needs its own thread while this one
    // watches and closes the dialog.
    std::thread mover([&] {
        MovePrinterTray(TRAY_OUT, &status);
        dwReturned = GetTickCount();
    });
    EXPECT_TRUE(WaitErrorDialogText(
        "The printer tray is not opening.\nMake sure the auxiliary cable to the printer is connected.",
        6000 + kLateMs));
    DWORD dwShown = GetTickCount() - dwStart;
    EXPECT_GE(dwShown, 6000u);
    Sleep(1000);
    // Zero means that the call has not returned yet.
    EXPECT_EQ(dwReturned, 0u) << "it waits while the dialog is up";
    // Taken before the close request, so the 2 s limit below covers both the closing of the dialog
    // and the return.
    DWORD dwClose = GetTickCount();
    CloseErrorDialog();
    mover.join();
    EXPECT_LT(dwReturned - dwClose, 2000u);
    EXPECT_EQ(m_log.Count(" MovePrinterTray returning"), 1);
    EXPECT_FALSE(Aborted());
    Ctl("fault printer-cable off");
}

TEST_F(SlowWaits, TrayBoxAfter15sRetryThenCancelAborts)
{
    ASSERT_EQ(Ctl("fault printer-cable on"), "ok");
    const char kBox[] =
        "Unable to move the printer tray in/out.\nPlease make sure the printer is powered on and "
        "connected to the robotics via the 6-pin cable.\nClick \"Retry\" to try again or \"Cancel\" "
        "to abort the job.";
    // Both rules fit the same box. The first is spent after one press, so the first box gets Retry
    // and the second gets Cancel.
    m_pOperator->AddRule(op::Rule::Press("Retry").ExactCaption("Error").ExactText(kBox).Times(1));
    m_pOperator->AddRule(op::Rule::Press("Cancel").ExactCaption("Error").ExactText(kBox));
    RoboStatus status;
    DWORD dwStart = GetTickCount();
    // This can run on the test's own thread because the operator answers the boxes from outside
    // it.
    MovePrinterTray(TRAY_IN, &status);
    DWORD dwTook = GetTickCount() - dwStart;

    // The tray dialog came at 6 s and stayed; the box came at 15 s and,
    // after Retry, 15 s later again.
    EXPECT_TRUE(WaitErrorDialogText(
        "The printer tray is not closing.\nMake sure the auxiliary cable to the printer is connected.",
        1000));
    std::vector<op::Record> boxes;
    // The operator also records the tray dialog, which is no message box and must not be counted.
    for (const op::Record& r : m_pOperator->Records())
    {
        if (r.fMessageBox)
            boxes.push_back(r);
    }
    // Fatal on a wrong count, because the checks below index both entries.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].nPressedId, IDRETRY);
    EXPECT_EQ(boxes[1].nPressedId, IDCANCEL);
    EXPECT_EQ(boxes[0].hwndOwner, 0u);
    // Measured from the answer to the first box until the second was seen, with 500 ms allowed for
    // the operator's own timing: at least 14500 ms.
    EXPECT_GE(boxes[1].dwTimeMs - boxes[0].dwAnsweredMs, 15000u - 500u);
    // Two full waits of 15 s, one before each box, with 5 s of lateness allowed for each: from 30
    // s to less than 40 s.
    EXPECT_GE(dwTook, 30000u);
    EXPECT_LT(dwTook, 30000u + 2 * kLateMs);
    EXPECT_TRUE(Aborted());
    EXPECT_EQ(m_log.Count("User aborted in MovePrinterTray"), 1);
    EXPECT_EQ(m_log.Count(" MovePrinterTray returning"), 1);
    Ctl("fault printer-cable off");
}

TEST_F(SlowWaits, PrintWaitBoxAfter60sRetryPushesTheTrayOut)
{
    RoboStatus status;
    MovePrinterTray(TRAY_IN, &status);
    // The wait ends when the tray comes out, so it has to start with the tray in or there would be
    // no timeout to test.
    ASSERT_EQ(StatusValue("printer-tray"), "I");
    m_pOperator->AddRule(
        op::Rule::Press("Retry").ExactCaption("Zantro").Text("Wait for printing timed out."));
    // Drops what the tray move above logged, so the counts below belong to the wait alone.
    m_log.Clear();
    DWORD dwStart = GetTickCount();
    // Stays 0 while the waiter runs; atomic because the polling below reads it from another
    // thread.
    std::atomic<DWORD> dwTookAtomic(0);
    std::thread waiter([&] {
        WaitForPrinting(&status);
        dwTookAtomic = GetTickCount() - dwStart;
    });
    // The tray comes out at the Retry and the wait ends at once; a wait
    // still going 15 s after the box is ended here (as an abort ends it),
    // inside the entry's time.
    bool fEnded = op::WaitUntil([&] { return dwTookAtomic != 0; }, 60000 + 2 * kLateMs + 15000);
    if (!fEnded)
    {
        ADD_FAILURE() << "the printer tray stayed in after Retry in the print wait's box (tray "
                      << StatusValue("printer-tray") << "): the print wait goes on";
        LockDriver();
        // Without the abort the join below could block for as long as the tray stays in.
        g_Driver.g_fJobAborted = TRUE;
        UnlockDriver();
    }
    waiter.join();
    DWORD dwTook = dwTookAtomic;

    EXPECT_GE(dwTook, 60000u);
    EXPECT_LT(dwTook, 60000u + 2 * kLateMs);
    op::Record rec;
    // The box was answered long ago, so a timeout of 0 is enough to find its record.
    ASSERT_TRUE(m_pOperator->WaitForWindow("Zantro", "Wait for printing timed out.", 0, &rec));
    EXPECT_EQ(rec.strText,
              "Wait for printing timed out.\nThe print may or may not have completed.\nClick 'Retry' to "
              "continue or 'Cancel' to Abort the job.");
    EXPECT_EQ(m_log.Count("More than 60 seconds of waiting for printer - send Tray Out"), 1);
    EXPECT_EQ(m_log.Count("===COMPLETED PRINTING==="), 1);
    EXPECT_EQ(StatusValue("printer-tray"), "O");
    EXPECT_FALSE(Aborted());
    // SetUp starts the number at 1, so 2 means that exactly one print was counted.
    EXPECT_EQ(g_Driver.g_dwPrintNumber, 2u);
}

TEST_F(SlowWaits, SilentPrinterGivesNoReadingInTheDialog)
{
    ASSERT_EQ(Ctl("fault printer-silent on"), "ok");
    StartPrintingDialog();
    // The dialog has to be up before the query, or the blank values checked below would prove
    // nothing about it.
    ASSERT_TRUE(op::WaitUntil([] { return PrintingDlg() != nullptr; }, 5000));
    DWORD dwStart = GetTickCount();
    EXPECT_FALSE(UpdateInkLevels(Fitted().strPrinter.c_str(), nullptr));
    // Four attempts have three gaps of 1000 ms between them, so the least time is 11 x 3000 + 10 x
    // 95 = 33950 ms.
    DWORD dwTook = GetTickCount() - dwStart;
    // 11 queries of 4 attempts 1000 ms apart, 95 ms between queries.
    EXPECT_GE(dwTook, 11u * 3000u + 10u * 95u);
    EXPECT_EQ(m_log.Count("Unable to get ink levels"), 1);
    op::Record rec;
    EXPECT_TRUE(WaitControlText(PrintingDlg, IDC_INK_BLACK_LABEL, "Black:", 3000, &rec));
    // No reading: the values stay blank and their rows disabled.
    Sleep(500);
    // Read again after the pause, so that an update arriving late would show up here.
    ASSERT_TRUE(ReadDialog(PrintingDlg(), &rec));
    for (int nId : {IDC_INK_COLOR_VALUE, IDC_INK_BLACK_VALUE})
    {
        const op::Control* pc = FindControl(rec, nId);
        ASSERT_TRUE(pc != nullptr);
        EXPECT_EQ(pc->strText, " ") << nId;
        EXPECT_FALSE(pc->fEnabled) << nId;
    }
    const op::Control* pLow = FindControl(rec, IDC_INK_LOW_VALUE);
    ASSERT_TRUE(pLow != nullptr);
    EXPECT_FALSE(pLow->fVisible);
    // A test that stops at an assertion never gets here; the "fault clear" in the next SetUp lifts
    // the fault then.
    Ctl("fault printer-silent off");
}

TEST_F(SlowWaits, LaminationWaitBoxAfter30s)
{
    // The fixture skips only for a missing printer, so the laminator needs its own check.
    if (Fitted().strLaminator.empty())
        GTEST_SKIP() << "no laminator fitted";
    MoveLaminatorTray(LAM_TRAY_IN);
    // Only the first two characters are compared, so the answer may carry more after "ok".
    ASSERT_EQ(Ctl("load laminator 1").compare(0, 2, "ok"), 0); // in, with a disc: "D"
    // Cancel ends the wait at the first box, so a single 30 s period is measured and the job
    // counts as aborted.
    m_pOperator->AddRule(
        op::Rule::Press("Cancel").ExactCaption("Zantro").Text("Wait for lamination timed out."));
    m_log.Clear();
    LamStatus s;
    DWORD dwStart = GetTickCount();
    WaitForLaminating(&s);
    DWORD dwTook = GetTickCount() - dwStart;
    EXPECT_GE(dwTook, 30000u);
    EXPECT_LT(dwTook, 30000u + 2 * kLateMs);
    EXPECT_TRUE(Aborted());
    EXPECT_EQ(m_log.Count("More than 30 seconds of waiting for laminator - send Tray Out"), 1);
    op::Record rec;
    ASSERT_TRUE(m_pOperator->WaitForWindow("Zantro", "Wait for lamination timed out.", 0, &rec));
    EXPECT_EQ(rec.strText,
              "Wait for lamination timed out.\nThe lamination may or may not have completed.\nClick "
              "'Retry' to continue or 'Cancel' to Abort");
    Ctl("take laminator");
}

} // namespace
