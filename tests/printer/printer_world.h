// What the printer-link tests share: the simulated workstation (control
// channel, the disc printer and laminator it fits), the driver state set up
// as Zantro_Init leaves it for them, the driver's log in a scratch file, the
// operator watching this process's windows, and small helpers.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_log_file.h"
#include "operator.h"
#include "scratch_files.h"
#include "sim_control.h"

namespace printer_test
{

// "key=value" lines of a multi-line answer (info, printer, laminator).
std::string LineValue(const std::vector<std::string>& lines, const std::string& strKey);

// The workstation's fitting, read once from "info".
struct Fitting
{
    std::string strPrinter;   // spooler name of the disc printer ("" none)
    std::string strLaminator; // "Tavlo Laminator" when fitted
    bool fDesigner = false;
    std::string strPrinterConfig; // configuration byte the printer starts with
};
const Fitting& Fitted();

class PrinterWorld : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string Ctl(const std::string& strLine) { return m_sim.Request(strLine); }
    std::vector<std::string> CtlLines(const std::string& strLine) { return m_sim.RequestLines(strLine); }
    std::string PrinterValue(const std::string& strKey) { return LineValue(CtlLines("printer"), strKey); }
    std::string LaminatorValue(const std::string& strKey) { return LineValue(CtlLines("laminator"), strKey); }
    std::string StatusValue(const std::string& strKey)
    {
        return sim_control::Field(Ctl("status"), strKey);
    }

    // Documents of a spooler queue on the simulator: "<n> <time> <state> <size> <docname>".
    struct Document
    {
        int n = 0;
        std::string strState;
        unsigned long cb = 0;
        std::string strName;
    };
    std::vector<Document> Documents(const char* pszQueue);
    std::string DocumentBytes(const char* pszQueue, int n);

    // True when the spooler stand-in reports its calls to the simulator, and
    // so can fail them on request ("fault spooler ...").
    bool SpoolerFailsOnRequest();

    // Waits until the printer has finished every document (idle, tray out).
    bool WaitPrinterIdle(DWORD dwTimeoutMs = 20000);

    // The disc printer of the workstation as the driver's selected printer.
    void SelectPrinter(const std::string& strName);
    // Print-job record n with the file name.
    void SetPrintJob(int n, const std::string& strFile);

    // Dialog helpers: the job dialog's window read from the screen.
    bool ReadDialog(HWND hDlg, op::Record* pRec);
    static const op::Control* FindControl(const op::Record& rec, int nId);
    // Waits until the dialog's control nId shows strText.
    bool WaitControlText(HWND (*pfnDialog)(), int nId, const std::string& strText, DWORD dwTimeoutMs,
                         op::Record* pRec = nullptr);
    // Waits until the robot error dialog is up and shows strText.
    bool WaitErrorDialogText(const std::string& strText, DWORD dwTimeoutMs);
    // Asks the error dialog's watcher to close it and waits until it is gone.
    void CloseErrorDialog();

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
    op::Operator* m_pOperator = nullptr;
};

HWND PrintingDlg();
HWND LaminatingDlg();
HWND ErrorDlg();

} // namespace printer_test
