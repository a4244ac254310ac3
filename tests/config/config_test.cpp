// The configuration dialogs as a user meets them, inside the simulated
// workstation: recorder assignment (two- and four-drive), the options and
// printer dialogs and the settings they write, "Check Communications"
// against every robot state, and the movement test moving discs through the
// simulated autoloader. The operator reads every box from the screen.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <future>
#include <algorithm>
#include <string>
#include <vector>

#include "config/config_dialogs.h"
#include "core/driver_state.h"
#include "core/settings.h"
#include "debug_log_file.h"
#include "driver_world.h"
#include "engine/movement_run.h"
#include "environment.h"
#include "jobdialogs/job_dialogs.h"
#include "operator.h"
#include "recorders/storage_query.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "scratch_files.h"
#include "sim_control.h"
#include "user_hands.h"

using namespace harness;

namespace
{

class ConfigEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { SetUpDriver(); }
    void TearDown() override { TearDownDriver(); }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

const char kHost[] = "Burnwell Test Host";
const char kCaption[] = "Optical Disc Duplicator";

// What a test may change in the driver state and the suite's world needs back.
struct SavedState
{
    UnitRecord units[MAX_UNITS];
    UnitRoute routes[MAX_UNITS];
    BYTE bDriveIndex[4];
    WORD wNumUnits;
    BYTE bDriveCount;
    char szPrinter[250];
    BOOL fUsePrinter;
    char szPrinterPos[2];
    BOOL fUseLaminator;
};

void Save(SavedState* p)
{
    memcpy(p->units, g_Driver.g_Units, sizeof(p->units));
    memcpy(p->routes, g_Driver.g_UnitRoutes, sizeof(p->routes));
    memcpy(p->bDriveIndex, g_Driver.g_bDriveIndex, sizeof(p->bDriveIndex));
    p->wNumUnits = g_Driver.g_wNumUnits;
    p->bDriveCount = g_Driver.g_bDriveCount;
    memcpy(p->szPrinter, g_Driver.g_szPrinter, sizeof(p->szPrinter));
    p->fUsePrinter = g_Driver.g_fUsePrinter;
    memcpy(p->szPrinterPos, g_Driver.g_szPrinterPos, sizeof(p->szPrinterPos));
    p->fUseLaminator = g_Driver.g_fUseLaminator;
}

void Restore(const SavedState* p)
{
    memcpy(g_Driver.g_Units, p->units, sizeof(p->units));
    memcpy(g_Driver.g_UnitRoutes, p->routes, sizeof(p->routes));
    memcpy(g_Driver.g_bDriveIndex, p->bDriveIndex, sizeof(p->bDriveIndex));
    g_Driver.g_wNumUnits = p->wNumUnits;
    g_Driver.g_bDriveCount = p->bDriveCount;
    memcpy(g_Driver.g_szPrinter, p->szPrinter, sizeof(p->szPrinter));
    g_Driver.g_fUsePrinter = p->fUsePrinter;
    memcpy(g_Driver.g_szPrinterPos, p->szPrinterPos, sizeof(p->szPrinterPos));
    g_Driver.g_fUseLaminator = p->fUseLaminator;
}

void SetText(char* psz, size_t cb, const std::string& s)
{
    snprintf(psz, cb, "%s", s.c_str());
}

class Config : public ::testing::Test
{
  protected:
    // The location dialog: the four recorders at A, B, C, D (one per row), OK.
    void PlaceFourRecordersAndConfirm()
    {
        HWND hDlg = Open([] { return RunDriveLocationDialog(); }, kHost);
        ASSERT_TRUE(hDlg);
        Press(hDlg, IDC_ROW_RIGHT_TOP + 0);
        Press(hDlg, IDC_ROW_LEFT_TOP + 1);
        Press(hDlg, IDC_ROW_RIGHT_BOTTOM + 2);
        Press(hDlg, IDC_ROW_LEFT_BOTTOM + 3);
        Sleep(200);
        Press(hDlg, IDC_DRIVES_OK);
        EXPECT_EQ(Result(), 1);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
        ResetWorld(m_sim);
        ASSERT_EQ(m_sim.Request("set speed 4"), "ok");
        ResetJobState();
        Save(&m_saved);
        SetText(g_Driver.g_szCaption, sizeof(g_Driver.g_szCaption), kHost);
        SetText(g_Driver.g_szPortName, sizeof(g_Driver.g_szPortName), "COM1");

        // A settings file of the test's own.
        m_strIni = support::ScratchPath("zantro-config-test.ini");
        DeleteFileA(m_strIni.c_str());
        SetText(g_Driver.g_szIniFile, sizeof(g_Driver.g_szIniFile), m_strIni);
        m_log.Clear();
        m_nFirstSeq = (int)Operator().Records().size() + 1;
    }

    void TearDown() override
    {
        Operator().ClearRules();
        Operator().CloseAll();
        if (m_dialog.valid())
            m_dialog.wait_for(std::chrono::seconds(10));
        Restore(&m_saved);
        if (strcmp(g_Driver.g_szPortName, "COM1") != 0 || g_Driver.g_hCommPort == INVALID_HANDLE_VALUE)
        {
            PortClose();
            SetText(g_Driver.g_szPortName, sizeof(g_Driver.g_szPortName), "COM1");
            EXPECT_TRUE(PortOpen("COM1"));
        }
        // Nothing the dialogs did may have harmed a disc.
        EXPECT_EQ(m_sim.Request("check"), "ok");
        m_sim.Request("fault clear");
        DeleteFileA(m_strIni.c_str());
    }

    // Runs a dialog on a thread of its own (as the host's thread would) and
    // returns its window once the operator sees it.
    HWND Open(std::function<int()> run, const std::string& strCaption)
    {
        m_dialog = std::async(std::launch::async, run);
        return WaitDialog(strCaption);
    }

    HWND WaitDialog(const std::string& strCaption, DWORD dwTimeoutMs = 10000)
    {
        op::Record rec;
        int nFirst = m_nLastDialogSeq + 1 > m_nFirstSeq ? m_nLastDialogSeq + 1 : m_nFirstSeq;
        bool f = Operator().WaitFor(
            [&](const op::Record& r) {
                return r.nSeq >= nFirst && !r.fMessageBox && !r.fClosed && r.strCaption == strCaption &&
                       IsWindowVisible((HWND)(uintptr_t)r.hwnd);
            },
            dwTimeoutMs, &rec);
        if (!f)
        {
            std::string seen;
            for (const op::Record& r : Operator().Records())
                seen += std::to_string(r.nSeq) + " \"" + r.strCaption +
                        "\" box=" + std::to_string(r.fMessageBox) + " closed=" + std::to_string(r.fClosed) +
                        " text=" + r.strText.substr(0, 40) + "\n";
            ADD_FAILURE() << "no dialog \"" << strCaption << "\" after " << nFirst << "; seen:\n" << seen;
            return NULL;
        }
        if (strCaption != "Multiple Disc Move Test")
            m_nLastDialogSeq = rec.nSeq;
        return (HWND)(uintptr_t)rec.hwnd;
    }

