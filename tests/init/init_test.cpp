// Zantro_Init as the hosts call it, inside the simulated workstation: the
// engine handle and drive list come from the recording-engine stand-in, the
// robot is the simulated autoloader, the operator answers every dialog.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/driver_state.h"
#include "core/settings.h"
#include "debug_log_file.h"
#include "debug_log_reader.h"
#include "environment.h"
#include "operator.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "sim_control.h"
#include "zantro.h"


namespace
{

op::Operator* g_pOperator = nullptr;

class InitEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        DriverAttach(GetModuleHandleA(nullptr));
        op::Options opts;
        opts.dwPid = GetCurrentProcessId();
        g_pOperator = new op::Operator(opts);
        g_pOperator->Start();
    }
    void TearDown() override
    {
        g_pOperator->CloseAll();
        delete g_pOperator;
    }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new InitEnvironment);

typedef DWORD(WINAPI* OpenEngineFn)(void);
typedef DWORD(WINAPI* ListUnitsFn)(char*, DWORD);

HMODULE Engine()
{
    return LoadLibraryA("Norvex.dll");
}

DWORD OpenEngine()
{
    auto pfn = reinterpret_cast<OpenEngineFn>(reinterpret_cast<void*>(GetProcAddress(Engine(), "Norvex_OpenEngine")));
    return pfn ? pfn() : 0;
}

std::string DriveList()
{
    auto pfn = reinterpret_cast<ListUnitsFn>(reinterpret_cast<void*>(GetProcAddress(Engine(), "Norvex_ListUnits")));
    char sz[4096] = {};
    if (pfn)
        pfn(sz, sizeof(sz));
    return sz;
}

// The recorders' serials in the simulator's world, A to D.
std::vector<std::string> Serials(sim_control::Connection& sim)
{
    std::vector<std::string> out;
    for (const std::string& l : sim.RequestLines("world"))
        if (l.compare(0, 9, "recorder ") == 0)
            out.push_back(sim_control::Field(l, "serial"));
    return out;
}

struct Outputs
{
    char szSelected[1024];
    char szEmpty[64];
    char szModel[64];
};

class Init : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
        ASSERT_EQ(m_sim.Request("reset"), "ok");
        PortClose();
        g_Driver.g_fUsePrinter = 0;
        g_Driver.g_szPrinter[0] = '\0';
        for (WORD i = 0; i < MAX_UNITS; i++)
            g_Driver.g_Units[i].fSelected = 0;
        memset(&m_out, 'Z', sizeof(m_out));
        m_nFirstRecord = (int)g_pOperator->Records().size();
        AddUserRules();
    }

    // The printer selection of every initialisation: its default entry; its
    // look for a laminator, which this workstation has none of: Cancel.
    void AddUserRules()
    {
        g_pOperator->AddRule(op::Rule::Press("OK").ExactCaption("Select a Printer...").Name("printer"));
        g_pOperator->AddRule(
            op::Rule::Press("Cancel").Text("Unable to communicate with the laminator").Name("no-laminator"));
    }
    void TearDown() override
    {
        for (const op::Record& r : Seen())
            if (r.fMessageBox)
                std::printf("box seen: [%s] %s\n", r.strCaption.c_str(), r.strText.c_str());
        g_pOperator->ClearRules();
        g_pOperator->CloseAll();
        PortClose();
    }

    // The settings of a host, as a user left them: port, and the stored
    // four-drive assignment.
    void Settings(const char* pszHost, const char* pszCom, const std::vector<std::string>& keys)
    {
        LocateDriverFiles(pszHost);
        WritePrivateProfileStringA(SETTINGS_SECTION, KEY_COM, pszCom, g_Driver.g_szIniFile);
        for (unsigned i = 0; i < 4; i++)
            WritePrivateProfileStringA(SETTINGS_SECTION, ("Drive" + std::to_string(i + 1) + "Serial").c_str(),
                                       i < keys.size() ? keys[i].c_str() : "", g_Driver.g_szIniFile);
        DeleteFileA(g_Driver.g_szLogFile);
    }

    DWORD InitFull()
    {
        std::string list = DriveList();
        return Zantro_Init(OpenEngine(), nullptr, "Burnwell", "Zantro Registry string", list.c_str(),
                           m_out.szSelected, m_out.szEmpty, m_out.szModel);
    }

    // Log texts of the driver's debug log.
    std::vector<std::string> Log() { return support::DebugLogTexts(g_Driver.g_szLogFile); }
    int Count(const std::string& strText) { return debug_log::Count(Log(), strText); }

    // The boxes and dialogs this test saw.
    std::vector<op::Record> Seen()
    {
        std::vector<op::Record> all = g_pOperator->Records();
        return std::vector<op::Record>(all.begin() + m_nFirstRecord, all.end());
    }
    bool SawBox(const std::string& strText)
    {
        for (const op::Record& r : Seen())
            if (r.fMessageBox && r.strText.find(strText) != std::string::npos)
                return true;
        return false;
    }

    sim_control::Connection m_sim;
    Outputs m_out;
    int m_nFirstRecord = 0;
};

