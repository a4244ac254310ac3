/*
 * Brings the test process and the simulated workstation to a known state around each printer test,
 * and gives the tests ways to watch both. A global environment attaches the driver and opens the
 * robot's port once for the whole run. Before each test the fixture resets the simulator over its
 * control channel, then writes the driver's globals under the driver lock, then starts the
 * operator that answers windows. Its helpers parse the simulator's text answers or poll the
 * driver's dialog handles, and they take the lock only for short copies so that the driver's
 * threads can go on.
 */
#include <winsock2.h>

#include "printer_world.h"

#include "environment.h"

#include <objbase.h>
#include <winspool.h>

#include <stdio.h>
#include <string.h>

#include "core/driver_state.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/label_designer.h"
#include "robot/port.h"

namespace printer_test
{

namespace
{

// Cuts a string that does not fit and always terminates the field, so cb must be at least 1. With
// cb 8 and ten characters, seven are copied and the terminator goes to index 7.
void SetText(char* pszField, size_t cb, const std::string& str)
{
    size_t cch = str.size() < cb - 1 ? str.size() : cb - 1;
    memcpy(pszField, str.data(), cch);
    pszField[cch] = '\0';
}

// The library load, COM for the label designer's object, the robot's port.
class PrinterEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        DriverAttach(GetModuleHandleA(nullptr));
        ASSERT_FALSE(support::Env("TESTBED_CONTROL").empty()) << "run inside testbed/workstation";
        // COM must be initialised on this thread before the ProgID lookup and CoCreateInstance
        // below.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // What Zantro_Init leaves: the designer's object when it is installed.
        if (Fitted().fDesigner)
        {
            CLSID clsid;
            IUnknown* pUnknown = nullptr;
            // If either call fails, the driver's pointer and flag stay as they were and the run
            // goes on without the designer.
            if (SUCCEEDED(CLSIDFromProgID(L"STCD3Control.App.2", &clsid)) &&
                SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_LabelDesigner,
                                           reinterpret_cast<void**>(&pUnknown))))
            {
                // The reference from CoCreateInstance passes to the global, and TearDown releases
                // it.
                g_Driver.g_pLabelDesigner = pUnknown;
                g_Driver.g_fLabelDesigner = TRUE;
            }
        }
        std::string strCom = support::Env("TESTBED_COM");
        ASSERT_TRUE(PortOpen(strCom.empty() ? "COM1" : strCom.c_str()));
    }
    void TearDown() override
    {
        PortClose();
        // The release has to come before CoUninitialize, after which the object may no longer be
        // called.
        if (g_Driver.g_pLabelDesigner != nullptr)
            g_Driver.g_pLabelDesigner->Release();
        g_Driver.g_pLabelDesigner = nullptr;
        CoUninitialize();
    }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new PrinterEnvironment);

} // namespace

std::string LineValue(const std::vector<std::string>& lines, const std::string& strKey)
{
    for (const std::string& line : lines)
    {
        // Comparing the "=" as well keeps a key from matching a longer one: "laminator" compares
        // ten characters, so "laminator-name=" differs at the tenth. The first match wins, and a
        // missing key looks the same as an empty value.
        if (line.compare(0, strKey.size() + 1, strKey + "=") == 0)
            return line.substr(strKey.size() + 1);
    }
    return "";
}

const Fitting& Fitted()
{
    static Fitting s_fitting;
    static bool s_fRead = false;
    if (!s_fRead)
    {
        sim_control::Connection sim;
        // A failed connection leaves s_fRead false, so the caller gets an empty fitting and the
        // next call tries again.
        if (sim.Connect(support::Env("TESTBED_CONTROL")))
        {
            std::vector<std::string> info = sim.RequestLines("info");
            s_fitting.strPrinter = LineValue(info, "printer");
            // Without a laminator the name stays empty, which is what the callers test for.
            if (LineValue(info, "laminator") == "1")
                s_fitting.strLaminator = LineValue(info, "laminator-name");
            s_fitting.fDesigner = LineValue(info, "designer") == "1";
            // The simulator's default configuration byte of each layout.
            s_fitting.strPrinterConfig = s_fitting.strPrinter == "Tavlo Duo Hexa" ? "3" : "2";
            s_fRead = true;
        }
    }
    return s_fitting;
}

// Returns a snapshot, null while no dialog is up. The window may close right after the lock is
// released, so callers poll.
HWND PrintingDlg()
{
    LockDriver();
    HWND h = g_Driver.g_hPrintingDlg;
    UnlockDriver();
    return h;
}