    // The dialog ended: its result.
    int Result(DWORD dwTimeoutMs = 10000)
    {
        if (m_dialog.wait_for(std::chrono::milliseconds(dwTimeoutMs)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the dialog is still open";
            return -1;
        }
        return m_dialog.get();
    }

    bool Ended(DWORD dwTimeoutMs = 3000)
    {
        return m_dialog.wait_for(std::chrono::milliseconds(dwTimeoutMs)) == std::future_status::ready;
    }

    // The next message box shown since the test began (after nAfter boxes).
    bool WaitBox(op::Record* pRec, int nIndex, DWORD dwTimeoutMs = 10000)
    {
        int nFirst = m_nFirstSeq;
        return WaitUntil(
            [&] {
                int n = 0;
                for (const op::Record& r : Operator().Records())
                    if (r.nSeq >= nFirst && r.fMessageBox && n++ == nIndex)
                    {
                        *pRec = r;
                        return !r.strAction.empty() || r.fClosed;
                    }
                return false;
            },
            dwTimeoutMs);
    }

    int Boxes()
    {
        int n = 0;
        for (const op::Record& r : Operator().Records())
            n += r.nSeq >= m_nFirstSeq && r.fMessageBox;
        return n;
    }

    void Press(HWND hDlg, int nId) { ASSERT_TRUE(op::Operator::PressButton(hDlg, nId)); }

    std::string Setting(const char* pszKey)
    {
        char sz[300];
        GetPrivateProfileStringA(SETTINGS_SECTION, pszKey, "<none>", sz, sizeof(sz), m_strIni.c_str());
        return sz;
    }
    void WriteSetting(const char* pszKey, const char* pszValue)
    {
        WritePrivateProfileStringA(SETTINGS_SECTION, pszKey, pszValue, m_strIni.c_str());
    }
    std::string SettingsFile()
    {
        std::string data;
        support::ReadWholeFile(m_strIni, &data);
        return data;
    }

    std::string TrayInWorld(char cPos) { return harness::TrayInWorld(m_sim, cPos); }

    // Units as a host lists them: unit i at engine unit i, drive letter E+i.
    void ListUnits(WORD wCount)
    {
        memset(g_Driver.g_Units, 0, sizeof(g_Driver.g_Units));
        memset(g_Driver.g_UnitRoutes, 0, sizeof(g_Driver.g_UnitRoutes));
        for (WORD i = 0; i < wCount; i++)
        {
            UnitRecord* p = &g_Driver.g_Units[i];
            p->dwUnit = i;
            p->dwHostAdapter = 1;
            p->dwTargetId = i;
            p->cDriveLetter = (char)('E' + i);
            SetText(p->szDriveName, sizeof(p->szDriveName), "QRV DVD-RW " + std::to_string(i));
            p->fSelected = 1; // what an earlier assignment left
            p->bTrayState = 1;
        }
        g_Driver.g_wNumUnits = wCount;
    }

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
    SavedState m_saved;
    std::string m_strIni;
    std::future<int> m_dialog;
    int m_nFirstSeq = 1;
    int m_nLastDialogSeq = 0;
};

// ---- Two-drive assignment ("Choose Drives", 101) ----

TEST_F(Config, ChooseDrivesOffersTheListedRecordersAndAssignsBoth)
{
    ListUnits(3);
    g_Driver.g_bDriveCount = 2;
    HWND hDlg = Open([] { return RunChooseDrivesDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    Picture(hDlg, "choose-drives");

    EXPECT_TRUE(hands::IsVisible(hDlg, IDC_HEADING_LEFT));
    for (int r = 0; r < DRIVE_ROWS; r++)
    {
        bool fListed = r < 3;
        EXPECT_EQ(hands::IsVisible(hDlg, IDC_ROW_TEXT + r), fListed) << r;
        EXPECT_EQ(hands::IsVisible(hDlg, IDC_ROW_TRAY + r), fListed) << r;
        EXPECT_EQ(hands::IsVisible(hDlg, IDC_ROW_LEFT + r), fListed) << r;
        EXPECT_EQ(hands::IsVisible(hDlg, IDC_ROW_RIGHT + r), fListed) << r;
    }
    EXPECT_EQ(hands::ControlText(hDlg, IDC_ROW_TEXT + 2), "Recorder at Host:1 ID:2   QRV DVD-RW 2");

    // Right drive first in row 0, then moved to row 2; the left drive in row 1.
    Press(hDlg, IDC_ROW_RIGHT + 0);
    Press(hDlg, IDC_ROW_RIGHT + 2);
    Press(hDlg, IDC_ROW_LEFT + 1);
    ASSERT_TRUE(WaitUntil([&] { return hands::IsChecked(hDlg, IDC_ROW_LEFT + 1); }, 3000));
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_ROW_RIGHT + 0)); // one row per column
    Press(hDlg, IDC_DRIVES_OK);
    EXPECT_EQ(Result(), 1);

    EXPECT_EQ(g_Driver.g_Units[0].fSelected, 0);
    EXPECT_EQ(g_Driver.g_Units[1].fSelected, 1);
    EXPECT_EQ(g_Driver.g_Units[2].fSelected, 1);
    EXPECT_STREQ(g_Driver.g_Units[1].szDisplayName, "Duplicator Drive LEFT (F:)");
    EXPECT_STREQ(g_Driver.g_Units[2].szDisplayName, "Duplicator Drive RIGHT (G:)");
    EXPECT_EQ(g_Driver.g_bDriveIndex[0], 2);
    EXPECT_EQ(g_Driver.g_bDriveIndex[1], 1);
    EXPECT_STREQ(g_Driver.g_UnitRoutes[2].szPosition, "A");
    EXPECT_STREQ(g_Driver.g_UnitRoutes[1].szPosition, "B");
    EXPECT_EQ(Setting("Drive1Serial"), "<none>"); // the two-drive choice is not stored
}

// A selection the robot cannot take: the message, and the dialog stays.
TEST_F(Config, ChooseDrivesRefusesAWrongCount)
{
    struct Case
    {
        BYTE bDriveCount;
        std::vector<int> rowsLeftRight; // row of LEFT, row of RIGHT (-1 = none)
        UINT uText;
    };
    const Case cases[] = {
        {2, {-1, -1}, 103},
        {2, {1, -1}, 113},
        {1, {0, 1}, 111},
    };
    Operator().AddRule(op::Rule::Press("OK").ExactCaption(kCaption).MessageBoxOnly());
    ListUnits(2);
    int nBox = 0;
    for (const Case& c : cases)
    {
        g_Driver.g_bDriveCount = c.bDriveCount;
        HWND hDlg = Open([] { return RunChooseDrivesDialog(); }, kHost);
        ASSERT_TRUE(hDlg);
        if (c.rowsLeftRight[0] >= 0)
            Press(hDlg, IDC_ROW_LEFT + c.rowsLeftRight[0]);
        if (c.rowsLeftRight[1] >= 0)
            Press(hDlg, IDC_ROW_RIGHT + c.rowsLeftRight[1]);
        Sleep(200);
        Press(hDlg, IDC_DRIVES_OK);
        op::Record box;
        ASSERT_TRUE(WaitBox(&box, nBox++)) << c.uText;
        EXPECT_EQ(box.strText, LoadText(c.uText));
        EXPECT_EQ(box.strIcon, "information");
        EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);
        EXPECT_FALSE(Ended(500)) << "the dialog stays open";
        if (c.uText == 103)
            Picture(hDlg, "choose-drives-none");
        Press(hDlg, IDC_DRIVES_CANCEL);
        EXPECT_EQ(Result(), 0);
        m_nFirstSeq = (int)Operator().Records().size() + 1;
        nBox = 0;
    }
}

// Open/Close moves the row's recorder tray in the simulator; the row keeps
// its state across a new dialog.
TEST_F(Config, OpenCloseMovesTheRowsTray)
{
    ListUnits(4);
    g_Driver.g_bDriveCount = 2;
    HWND hDlg = Open([] { return RunChooseDrivesDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_ROW_TRAY + 2);
    EXPECT_TRUE(WaitUntil([&] { return TrayInWorld('C') == "open"; }, 5000));
    EXPECT_TRUE(WaitUntil([] { return g_Driver.g_Units[2].bTrayState == 0; }, 3000));
    Press(hDlg, IDC_DRIVES_CANCEL);
    EXPECT_EQ(Result(), 0);

    hDlg = Open([] { return RunChooseDrivesDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_ROW_TRAY + 2); // the same row closes it
    EXPECT_TRUE(WaitUntil([&] { return TrayInWorld('C') == "closed"; }, 5000));
    // The state is recorded once the engine's call returned.
    EXPECT_TRUE(WaitUntil([] { return g_Driver.g_Units[2].bTrayState == 1; }, 3000));
    hands::PressEscape(hDlg);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(m_log.Count("OPEN TRAY 2"), 1);
    EXPECT_EQ(m_log.Count("CLOSE TRAY 2"), 1);
}

// ---- Four-drive assignment (121) ----

TEST_F(Config, DriveLocationStoresEachPositionsSerial)
{
    ListUnits(5);
    g_Driver.g_bDriveCount = 4;
    const char* serials[5] = {"SN-A1", "SN=B2[x]", "", "SN-D4", "SN-E5"};
    for (int i = 0; i < 5; i++)
        SetText(g_Driver.g_Units[i].szSerial, sizeof(g_Driver.g_Units[i].szSerial), serials[i]);
    // Keys of an earlier assignment, one naming a recorder still listed.
    WriteSetting("Drive3Serial", "SN-E5");
    WriteSetting("Drive4Serial", "OLD-4");

    HWND hDlg = Open([] { return RunDriveLocationDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    EXPECT_TRUE(hands::IsVisible(hDlg, IDC_ROW_RIGHT_BOTTOM + 4));
    EXPECT_FALSE(hands::IsVisible(hDlg, IDC_ROW_RIGHT_BOTTOM + 5));
    // Row 0 first at LEFT-BOTTOM, then moved to RIGHT-TOP; RIGHT-TOP for row 3
    // then takes it away from row 0 again, and row 0 goes to LEFT-TOP.
    Press(hDlg, IDC_ROW_LEFT_BOTTOM + 0);
    Press(hDlg, IDC_ROW_RIGHT_TOP + 0);
    ASSERT_TRUE(WaitUntil([&] { return hands::IsChecked(hDlg, IDC_ROW_RIGHT_TOP + 0); }, 3000));
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_ROW_LEFT_BOTTOM + 0));
    Press(hDlg, IDC_ROW_RIGHT_TOP + 3);
    ASSERT_TRUE(WaitUntil([&] { return hands::IsChecked(hDlg, IDC_ROW_RIGHT_TOP + 3); }, 3000));
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_ROW_RIGHT_TOP + 0));
    Press(hDlg, IDC_ROW_LEFT_TOP + 0);
    Press(hDlg, IDC_ROW_RIGHT_BOTTOM + 1);
    Press(hDlg, IDC_ROW_LEFT_BOTTOM + 2);
    ASSERT_TRUE(WaitUntil([&] { return hands::IsChecked(hDlg, IDC_ROW_LEFT_BOTTOM + 2); }, 3000));
    Picture(hDlg, "drive-location");
    Press(hDlg, IDC_DRIVES_OK);
    EXPECT_EQ(Result(), 1);

    // A = row 3, B = row 0, C = row 1, D = row 2; row 4 unselected.
    const BYTE expected[4] = {3, 0, 1, 2};
    for (int p = 0; p < 4; p++)
        EXPECT_EQ(g_Driver.g_bDriveIndex[p], expected[p]) << p;
    EXPECT_STREQ(g_Driver.g_Units[3].szDisplayName, "Duplicator RIGHT-TOP (H:)");
    EXPECT_STREQ(g_Driver.g_Units[0].szDisplayName, "Duplicator LEFT-TOP (E:)");
    EXPECT_STREQ(g_Driver.g_Units[1].szDisplayName, "Duplicator RIGHT-BOTTOM (F:)");
    EXPECT_STREQ(g_Driver.g_Units[2].szDisplayName, "Duplicator LEFT-BOTTOM (G:)");
    EXPECT_STREQ(g_Driver.g_UnitRoutes[1].szPosition, "C");
    EXPECT_EQ(g_Driver.g_Units[4].fSelected, 0);
    EXPECT_EQ(Setting("Drive1Serial"), "SN-D4");
    EXPECT_EQ(Setting("Drive2Serial"), "SN-A1");
    EXPECT_EQ(Setting("Drive3Serial"), "SN=B2[x]");
    // The recorder without a serial: its position is not stored, and the key
    // it had names nobody any more.
    EXPECT_EQ(Setting("Drive4Serial"), "");
    for (const char* psz :
         {"Drive A Index = 3", "Drive B Index = 0", "Drive C Index = 1", "Drive D Index = 2"})
        EXPECT_EQ(m_log.Count(psz), 1) << psz;
}

// A serial from a device that holds a line break, or that the settings file
// would not give back as it is, never adds a line to the file.
TEST_F(Config, DriveLocationKeepsForeignSerialsOutOfTheFile)
{
    ListUnits(4);
    g_Driver.g_bDriveCount = 4;
    const char* serials[4] = {"X1\r\n[PORTS]\r\nCom=COM4", " PADDED ", "\"Q\"", "OK-4"};
    for (int i = 0; i < 4; i++)
        SetText(g_Driver.g_Units[i].szSerial, sizeof(g_Driver.g_Units[i].szSerial), serials[i]);
    WriteSetting("Com", "COM2");

    ASSERT_NO_FATAL_FAILURE(PlaceFourRecordersAndConfirm());

    EXPECT_EQ(Setting("Com"), "COM2");
    EXPECT_EQ(Setting("Drive1Serial"), "");
    EXPECT_EQ(Setting("Drive2Serial"), "");
    EXPECT_EQ(Setting("Drive3Serial"), "");
    EXPECT_EQ(Setting("Drive4Serial"), "OK-4");
    std::string file = SettingsFile();
    EXPECT_EQ(file.find("[PORTS]"), file.rfind("[PORTS]")) << file;
    EXPECT_EQ(file.find("COM4"), std::string::npos) << file;
    // The positions hold for this session all the same.
    EXPECT_EQ(g_Driver.g_Units[0].fSelected, 1);
    EXPECT_EQ(g_Driver.g_bDriveIndex[0], 0);
}

// A serial is stored only when it is read back whole (at most 29
// characters); a longer one leaves its position's key empty, so no key names
// a recorder it can never match.
TEST_F(Config, DriveLocationStoresOnlySerialsReadBackWhole)
{
    ListUnits(4);
    g_Driver.g_bDriveCount = 4;
    const std::string serials[4] = {std::string(28, 'a'), std::string(29, 'b'), std::string(30, 'c'),
                                    std::string(32, 'd')};
    for (int i = 0; i < 4; i++)
        SetText(g_Driver.g_Units[i].szSerial, sizeof(g_Driver.g_Units[i].szSerial), serials[i]);
    for (const char* pszKey : {"Drive1Serial", "Drive2Serial", "Drive3Serial", "Drive4Serial"})
        WriteSetting(pszKey, "OLD");

    ASSERT_NO_FATAL_FAILURE(PlaceFourRecordersAndConfirm());

    const char* const kStored[4] = {serials[0].c_str(), serials[1].c_str(), "", ""};
    for (unsigned n = 1; n <= 4; n++)
    {
        char sz[DRIVE_SERIAL_MAX + 1];
        ReadDriveSerialKey(n, sz, sizeof(sz));
        EXPECT_STREQ(sz, kStored[n - 1]) << "Drive" << n << "Serial";
        EXPECT_EQ(Setting(("Drive" + std::to_string(n) + "Serial").c_str()), kStored[n - 1]);
    }
    EXPECT_EQ(g_Driver.g_bDriveIndex[2], 2);
    EXPECT_EQ(g_Driver.g_bDriveIndex[3], 3);
}

// Fewer drives than the robot has: Retry keeps choosing, Cancel accepts.
TEST_F(Config, DriveLocationAsksAboutAMissingDrive)
{
    ListUnits(4);
    g_Driver.g_bDriveCount = 4;
    Operator().AddRule(op::Rule::Press("Retry").ExactCaption(kHost).MessageBoxOnly().Times(1));
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption(kHost).MessageBoxOnly());
    HWND hDlg = Open([] { return RunDriveLocationDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_ROW_RIGHT_TOP + 0);
    Press(hDlg, IDC_ROW_LEFT_TOP + 1);
    Sleep(200);
    Press(hDlg, IDC_DRIVES_OK);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strText, LoadText(114) + LoadText(115) + "4" + LoadText(116));
    EXPECT_EQ(box.strIcon, "information");
    EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);
    EXPECT_FALSE(Ended(500));
    Press(hDlg, IDC_DRIVES_OK);
    ASSERT_TRUE(WaitBox(&box, 1));
    EXPECT_EQ(box.nPressedId, IDCANCEL);
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(g_Driver.g_Units[0].fSelected, 1);
    EXPECT_EQ(g_Driver.g_Units[1].fSelected, 1);
    EXPECT_EQ(g_Driver.g_Units[2].fSelected, 0);
}