TEST_F(Init, PrintOnlyAnswers99)
{
    Settings("Tandemark", "COM1", {});
    DWORD dw = Zantro_Init(0, nullptr, "Tandemark", "Zantro Registry string", "", m_out.szSelected, m_out.szEmpty,
                           m_out.szModel);
    EXPECT_EQ(dw, 99u);
    EXPECT_EQ(g_Driver.g_fPrintOnlyApp, 1);
    EXPECT_STREQ(m_out.szModel, "VizeriradaDO");
    EXPECT_STREQ(m_out.szEmpty, "");
    EXPECT_STREQ(g_Driver.g_szPrinter, "Tavlo Imager Elite");
    EXPECT_EQ(g_Driver.g_fUsePrinter, 1);
    EXPECT_EQ(g_Driver.g_fLabelDesigner, 1);
    std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].compare(0, 19, "Zantro_b.ini path: "), 0) << log[0];
    EXPECT_EQ(log[1], "********************* ZantroInit ***************************************");
    EXPECT_EQ(log[2], "Zantro.dll Version 2.2.8");
    EXPECT_EQ(log[3], "Data folder: DataPath"); // the workstation's "DataPath"
    EXPECT_EQ(Count("FindPrinter - printer found and selected"), 1);
    EXPECT_EQ(log.back(), "return 99");
    EXPECT_FALSE(SawBox("SureThing"));
}

// A four-drive robot whose stored keys match the four recorders: assigned
// without a dialog, in unit order, and reported back to the host.
TEST_F(Init, StoredFourDriveAssignmentNeedsNoDialog)
{
    std::vector<std::string> serials = Serials(m_sim);
    ASSERT_EQ(serials.size(), 4u);
    Settings("Burnwell", "COM1", serials);
    EXPECT_EQ(InitFull(), 4u);
    EXPECT_EQ(g_Driver.g_fPrintOnlyApp, 0);
    EXPECT_EQ(g_Driver.g_bDriveCount, 4);
    EXPECT_EQ(g_Driver.g_wNumUnits, 4);
    const char* const kNames[] = {"Duplicator RIGHT-TOP", "Duplicator LEFT-TOP", "Duplicator RIGHT-BOTTOM",
                                  "Duplicator LEFT-BOTTOM"};
    std::string expected;
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(g_Driver.g_bDriveIndex[i], i);
        EXPECT_EQ(g_Driver.g_UnitRoutes[i].szPosition[0], 'A' + i);
        EXPECT_EQ(g_Driver.g_Units[i].bTrayState, 1);
        EXPECT_STREQ(g_Driver.g_Units[i].szSerial, serials[i].c_str());
        EXPECT_EQ(std::string(g_Driver.g_Units[i].szDisplayName).compare(0, strlen(kNames[i]), kNames[i]), 0)
            << g_Driver.g_Units[i].szDisplayName;
        EXPECT_EQ(Count("Drive " + std::string(1, (char)('A' + i)) + " Index = " + std::to_string(i)), 1);
        expected += std::to_string(g_Driver.g_Units[i].dwUnit) + ",1," + g_Driver.g_Units[i].szDisplayName + ",16\r\n";
    }
    EXPECT_EQ(std::string(m_out.szSelected), expected);
    // No assignment dialog: only the printer choice and its look for a laminator.
    for (const op::Record& r : Seen())
        EXPECT_TRUE(r.strCaption == "Select a Printer..." || r.strText.find("laminator") != std::string::npos)
            << "unexpected window: " << r.strCaption;
    EXPECT_EQ(Log().back(), "return 4");
}

