// The driver's world inside the simulated workstation.
#include "driver_world.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "core/driver_state.h"
#include "core/job_variables.h"
#include "environment.h"
#include "jobdialogs/job_dialogs.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "scratch_files.h"

namespace harness
{

namespace
{

// Created by SetUpDriver and deleted by TearDownDriver; Operator() and ErrorDialogs() dereference
// it without a check, so they may be called only between those two.
op::Operator* g_pOperator = nullptr;
std::string g_strPictures;

// Comparing one character past the key, the '=', keeps "printer" from matching a line such as
// "printer-pos=S". The first match wins, and a missing key gives the same empty string as an empty
// value.
std::string InfoValue(const std::vector<std::string>& lines, const std::string& strKey)
{
    for (const std::string& line : lines)
        if (line.compare(0, strKey.size() + 1, strKey + "=") == 0)
            return line.substr(strKey.size() + 1);
    return "";
}

// Clearing the whole buffer and copying at most cb - 1 characters leaves a terminator even when
// the text is cut.
void CopyText(char* pszDst, size_t cb, const std::string& str)
{
    memset(pszDst, 0, cb);
    strncpy(pszDst, str.c_str(), cb - 1);
}

} // namespace

// A failed ASSERT returns from here at once, so later steps are skipped and g_pOperator can still
// be null when TearDownDriver runs.
void SetUpDriver()
{
    DriverAttach(GetModuleHandleA(nullptr));
    sim_control::Connection sim;
    ASSERT_TRUE(sim.Connect(support::Env("TESTBED_CONTROL"))) << "run inside testbed/workstation";
    std::vector<std::string> info = sim.RequestLines("info");

    // Recorders at A to D are engine units 0 to 3 in every configuration.
    int nDrives = atoi(InfoValue(info, "drives").c_str());
    if (nDrives <= 0)
        nDrives = 4;
    // The four table entries are filled whatever the count: with nDrives 2, units 0 to 3 get
    // positions 'A' to 'D', but just 0 and 1 are selected.
    for (WORD i = 0; i < 4; i++)
    {
        g_Driver.g_Units[i].dwUnit = i;
        g_Driver.g_Units[i].fSelected = i < nDrives;
        g_Driver.g_Units[i].bTrayState = 1;
        g_Driver.g_bDriveIndex[i] = (BYTE)i;
        g_Driver.g_UnitRoutes[i].szPosition[0] = (char)('A' + i);
    }
    g_Driver.g_wNumUnits = (WORD)nDrives;

    // The engine the host would have opened.
    typedef DWORD(WINAPI * OpenEngineFn)(void);
    HMODULE hEngine = LoadLibraryA("Norvex.dll");
    ASSERT_NE(hEngine, nullptr);
    OpenEngineFn pfnOpen =
        reinterpret_cast<OpenEngineFn>(reinterpret_cast<void*>(GetProcAddress(hEngine, "Norvex_OpenEngine")));
    ASSERT_NE(pfnOpen, nullptr);
    g_Driver.g_dwNorvexHandle = pfnOpen();
    g_Driver.g_bDriveCount = (BYTE)nDrives;

    std::string strPrinter = InfoValue(info, "printer");
    CopyText(g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter), strPrinter);
    g_Driver.g_fUsePrinter = !strPrinter.empty();
    std::string strPos = InfoValue(info, "printer-pos");
    g_Driver.g_szPrinterPos[0] = strPos.empty() ? 'S' : strPos[0];
    g_Driver.g_szPrinterPos[1] = '\0';
    CopyText(g_Driver.g_szLaminator, sizeof(g_Driver.g_szLaminator), "Tavlo Laminator");
    g_Driver.g_fUseLaminator = InfoValue(info, "laminator") == "1";
    CopyText(g_Driver.g_szRoboFirmware, sizeof(g_Driver.g_szRoboFirmware), "R 1.13 D\r\n");
    ASSERT_TRUE(PortOpen("COM1"));

    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    std::string dir(szExe);
    // Adding 1 keeps the backslash: "C:\t\a.exe" gives "C:\t\pictures\". Without a backslash npos
    // + 1 is 0, leaving a relative path.
    g_strPictures = dir.substr(0, dir.find_last_of('\\') + 1) + "pictures\\";
    CreateDirectoryA(g_strPictures.c_str(), nullptr);

    op::Options opts;
    opts.dwPid = GetCurrentProcessId();
    g_pOperator = new op::Operator(opts);
    g_pOperator->Start();
}

void TearDownDriver()
{
    if (g_pOperator)
    {
        g_pOperator->CloseAll();
        delete g_pOperator;
        g_pOperator = nullptr;
    }
    PortClose();
}

op::Operator& Operator()
{
    return *g_pOperator;
}

void Picture(HWND hWnd, const std::string& strName)
{
    if (!op::CaptureWindow(hWnd, g_strPictures + strName + ".png"))
        op::CaptureWindow(hWnd, g_strPictures + strName + ".bmp");
}

// The caller passes the field's address, not its value, so that the read itself happens under the
// lock.
HWND DialogField(HWND* phDlg)
{
    LockDriver();
    HWND h = *phDlg;
    UnlockDriver();
    return h;
}

// Takes a new snapshot of the window per call, which lets ControlTextIs poll it; an id that is not
// there gives a default Control.
op::Control ReadControl(HWND hDlg, int nId)
{
    op::Record rec;
    op::ReadWindow(hDlg, &rec);
    for (const op::Control& c : rec.controls)
        if (c.nId == nId)
            return c;
    return op::Control();
}