// A host listing more than eight recorders: the first eight are offered,
// the others take no position.
TEST_F(Config, MoreThanEightRecordersOfferTheFirstEight)
{
    ListUnits(10);
    g_Driver.g_bDriveCount = 2;
    HWND hDlg = Open([] { return RunChooseDrivesDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    EXPECT_TRUE(hands::IsVisible(hDlg, IDC_ROW_TEXT + 7));
    EXPECT_EQ(hands::ControlText(hDlg, IDC_ROW_TEXT + 7), "Recorder at Host:1 ID:7   QRV DVD-RW 7");
    Press(hDlg, IDC_ROW_LEFT + 7);
    Press(hDlg, IDC_ROW_RIGHT + 6);
    Sleep(200);
    Press(hDlg, IDC_DRIVES_OK);
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(g_Driver.g_Units[7].fSelected, 1);
    EXPECT_EQ(g_Driver.g_Units[8].fSelected, 0);
    EXPECT_EQ(g_Driver.g_Units[9].fSelected, 0);
}

// ---- Serial by drive letter ----

// The storage query answers for drive letters only; a device that reports
// no serial, or a letter that names no device, gives an empty serial.
TEST_F(Config, SerialByDriveLetter)
{
    struct Case
    {
        char cLetter;
        DWORD cb;
    };
    const Case cases[] = {{'C', 33}, {'c', 33}, {'Q', 33}, {'?', 33}, {'\\', 33}, {'\0', 33}, {'C', 1}};
    for (const Case& c : cases)
    {
        char sz[40];
        memset(sz, 'x', sizeof(sz));
        EXPECT_EQ(GetDriveSerialByLetter(c.cLetter, sz, c.cb), 0) << (int)c.cLetter;
        EXPECT_EQ(sz[0], '\0') << (int)c.cLetter;
        EXPECT_EQ(sz[c.cb], 'x') << (int)c.cLetter; // nothing past the buffer
    }
    EXPECT_EQ(GetDriveSerialByLetter('C', nullptr, 0), 0);
}

// ---- "Select a Printer..." (122) ----

struct PrinterCase
{
    const char* pszName;
    const char* pszStored; // "Printer" before; NULL = no key
    const char* pszPick;   // entry chosen, or NULL
    const char* pszType;   // text typed, or NULL
    const char* pszShownAtOpen;
    const char* pszSaved;
    BOOL fUsePrinter;
};

TEST_F(Config, SelectAPrinterChoosesAndSaves)
{
    const PrinterCase cases[] = {
        {"maker's printer by default", NULL, NULL, NULL, "Tavlo Imager Elite on LPT1:", "Tavlo Imager Elite",
         1},
        {"stored printer", "Office Laser", NULL, NULL, "Office Laser on USB001", "Office Laser", 1},
        {"stored printer gone", "Tavlo Gone", NULL, NULL, NO_PRINTER_TEXT, NO_PRINTER_TEXT, 0},
        {"picked", NULL, "Office Laser on USB001", NULL, "Tavlo Imager Elite on LPT1:", "Office Laser", 1},
        {"picked none", NULL, NO_PRINTER_TEXT, NULL, "Tavlo Imager Elite on LPT1:", NO_PRINTER_TEXT, 0},
        {"typed nothing known", NULL, NULL, "Tavlo Imager", "Tavlo Imager Elite on LPT1:", NO_PRINTER_TEXT,
         0},
        {"typed an entry", NULL, NULL, "office laser on usb001",
         "Tavlo Imager Elite on LPT1:", "Office Laser", 1},
    };
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption("Error").MessageBoxOnly());
    for (const PrinterCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        DeleteFileA(m_strIni.c_str());
        WriteSetting("Laminate Disc", "0");
        if (c.pszStored)
            WriteSetting("Printer", c.pszStored);
        m_nFirstSeq = (int)Operator().Records().size() + 1;
        HWND hDlg = Open(
            [] {
                RunSelectPrinterDialog();
                return 0;
            },
            "Select a Printer...");
        ASSERT_TRUE(hDlg);
        EXPECT_EQ(hands::ControlText(hDlg, IDC_SELECT_PRINTER_BOX), c.pszShownAtOpen);
        if (c.pszPick)
        {
            ASSERT_TRUE(hands::SelectComboItem(hDlg, IDC_SELECT_PRINTER_BOX, c.pszPick));
        }
        if (c.pszType)
        {
            ASSERT_TRUE(hands::TypeText(hDlg, IDC_SELECT_PRINTER_BOX, c.pszType));
        }
        if (c.pszStored == NULL && c.pszPick == NULL && c.pszType == NULL)
            Picture(hDlg, "select-printer");
        Press(hDlg, IDOK);
        EXPECT_EQ(Result(), 0);
        EXPECT_EQ(Setting("Printer"), c.pszSaved);
        EXPECT_STREQ(g_Driver.g_szPrinter, c.pszSaved);
        EXPECT_EQ(g_Driver.g_fUsePrinter, c.fUsePrinter);
        EXPECT_STREQ(g_Driver.g_szPrinterPos, "S");
        EXPECT_EQ(g_Driver.g_fUseLaminator, 0);
        EXPECT_EQ(Setting("Laminate Disc"), "0");
    }
    // The arm went to the printer's position.
    EXPECT_TRUE(
        WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "position") == "S"; }, 8000));
}

