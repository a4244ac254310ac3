// The robot link against the simulated autoloader on a real pseudo-terminal
// behind a COM port of the Wine prefix (see with-sim.sh), with the operator
// reading the message boxes from the screen.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <future>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "debug_log_file.h"
#include "environment.h"
#include "operator.h"
#include "robot/port.h"
#include "robot/robo_frame.h"
#include "robot/robotics.h"
#include "sim_control.h"

namespace
{

std::string g_strCom;

// The suite's environment: the library load, the simulator, the open port.
class RobotEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        DriverAttach(GetModuleHandleA(nullptr));
        g_strCom = support::Env("ROBOT_COM");
        ASSERT_FALSE(g_strCom.empty()) << "run under tests/robot/with-sim.sh";
    }
    void TearDown() override { PortClose(); }
};

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new RobotEnvironment);

class RobotLink : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("ROBOT_SIM_CONTROL")));
        ASSERT_EQ(m_sim.Request("fault clear"), "ok");
        ASSERT_TRUE(PortOpen(g_strCom.c_str()));
        // A robot idle and without error, nothing left on the line.
        if (sim_control::Field(m_sim.Request("status"), "paused") == "1")
            m_sim.Request("button pause");
        m_sim.Request("button pause+pick");
        RoboStatus s;
        WaitUntilIdle(&s);
        LockPortExchange();
        PortDrain();
        UnlockPortExchange();
        ASSERT_EQ(m_sim.Request("clear transcript"), "ok");
        ASSERT_EQ(m_sim.Request("clear events"), "ok");
        m_log.Clear();
    }

    // The status frame the simulator would send now.
    std::string Frame() { return sim_control::Field(m_sim.Request("status"), "frame"); }

    static std::string StatusHex(const RoboStatus& s)
    {
        return std::string{(char)s.bStatus,      (char)s.bError,           (char)s.bPrinterState,
                           (char)s.bPrinterTray, (char)s.bCurrentPosition, (char)s.bExtra,
                           (char)s.bDiscInPicker};
    }
    // The same seven letters out of a frame given in hex.
    static std::string FrameLetters(const std::string& hex)
    {
        auto at = [&](int i) { return (char)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16); };
        return std::string{at(2), at(5), at(6), at(7), at(3), at(4), at(8)};
    }

    sim_control::Connection m_sim;
    support::ScratchDriverLog m_log;
};

const char kNoResponse[] = "NOTE: PortRead() no response in GetSystemStatus";
const char kChecksum[] = "WARNING: CHECKSUM ERROR!! TRY AGAIN.";
const char kBufferFull[] = "ERROR: RECEIVE BUFFER FILLED UP!";

// ---- Port ----

