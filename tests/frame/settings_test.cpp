// Settings file, data path and messages, against Wine's real registry,
// real profile files and real message boxes read from the screen.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <stdio.h>

#include <string>

#include "core/settings.h"
#include "data_path.h"
#include "frame_util.h"
#include "operator.h"
#include "printer_list.h"

using namespace frame;

namespace
{

class DataPathTest : public ::testing::Test
{
  protected:
    // Bare names resolve in the current folder: make it a scratch one.
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(m_szOldDir), m_szOldDir);
        SetCurrentDirectoryA(m_cwd.Path().c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(m_szOldDir);
        g_Driver.g_szIniFile[0] = '\0';
        g_Driver.g_szLogFile[0] = '\0';
        g_Driver.g_fPrintOnlyApp = 0;
    }

    support::ScratchFolder m_cwd;
    char m_szOldDir[MAX_PATH] = "";
    DataPathValue m_utility{"Tandemark"};
    DataPathValue m_recorder{"Burnwell"};
};

TEST_F(DataPathTest, EachHostUsesItsOwnKey)
{
    ASSERT_TRUE(m_utility.SetString("C:\\Labels\\"));
    ASSERT_TRUE(m_recorder.SetString("D:\\Burn Data\\"));

    LocateDriverFiles("Tandemark");
    EXPECT_EQ(g_Driver.g_fPrintOnlyApp, 1);
    EXPECT_STREQ(g_Driver.g_szIniFile, "C:\\Labels\\ZANTRO_ZX.INI");
    EXPECT_STREQ(g_Driver.g_szLogFile, "C:\\Labels\\Zantro_ZX.dbg");

    // Any other host name, also one that differs only in case, is a recording host.
    for (const char* pszHost : {"Burnwell", "tandemark", "Tandemark2", ""})
    {
        LocateDriverFiles(pszHost);
        EXPECT_EQ(g_Driver.g_fPrintOnlyApp, 0) << pszHost;
        EXPECT_STREQ(g_Driver.g_szIniFile, "D:\\Burn Data\\ZANTRO_ZX.INI") << pszHost;
        EXPECT_STREQ(g_Driver.g_szLogFile, "D:\\Burn Data\\Zantro_ZX.dbg") << pszHost;
    }
}

// The first log line in the new place names the settings file.
TEST_F(DataPathTest, LogsTheSettingsFileName)
{
    support::ScratchFolder dir;
    ASSERT_TRUE(m_recorder.SetString(dir.Path()));
    LocateDriverFiles("Burnwell");
    std::vector<std::string> lines = support::DebugLogLines(dir.File("Zantro_ZX.dbg"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(debug_log::Text(lines[0]), "Zantro_b.ini path: " + dir.File("ZANTRO_ZX.INI"));
}

TEST_F(DataPathTest, PathIsUsedAsStored)
{
    ASSERT_TRUE(m_utility.SetString("C:\\Labels"));
    LocateDriverFiles("Tandemark");
    EXPECT_STREQ(g_Driver.g_szIniFile, "C:\\LabelsZANTRO_ZX.INI");
    EXPECT_STREQ(g_Driver.g_szLogFile, "C:\\LabelsZantro_ZX.dbg");
}

TEST_F(DataPathTest, MissingValueGivesBareNames)
{
    // The Windows folder takes the settings file: the bare names.
    EXPECT_EQ(LocateDriverFiles("Tandemark"), DATA_FOLDER_WINDOWS);
    EXPECT_STREQ(g_Driver.g_szIniFile, "ZANTRO_ZX.INI");
    EXPECT_STREQ(g_Driver.g_szLogFile, "Zantro_ZX.dbg");
    EXPECT_EQ(support::DebugLogLines(m_cwd.File("Zantro_ZX.dbg")).size(), 1u); // the bare name is used as is
    char szPath[DATA_PATH_SIZE] = "junk";
    EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), 0);
    EXPECT_STREQ(szPath, "");
}