// The enumeration lists the printers in order, then the "none" entry.
TEST_F(Config, SelectAPrinterListsEveryPrinter)
{
    WriteSetting("Laminate Disc", "0");
    HWND hDlg = Open(
        [] {
            RunSelectPrinterDialog();
            return 0;
        },
        "Select a Printer...");
    ASSERT_TRUE(hDlg);
    HWND hBox = GetDlgItem(hDlg, IDC_SELECT_PRINTER_BOX);
    std::vector<std::string> items;
    int n = (int)SendMessageA(hBox, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++)
    {
        char sz[300] = {};
        SendMessageA(hBox, CB_GETLBTEXT, i, (LPARAM)sz);
        items.push_back(sz);
    }
    std::vector<std::string> expected = {
        "Office Laser on USB001",
        "Tavlo Imager Elite on LPT1:", "Tavlo Laminator on LPT2:", "Print to File on FILE:", NO_PRINTER_TEXT};
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(hands::IsChecked(hDlg, IDC_SELECT_LAMINATOR) == false);
    hands::PressEscape(hDlg); // applies the choice as OK does
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Printer"), "Tavlo Imager Elite");
}

// A printer on "FILE:": Yes keeps the dialog open and nothing saved; No saves.
TEST_F(Config, PrinterOnFileAsksFirst)
{
    WriteSetting("Laminate Disc", "0");
    WriteSetting("Printer", "Office Laser");
    Operator().AddRule(op::Rule::Press("Yes").ExactCaption(kCaption).MessageBoxOnly().Times(1));
    Operator().AddRule(op::Rule::Press("No").ExactCaption(kCaption).MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunSelectPrinterDialog();
            return 0;
        },
        "Select a Printer...");
    ASSERT_TRUE(hDlg);
    ASSERT_TRUE(hands::SelectComboItem(hDlg, IDC_SELECT_PRINTER_BOX, "Print to File on FILE:"));
    Press(hDlg, IDOK);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strText, LoadText(139));
    EXPECT_EQ(box.strIcon, "warning");
    EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);
    EXPECT_FALSE(Ended(500));
    EXPECT_EQ(Setting("Printer"), "Office Laser");
    EXPECT_STREQ(g_Driver.g_szPrinter, "Office Laser");

    Press(hDlg, IDOK);
    ASSERT_TRUE(WaitBox(&box, 1));
    EXPECT_EQ(box.nPressedId, IDNO);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Printer"), "Print to File");
    EXPECT_EQ(g_Driver.g_fUsePrinter, 1);
}