// The keys do not match: the drive-location dialog opens; cancelled, the
// initialisation fails.
TEST_F(Init, UnmatchedKeysAskAndCancelFails)
{
    Settings("Burnwell", "COM1", {"X1", "X2", "X3", "X4"});
    // The location dialog carries the host's name as its caption.
    g_pOperator->AddRule(op::Rule::Close().ExactCaption("Burnwell").Text("Recorder at Host").Name("location"));
    EXPECT_EQ(InitFull(), 0u);
    bool fLocation = false;
    for (const op::Record& r : Seen())
        if (!r.fMessageBox && r.strCaption.find("Select a Printer") == std::string::npos)
            fLocation = true;
    EXPECT_TRUE(fLocation);
}

// The port in the settings is not there: its box, Retry into the options
// dialog, COM1 chosen there, and the initialisation goes on to success.
TEST_F(Init, PortRetryThroughOptions)
{
    std::vector<std::string> serials = Serials(m_sim);
    Settings("Burnwell", "COM4", serials);
    g_pOperator->AddRule(op::Rule::Press("OK").ExactCaption("Error").MessageBoxOnly().Times(1).Name("port-error"));
    g_pOperator->AddRule(
        op::Rule::Press("Retry").Text("Problem opening serial port").MessageBoxOnly().Times(1).Name("port-box"));
    g_pOperator->AddRule(op::Rule::Press("OK")
                             .Caption("Duplicator Options")
                             .Then(op::Step::Select(IDC_PORT_BOX, "COM1"))
                             .Times(1)
                             .Name("options"));
    EXPECT_EQ(InitFull(), 4u);
    EXPECT_TRUE(SawBox("Problem opening serial port. Click Retry to select another port."));
    EXPECT_STREQ(g_Driver.g_szPortName, "COM1"); // the port chosen in the options dialog
    EXPECT_EQ(ReadPortIndex(), 0);               // the options dialog stored COM1
}

// Refusals, each with its box: an older autoloader type, a robot that does
// not answer.
TEST_F(Init, RefusedRobots)
{
    const struct
    {
        const char* pszSetup;
        const char* pszBox;
        const char* pszButton;
    } kCases[] = {
        {"set version-type N", "This version of ZANTRO only supports StacktonZX", "OK"},
        {"fault silence 60000", "No response.", "Cancel"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszSetup);
        ASSERT_EQ(m_sim.Request("reset"), "ok");
        PortClose();
        AddUserRules();
        Settings("Tandemark", "COM1", {});
        ASSERT_EQ(m_sim.Request(c.pszSetup), "ok");
        g_pOperator->AddRule(op::Rule::Press(c.pszButton).Text(c.pszBox).MessageBoxOnly().Name("refusal"));
        // Print-only: a full-mode host would hear first that an older robot
        // reports no recorder drives.
        EXPECT_EQ(Zantro_Init(0, nullptr, "Tandemark", "Zantro Registry string", "", m_out.szSelected,
                              m_out.szEmpty, m_out.szModel),
                  0u);
        EXPECT_TRUE(SawBox(c.pszBox));
        m_sim.Request("fault clear");
        g_pOperator->ClearRules();
    }
}

// Without the label designer the driver warns once and still initialises.
TEST_F(Init, NoDesignerWarnsAndSucceeds)
{
    Settings("Tandemark", "COM1", {});
    g_pOperator->AddRule(op::Rule::Press("OK").Text("The SureThing program could not be located").Name("designer"));
    DWORD dw = Zantro_Init(0, nullptr, "Tandemark", "Zantro Registry string", "", m_out.szSelected, m_out.szEmpty,
                           m_out.szModel);
    EXPECT_EQ(dw, 99u);
    EXPECT_EQ(g_Driver.g_fLabelDesigner, 0);
    EXPECT_TRUE(SawBox("The SureThing program could not be located."));
}

} // namespace