TEST_F(RobotLink, PortSettingsAsTheRobotSeesThem)
{
    std::string port = m_sim.Request("port");
    // 14400 baud is no speed of the pty's: Wine sets 38400 for it, the same
    // both ways (9600 or 19200 would show as themselves). The handshake
    // lines: no hardware flow control, no XON/XOFF either way (a pty has no
    // modem lines to show DTR and RTS).
    EXPECT_EQ(sim_control::Field(port, "ispeed"), "38400") << port;
    EXPECT_EQ(sim_control::Field(port, "ospeed"), "38400") << port;
    EXPECT_EQ(sim_control::Field(port, "csize"), "8") << port;
    EXPECT_EQ(sim_control::Field(port, "parity"), "none") << port;
    EXPECT_EQ(sim_control::Field(port, "stop"), "1") << port;
    EXPECT_EQ(sim_control::Field(port, "crtscts"), "0") << port;
    EXPECT_EQ(sim_control::Field(port, "ixon"), "0") << port;
    EXPECT_EQ(sim_control::Field(port, "ixoff"), "0") << port;
    EXPECT_EQ(sim_control::Field(port, "icanon"), "0") << port;

    COMMTIMEOUTS cto;
    ASSERT_TRUE(GetCommTimeouts(g_Driver.g_hCommPort, &cto));
    EXPECT_EQ(cto.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(cto.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(cto.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(cto.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(cto.WriteTotalTimeoutConstant, 1000u);

    // Open already: true at once, another name or not, settings untouched.
    HANDLE hBefore = g_Driver.g_hCommPort;
    std::string changes = sim_control::Field(port, "changes");
    EXPECT_TRUE(PortOpen("COM9"));
    EXPECT_EQ(g_Driver.g_hCommPort, hBefore);
    EXPECT_EQ(sim_control::Field(m_sim.Request("port"), "changes"), changes);
}

TEST_F(RobotLink, CloseOnceThenReopen)
{
    EXPECT_TRUE(PortClose());
    EXPECT_EQ(g_Driver.g_hCommPort, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PortClose());
    ASSERT_TRUE(PortOpen(g_strCom.c_str()));
    EXPECT_EQ(m_log.Count(g_strCom + " control port opened successfully."), 1);
    RoboStatus s;
    EXPECT_TRUE(GetSystemStatus(&s));
}

TEST_F(RobotLink, WritesBareTextsAndRemembersOnRequest)
{
    memcpy(g_Driver.g_bLastCommandSent, "_PICK", 6);
    EXPECT_TRUE(PortWrite("", TRUE)); // nothing sent, empty text recorded
    EXPECT_EQ(g_Driver.g_bLastCommandSent[0], 0);
    EXPECT_TRUE(PortWrite("_KILL", TRUE));
    EXPECT_STREQ((const char*)g_Driver.g_bLastCommandSent, "_KILL");
    EXPECT_TRUE(PortWrite("_PTI", FALSE)); // not recorded
    EXPECT_STREQ((const char*)g_Driver.g_bLastCommandSent, "_KILL");
    // A text longer than the record is cut, never written past it.
    EXPECT_TRUE(PortWrite("_KILL_KILL_KILL", TRUE));
    EXPECT_EQ(std::string((const char*)g_Driver.g_bLastCommandSent, 12), std::string("_KILL_KILL_") + '\0');
    Sleep(100);
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_KILL_PTI_KILL_KILL_KILL"));
}

// ---- Frames ----

struct FrameCase
{
    const char* pszName;
    const char* pszFault; // control request arming the fault
    int nNoResponse;      // "no response" lines: failed attempts before the good one
    int nChecksum;
    int nBufferFull;
};

// A frame with a wrong checksum, then the robot's good frame, in one read.
const FrameCase kFrameCases[] = {
    {"bad checksum then good frame", "fault garbage before 530a49353030494958ff24", 0, 1, 0},
    {"length byte 11", "fault length 11 1", 1, 0, 0},
    {"unknown state letter", "fault state X 1", 1, 0, 0},
    {"dollar before 11 bytes", "fault garbage before 2424242424", 0, 0, 0},
    {"90 bytes of garbage", "", 1, 0, 11},
    {"wrong checksum, three times", "fault checksum 3", 3, 3, 0},
};

TEST_F(RobotLink, FramesAcceptedAndRejected)
{
    for (const FrameCase& c : kFrameCases)
    {
        SCOPED_TRACE(c.pszName);
        m_log.Clear();
        std::string fault = c.pszFault;
        if (fault.empty())
            fault = "fault garbage before " + std::string(180, '5'); // 90 bytes 0x55
        ASSERT_EQ(m_sim.Request(fault), "ok");
        std::string frame = Frame();
        RoboStatus s;
        memset(&s, '?', sizeof(s));
        bool fOk = GetSystemStatus(&s);
        EXPECT_EQ(fOk, c.nNoResponse < 3);
        if (fOk)
        {
            EXPECT_EQ(StatusHex(s), FrameLetters(frame));
            EXPECT_EQ(g_Driver.g_pLastFrame[0], 'S');
        }
        else
        {
            EXPECT_EQ(s.bStatus, 'B');
            EXPECT_EQ(s.bError, '?');
        }
        EXPECT_EQ(m_log.Count(kNoResponse), c.nNoResponse);
        EXPECT_EQ(m_log.Count(kChecksum), c.nChecksum);
        EXPECT_EQ(m_log.Count(kBufferFull), c.nBufferFull);
        m_sim.Request("fault clear");
    }
}

TEST_F(RobotLink, SilentRobotThreeAttempts)
{
    ASSERT_EQ(m_sim.Request("fault silence 5000"), "ok");
    RoboStatus s;
    memset(&s, '?', sizeof(s));
    DWORD dwStart = GetTickCount();
    EXPECT_FALSE(GetSystemStatus(&s));
    DWORD dwElapsed = GetTickCount() - dwStart;
    m_sim.Request("fault silence 0");
    EXPECT_EQ(s.bStatus, 'B');
    EXPECT_EQ(s.bError, '?');
    EXPECT_EQ(s.bDiscInPicker, '?');
    EXPECT_GE(dwElapsed, 1490u);
    EXPECT_LE(dwElapsed, 2500u);
    EXPECT_EQ(m_log.Count(kNoResponse), 3);
    // Three inquiries went out, nothing else.
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_SI_SI_SI"));
}

// A line that does not go quiet (a wrong device on the port): once the buffer
// has filled, each read gives up after 22 dropped bytes instead of reading on
// for as long as bytes come, and every dropped byte is still logged.
TEST_F(RobotLink, LineThatNeverGoesQuietIsBounded)
{
    ASSERT_EQ(m_sim.Request("fault garbage before " + std::string(800, '5') + " 3"), "ok"); // 400 bytes
    RoboStatus s;
    DWORD dwStart = GetTickCount();
    EXPECT_FALSE(GetSystemStatus(&s));
    EXPECT_LE(GetTickCount() - dwStart, 2500u);
    EXPECT_EQ(m_log.Count(kNoResponse), 3);
    EXPECT_EQ(m_log.Count(kBufferFull), 3 * 22);
    // The rest of the stream is drained; the next inquiry reads a good frame.
    EXPECT_TRUE(GetSystemStatus(&s));
}

TEST_F(RobotLink, StaleBytesAreDrainedAndCounted)
{
    ASSERT_EQ(m_sim.Request("fault garbage after 0d0a"), "ok");
    RoboStatus s;
    ASSERT_TRUE(GetSystemStatus(&s));
    EXPECT_EQ(m_log.Count("GetSystemStatus: 2 bytes eaten"), 0);
    ASSERT_TRUE(GetSystemStatus(&s));
    EXPECT_EQ(m_log.Count("GetSystemStatus: 2 bytes eaten"), 1);
    EXPECT_EQ(m_log.Texts().size(), 1u);
}

// ---- Version ----

struct VersionCase
{
    const char* pszText; // the whole reply, control-channel escapes
    bool fResult;
    int nType; // -1: left as the caller had it
    int nDrives;
    const char* pszFirmware;
};

const VersionCase kVersionCases[] = {
    {"STACKTON CONTROLLER\\r\\nVERSION:R 1.13 D\\r\\n", true, 1, 4, "R 1.13 D\r\n"},
    {"VERSION:R 1.13 A\\r\\n", true, 1, 4, "R 1.13 A\r\n"},
    {"VERSION:R 1.13 B\\r\\n", true, 1, 2, "R 1.13 B\r\n"},
    {"VERSION:R 1.13 C\\r\\n", true, 1, 2, "R 1.13 C\r\n"},
    {"VERSION:R 1.13 E\\r\\n", true, 1, 2, "R 1.13 E\r\n"},
    {"VERSION:R 1.13 F\\r\\n", true, 1, 4, "R 1.13 F\r\n"},
    {"VERSION:R 1.13 G\\r\\n", true, 1, 0, "R 1.13 G\r\n"},
    {"VERSION:xR 2.0 B\\r\\n", true, 1, 2, "xR 2.0 B\r\n"},
    // Older types answer at once with type 0.
    {"STACKTON CONTROLLER\\r\\nVERSION:N 0.9 2\\r\\n", true, 0, 2, "N 0.9 2\r\n"},
    {"VERSION:Q 0.9 Y\\r\\n", true, 0, 1, "Q 0.9 Y\r\n"},
    {"VERSION:N 0.9  \\r\\n", true, 0, 1, "N 0.9  \r\n"},
    {"VERSION:N 0.9 4\\r\\n", true, 0, 0, "N 0.9 4\r\n"},
    // No type: the time-out ends it.
    {"STACKTON CONTROLLER\\r\\nVERSI0N:R 1.13 D\\r\\n", false, -1, 0, ""},
    {"VERSION:X 1.13 D\\r\\n", false, -1, 0, ""},
};

TEST_F(RobotLink, VersionReplies)
{
    for (const VersionCase& c : kVersionCases)
    {
        SCOPED_TRACE(c.pszText);
        ASSERT_EQ(m_sim.Request(std::string("set version-text \"") + c.pszText + "\""), "ok");
        m_log.Clear();
        strcpy(g_Driver.g_szRoboFirmware, "");
        g_Driver.g_bDriveCount = 9;
        WORD wType = 7;
        DWORD dwStart = GetTickCount();
        bool fOk = GetRoboVersion(1000, &wType);
        DWORD dwElapsed = GetTickCount() - dwStart;
        EXPECT_EQ(fOk, c.fResult);
        EXPECT_EQ(wType, c.nType < 0 ? 7 : c.nType);
        EXPECT_EQ(g_Driver.g_bDriveCount, c.nDrives);
        EXPECT_STREQ(g_Driver.g_szRoboFirmware, c.pszFirmware);
        if (fOk)
            EXPECT_LT(dwElapsed, 500u);
        else
            EXPECT_GE(dwElapsed, 1000u);
        char szLast[80];
        snprintf(szLast, sizeof(szLast), "GetRoboVersion: %d drives  StacktonType=%d", c.nDrives,
                 c.nType < 0 ? 0 : c.nType);
        std::vector<std::string> texts = m_log.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "GetRoboVersion");
        EXPECT_EQ(texts.back(), szLast);
    }
    m_sim.Request("set version-text \"\"");
    // One bare "_SV" per inquiry, nothing else.
    std::string sent;
    for (size_t i = 0; i < std::size(kVersionCases); i++)
        sent += "_SV";
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex(sent));
}

TEST_F(RobotLink, VersionLogsEveryLineWithAllReceivedSoFar)
{
    ASSERT_EQ(m_sim.Request("set version-text \"STACKTON CONTROLLER\\r\\nVERSION:R 1.13 B\\r\\n\""), "ok");
    WORD wType = 0;
    EXPECT_TRUE(GetRoboVersion(VERSION_TIMEOUT_MS, &wType));
    m_sim.Request("set version-text \"\"");
    std::string raw = m_log.Raw();
    EXPECT_NE(raw.find("  STACKTON CONTROLLER\r\n\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("  STACKTON CONTROLLER\r\nVERSION:R 1.13 B\r\n\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("  GetRoboVersion: 2 drives  StacktonType=1\r\n"), std::string::npos) << raw;
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_SV"));
}

// ---- Control operations ----

TEST_F(RobotLink, KillErrorClearsAnError)
{
    ASSERT_EQ(m_sim.Request("fault error E"), "ok");
    RoboStatus s;
    ASSERT_TRUE(GetSystemStatus(&s));
    ASSERT_EQ(s.bStatus, 'I');
    ASSERT_EQ(s.bError, 'E');
    DWORD dwStart = GetTickCount();
    KillError(&s);
    EXPECT_LT(GetTickCount() - dwStart, 3000u);
    EXPECT_EQ(s.bStatus, 'I');
    EXPECT_EQ(s.bError, '.');
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_SI_KILL_SI"));
    std::vector<std::string> texts = m_log.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "->KillError()");
    EXPECT_EQ(texts.back(), "<-KillError() exiting");
}

TEST_F(RobotLink, KillErrorWaitsOutAPausedRobotWithoutKilling)
{
    ASSERT_EQ(m_sim.Request("button pause"), "ok");
    RoboStatus s;
    ASSERT_TRUE(GetSystemStatus(&s));
    ASSERT_EQ(s.bStatus, 'P');
    DWORD dwStart = GetTickCount();
    KillError(&s);
    DWORD dwElapsed = GetTickCount() - dwStart;
    m_sim.Request("button pause");
    EXPECT_EQ(s.bStatus, 'P');
    EXPECT_GE(dwElapsed, 10000u);
    EXPECT_LE(dwElapsed, 11500u);
    EXPECT_EQ(m_sim.HostBytesHex().find(sim_control::ToHex("_KILL")), std::string::npos);
    EXPECT_EQ(m_log.Texts().back(), "<-KillError() exiting");
}

TEST_F(RobotLink, WaitUntilIdleWaitsForTheArm)
{
    ASSERT_EQ(m_sim.Request("set move-ms 800"), "ok");
    std::string home = sim_control::Field(m_sim.Request("status"), "position");
    const char* pszMove = home == "1" ? "_MOVE:2" : "_MOVE:1";
    ASSERT_TRUE(PortWrite(pszMove, FALSE));
    RoboStatus s;
    DWORD dwStart = GetTickCount();
    WaitUntilIdle(&s);
    DWORD dwElapsed = GetTickCount() - dwStart;
    m_sim.Request("set move-ms 1500");
    EXPECT_EQ(s.bStatus, 'I');
    EXPECT_EQ(s.bCurrentPosition, (BYTE)pszMove[6]);
    EXPECT_GE(dwElapsed, 600u);
    EXPECT_LT(dwElapsed, 2500u);
    std::vector<std::string> texts = m_log.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "->WaitUntilIdle()");
    EXPECT_EQ(texts.back(), "<-WaitUntilIdle() exiting");
}

TEST_F(RobotLink, WaitUntilIdleReturnsAtOnceOnAnIdleRobotWithAnError)
{
    ASSERT_EQ(m_sim.Request("fault error A"), "ok");
    RoboStatus s;
    WaitUntilIdle(&s);
    EXPECT_EQ(s.bStatus, 'I');
    EXPECT_EQ(s.bError, 'A');
    EXPECT_EQ(m_sim.HostBytesHex(), sim_control::ToHex("_SI"));
}

TEST_F(RobotLink, ResetRoboticsSendsTheResetAndLogs)
{
    ResetRobotics();
    RoboStatus s;
    WaitUntilIdle(&s);
    EXPECT_EQ(m_sim.HostBytesHex().substr(0, 12), sim_control::ToHex("_RESET"));
    EXPECT_EQ(m_log.Texts().front(), "RESET Robotics..");
}

// ---- Threads ----

// Two threads asking at once each get a whole answer of their own: no
// failed or short read, no bytes of one inquiry in another, and the robot
// never sees a garbled command.
TEST_F(RobotLink, TwoThreadsInquireAtOnce)
{
    ASSERT_EQ(m_sim.Request("set version-text \"STACKTON CONTROLLER\\r\\nVERSION:R 1.13 B\\r\\n\""), "ok");
    const int kRounds = 40;
    auto statusLoop = [&] {
        int nGood = 0;
        for (int i = 0; i < kRounds; i++)
        {
            RoboStatus s;
            nGood += GetSystemStatus(&s) && s.bStatus == 'I' && s.bError == '.';
        }
        return nGood;
    };
    auto versionLoop = [&] {
        int nGood = 0;
        for (int i = 0; i < kRounds / 4; i++)
        {
            WORD wType = 0;
            nGood += GetRoboVersion(VERSION_TIMEOUT_MS, &wType) && wType == 1 && g_Driver.g_bDriveCount == 2;
            RoboStatus s;
            nGood += GetSystemStatus(&s) && s.bStatus == 'I';
        }
        return nGood;
    };
    auto a = std::async(std::launch::async, statusLoop);
    auto b = std::async(std::launch::async, statusLoop);
    auto c = std::async(std::launch::async, versionLoop);
    EXPECT_EQ(a.get(), kRounds);
    EXPECT_EQ(b.get(), kRounds);
    EXPECT_EQ(c.get(), kRounds / 2);
    m_sim.Request("set version-text \"\"");

    std::string status = m_sim.Request("status");
    EXPECT_EQ(sim_control::Field(status, "error"), ".") << status;
    for (const std::string& e : m_sim.RequestLines("events"))
        EXPECT_EQ(e.find("invalid command"), std::string::npos) << e;
}

// A thread that holds the driver's lock may send (the job abort resets the
// robot under it) while another thread's inquiry has lines to log.
TEST_F(RobotLink, SendingUnderTheDriverLockMeetsALoggingInquiry)
{
    ASSERT_EQ(m_sim.Request("fault garbage after 0d0a 30"), "ok"); // every inquiry logs "bytes eaten"
    auto inquiries = std::async(std::launch::async, [] {
        int nGood = 0;
        for (int i = 0; i < 30; i++)
        {
            RoboStatus s;
            nGood += GetSystemStatus(&s);
        }
        return nGood;
    });
    auto sends = std::async(std::launch::async, [] {
        for (int i = 0; i < 30; i++)
        {
            LockDriver();
            PortWrite("_PTI", FALSE);
            Sleep(1);
            UnlockDriver();
        }
    });
    bool fDone = inquiries.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                 sends.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!fDone)
    {
        ADD_FAILURE() << "deadlock";
        ExitProcess(1);
    }
    EXPECT_EQ(inquiries.get(), 30);
    EXPECT_GE(m_log.Count("GetSystemStatus: 2 bytes eaten"), 1);
}