// ---- "Duplicator Options/Services" (119) ----

TEST_F(Config, OptionsShowsAndWritesTheSettings)
{
    WriteSetting("Com", "COM1");
    WriteSetting("Record-Print", "0");
    WriteSetting("Minimize PrintDlg", "0");
    WriteSetting("Printer", "Tavlo Imager Elite");
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    Picture(hDlg, "options");
    EXPECT_EQ(hands::ControlText(hDlg, IDC_PORT_BOX), "COM1");
    EXPECT_FALSE(hands::IsVisible(hDlg, IDC_RECORD_PRINT));
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_RECORD_PRINT));
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_MINIMIZE_PRINTDLG));
    EXPECT_TRUE(hands::IsChecked(hDlg, IDC_USE_LAMINATOR)); // default 1, laminator answers
    EXPECT_EQ(hands::ControlText(hDlg, IDC_PRINTER_BOX), "Tavlo Imager Elite on LPT1:");

    Press(hDlg, IDC_MINIMIZE_PRINTDLG);
    Press(hDlg, IDC_USE_LAMINATOR); // unchecked: no question asked
    ASSERT_TRUE(WaitUntil([&] { return !hands::IsChecked(hDlg, IDC_USE_LAMINATOR); }, 3000));
    ASSERT_TRUE(hands::TypeText(hDlg, IDC_PORT_BOX, "COM9")); // no such port: the port stays
    Press(hDlg, IDOK);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Com"), "COM1");
    EXPECT_STREQ(g_Driver.g_szPortName, "COM1");
    EXPECT_EQ(Setting("Record-Print"), "0");
    EXPECT_EQ(Setting("Minimize PrintDlg"), "1");
    EXPECT_EQ(Setting("Laminate Disc"), "0");
    EXPECT_EQ(g_Driver.g_fUseLaminator, 0);
    EXPECT_EQ(Setting("Printer"), "Tavlo Imager Elite");
    EXPECT_NE(g_Driver.g_hCommPort, INVALID_HANDLE_VALUE);
}

// A laminator that does not answer when the dialog opens: the user is asked,
// Cancel leaves "Use Laminator" clear.
TEST_F(Config, OptionsWithASilentLaminator)
{
    ASSERT_EQ(m_sim.Request("fault laminator-silent on"), "ok");
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption("Error").MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_NE(box.strText.find("Unable to communicate with the laminator."), std::string::npos)
        << box.strText;
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_USE_LAMINATOR));
    Press(hDlg, IDOK);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Laminate Disc"), "0");
    EXPECT_EQ(g_Driver.g_fUseLaminator, 0);
}

// Cancel writes nothing and takes the port name back from the file.
TEST_F(Config, OptionsCancelWritesNothing)
{
    WriteSetting("Com", "COM1");
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    ASSERT_TRUE(hands::SelectComboItem(hDlg, IDC_PORT_BOX, "COM3"));
    Press(hDlg, IDC_MINIMIZE_PRINTDLG);
    Sleep(200);
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Com"), "COM1");
    EXPECT_EQ(Setting("Minimize PrintDlg"), "<none>");
    EXPECT_EQ(Setting("Printer"), "<none>");
    EXPECT_STREQ(g_Driver.g_szPortName, "COM1");
}

// "Check Communications" tells every robot state.
TEST_F(Config, CheckCommunicationsTellsTheRobotsState)
{
    struct Case
    {
        const char* pszSetup; // simulator requests, ';' between them
        UINT uText;           // 0: no message
    };
    const Case cases[] = {
        {"", 121},
        {"fault error A", 122},
        {"fault error B", 123},
        {"fault error D", 124},
        {"fault error E", 125},
        {"fault error F", 126},
        {"fault state B 3", 127},
        {"fault state W 3", 128},
        {"button pause", 129},
        {"fault silence 6000", 130},
        {"fault error C", 0},
    };
    Operator().AddRule(op::Rule::Press("OK").ExactCaption(kCaption).MessageBoxOnly());
    WriteSetting("Laminate Disc", "0");
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    int nBox = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszSetup);
        if (c.pszSetup[0] != '\0')
        {
            ASSERT_EQ(m_sim.Request(c.pszSetup), "ok");
        }
        std::string mark = m_sim.Request("mark check");
        Press(hDlg, IDC_CHECK_COMMS);
        if (c.uText != 0)
        {
            op::Record box;
            ASSERT_TRUE(WaitBox(&box, nBox++));
            EXPECT_EQ(box.strText, LoadText(c.uText));
            EXPECT_EQ(box.strCaption, kCaption);
            EXPECT_EQ(box.strIcon, "information");
            EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);
        }
        else
        {
            // The inquiry went out and was answered; no box follows.
            std::string n = mark.substr(3);
            EXPECT_EQ(m_sim.Request("wait _SI 5000 since " + n).compare(0, 2, "ok"), 0);
            Sleep(1500);
            EXPECT_EQ(Boxes(), nBox);
        }
        m_sim.Request("fault silence 0");
        ResetRobot(m_sim);
    }
    EXPECT_EQ(Setting("Com"), "<none>"); // the settings file is not touched
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
}

// Another port through "Check Communications": the robot is not there, the
// new port stays in use; Cancel goes back to the stored port (name and open
// port), OK would keep the new one.
TEST_F(Config, CheckCommunicationsOnAnotherPort)
{
    WriteSetting("Com", "COM1");
    WriteSetting("Laminate Disc", "0");
    Operator().AddRule(op::Rule::Press("OK").ExactCaption(kCaption).MessageBoxOnly());
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("Error").MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    ASSERT_TRUE(hands::SelectComboItem(hDlg, IDC_PORT_BOX, "COM4"));
    Press(hDlg, IDC_CHECK_COMMS);
    op::Record box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const op::Record& r : Operator().Records())
                if (r.nSeq >= m_nFirstSeq && r.fMessageBox && r.strText == LoadText(130) && r.fClosed)
                    return true;
            return false;
        },
        15000));
    EXPECT_STREQ(g_Driver.g_szPortName, "COM4");
    std::string mark = m_sim.Request("mark cancel").substr(3);
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    EXPECT_STREQ(g_Driver.g_szPortName, "COM1");
    EXPECT_EQ(Setting("Com"), "COM1");
    // The robot on the stored port answers through the port in use: the
    // inquiry reaches the simulator.
    WORD wType = 0;
    EXPECT_TRUE(GetRoboVersion(1500, &wType));
    EXPECT_EQ(m_sim.Request("wait _SV 3000 since " + mark).compare(0, 2, "ok"), 0);
}