bool ControlTextIs(HWND hDlg, int nId, const std::string& strText)
{
    return WaitUntil([&] { return ReadControl(hDlg, nId).strText == strText; }, 3000);
}

std::string LoadText(UINT uId)
{
    char sz[300] = {};
    LoadStringA(GetModuleHandleA(nullptr), uId, sz, sizeof(sz));
    return sz;
}

// The abort button tells these dialogs from others the operator recorded; closed ones stay in the
// list, so OpenErrorDialogs filters on fClosed.
std::vector<op::Record> ErrorDialogs()
{
    std::vector<op::Record> out;
    for (const op::Record& r : g_pOperator->Records())
        if (!r.fMessageBox && r.HasButton(IDC_ERROR_ABORT))
            out.push_back(r);
    return out;
}

int OpenErrorDialogs()
{
    int n = 0;
    for (const op::Record& r : ErrorDialogs())
        if (!r.fClosed)
            n++;
    return n;
}

void CloseErrorDialog()
{
    CloseJobDialogs();
    // The driver's handle and the operator's record are separate views of the dialog, so both are
    // awaited. EXPECT carries on after a timeout, so the close flag is still reset for the next
    // dialog.
    EXPECT_TRUE(WaitUntil([] { return DialogField(&g_Driver.g_hErrorDlg) == NULL; }, 3000));
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 0; }, 3000));
    LockDriver();
    g_Driver.g_fCloseErrorDlg = 0;
    UnlockDriver();
}

void ResetRobot(sim_control::Connection& sim)
{
    ASSERT_EQ(sim.Request("fault clear"), "ok");
    if (sim_control::Field(sim.Request("status"), "paused") == "1")
        sim.Request("button pause");
    sim.Request("button pause+pick");
    RoboStatus s;
    WaitUntilIdle(&s);
    // Drained after the wait for idle, so that bytes left from earlier exchanges are not taken for
    // the answer to the next command; the exchange lock keeps other port users out meanwhile.
    LockPortExchange();
    PortDrain();
    UnlockPortExchange();
}

void ResetWorld(sim_control::Connection& sim)
{
    ASSERT_EQ(sim.Request("reset"), "ok");
    ResetRobot(sim);
}

void ResetJobState()
{
    // The product's own reset at a job's begin (it logs "Init variables" and
    // reads the settings file), then what a test's job starts from besides.
    InitVariables();
    LockDriver();
    g_Driver.g_fMinimizePrintDlg = 0;
    g_Driver.g_fRetryPick = 1;
    g_Driver.g_bInputBin = 0;
    g_Driver.g_bCurrentPosition = 0;
    g_Driver.g_hMoveTestDlg = NULL;
    for (int i = 0; i < 4; i++)
    {
        g_Driver.g_Units[i].bTrayState = 1;
        g_Driver.g_Units[i].dwJobState = 0;
    }
    UnlockDriver();
}

// For place "A", a line "recorder A discs=3,7 tray=open" loses its nine-character "recorder ",
// then the prefix "A discs=", then the text from the space on; "3,7" is split into "3" and "7".
// Matches on several lines are appended in order.
std::vector<std::string> DiscsIn(const std::vector<std::string>& worldLines, const std::string& strPlace)
{
    std::vector<std::string> out;
    std::string prefix = strPlace + " discs=";
    for (const std::string& line : worldLines)
    {
        std::string l = line;
        if (l.compare(0, 9, "recorder ") == 0)
            l = l.substr(9);
        if (l.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string ids = l.substr(prefix.size());
        ids = ids.substr(0, ids.find(' '));
        size_t p = 0;
        while (p < ids.size())
        {
            size_t q = ids.find(',', p);
            if (q == std::string::npos)
                q = ids.size();
            // Empty pieces are dropped, so "3,,7" yields two discs.
            if (q > p)
                out.push_back(ids.substr(p, q - p));
            p = q + 1;
        }
    }
    return out;
}

std::vector<std::string> DiscsAt(sim_control::Connection& sim, const std::string& strPlace)
{
    return DiscsIn(sim.RequestLines("world"), strPlace);
}

std::string Where(sim_control::Connection& sim, const std::string& strDisc)
{
    std::string a = sim.Request("where " + strDisc);
    // An answer without "ok " is returned whole, so a test's comparison shows the simulator's
    // message.
    return a.compare(0, 3, "ok ") == 0 ? a.substr(3) : a;
}

std::vector<std::string> History(sim_control::Connection& sim, const std::string& strDisc)
{
    return sim.RequestLines("disc " + strDisc);
}

std::string TrayInWorld(sim_control::Connection& sim, char cPos)
{
    std::string prefix = std::string("recorder ") + cPos + " ";
    for (const std::string& line : sim.RequestLines("world"))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return sim_control::Field(line, "tray");
    return "";
}

// The initialiser list saves the old path before the body overwrites g_szIniFile. Nested objects
// must end in reverse order, as scopes do, or a scratch path would be put back.
ScratchSettingsFile::ScratchSettingsFile(const std::string& strName)
    : m_strSaved(g_Driver.g_szIniFile), m_strPath(support::ScratchPath(strName))
{
    DeleteFileA(m_strPath.c_str());
    snprintf(g_Driver.g_szIniFile, sizeof(g_Driver.g_szIniFile), "%s", m_strPath.c_str());
}

ScratchSettingsFile::~ScratchSettingsFile()
{
    snprintf(g_Driver.g_szIniFile, sizeof(g_Driver.g_szIniFile), "%s", m_strSaved.c_str());
    DeleteFileA(m_strPath.c_str());
}

} // namespace harness