HWND LaminatingDlg()
{
    LockDriver();
    HWND h = g_Driver.g_hLaminatingDlg;
    UnlockDriver();
    return h;
}

HWND ErrorDlg()
{
    LockDriver();
    HWND h = g_Driver.g_hErrorDlg;
    UnlockDriver();
    return h;
}

void PrinterWorld::SetUp()
{
    ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
    // The simulator as it started; device times short enough for tests.
    Ctl("reset");
    Ctl("fault clear");
    for (const char* pszSet :
         {"set print-ms 400", "set printer-tray-ms 300", "set lam-tray-ms 300", "set laminate-ms 500",
          "set heat-ms 300", "set move-ms 300", "set pick-ms 300", "set ink-per-print 0"})
    {
        ASSERT_EQ(Ctl(pszSet), "ok") << pszSet;
    }
    if (!Fitted().strPrinterConfig.empty())
        Ctl("set printer-config " + Fitted().strPrinterConfig);
    // The pause button toggles, so pressing it on a robot that is not paused would pause it.
    if (sim_control::Field(Ctl("status"), "paused") == "1")
        Ctl("button pause");
    Ctl("button pause+pick");
    Ctl("delete-jobs printer");
    // Discs are taken only once the deleted jobs are gone and the tray rests.
    ASSERT_TRUE(WaitPrinterIdle());
    Ctl("take printer");
    Ctl("take picker");
    if (!Fitted().strLaminator.empty())
    {
        Ctl("fault laminator-cover closed");
        Ctl("take laminator");
    }
    Ctl("printer-cartridge left");
    Ctl("printer-cartridge right");
    // Cleared last, so that what the commands above recorded does not count for the test.
    Ctl("clear incidents");
    Ctl("clear events");
    Ctl("clear transcript");

    // One hold of the lock covers the whole block, so no thread that takes it sees a half-written
    // job state.
    LockDriver();
    SetText(g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter), Fitted().strPrinter);
    g_Driver.g_fUsePrinter = !Fitted().strPrinter.empty();
    SetText(g_Driver.g_szLaminator, sizeof(g_Driver.g_szLaminator), Fitted().strLaminator);
    g_Driver.g_fUseLaminator = !Fitted().strLaminator.empty();
    g_Driver.g_szPrinterPort[0] = '\0';
    g_Driver.g_szPrinterDriver[0] = '\0';
    memset(g_Driver.g_PrintJobs, 0, sizeof(g_Driver.g_PrintJobs));
    g_Driver.g_fJobAborted = FALSE;
    g_Driver.g_fPrinting = TRUE;
    g_Driver.g_fLaminateOnly = FALSE;
    g_Driver.g_fPrinterTrayOut = FALSE;
    g_Driver.g_dwPrintNumber = 1;
    g_Driver.g_nDiscsBeforeInkLow = 0;
    g_Driver.g_fCloseErrorDlg = FALSE;
    g_Driver.g_fMinimizePrintDlg = FALSE;
    memset(g_Driver.g_bLastCommandSent, 0, sizeof(g_Driver.g_bLastCommandSent));
    UnlockDriver();
    m_log.Clear();

    op::Options opts;
    opts.dwPid = GetCurrentProcessId();
    m_pOperator = new op::Operator(opts);
    m_pOperator->Start();
}

void PrinterWorld::TearDown()
{
    CloseJobDialogs();
    op::WaitUntil([] { return PrintingDlg() == nullptr && LaminatingDlg() == nullptr && ErrorDlg() == nullptr; },
              5000);
    // Null when an assertion stopped SetUp early, since GoogleTest still calls TearDown then.
    if (m_pOperator != nullptr)
    {
        m_pOperator->CloseAll(3000);
        delete m_pOperator;
        m_pOperator = nullptr;
    }
    LockDriver();
    g_Driver.g_fCloseErrorDlg = FALSE;
    g_Driver.g_fJobAborted = FALSE;
    UnlockDriver();
    // A correct driver never drops a disc or sends a malformed command.
    EXPECT_EQ(Ctl("check"), "ok");
}