// ---- Open errors, read from the screen ----

class RobotOpenError : public RobotLink
{
  protected:
    void SetUp() override
    {
        RobotLink::SetUp();
        PortClose();
        op::Options opts;
        opts.dwPid = GetCurrentProcessId();
        m_pOper = new op::Operator(opts);
        m_pOper->AddRule(op::Rule::Press("OK").ExactCaption("Error").MessageBoxOnly());
        m_pOper->Start();
    }
    void TearDown() override
    {
        m_pOper->CloseAll();
        delete m_pOper;
        PortOpen(g_strCom.c_str());
    }

    void ExpectBox(const std::string& strPort, const std::string& strText)
    {
        SCOPED_TRACE(strPort);
        EXPECT_FALSE(PortOpen(strPort.c_str()));
        EXPECT_EQ(g_Driver.g_hCommPort, INVALID_HANDLE_VALUE);
        op::Record rec;
        ASSERT_TRUE(m_pOper->WaitFor([&](const op::Record& r) { return r.strText == strText; }, 5000, &rec))
            << strText;
        EXPECT_EQ(rec.strCaption, "Error");
        EXPECT_TRUE(rec.fMessageBox);
        EXPECT_EQ(rec.hwndOwner, 0u);
        EXPECT_EQ(rec.buttons.size(), 1u);
        EXPECT_EQ(rec.nPressedId, IDOK);
        // The same text, line break and all, in the log.
        EXPECT_NE(m_log.Raw().find("  " + strText + "\r\n"), std::string::npos);
    }

    op::Operator* m_pOper = nullptr;
};

TEST_F(RobotOpenError, PortNotFound)
{
    // COM8 is linked to nothing in the test prefix.
    ExpectBox("COM8", "Error opening COM8. Port not found.");
}

TEST_F(RobotOpenError, AccessDenied)
{
    std::string denied = support::Env("ROBOT_DENIED_COM");
    ASSERT_FALSE(denied.empty());
    ExpectBox(denied, "Error opening " + denied + ". Access Denied.\nSome other program has it open.");
    // The port the user picks next opens.
    EXPECT_TRUE(PortOpen(g_strCom.c_str()));
}

} // namespace