// "Use Laminator": a robot whose firmware cannot drive it, or no robot.
TEST_F(Config, UseLaminatorNeedsTheRobotAndItsFirmware)
{
    WriteSetting("Laminate Disc", "0");
    Operator().AddRule(op::Rule::Press("OK").MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    EXPECT_FALSE(hands::IsChecked(hDlg, IDC_USE_LAMINATOR));

    ASSERT_EQ(m_sim.Request("set firmware 1.12"), "ok");
    Press(hDlg, IDC_USE_LAMINATOR);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strCaption, "Warning");
    EXPECT_EQ(box.strText, "You need to update the firmware of your StacktonZX to use the Laminator.");
    EXPECT_EQ(box.hwndOwner, 0u);
    EXPECT_TRUE(WaitUntil([&] { return !hands::IsChecked(hDlg, IDC_USE_LAMINATOR); }, 3000));

    ASSERT_EQ(m_sim.Request("fault silence 5000"), "ok");
    Press(hDlg, IDC_USE_LAMINATOR);
    ASSERT_TRUE(WaitBox(&box, 1));
    EXPECT_EQ(box.strText, LoadText(130));
    EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);
    EXPECT_TRUE(WaitUntil([&] { return !hands::IsChecked(hDlg, IDC_USE_LAMINATOR); }, 3000));
    m_sim.Request("fault silence 0");
    ASSERT_EQ(m_sim.Request("set firmware 1.13"), "ok");

    // With the robot back, the laminator is taken; calibration moves to it.
    Press(hDlg, IDC_USE_LAMINATOR);
    ASSERT_TRUE(WaitUntil([&] { return hands::IsChecked(hDlg, IDC_USE_LAMINATOR); }, 5000));
    Sleep(1700); // the version inquiry of the click
    EXPECT_EQ(Boxes(), 2);
    Press(hDlg, IDC_CALIBRATE_LAMINATOR);
    EXPECT_TRUE(
        WaitUntil([&] { return sim_control::Field(m_sim.Request("status"), "position") == "E"; }, 8000));
    Press(hDlg, IDC_USE_LAMINATOR); // off: calibration sends nothing
    ASSERT_TRUE(WaitUntil([&] { return !hands::IsChecked(hDlg, IDC_USE_LAMINATOR); }, 3000));
    std::string mark = m_sim.Request("mark calibrate").substr(3);
    Press(hDlg, IDC_CALIBRATE_LAMINATOR);
    EXPECT_EQ(m_sim.Request("wait _MOVE 1500 since " + mark), "err timeout");
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Setting("Laminate Disc"), "0"); // as it was
    // The robot's own version again for the suite.
    WORD wType = 0;
    GetRoboVersion(1500, &wType);
}

TEST_F(Config, ReselectDrivesAndAbout)
{
    for (const char* psz : {"Drive1Serial", "Drive2Serial", "Drive3Serial", "Drive4Serial"})
        WriteSetting(psz, "KEPT");
    WriteSetting("Laminate Disc", "0");
    Operator().AddRule(op::Rule::Press("OK").MessageBoxOnly());
    g_Driver.g_fUseLaminator = 1;
    HWND hDlg = Open(
        [] {
            RunOptionsDialog();
            return 0;
        },
        "Duplicator Options/Services");
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_RESELECT_DRIVES);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strCaption, "Warning");
    EXPECT_EQ(box.strText,
              "In order for this setting to take effect you must shutdown and restart Burnwell.");
    EXPECT_EQ(box.hwndOwner, 0u);
    for (const char* psz : {"Drive1Serial", "Drive2Serial", "Drive3Serial", "Drive4Serial"})
        EXPECT_EQ(Setting(psz), "") << psz;

    Press(hDlg, IDC_ABOUT);
    ASSERT_TRUE(WaitBox(&box, 1));
    EXPECT_EQ(box.strCaption, "About Zantro...");
    const std::string head = "Zantro.dll for StacktonZX Version 2.2.8\nStackton Firmware: ";
    EXPECT_EQ(box.strText.compare(0, head.size(), head), 0) << box.strText;
    EXPECT_NE(box.strText.find("1.13"), std::string::npos) << box.strText;
    // The laminator's 15 characters as it reports them.
    EXPECT_NE(box.strText.find("\nLaminator Firmware: LAM FW 1.05    "), std::string::npos) << box.strText;
    EXPECT_EQ(box.hwndOwner, (uint64_t)(uintptr_t)hDlg);

    g_Driver.g_fUseLaminator = 0;
    Press(hDlg, IDC_ABOUT);
    ASSERT_TRUE(WaitBox(&box, 2));
    EXPECT_EQ(box.strText.compare(0, head.size(), head), 0) << box.strText;
    EXPECT_EQ(box.strText.find("Laminator"), std::string::npos) << box.strText;
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
}

// ---- Movement test (118, 120) ----

class Movement : public Config
{
  protected:
    // Every disc is somewhere it may be: nothing on the floor, nothing damaged,
    // no incident, the 50 discs of the world all there.
    void ExpectAllDiscsAccountedFor()
    {
        std::vector<std::string> audit = m_sim.RequestLines("audit");
        for (const std::string& line : audit)
        {
            EXPECT_NE(line.compare(0, 6, "floor "), 0) << line;
            EXPECT_NE(line.compare(0, 8, "damaged "), 0) << line;
            EXPECT_NE(line.compare(0, 9, "incident "), 0) << line;
            EXPECT_NE(line.compare(0, 10, "invariant "), 0) << line;
        }
        EXPECT_EQ(m_sim.RequestLines("discs").size(), 50u);
    }

    // The robot resets the simulator received since the mark (the debug log
    // drops a line written while another thread writes one, so the count of
    // resets is read from the robot's side).
    int ResetsSince(const std::string& strMark)
    {
        int n = 0;
        for (const std::string& e : m_sim.RequestLines("events since " + strMark))
            if (e.find("command _RESET") != std::string::npos)
                n++;
        return n;
    }

    // The test's thread has ended (after its own reset) and the robot got at
    // least nResets resets since the mark.
    bool TestEnded(const std::string& strMark, int nResets)
    {
        return !MoveDiscsRunning() && ResetsSince(strMark) >= nResets;
    }

    // The test dialog's remaining count as it changes on the screen.
    std::vector<std::string> WatchCount(HWND hTest, DWORD dwTimeoutMs, const std::string& strStopAt = "")
    {
        std::vector<std::string> seen;
        DWORD dwStart = GetTickCount();
        while (IsWindow(hTest) && IsWindowVisible(hTest) && GetTickCount() - dwStart < dwTimeoutMs)
        {
            std::string s = hands::ControlText(hTest, IDC_DISCS_REMAINING);
            if (!s.empty() && (seen.empty() || seen.back() != s))
                seen.push_back(s);
            if (!strStopAt.empty() && s == strStopAt)
                break;
            Sleep(50);
        }
        return seen;
    }

    // "N", "N-1", ... down to "1", and "0" when the screen showed it in time.
    static void ExpectCountedDown(const std::vector<std::string>& seen, int n)
    {
        std::vector<std::string> expected;
        for (int i = n; i >= 0; i--)
            expected.push_back(std::to_string(i));
        ASSERT_GE(seen.size(), (size_t)n) << ::testing::PrintToString(seen);
        EXPECT_LE(seen.size(), (size_t)n + 1);
        for (size_t i = 0; i < seen.size() && i < expected.size(); i++)
            EXPECT_EQ(seen[i], expected[i]) << i;
    }

    bool DroppedAt(const std::string& strDisc, char cPos)
    {
        for (const std::string& line : History(m_sim, strDisc))
            if (line.find("dropped at") != std::string::npos && line.size() >= 2 && line.back() == cPos &&
                line[line.size() - 2] == ' ')
                return true;
        return false;
    }
};