// Without "DataPath" and with a Windows folder that cannot be written (the
// entry frame.settings-appdata runs this test with the prefix's Windows
// folder unwritable; where it can be written the test is skipped): both
// programs keep their files in the user's application data folder,
// "<application data>\Quorvan\<host key>\". The library's settings are
// written there (no write-failure box) and its log says which folder it
// chose; the utility, started as a user starts it, chooses the same folder
// by the same rule and logs it there, beside the library's settings.
TEST_F(DataPathTest, UnwritableWindowsFolderGivesTheApplicationDataFolder)
{
    char szWindows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(szWindows, sizeof(szWindows)), 0u);
    std::string strProbe = std::string(szWindows) + "\\zantro-probe.tmp";
    HANDLE h = CreateFileA(strProbe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE)
    {
        CloseHandle(h);
        GTEST_SKIP() << "the Windows folder can be written (run by the entry frame.settings-appdata)";
    }
    char szAppData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szAppData)));
    const std::string strBase = std::string(szAppData) + "\\Quorvan\\";
    // A known world: no files of an earlier run.
    for (const char* pszHost : {"Tandemark\\", "Burnwell\\"})
        for (const char* pszFile : {"ZANTRO_ZX.INI", "Zantro_ZX.dbg", "TANDEMARK.INI", "Tandemark.dbg"})
            DeleteFileA((strBase + pszHost + pszFile).c_str());
    const std::string strFolder = strBase + "Tandemark\\";
    const char kAppDataLine[] =
        "Data folder: no DataPath, the Windows folder cannot be written - the user's application data";

    // A recording host's library: its own folder beside the utility's.
    EXPECT_EQ(LocateDriverFiles("Burnwell"), DATA_FOLDER_APPDATA);
    EXPECT_EQ(std::string(g_Driver.g_szIniFile), strBase + "Burnwell\\ZANTRO_ZX.INI");
    EXPECT_EQ(std::string(g_Driver.g_szLogFile), strBase + "Burnwell\\Zantro_ZX.dbg");

    // The library as the utility loads it (Zantro_Init logs the folder's
    // line, DataFolderText, after its banner).
    EXPECT_EQ(LocateDriverFiles("Tandemark"), DATA_FOLDER_APPDATA);
    EXPECT_STREQ(DataFolderText(DATA_FOLDER_APPDATA), kAppDataLine);
    EXPECT_EQ(std::string(g_Driver.g_szLogFile), strFolder + "Zantro_ZX.dbg");
    std::vector<std::string> lines = support::DebugLogLines(strFolder + "Zantro_ZX.dbg");
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() == 1)
    {
        EXPECT_EQ(debug_log::Text(lines[0]), "Zantro_b.ini path: " + strFolder + "ZANTRO_ZX.INI");
    }
    if (std::string(g_Driver.g_szIniFile) == strFolder + "ZANTRO_ZX.INI")
    {
        // Its settings are written (a failed write would show its box).
        EXPECT_TRUE(WritePrinterName("Tavlo Imager Elite"));
        EXPECT_TRUE(WritePortIndex(2));
        char sz[64] = "";
        GetPrivateProfileStringA("PORTS", "Printer", "", sz, sizeof(sz), (strFolder + "ZANTRO_ZX.INI").c_str());
        EXPECT_STREQ(sz, "Tavlo Imager Elite");
        EXPECT_EQ(ReadPortIndex(), 2);
        EXPECT_EQ(GetFileAttributesA((std::string(szWindows) + "\\ZANTRO_ZX.INI").c_str()),
                  INVALID_FILE_ATTRIBUTES);
    }
    else
    {
        // Its writes would fail with a box that nobody here answers.
        ADD_FAILURE() << "the library's settings file is " << g_Driver.g_szIniFile << ", not in " << strFolder;
    }

    // The utility, started in the same world: its log is in the same folder,
    // which holds the library's settings file.
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    char szCommand[MAX_PATH + 4];
    snprintf(szCommand, sizeof(szCommand), "\"%s\"", TANDEMARK_EXE);
    ASSERT_TRUE(CreateProcessA(nullptr, szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    bool fLogged = op::WaitUntil(
        [&] {
            for (const std::string& line : support::DebugLogLines(strFolder + "Tandemark.dbg"))
                if (debug_log::Text(line) == kAppDataLine)
                    return true;
            return false;
        },
        60000);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(fLogged) << "the utility did not log its folder in " << strFolder;
    EXPECT_NE(GetFileAttributesA((strFolder + "ZANTRO_ZX.INI").c_str()), INVALID_FILE_ATTRIBUTES);
    for (const char* pszFile : {"ZANTRO_ZX.INI", "Zantro_ZX.dbg", "TANDEMARK.INI", "Tandemark.dbg"})
        for (const char* pszHost : {"Tandemark\\", "Burnwell\\"})
            DeleteFileA((strBase + pszHost + pszFile).c_str());
}

// "DataPath" holds at most 250 bytes with its terminator, and the full name
// must fit the 260-byte path buffer; otherwise the bare name is used.
TEST_F(DataPathTest, LengthLimits)
{
    struct Case
    {
        size_t cchPath;
        bool fValue;    // GetDataPath gives the value
        bool fFullName; // the data path is used for ZANTRO_ZX.INI (13 characters)
    } cases[] = {
        {246, true, true},   // 246 + 13 = 259 characters: fits
        {247, true, false},  // 260 characters would need 261 bytes
        {249, true, false},  // the longest value: 249 characters and the terminator
        {250, false, false}, // too long a value
        {400, false, false},
    };
    for (const Case& c : cases)
    {
        std::string strPath = "C:\\" + std::string(c.cchPath - 4, 'p') + "\\";
        ASSERT_EQ(strPath.size(), c.cchPath);
        ASSERT_TRUE(m_utility.SetString(strPath));

        char szPath[DATA_PATH_SIZE];
        EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), c.fValue ? 1 : 0) << c.cchPath;
        if (c.fValue)
        {
            EXPECT_EQ(std::string(szPath), strPath);
        }

        LocateDriverFiles("Tandemark");
        EXPECT_STREQ(g_Driver.g_szIniFile,
                     c.fFullName ? (strPath + "ZANTRO_ZX.INI").c_str() : "ZANTRO_ZX.INI")
            << c.cchPath;
        // The log name is 13 characters too.
        EXPECT_STREQ(g_Driver.g_szLogFile,
                     c.fFullName ? (strPath + "Zantro_ZX.dbg").c_str() : "Zantro_ZX.dbg")
            << c.cchPath;
    }
}