std::vector<PrinterWorld::Document> PrinterWorld::Documents(const char* pszQueue)
{
    std::vector<Document> docs;
    for (const std::string& line : CtlLines(std::string("documents ") + pszQueue))
    {
        Document d;
        char szState[16] = {};
        double t = 0;
        int nUsed = 0;
        // %n is not counted in the result, so four conversions mean a full line. It gives the
        // offset of the name, which may hold spaces: in "3 1.5 done 2048 My label" the name starts
        // at 16.
        if (sscanf(line.c_str(), "%d %lf %15s %lu %n", &d.n, &t, szState, &d.cb, &nUsed) >= 4)
        {
            d.strState = szState;
            d.strName = line.substr(static_cast<size_t>(nUsed));
            docs.push_back(d);
        }
    }
    return docs;
}

std::string PrinterWorld::DocumentBytes(const char* pszQueue, int n)
{
    std::string answer = Ctl(std::string("document-data ") + pszQueue + " " + std::to_string(n));
    if (answer.compare(0, 3, "ok ") != 0)
        return "";
    std::string hex = answer.substr(3);
    std::string bytes;
    // Each pair of hex digits gives one byte, so "1B40" becomes 0x1B and 0x40. A single digit left
    // at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

// Opens a printer and looks for the trace of that call in the simulator's events; whether the open
// succeeds does not matter. Events recorded earlier are lost.
bool PrinterWorld::SpoolerFailsOnRequest()
{
    Ctl("clear events");
    HANDLE h = nullptr;
    std::string strName = Fitted().strPrinter.empty() ? Fitted().strLaminator : Fitted().strPrinter;
    if (OpenPrinterA(const_cast<char*>(strName.c_str()), &h, nullptr))
        ClosePrinter(h);
    for (const std::string& line : CtlLines("events"))
    {
        if (line.find("spooler: open") != std::string::npos)
            return true;
    }
    return false;
}

bool PrinterWorld::WaitPrinterIdle(DWORD dwTimeoutMs)
{
    return op::WaitUntil(
        [&] {
            // All three values come from one answer, so they belong to the same moment. A tray at
            // rest passes whether it is in or out.
            std::vector<std::string> lines = CtlLines("printer");
            return LineValue(lines, "state") == "idle" && LineValue(lines, "jobs") == "0" &&
                   LineValue(lines, "tray") != "moving";
        },
        dwTimeoutMs);
}

void PrinterWorld::SelectPrinter(const std::string& strName)
{
    LockDriver();
    SetText(g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter), strName);
    UnlockDriver();
}

// The caller keeps n inside g_PrintJobs; the record's other fields stay unchanged.
void PrinterWorld::SetPrintJob(int n, const std::string& strFile)
{
    LockDriver();
    SetText(g_Driver.g_PrintJobs[n].szFile, sizeof(g_Driver.g_PrintJobs[n].szFile), strFile);
    UnlockDriver();
}

bool PrinterWorld::ReadDialog(HWND hDlg, op::Record* pRec)
{
    return hDlg != nullptr && op::ReadWindow(hDlg, pRec);
}

// The result points into rec and is valid only while rec lives unchanged.
const op::Control* PrinterWorld::FindControl(const op::Record& rec, int nId)
{
    for (const op::Control& c : rec.controls)
    {
        if (c.nId == nId)
            return &c;
    }
    return nullptr;
}

bool PrinterWorld::WaitControlText(HWND (*pfnDialog)(), int nId, const std::string& strText,
                                   DWORD dwTimeoutMs, op::Record* pRec)
{
    op::Record rec;
    bool fSeen = op::WaitUntil(
        [&] {
            // The handle is fetched anew at each poll, so the wait may begin before the dialog
            // exists.
            if (!ReadDialog(pfnDialog(), &rec))
                return false;
            const op::Control* pc = FindControl(rec, nId);
            return pc != nullptr && pc->strText == strText;
        },
        dwTimeoutMs);
    // Handed over after a timeout too, so a caller can see what the last poll left.
    if (pRec != nullptr)
        *pRec = rec;
    return fSeen;
}

bool PrinterWorld::WaitErrorDialogText(const std::string& strText, DWORD dwTimeoutMs)
{
    return WaitControlText(ErrorDlg, 1081, strText, dwTimeoutMs);
}

void PrinterWorld::CloseErrorDialog()
{
    LockDriver();
    g_Driver.g_fCloseErrorDlg = TRUE;
    UnlockDriver();
    // The wait runs without the lock, which ErrorDlg takes itself. The request is withdrawn only
    // afterwards, so that it does not linger for the next dialog.
    EXPECT_TRUE(op::WaitUntil([] { return ErrorDlg() == nullptr; }, 5000));
    LockDriver();
    g_Driver.g_fCloseErrorDlg = FALSE;
    UnlockDriver();
}

} // namespace printer_test