TEST_F(Movement, MovementsDialogStartsAtTheDriveCount)
{
    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    Picture(hDlg, "movements");
    EXPECT_EQ(hands::ControlText(hDlg, IDC_DISCS), "4");
    EXPECT_FALSE(hands::IsVisible(hDlg, IDC_MOVE_RECORDER));
    EXPECT_TRUE(hands::IsChecked(hDlg, IDC_MOVE_RECORDER));
    EXPECT_TRUE(hands::IsChecked(hDlg, IDC_MOVE_PRINTER));
    EXPECT_TRUE(hands::IsChecked(hDlg, IDC_MOVE_LAMINATOR));
    hands::SpinUp(hDlg, IDC_DISCS_SPIN);
    EXPECT_TRUE(WaitUntil([&] { return hands::ControlText(hDlg, IDC_DISCS) == "8"; }, 3000))
        << hands::ControlText(hDlg, IDC_DISCS);

    // Never beyond 400.
    ASSERT_TRUE(hands::TypeText(hDlg, IDC_DISCS, "400"));
    hands::SpinUp(hDlg, IDC_DISCS_SPIN);
    Sleep(300);
    EXPECT_EQ(hands::ControlText(hDlg, IDC_DISCS), "400");

    // "Printer" changes the driver's printer use.
    Press(hDlg, IDC_MOVE_PRINTER);
    EXPECT_TRUE(WaitUntil([&] { return g_Driver.g_fUsePrinter == 0; }, 3000));
    // Text that is no count starts nothing.
    ASSERT_TRUE(hands::TypeText(hDlg, IDC_DISCS, ""));
    Press(hDlg, IDC_START_TEST);
    Sleep(500);
    EXPECT_EQ(Operator().Records().size(), (size_t)m_nFirstSeq);
    Press(hDlg, IDCANCEL); // "Exit"
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(g_Driver.g_bInputBin, 0);
}

// Four discs through the four recorders into the output bin, the count going
// down on the screen.
TEST_F(Movement, MovesEachDiscThroughItsRecorder)
{
    g_Driver.g_fUsePrinter = 0;
    g_Driver.g_fUseLaminator = 0;
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly());
    std::string mark = m_sim.Request("mark discs").substr(3);
    std::vector<std::string> bin = DiscsAt(m_sim, "bin4");
    ASSERT_GE(bin.size(), 4u);
    std::vector<std::string> moved(bin.end() - 4, bin.end());

    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    EXPECT_EQ(hands::ControlText(hTest, IDC_DISCS_TOTAL), "4");
    Picture(hTest, "move-test");
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strText, "Before you click OK, you must remove any discs left in the Recorders");
    EXPECT_EQ(box.hwndOwner, 0u);

    // The last count shows only until the dialog closes at the test's end.
    std::vector<std::string> seen = WatchCount(hTest, 240000);
    ExpectCountedDown(seen, 4);
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 1); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return DialogField(&g_Driver.g_hMoveTestDlg) == NULL; }, 5000));
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);

    // Each disc went into its own recorder and ended on output bin 3.
    const char positions[4] = {'A', 'B', 'C', 'D'};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(Where(m_sim, moved[3 - i]), "bin3") << moved[3 - i];
        EXPECT_TRUE(DroppedAt(moved[3 - i], positions[i])) << moved[3 - i] << " " << positions[i];
    }
    EXPECT_EQ(DiscsAt(m_sim, "bin3").size(), 4u);
    ExpectAllDiscsAccountedFor();
    EXPECT_EQ(ResetsSince(mark), 1);
}

// Two recorders, the printer and the laminator: every disc is printed and
// laminated on its way.
TEST_F(Movement, TakesThePrinterAndTheLaminator)
{
    g_Driver.g_bDriveCount = 2;
    g_Driver.g_fUsePrinter = 1;
    g_Driver.g_fUseLaminator = 1;
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    EXPECT_EQ(hands::ControlText(hDlg, IDC_DISCS), "2");
    std::string mark = m_sim.Request("mark printer").substr(3);
    Press(hDlg, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.strText,
              "Before you click OK, you must remove any discs left in the Recorders, Printer, or Laminator");
    std::vector<std::string> seen = WatchCount(hTest, 300000);
    ExpectCountedDown(seen, 2);
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 1); }, 10000));
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);

    // Each disc went through its recorder, the printer tray and the
    // laminator tray (without printing or laminating) to output bin 3.
    std::vector<std::string> out = DiscsAt(m_sim, "bin3");
    ASSERT_EQ(out.size(), 2u);
    for (const std::string& disc : out)
    {
        EXPECT_TRUE(DroppedAt(disc, 'A') != DroppedAt(disc, 'B')) << disc;
        EXPECT_TRUE(DroppedAt(disc, 'S')) << disc;
        EXPECT_TRUE(DroppedAt(disc, 'E')) << disc;
    }
    ExpectAllDiscsAccountedFor();
}

// "Stop Test" half way: the queue stops, the robot is reset, the test dialog
// closes, and no disc is lost.
TEST_F(Movement, StopTestHalfWay)
{
    g_Driver.g_fUsePrinter = 0;
    g_Driver.g_fUseLaminator = 0;
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly());
    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    ASSERT_TRUE(hands::TypeText(hDlg, IDC_DISCS, "7")); // raised to two passes
    std::string mark = m_sim.Request("mark stop").substr(3);
    Press(hDlg, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    EXPECT_EQ(hands::ControlText(hTest, IDC_DISCS_TOTAL), "8");
    std::vector<std::string> seen = WatchCount(hTest, 240000, "7");
    ASSERT_EQ(seen.back(), "7");
    Press(hTest, IDCANCEL); // "Stop Test"
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(hTest); }, 3000));
    // The abort sequence resets the robot, then the test's thread ends and
    // resets it once more.
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 2); }, 120000)) << ResetsSince(mark);
    EXPECT_EQ(ResetsSince(mark), 2);
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    RoboStatus s;
    WaitUntilIdle(&s);
    EXPECT_EQ(DiscsAt(m_sim, "bin3").size(), 1u);
    EXPECT_EQ(DiscsAt(m_sim, "picker").size(), 0u);
    ExpectAllDiscsAccountedFor();
    LockDriver();
    EXPECT_EQ(g_Driver.g_fJobAborted, 1);
    UnlockDriver();
}

// A robot error during the test: the error dialog's "ABORT Job" stops the
// test and closes its dialog.
TEST_F(Movement, AbortJobInTheErrorDialogStopsTheTest)
{
    g_Driver.g_fUsePrinter = 0;
    g_Driver.g_fUseLaminator = 0;
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly());
    ASSERT_EQ(m_sim.Request("fault mispick 20"), "ok");
    std::string mark = m_sim.Request("mark abort").substr(3);
    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    op::Record err;
    ASSERT_TRUE(Operator().WaitFor(
        [](const op::Record& r) { return !r.fMessageBox && r.HasButton(IDC_ERROR_ABORT); }, 60000, &err));
    Press((HWND)(uintptr_t)err.hwnd, IDC_ERROR_ABORT);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(hTest); }, 5000));
    // The abort sequence resets the robot, then the test's thread ends and
    // resets it once more.
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 2); }, 120000)) << ResetsSince(mark);
    EXPECT_EQ(ResetsSince(mark), 2);
    EXPECT_TRUE(WaitUntil([] { return OpenErrorDialogs() == 0; }, 5000));
    // Nothing was picked after the abort: the test did not go on.
    std::vector<std::string> events = m_sim.RequestLines("events since " + mark);
    auto reset = std::find_if(events.begin(), events.end(),
                              [](const std::string& e) { return e.find("command _RESET") != std::string::npos; });
    ASSERT_NE(reset, events.end());
    for (auto it = reset; it != events.end(); ++it)
        EXPECT_EQ(it->find("command _PICK"), std::string::npos) << *it;
    m_sim.Request("fault clear");
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    RoboStatus s;
    WaitUntilIdle(&s);
    EXPECT_EQ(DiscsAt(m_sim, "picker").size(), 0u);
    ExpectAllDiscsAccountedFor();
    LockDriver();
    g_Driver.g_fCloseErrorDlg = 0;
    UnlockDriver();
}