TEST_F(DataPathTest, ValuesThatAreNoUsableTextGiveBareNames)
{
    DWORD dwNumber = 42;
    ASSERT_TRUE(m_utility.SetRaw(REG_DWORD, &dwNumber, sizeof(dwNumber)));
    LocateDriverFiles("Tandemark");
    EXPECT_STREQ(g_Driver.g_szIniFile, "ZANTRO_ZX.INI");

    // 250 characters stored without a terminator: too long.
    std::string str250(250, 'q');
    ASSERT_TRUE(m_utility.SetRaw(REG_SZ, str250.data(), (DWORD)str250.size()));
    char szPath[DATA_PATH_SIZE];
    EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), 0);

    // A short text stored without a terminator is read whole.
    ASSERT_TRUE(m_utility.SetRaw(REG_SZ, "C:\\X\\", 5));
    EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), 1);
    EXPECT_STREQ(szPath, "C:\\X\\");
}

// As installers often store it: an expandable text, used expanded.
TEST_F(DataPathTest, ExpandableValueIsExpanded)
{
    SetEnvironmentVariableA("ZANTRO_TEST_DATA", "C:\\Expanded");
    ASSERT_TRUE(m_utility.SetRaw(REG_EXPAND_SZ, "%ZANTRO_TEST_DATA%\\Labels\\", 27));
    char szPath[DATA_PATH_SIZE];
    EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), 1);
    EXPECT_STREQ(szPath, "C:\\Expanded\\Labels\\");
    LocateDriverFiles("Tandemark");
    EXPECT_STREQ(g_Driver.g_szIniFile, "C:\\Expanded\\Labels\\ZANTRO_ZX.INI");

    // Expanded past the path's room: missing.
    SetEnvironmentVariableA("ZANTRO_TEST_DATA", std::string(300, 'x').c_str());
    EXPECT_EQ(GetDataPath("Tandemark", szPath, sizeof(szPath)), 0);
    SetEnvironmentVariableA("ZANTRO_TEST_DATA", nullptr);
}

class SettingsFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_strIni = m_dir.File("ZANTRO_ZX.INI");
        SetText(g_Driver.g_szIniFile, m_strIni);
    }
    void TearDown() override { g_Driver.g_szIniFile[0] = '\0'; }

    support::ScratchFolder m_dir;
    std::string m_strIni;
};

TEST_F(SettingsFileTest, ReadPortIndex)
{
    struct Case
    {
        const char* pszFile;
        int nIndex;
    } cases[] = {
        {nullptr, 0},
        {"[PORTS]\r\n", 0},
        {"[PORTS]\r\nCom=\r\n", 0},
        {"[PORTS]\r\nCom=COM1\r\n", 0},
        {"[PORTS]\r\nCom=COM2\r\n", 1},
        {"[PORTS]\r\nCom=COM3\r\n", 2},
        {"[PORTS]\r\nCom=COM4\r\n", 3},
        {"[PORTS]\r\nCom=com3\r\n", 0},
        {"[PORTS]\r\nCom=COM5\r\n", 0},
        {"[PORTS]\r\nCom=COM33\r\n", 0},
        {"[PORTS]\r\nCom=COM3 and more text\r\n", 0},
        {"[OTHER]\r\nCom=COM4\r\n", 0},
    };
    for (const Case& c : cases)
    {
        DeleteFileA(m_strIni.c_str());
        if (c.pszFile)
        {
            ASSERT_TRUE(WriteFileBytes(m_strIni, c.pszFile));
        }
        EXPECT_EQ(ReadPortIndex(), c.nIndex) << (c.pszFile ? c.pszFile : "no file");
    }
}

TEST_F(SettingsFileTest, WritePortIndexWritesThePortName)
{
    for (int i = 0; i < 4; i++)
    {
        EXPECT_TRUE(WritePortIndex(i));
        char szValue[16];
        GetPrivateProfileStringA("PORTS", "Com", "", szValue, sizeof(szValue), m_strIni.c_str());
        EXPECT_STREQ(szValue, PortNames[i]);
        EXPECT_EQ(ReadPortIndex(), i);
    }
    // No list selection (-1) or a fifth port: nothing is written.
    EXPECT_FALSE(WritePortIndex(-1));
    EXPECT_FALSE(WritePortIndex(4));
    EXPECT_EQ(ReadPortIndex(), 3);
}

TEST_F(SettingsFileTest, DefaultsOfAFileWithSomeKeys)
{
    ASSERT_TRUE(WriteFileBytes(m_strIni, "[PORTS]\r\nCom=COM2\r\nPrinter=Tavlo Optical 2\r\n"));
    EXPECT_EQ(ReadSettingFlag(KEY_LAMINATE_DISC, DEFAULT_LAMINATE_DISC), 1);
    EXPECT_EQ(ReadSettingFlag(KEY_RECORD_PRINT, DEFAULT_RECORD_PRINT), 1);
    EXPECT_EQ(ReadSettingFlag(KEY_MINIMIZE_PRINTDLG, DEFAULT_MINIMIZE_PRINTDLG), 1);
    char szSerial[64];
    for (unsigned n = 1; n <= 4; n++)
    {
        EXPECT_EQ(ReadDriveSerialKey(n, szSerial, sizeof(szSerial)), 0u);
        EXPECT_STREQ(szSerial, "");
    }
    char szPrinter[250];
    EXPECT_EQ(ReadPrinterName(szPrinter, sizeof(szPrinter)), 15u);
    EXPECT_STREQ(szPrinter, "Tavlo Optical 2");
}