// A stop whose abort sequence waits a long time for the operator (the
// printer tray jammed with the disc just picked from it: the tray box stays
// unanswered for over two minutes): the test counts as running until the
// send-queue thread has ended, so "Start Test" starts nothing meanwhile (no
// second send-queue thread beside the first); once the box is answered the
// abort ends, the disc goes to G, the robot is reset after it, and a new
// test can start.
TEST_F(Movement, LongAbortStartsNoSecondThread)
{
    g_Driver.g_bDriveCount = 2;
    g_Driver.g_fUsePrinter = 1;
    g_Driver.g_fUseLaminator = 0;
    ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly().Name("important"));
    std::string strFirst = DiscsAt(m_sim, "bin4").back(); // the disc for A
    // The tray jams as the disc is picked from it: the 7th "_PICK" (each
    // pick and each drop is one) after the two loads and the first disc's
    // pick at A and drop into the printer tray.
    ASSERT_EQ(m_sim.Request("on _PICK 7 fault printer-tray-jam forever"), "ok");
    HWND hDlg = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    std::string a = m_sim.Request("wait \"picked " + strFirst + " at S\" 240000");
    ASSERT_EQ(a.compare(0, 3, "ok "), 0) << a;
    std::string mark = m_sim.Request("mark stop").substr(3);
    Press(hTest, IDCANCEL); // "Stop Test"
    DWORD dwStopped = GetTickCount();
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(hTest); }, 3000));
    op::Record tray;
    ASSERT_TRUE(Operator().WaitFor(
        [](const op::Record& r) {
            return r.fMessageBox && r.strCaption == "Error" &&
                   r.strText.compare(0, 39, "Unable to move the printer tray in/out.") == 0;
        },
        60000, &tray));

    // Well past two minutes with the box up: "Start Test" starts nothing.
    while (GetTickCount() - dwStopped < 125000)
        Sleep(500);
    EXPECT_TRUE(MoveDiscsRunning());
    int nBefore = (int)Operator().Records().size();
    Press(hDlg, IDC_START_TEST);
    Sleep(5000);
    for (const op::Record& r : Operator().Records())
        if (r.nSeq > nBefore)
            ADD_FAILURE() << "shown while the abort runs: \"" << r.strCaption << "\" " << r.strText;
    EXPECT_EQ(ResetsSince(mark), 0) << "the robot was reset under the abort sequence";
    for (const op::Record& r : Operator().Records())
    {
        if (r.nSeq == tray.nSeq)
        {
            EXPECT_FALSE(r.fClosed) << "the tray box went without an answer";
        }
    }

    // The operator frees the tray and answers Retry: the abort drops the disc
    // at G and resets the robot, then the test's thread resets it once more.
    ASSERT_EQ(m_sim.Request("fault clear"), "ok");
    ASSERT_TRUE(op::Operator::PressButton((HWND)(uintptr_t)tray.hwnd, IDRETRY));
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 2); }, 60000)) << ResetsSince(mark);
    EXPECT_EQ(ResetsSince(mark), 2);
    RoboStatus s;
    WaitUntilIdle(&s);
    EXPECT_EQ(Where(m_sim, strFirst), "G");
    int nPicks = 0;
    for (const std::string& e : m_sim.RequestLines("events since " + mark))
        nPicks += e.find("command _PICK") != std::string::npos;
    EXPECT_EQ(nPicks, 1) << "only the abort's drop at G";

    // A new test starts again (and is stopped while its first box is up).
    Operator().ClearRules();
    m_nFirstSeq = (int)Operator().Records().size() + 1;
    std::string mark2 = m_sim.Request("mark again").substr(3);
    Press(hDlg, IDC_START_TEST);
    HWND hAgain = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hAgain);
    op::Record important;
    int nFirst = m_nFirstSeq;
    ASSERT_TRUE(Operator().WaitFor(
        [&](const op::Record& r) {
            return r.nSeq >= nFirst && r.fMessageBox && !r.fClosed && r.strCaption == "IMPORTANT";
        },
        10000, &important));
    Press(hAgain, IDCANCEL);
    ASSERT_TRUE(op::Operator::PressButton((HWND)(uintptr_t)important.hwnd, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark2, 1); }, 30000));
    for (const std::string& e : m_sim.RequestLines("events since " + mark2))
        EXPECT_EQ(e.find("command _PICK"), std::string::npos) << e;
    Press(hDlg, IDCANCEL);
    EXPECT_EQ(Result(), 0);
    ExpectAllDiscsAccountedFor();
    m_sim.Request("take G");
}

// Three recorders placed in a four-recorder unit, the count question
// cancelled: position D keeps the index an earlier assignment left there
// (here the recorder now at A). The test moves discs only through the three
// placed recorders, never two discs into one; its count steps by the three
// positions a pass goes through, and "3" moves exactly three discs, the
// count going down 3, 2, 1.
TEST_F(Movement, ThreeRecordersAcceptedShortTestOnlyThose)
{
    ListUnits(4);
    g_Driver.g_bDriveCount = 4;
    g_Driver.g_fUsePrinter = 0;
    g_Driver.g_fUseLaminator = 0;
    ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
    g_Driver.g_bDriveIndex[3] = 0; // stale: row 0 stood at D before
    Operator().AddRule(op::Rule::Press("Cancel").ExactCaption(kHost).MessageBoxOnly().Times(1));
    HWND hDlg = Open([] { return RunDriveLocationDialog(); }, kHost);
    ASSERT_TRUE(hDlg);
    Press(hDlg, IDC_ROW_RIGHT_TOP + 0);
    Press(hDlg, IDC_ROW_LEFT_TOP + 1);
    Press(hDlg, IDC_ROW_RIGHT_BOTTOM + 2);
    Sleep(200);
    Press(hDlg, IDC_DRIVES_OK);
    op::Record box;
    ASSERT_TRUE(WaitBox(&box, 0));
    EXPECT_EQ(box.nPressedId, IDCANCEL);
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(g_Driver.g_Units[3].fSelected, 0);

    Operator().AddRule(op::Rule::Press("OK").ExactCaption("IMPORTANT").MessageBoxOnly());
    m_nFirstSeq = (int)Operator().Records().size() + 1;
    std::vector<std::string> bin = DiscsAt(m_sim, "bin4");
    ASSERT_GE(bin.size(), 3u);
    std::vector<std::string> moved(bin.end() - 3, bin.end());
    HWND hMove = Open(
        [] {
            RunMovements();
            return 0;
        },
        "Duplicator Movements");
    ASSERT_TRUE(hMove);
    EXPECT_EQ(hands::ControlText(hMove, IDC_DISCS), "3");
    ASSERT_TRUE(hands::TypeText(hMove, IDC_DISCS, "3"));
    std::string mark = m_sim.Request("mark three").substr(3);
    Press(hMove, IDC_START_TEST);
    HWND hTest = WaitDialog("Multiple Disc Move Test");
    ASSERT_TRUE(hTest);
    EXPECT_EQ(hands::ControlText(hTest, IDC_DISCS_TOTAL), "3");
    std::vector<std::string> seen = WatchCount(hTest, 240000);
    ExpectCountedDown(seen, 3);
    EXPECT_TRUE(WaitUntil([&] { return DialogField(&g_Driver.g_hMoveTestDlg) == NULL; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return TestEnded(mark, 1); }, 30000));
    Press(hMove, IDCANCEL);
    EXPECT_EQ(Result(), 0);

    // Three discs left the input bin, each through its own recorder to the
    // output bin; nothing went to D.
    EXPECT_EQ(DiscsAt(m_sim, "bin4").size(), bin.size() - 3);
    EXPECT_EQ(DiscsAt(m_sim, "bin3").size(), 3u);
    int nPicks = 0;
    for (const std::string& e : m_sim.RequestLines("events since " + mark))
    {
        nPicks += e.find("picked ") != std::string::npos && e.find(" at 4") != std::string::npos;
        EXPECT_EQ(e.find("command _MOVE:D"), std::string::npos) << e;
    }
    EXPECT_EQ(nPicks, 3);
    const char positions[3] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(Where(m_sim, moved[2 - i]), "bin3") << moved[2 - i];
        EXPECT_TRUE(DroppedAt(moved[2 - i], positions[i])) << moved[2 - i] << " " << positions[i];
    }
    std::vector<std::string> audit = m_sim.RequestLines("audit");
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back(), "result=clean") << audit.front();
}

} // namespace