TEST_F(SettingsFileTest, FlagsAndSerialsRoundTrip)
{
    EXPECT_TRUE(WriteSettingFlag(KEY_LAMINATE_DISC, 0));
    EXPECT_EQ(ReadSettingFlag(KEY_LAMINATE_DISC, DEFAULT_LAMINATE_DISC), 0);
    EXPECT_TRUE(WriteSettingFlag(KEY_LAMINATE_DISC, 1));
    EXPECT_EQ(ReadSettingFlag(KEY_LAMINATE_DISC, DEFAULT_LAMINATE_DISC), 1);

    EXPECT_TRUE(WriteDriveSerialKey(3, "SER-3"));
    char szSerial[64];
    EXPECT_EQ(ReadDriveSerialKey(3, szSerial, sizeof(szSerial)), 5u);
    EXPECT_STREQ(szSerial, "SER-3");
    char szValue[64];
    GetPrivateProfileStringA("PORTS", "Drive3Serial", "", szValue, sizeof(szValue), m_strIni.c_str());
    EXPECT_STREQ(szValue, "SER-3");

    // A serial is read as at most 29 characters: 29 are kept whole, a longer
    // one is never written (it would be read back cut and never match).
    std::string str29(29, 's');
    EXPECT_TRUE(WriteDriveSerialKey(1, str29.c_str()));
    EXPECT_EQ(ReadDriveSerialKey(1, szSerial, sizeof(szSerial)), 29u);
    EXPECT_EQ(std::string(szSerial), str29);
    std::string strLong(40, 'l');
    EXPECT_FALSE(WriteDriveSerialKey(1, strLong.c_str()));
    EXPECT_EQ(ReadDriveSerialKey(1, szSerial, sizeof(szSerial)), 29u);
    EXPECT_EQ(std::string(szSerial), str29);
    EXPECT_FALSE(WriteDriveSerialKey(5, "x"));

    EXPECT_TRUE(WritePrinterName("- Not using a disc printer -"));
    char szPrinter[250];
    ReadPrinterName(szPrinter, sizeof(szPrinter));
    EXPECT_STREQ(szPrinter, "- Not using a disc printer -");
}

// A settings file that cannot be written: WritePrinterName shows text 133
// with caption 118, owned by the host window.
TEST_F(SettingsFileTest, FailedPrinterWriteShowsText133)
{
    SetText(g_Driver.g_szIniFile, m_dir.File("no such folder\\ZANTRO_ZX.INI"));
    op::Operator oper(OwnWindows());
    oper.AddRule(op::Rule::Press("OK").Caption("Optical Disc Duplicator").Name("ok"));
    ASSERT_TRUE(oper.Start());

    EXPECT_FALSE(WritePrinterName("Tavlo Optical"));

    std::vector<op::Record> records = oper.Records();
    ASSERT_EQ(records.size(), 1u);
    const op::Record& rec = records[0];
    EXPECT_TRUE(rec.fMessageBox);
    EXPECT_EQ(rec.strCaption, "Optical Disc Duplicator");
    EXPECT_EQ(rec.strText, "Unable to write to the file to save the printer name.");
    EXPECT_EQ(rec.strIcon, "information");
    EXPECT_EQ(rec.hwndOwner, 0u); // g_hWndHost is not set in this test
    EXPECT_EQ(rec.strAction, "press");
}

TEST_F(SettingsFileTest, FailedPortWriteIsReported)
{
    SetText(g_Driver.g_szIniFile, m_dir.File("no such folder\\ZANTRO_ZX.INI"));
    op::Operator oper(OwnWindows());
    oper.AddRule(op::Rule::Press("OK").Caption("Optical Disc Duplicator").Name("ok"));
    ASSERT_TRUE(oper.Start());

    EXPECT_FALSE(WritePortIndex(2));

    std::vector<op::Record> records = oper.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strCaption, "Optical Disc Duplicator");
    EXPECT_EQ(records[0].strText, "Unable to write to the file to save the serial port.");
    EXPECT_EQ(records[0].strIcon, "information");
}

TEST(PrinterListTest, SizeAndFillAgree)
{
    DWORD cb = QueryPrinterListSize();
    if (cb == 0)
    {
        BYTE b[16];
        DWORD dwCount = 99;
        EXPECT_EQ(FillPrinterList(b, sizeof(b), &dwCount), 0);
        EXPECT_EQ(dwCount, 0u);
        return;
    }
    std::vector<BYTE> buf(cb);
    DWORD dwCount = 0;
    ASSERT_EQ(FillPrinterList(buf.data(), cb, &dwCount), 1);
    ASSERT_GT(dwCount, 0u);
    const PRINTER_INFO_2A* pInfo = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    for (DWORD i = 0; i < dwCount; i++)
        EXPECT_NE(pInfo[i].pPrinterName, nullptr);
    // Too small a buffer is a failure.
    EXPECT_EQ(FillPrinterList(buf.data(), 1, &dwCount), 0);
}

} // namespace
