// Tandemark as a user meets it: the program runs in the simulated workstation
// (testbed/workstation run), its main dialog is a real window on the X
// server, and the test drives it the way a user would: choosing list entries,
// typing the copy count, ticking boxes, pressing buttons, answering the boxes
// through the operator. What arrives is read from the simulator: documents on
// the printer's queue, the label designer's calls, the browser's log.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debug_log_file.h"
#include "environment.h"
#include "job_account.h"
#include "kit/kit.h"
#include "operator.h"
#include "scratch_files.h"
#include "sim_control.h"
#include "x_hands.h"

namespace
{

const int IDC_FILE_LIST = 1000;
const int IDC_PRINTER_LIST = 1001;
const int IDC_PRINT = 1004;
const int IDC_ROBOT_OPTIONS = 1005;
const int IDC_LAUNCH_SURETHING = 1006;
const int IDC_BROWSE = 1007;
const int IDC_COPIES = 1008;
const int IDC_ABORT_JOB = 1025;
const int IDC_FILE_TYPE = 1027;
const int IDC_REQUIRED_PRINTER = 1028;
const int IDC_USE_ROBOTICS = 1030;
const int IDC_HOME_LINK = 1033;
const int IDC_SUPPORT_LINK = 1034;
const int IDC_VERSION = 1035;
const int IDC_LOGO = 1036;
const int IDC_LAMINATE_ONLY = 1038;

const char NOT_USING[] = "- Not using a disc printer -";

using op::WaitUntil;

std::string DataFolder()
{
    char sz[260] = "";
    DWORD cb = sizeof sz;
    RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\Tandemark", "DataPath", RRF_RT_REG_SZ, nullptr, sz,
                 &cb);
    return sz;
}

std::string IniPath()
{
    return DataFolder() + "TANDEMARK.INI";
}

std::string ReadFileText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A key of section "PORTS" as the file holds it now (read from the file
// itself: this process's profile cache may not have seen the program's write).
std::string IniValue(const char* pszKey)
{
    std::istringstream in(ReadFileText(IniPath()));
    std::string line;
    bool fPorts = false;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            fPorts = line == "[PORTS]";
        else if (fPorts && line.compare(0, strlen(pszKey) + 1, std::string(pszKey) + "=") == 0)
            return line.substr(strlen(pszKey) + 1);
    }
    return "";
}

void WriteIni(const std::string& strContent)
{
    std::ofstream(IniPath(), std::ios::binary) << strContent;
}

std::string ScratchFolder()
{
    std::string dir = support::ScratchPath("tandemark-test\\");
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// A raw print file for "Tavlo Imager Elite": its header, then a pattern.
std::string ElitePrintFile(const std::string& strName, size_t cb)
{
    std::string data(cb, '\0');
    for (size_t i = 0; i < cb; ++i)
        data[i] = (char)(i * 7 + 3);
    const unsigned char header[11] = {0x1B, 0x03, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x03, 0xFE};
    std::copy(header, header + 11, data.begin());
    std::string path = ScratchFolder() + strName;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::string WriteScratch(const std::string& strName, const std::string& strContent)
{
    std::string path = ScratchFolder() + strName;
    std::ofstream(path, std::ios::binary) << strContent;
    return path;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string PicturesFolder()
{
    char sz[MAX_PATH];
    GetModuleFileNameA(nullptr, sz, sizeof sz);
    std::string dir(sz);
    dir = dir.substr(0, dir.find_last_of('\\') + 1) + "pictures\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

void Picture(HWND hWnd, const std::string& strName)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(300);
    EXPECT_TRUE(op::CaptureWindow(hWnd, PicturesFolder() + strName + ".png")) << strName;
}

// How many pixels of a window, as the screen shows it now, have exactly
// this colour.
int CountColour(HWND hWnd, COLORREF col)
{
    RECT rc;
    if (!GetWindowRect(hWnd, &rc))
        return -1;
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hbm = CreateDIBSection(hdcScreen, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    int n = -1;
    if (hbm && pBits)
    {
        HGDIOBJ hOld = SelectObject(hdcMem, hbm);
        if (BitBlt(hdcMem, 0, 0, cx, cy, hdcScreen, rc.left, rc.top, SRCCOPY))
        {
            GdiFlush();
            DWORD dwWanted = (DWORD)GetRValue(col) << 16 | (DWORD)GetGValue(col) << 8 | GetBValue(col);
            const DWORD* p = static_cast<const DWORD*>(pBits);
            n = (int)std::count_if(p, p + (size_t)cx * cy, [&](DWORD d) { return (d & 0xFFFFFF) == dwWanted; });
        }
        SelectObject(hdcMem, hOld);
    }
    if (hbm)
        DeleteObject(hbm);
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    return n;
}

// One run of Tandemark.exe with an operator watching its windows.
class App
{
  public:
    App() = default;
    ~App() { Kill(); }

    void Start(const std::string& strArgs = "")
    {
        std::string cmd = std::string("\"") + TANDEMARK_EXE + "\"" + (strArgs.empty() ? "" : " " + strArgs);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back('\0');
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &si, &m_pi));
        op::Options opts;
        opts.dwPid = m_pi.dwProcessId;
        m_pOperator.reset(new op::Operator(opts));
        m_pOperator->AddRule(op::Rule::Press("Yes").ExactCaption("Alert").Name("exit"));
        // The library's initialisation asks for the disc printer: its default.
        m_pOperator->AddRule(op::Rule::Press("OK").ExactCaption("Select a Printer...").Name("driver-printer"));
        // ... and looks for a laminator, which these workstations have none of.
        m_pOperator->AddRule(
            op::Rule::Press("Cancel").Text("Unable to communicate with the laminator").Name("no-laminator"));
        m_pOperator->Start();
        ResumeThread(m_pi.hThread);
    }

    // Waits for the main dialog and keeps its handle.
    void WaitMain()
    {
        op::Record rec;
        ASSERT_TRUE(Operator().WaitFor(
            [](const op::Record& r) {
                return !r.fMessageBox && !r.fClosed &&
                       std::any_of(r.controls.begin(), r.controls.end(),
                                   [](const op::Control& c) { return c.nId == IDC_PRINT; });
            },
            60000, &rec))
            << "the main dialog did not appear";
        m_hMain = (HWND)(UINT_PTR)rec.hwnd;
    }

    op::Operator& Operator() { return *m_pOperator; }
    HWND Main() const { return m_hMain; }
    HWND Item(int nId) const { return GetDlgItem(m_hMain, nId); }

    op::Control Control(int nId) const
    {
        op::Record rec;
        op::ReadWindow(m_hMain, &rec);
        // A combo box's own edit field carries the combo box's id: the combo
        // box comes first.
        for (const op::Control& c : rec.controls)
            if (c.nId == nId && c.strClass != "Edit")
                return c;
        for (const op::Control& c : rec.controls)
            if (c.nId == nId)
                return c;
        return op::Control();
    }
    std::string Text(int nId) const { return Control(nId).strText; }
    bool Enabled(int nId) const { return Control(nId).fEnabled; }
    bool Checked(int nId) const { return Control(nId).fChecked; }
    std::string Caption() const
    {
        WCHAR wsz[128] = L"";
        InternalGetWindowText(m_hMain, wsz, 128);
        char szA[128] = "";
        WideCharToMultiByte(CP_ACP, 0, wsz, -1, szA, sizeof szA, nullptr, nullptr);
        return szA;
    }

    std::vector<std::string> Entries(int nId) const
    {
        std::vector<std::string> entries;
        HWND hCombo = Item(nId);
        int n = (int)SendMessageA(hCombo, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i)
        {
            // Across processes the list's texts travel as UTF-16.
            WCHAR wsz[600] = L"";
            if (SendMessageW(hCombo, CB_GETLBTEXTLEN, i, 0) < 600)
                SendMessageW(hCombo, CB_GETLBTEXT, i, (LPARAM)wsz);
            char sz[1200] = "";
            WideCharToMultiByte(CP_ACP, 0, wsz, -1, sz, sizeof sz, nullptr, nullptr);
            entries.push_back(sz);
        }
        return entries;
    }
    int Selected(int nId) const { return (int)SendMessageA(Item(nId), CB_GETCURSEL, 0, 0); }
    std::string SelectedText(int nId) const
    {
        int n = Selected(nId);
        std::vector<std::string> entries = Entries(nId);
        return n >= 0 && n < (int)entries.size() ? entries[n] : "";
    }

    // Chooses a list entry by its text, as a user picking it from the list,
    // and waits until the dialog has taken the choice (the file moved to the
    // top of the list, the printer stored).
    void Choose(int nId, const std::string& strText)
    {
        std::string strError;
        ASSERT_TRUE(op::Operator::SelectComboItem(m_hMain, nId, strText, &strError)) << strError;
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::vector<std::string> entries = Entries(nId);
                return SelectedText(nId) == strText &&
                       (nId == IDC_FILE_LIST ? !entries.empty() && entries[0] == strText
                                             : IniValue("Printer") == strText);
            },
            10000))
            << strText;
    }
    void TypeCopies(const std::string& strCopies)
    {
        std::string strError;
        ASSERT_TRUE(op::Operator::TypeText(m_hMain, IDC_COPIES, strCopies, &strError)) << strError;
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::string strText;
                return op::Operator::GetControlText(m_hMain, IDC_COPIES, &strText) && strText == strCopies;
            },
            10000));
    }
    // A click on a control, as the mouse gives it (the click is taken when the
    // dialog's thread gets to it; callers wait for its effect).
    void Click(int nId)
    {
        std::string strError;
        ASSERT_TRUE(op::Operator::ClickControl(m_hMain, nId, &strError)) << strError;
    }
    // "And Print!": its handler disables it first thing.
    void ClickPrint()
    {
        Click(IDC_PRINT);
        ASSERT_TRUE(WaitUntil([&] { return !Enabled(IDC_PRINT); }, 10000));
    }
    // A check box clicked; handled when this returns.
    void Tick(int nId) { Send(Item(nId), BM_CLICK, 0, 0); }
    static void Send(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        DWORD_PTR dwResult;
        SendMessageTimeoutA(hWnd, uMsg, wParam, lParam, SMTO_NORMAL, 120000, &dwResult);
    }

    // Waits until the dialog is idle over a whole refresh period: the
    // two-second refresh shows "Tandemark" and enables "And Print!" once the
    // job thread ended, and also while a question before the job is open,
    // so an idle look shorter than a period may come before the job began.
    bool WaitIdle(DWORD dwTimeoutMs)
    {
        DWORD dwIdleSince = 0;
        bool fIdle = false;
        return WaitUntil(
            [&] {
                if (Caption() != "Tandemark" || !Enabled(IDC_PRINT))
                    return fIdle = false;
                if (!fIdle)
                    dwIdleSince = GetTickCount();
                fIdle = true;
                return GetTickCount() - dwIdleSince > 2500;
            },
            dwTimeoutMs);
    }

    // Closes the program through the exit question; true when it ended.
    bool Exit()
    {
        PostMessageA(m_hMain, WM_CLOSE, 0, 0);
        return WaitForSingleObject(m_pi.hProcess, 30000) == WAIT_OBJECT_0;
    }
    bool Ended(DWORD dwMs) const { return WaitForSingleObject(m_pi.hProcess, dwMs) == WAIT_OBJECT_0; }

    void Kill()
    {
        if (m_pOperator)
            m_pOperator->CloseAll(3000);
        if (m_pi.hProcess)
        {
            if (WaitForSingleObject(m_pi.hProcess, 0) != WAIT_OBJECT_0)
            {
                TerminateProcess(m_pi.hProcess, 1);
                WaitForSingleObject(m_pi.hProcess, 10000);
            }
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
            m_pi = PROCESS_INFORMATION();
        }
        m_pOperator.reset();
    }

  private:
    PROCESS_INFORMATION m_pi = {};
    std::unique_ptr<op::Operator> m_pOperator;
    HWND m_hMain = nullptr;
};

class Tandemark : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL"))) << "run inside testbed/workstation";
        ASSERT_EQ(m_sim.Request("reset"), "ok");
        m_sim.Request("set print-ms 300");
        m_sim.Request("set printer-tray-ms 100");
        DeleteFileA(IniPath().c_str());
        DeleteFileA((DataFolder() + "Tandemark.dbg").c_str());
        DeleteFileA("C:\\Testbed\\browser.log");
        // The library keeps its own settings beside the program's (its disc
        // printer, whether it uses the laminator): each test starts without
        // them, so the library asks for its printer again.
        DeleteFileA((DataFolder() + "ZANTRO_ZX.INI").c_str());
        DeleteFileA((DataFolder() + "Zantro_ZX.dbg").c_str());
    }
    void TearDown() override
    {
        m_app.Kill();
        DeleteFileA(IniPath().c_str());
        DeleteFileA((DataFolder() + "ZANTRO_ZX.INI").c_str());
    }

    // The documents of a simulator queue: "<n> <time> <state> <size> <docname>".
    std::vector<std::string> Documents(const std::string& strQueue)
    {
        return m_sim.RequestLines("documents " + strQueue);
    }
    std::string DocumentData(const std::string& strQueue, const std::string& strLine)
    {
        std::string n = strLine.substr(0, strLine.find(' '));
        std::string answer = m_sim.Request("document-data " + strQueue + " " + n);
        return answer.size() > 3 ? answer.substr(3) : "";
    }
    std::vector<std::string> DesignerEvents()
    {
        std::vector<std::string> events;
        for (const std::string& line : m_sim.RequestLines("designer-events"))
            events.push_back(line.substr(line.find(' ') + 1)); // without the time
        return events;
    }
    std::vector<std::string> LogTexts() { return support::DebugLogTexts(DataFolder() + "Tandemark.dbg"); }

    // The simulator's account after a job: no incident (strict pacing on),
    // and every disc where it belongs.
    void ExpectCleanWorld()
    {
        EXPECT_EQ(m_sim.Request("check"), "ok");
        std::vector<std::string> audit = m_sim.RequestLines("audit");
        std::string all;
        for (const std::string& l : audit)
            all += l + "\n";
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.back(), "result=clean") << all;
    }
    // The simulator's discs, by the account's parser.
    std::vector<account::Disc> Discs()
    {
        std::vector<account::Disc> discs;
        for (const std::string& l : m_sim.RequestLines("discs"))
        {
            account::Disc d;
            if (account::ParseDiscLine(l, &d))
                discs.push_back(d);
        }
        return discs;
    }
    // Discs that left their input bin (bin 4).
    std::vector<account::Disc> MovedDiscs()
    {
        std::vector<account::Disc> moved;
        for (const account::Disc& d : Discs())
            if (d.strPlace != "bin4")
                moved.push_back(d);
        return moved;
    }
    int CountDiscs(const std::function<bool(const account::Disc&)>& pred)
    {
        std::vector<account::Disc> discs = Discs();
        return (int)std::count_if(discs.begin(), discs.end(), pred);
    }
    static bool PrintedOnBin3(const account::Disc& d) { return d.nPrinted == 1 && d.strPlace == "bin3"; }
    static std::string Listed(const std::vector<account::Disc>& discs)
    {
        std::string all;
        for (const account::Disc& d : discs)
            all += d.strId + " place=" + d.strPlace + " records=" + std::to_string(d.nRecords) +
                   " printed=" + std::to_string(d.nPrinted) + " laminated=" + std::to_string(d.nLaminated) + "\n";
        return all;
    }

    // The exact account (testbed/account) of the utility's autoloader jobs
    // noted so far on the simulator's world.
    ::testing::AssertionResult AccountHolds() { return harness::AccountHolds(m_sim, m_jobs); }
    std::vector<account::Job> m_jobs;

    // Answers the boxes that appear with keys, as a person at the keyboard
    // would (each box once: the key named for the first entry whose text
    // it shows), until pred holds; false on time-out.
    struct KeyAnswer
    {
        std::string strText, strKey;
    };
    bool AnswerWithKeysUntil(const std::vector<KeyAnswer>& answers, const std::function<bool()>& pred,
                             DWORD dwTimeoutMs)
    {
        DWORD dwStart = GetTickCount();
        while (!pred())
        {
            if (GetTickCount() - dwStart > dwTimeoutMs)
            {
                // What was on the screen, for the failure's message.
                for (const op::Record& r : m_app.Operator().Records())
                    if (!r.fClosed && r.hwnd != (UINT_PTR)m_app.Main())
                    {
                        HWND hBox = (HWND)(UINT_PTR)r.hwnd;
                        RECT rc = {};
                        GetWindowRect(hBox, &rc);
                        POINT pt = {rc.left + 8, rc.top + 6};
                        std::cerr << "open window: \"" << r.strCaption << "\" \"" << r.strText << "\""
                                  << (GetForegroundWindow() == hBox ? " (foreground)" : " (not foreground)")
                                  << (GetAncestor(WindowFromPoint(pt), GA_ROOT) == hBox ? " (on top at its title)"
                                                                                         : " (covered at its title)")
                                  << "\n";
                    }
                return false;
            }
            for (const op::Record& r : m_app.Operator().Records())
            {
                if (r.fClosed || r.hwnd == (UINT_PTR)m_app.Main())
                    continue;
                // A box still up a while after its key was pressed did not
                // get it (on a busy machine the focus can stay with the
                // main window when the box comes up, or the key is lost on
                // the way): a person clicks the box's title and presses
                // again, and a box that still takes no Return has its
                // default button clicked.
                auto it = m_answered.find(r.nSeq);
                HWND hBox = (HWND)(UINT_PTR)r.hwnd;
                if (it != m_answered.end() && (GetTickCount() - it->second < 6000 || !IsWindowVisible(hBox)))
                    continue;
                for (const KeyAnswer& a : answers)
                    if ((r.strCaption + "\n" + r.strText).find(a.strText) != std::string::npos)
                    {
                        Sleep(300); // a person reads it first
                        int& nTries = m_tries[r.nSeq];
                        LRESULT lDef = SendMessage(hBox, DM_GETDEFID, 0, 0);
                        if (nTries >= 2 && a.strKey == "Return" && HIWORD(lDef) == DC_HASDEFID)
                            xhands::Click(hBox, LOWORD(lDef));
                        else
                        {
                            if (nTries > 0)
                                xhands::ClickTitle(hBox);
                            xhands::Keys(hBox, {a.strKey});
                        }
                        ++nTries;
                        m_answered[r.nSeq] = GetTickCount();
                        break;
                    }
            }
            Sleep(100);
        }
        return true;
    }

    sim_control::Connection m_sim;
    App m_app;
    std::map<int, DWORD> m_answered; // box, when its key was last pressed
    std::map<int, int> m_tries;      // box, how often it was answered
};

// --- The dialog kit ---

// A dialog of the kit answering messages in-process, through the real
// dialog manager: the drag icon comes back as the handler's own result (the
// dialog procedure returns it), any other message's result through the
// dialog's message result. (Wine does not carry WM_QUERYDRAGICON's or
// WM_GETICON's result between processes, so this is asked here rather than
// of the running program.)
class CKitProbeDlg : public kit::CDialog
{
  public:
    HICON m_hIcon = LoadIconA(nullptr, (LPCSTR)IDI_APPLICATION);
    LRESULT m_lDrag = 0, m_lApp = 0;

  protected:
    BOOL OnInit() override
    {
        m_lDrag = SendMessageA(m_hWnd, WM_QUERYDRAGICON, 0, 0);
        m_lApp = SendMessageA(m_hWnd, WM_APP, 0, 0);
        End(IDOK);
        return TRUE;
    }
    BOOL OnMessage(UINT uMsg, WPARAM, LPARAM, LRESULT* plResult) override
    {
        if (uMsg == WM_QUERYDRAGICON)
            *plResult = (LRESULT)m_hIcon;
        else if (uMsg == WM_APP)
            *plResult = 4321;
        else
            return FALSE;
        return TRUE;
    }
};

TEST(DialogKit, HandlerResultsReachTheSender)
{
    CKitProbeDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    ASSERT_EQ(dlg.Create(200, nullptr), IDOK);
    EXPECT_EQ(dlg.m_lDrag, (LRESULT)dlg.m_hIcon);
    EXPECT_EQ(dlg.m_lApp, 4321);
}

// --- Start-up, the lists and the settings ---

TEST_F(Tandemark, StartsIdleWithTheDiscPrinterChosenAndExitsOnlyOnYes)
{
    m_app.Start();
    m_app.WaitMain();
    EXPECT_EQ(m_app.Caption(), "Tandemark");
    EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), "No Print File Selected");
    EXPECT_EQ(m_app.Text(IDC_REQUIRED_PRINTER), "Unknown");
    EXPECT_EQ(m_app.Text(IDC_COPIES), "1");
    // The spooler's printers in its order, then the entry for no disc printer;
    // with nothing stored the first "Tavlo Imager" printer is chosen.
    std::vector<std::string> printers = m_app.Entries(IDC_PRINTER_LIST);
    ASSERT_GE(printers.size(), 3u);
    EXPECT_EQ(printers.front(), "Office Laser");
    EXPECT_EQ(printers.back(), NOT_USING);
    EXPECT_EQ(m_app.SelectedText(IDC_PRINTER_LIST), "Tavlo Imager Elite");
    EXPECT_FALSE(m_app.Checked(IDC_USE_ROBOTICS));
    EXPECT_TRUE(m_app.Enabled(IDC_PRINTER_LIST));
    EXPECT_FALSE(m_app.Enabled(IDC_ROBOT_OPTIONS));
    EXPECT_FALSE(m_app.Enabled(IDC_ABORT_JOB));
    EXPECT_TRUE(m_app.Enabled(IDC_PRINT));
    Picture(m_app.Main(), "main-idle");

    // No: nothing happens. Escape asks the same question.
    m_app.Operator().ClearRules();
    m_app.Operator().AddRule(op::Rule::Press("No").ExactCaption("Alert"));
    PostMessageA(m_app.Main(), WM_CLOSE, 0, 0);
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [](const op::Record& r) { return r.strCaption == "Alert" && r.fClosed; }, 10000, &rec));
    EXPECT_EQ(rec.strText, "Are you sure that you want to exit Tandemark?");
    EXPECT_FALSE(m_app.Ended(1000));
    EXPECT_TRUE(IsWindowVisible(m_app.Main()));

    m_app.Operator().ClearRules();
    m_app.Operator().AddRule(op::Rule::Press("Yes").ExactCaption("Alert"));
    std::string strError;
    ASSERT_TRUE(op::Operator::PressKey(m_app.Main(), "escape", &strError)) << strError;
    EXPECT_TRUE(m_app.Ended(30000)) << "Escape with Yes ends the program";
}

// The program's manifest as the platform reads it when the program starts
// (its activation context): no elevation asked for, so the x86 build runs
// without file virtualisation too, and aware of the system's DPI, so its
// dialogs are laid out at that DPI rather than drawn at 96 and stretched.
// (Wine lays every program out at the system's DPI and answers another
// process's window's awareness alike for all, so the reading is the
// platform's own manifest reader; the dialogs at a DPI other than 96 were
// looked at in pictures.)
TEST_F(Tandemark, AsksForNoElevationAndIsAwareOfTheSystemDpi)
{
    const std::string strExe = TANDEMARK_EXE;
    ACTCTXA actctx = {};
    actctx.cbSize = sizeof actctx;
    actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    actctx.lpSource = strExe.c_str();
    actctx.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE hActCtx = CreateActCtxA(&actctx);
    ASSERT_NE(hActCtx, INVALID_HANDLE_VALUE) << GetLastError();
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T cb = 0;
    EXPECT_TRUE(QueryActCtxW(0, hActCtx, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &cb));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
    WCHAR wszDpiAware[32] = L"";
    SIZE_T cch = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, hActCtx, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", wszDpiAware, 32, &cch));
    EXPECT_EQ(std::wstring(wszDpiAware), L"true");
    ReleaseActCtx(hActCtx);
}

TEST_F(Tandemark, RecentFilesAndPrinterPersistAcrossRuns)
{
    std::string a = ElitePrintFile("a.prn", 64);
    std::string b = WriteScratch("b.std", "design b");
    std::string c = ElitePrintFile("c.prn", 64);
    std::string d = ElitePrintFile("d.prn", 64);
    std::string e = ScratchFolder() + "deleted.prn"; // named in the list, no longer on disc
    DeleteFileA(e.c_str());
    // File3 is empty (a hand-edited file): the later entries still show.
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nUseRobotics=0\r\nFile1=" + a + "\r\nFile2=" + b +
             "\r\nFile3=\r\nFile4=" + c + "\r\nFile5=" + e + "\r\n");

    m_app.Start();
    m_app.WaitMain();
    EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{a, b, c, e}));
    EXPECT_EQ(m_app.Selected(IDC_FILE_LIST), 0);
    EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), ".PRN Printer Specific File");
    EXPECT_EQ(m_app.Text(IDC_REQUIRED_PRINTER), "Tavlo Imager Elite");

    // Table of choices: each moves the file to the top; the types follow.
    struct Choice
    {
        std::string path, type, printer;
        std::vector<std::string> list;
    } choices[] = {
        {b, ".STD Surething File", "Any Printer", {b, a, c, e}},
        {e, "Unknown File Type", "Unknown Printer", {e, b, a, c}},
        {e, "Unknown File Type", "Unknown Printer", {e, b, a, c}}, // already File1: nothing changes
    };
    for (const Choice& ch : choices)
    {
        m_app.Choose(IDC_FILE_LIST, ch.path);
        EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), ch.list) << ch.path;
        EXPECT_EQ(m_app.SelectedText(IDC_FILE_LIST), ch.path);
        EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), ch.type);
        EXPECT_EQ(m_app.Text(IDC_REQUIRED_PRINTER), ch.printer);
    }
    EXPECT_EQ(IniValue("File1"), e);
    EXPECT_EQ(IniValue("File4"), c);
    EXPECT_EQ(IniValue("File5"), "");
    m_app.Choose(IDC_PRINTER_LIST, NOT_USING);
    EXPECT_EQ(IniValue("Printer"), NOT_USING);
    ASSERT_TRUE(m_app.Exit());
    m_app.Kill();

    // Second run, with a file on the command line that is not in the list:
    // it is shown at the top and selected but not stored.
    m_app.Start("\"" + d + "\"");
    m_app.WaitMain();
    EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{d, e, b, a, c}));
    EXPECT_EQ(m_app.Selected(IDC_FILE_LIST), 0);
    EXPECT_EQ(m_app.SelectedText(IDC_PRINTER_LIST), NOT_USING);
    EXPECT_EQ(IniValue("File1"), e);
    ASSERT_TRUE(m_app.Exit());
    m_app.Kill();

    // Third run: a file already in the list is selected, not added again.
    m_app.Start("\"" + a + "\"");
    m_app.WaitMain();
    EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{e, b, a, c}));
    EXPECT_EQ(m_app.SelectedText(IDC_FILE_LIST), a);
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, BadCommandLinesAndSettingsGiveMessagesOrDefaults)
{
    std::string folder = ScratchFolder();
    std::string missing = folder + "nowhere.prn";
    DeleteFileA(missing.c_str());
    std::string tooLong = folder + std::string(300, 'x') + ".prn";
    struct Case
    {
        std::string args, message;
    } cases[] = {
        {"\"" + missing + "\"", "The print file does not exist:\n" + missing},
        {"\"" + folder.substr(0, folder.size() - 1) + "\"", "This is a folder, not a print file:"},
        {"\"" + tooLong + "\"", "The file name given on the command line is longer than 259 characters."},
    };
    // Garbage and out-of-range settings: direct printing, no printer stored
    // that exists, an entry too long for the list.
    WriteIni("[PORTS]\r\nUseRobotics=7x\r\nPrinter=\x01\x02garbage\r\nFile1=" + std::string(400, 'y') +
             "\r\nFile2=%%%\r\n");
    for (const Case& cs : cases)
    {
        m_app.Start(cs.args);
        op::Record rec;
        m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Tandemark").MessageBoxOnly());
        ASSERT_TRUE(m_app.Operator().WaitFor(
            [](const op::Record& r) { return r.fMessageBox && r.strCaption == "Tandemark"; }, 30000, &rec))
            << cs.args;
        EXPECT_NE(rec.strText.find(cs.message), std::string::npos) << rec.strText;
        EXPECT_EQ(rec.strIcon, "warning");
        m_app.WaitMain();
        EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{"%%%"}));
        EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), "Unknown File Type");
        EXPECT_FALSE(m_app.Checked(IDC_USE_ROBOTICS));
        EXPECT_EQ(m_app.SelectedText(IDC_PRINTER_LIST), NOT_USING);
        ASSERT_TRUE(m_app.Exit());
        m_app.Kill();
    }
    // Printing a listed file that no longer exists says so and starts nothing.
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nFile1=" + missing + "\r\n");
    m_app.Start();
    m_app.WaitMain();
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Warning"));
    m_app.ClickPrint();
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitForWindow("Warning", "does not exist", 10000, &rec));
    EXPECT_EQ(rec.strText, "The print file does not exist:\n" + missing);
    EXPECT_TRUE(m_app.WaitIdle(10000));
    EXPECT_TRUE(Documents("printer").empty());
}

// --- Direct jobs ---

TEST_F(Tandemark, DirectRawJobSendsEveryCopyByteForByte)
{
    std::string path = ElitePrintFile("label.prn", 10000); // more than two 4096-byte blocks
    std::string bytes = ReadFileText(path);
    WriteIni("[PORTS]\r\nFile1=" + path + "\r\n");
    m_sim.Request("set print-ms 2500");
    m_app.Start();
    m_app.WaitMain();
    m_app.Choose(IDC_PRINTER_LIST, "Tavlo Imager Elite");
    m_app.TypeCopies("3");
    m_app.ClickPrint();

    ASSERT_TRUE(WaitUntil([&] { return m_app.Caption().rfind("Printing Copy ", 0) == 0; }, 10000));
    EXPECT_NE(m_app.Caption().find(" of 3"), std::string::npos) << m_app.Caption();
    EXPECT_FALSE(m_app.Enabled(IDC_PRINT));
    EXPECT_FALSE(m_app.Enabled(IDC_USE_ROBOTICS));
    EXPECT_FALSE(m_app.Enabled(IDC_LAUNCH_SURETHING));
    EXPECT_TRUE(m_app.Enabled(IDC_ABORT_JOB));
    EXPECT_TRUE(m_app.Enabled(IDC_FILE_LIST)) << "the file list stays usable during a job";
    Picture(m_app.Main(), "main-direct-printing");

    ASSERT_TRUE(m_app.WaitIdle(120000));
    std::vector<std::string> docs = Documents("printer");
    ASSERT_EQ(docs.size(), 3u);
    for (const std::string& doc : docs)
    {
        EXPECT_NE(doc.find(path), std::string::npos) << doc; // document name = the path
        EXPECT_EQ(DocumentData("printer", doc), ToHex(bytes));
    }
    std::vector<std::string> log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Sending .PRN file directly..."), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "File=" + path + "   Size=10000"), 3);
    // The start-up line tells which folder holds the files; then the job.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Data folder: DataPath");
    EXPECT_EQ(log[1], "(__PRINTING STARTED__)");
    EXPECT_EQ(log.back(), "<--SendPrintThread returning SUCCESSFULLY");
    EXPECT_EQ(IniValue("Printer"), "Tavlo Imager Elite");
    ASSERT_TRUE(m_app.Exit());
}

// A copy the spooler refuses on the way is dropped, never printed half
// written; the job ends at that copy and the next job prints again.
TEST_F(Tandemark, DirectRawCopyRefusedOnTheWayIsDroppedNotPrinted)
{
    std::string path = ElitePrintFile("label.prn", 10000);
    std::string bytes = ReadFileText(path);
    WriteIni("[PORTS]\r\nFile1=" + path + "\r\n");
    struct Case
    {
        const char* pszFault;
        const char* pszLine;
    } cases[] = {
        {"fault spooler write printer", "ERROR: Failed WritePrinter!"},
        // The first 4096 bytes taken, the next write refused.
        {"on call spooler \"write printer\" 2 fault spooler write printer", "ERROR: Failed WritePrinter!"},
        {"fault spooler start printer", "ERROR: Failed StartDocPrinter!"},
    };
    m_app.Start();
    m_app.WaitMain();
    m_app.Choose(IDC_PRINTER_LIST, "Tavlo Imager Elite");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFault);
        ASSERT_EQ(m_sim.Request(c.pszFault), "ok");
        size_t nLog = LogTexts().size();
        m_app.TypeCopies("2");
        m_app.ClickPrint();
        ASSERT_TRUE(m_app.WaitIdle(60000));
        EXPECT_TRUE(Documents("printer").empty()) << "a refused copy is printed";
        std::vector<std::string> log = LogTexts();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(nLog, log.size())));
        EXPECT_EQ(std::count(log.begin(), log.end(), "Sending .PRN file directly..."), 1)
            << "the job ends at that copy";
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(c.pszLine)), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "<--SendPrintThread returning SUCCESSFULLY"), 0);
    }
    // The spooler mended: the next job prints both copies whole.
    ASSERT_EQ(m_sim.Request("fault clear"), "ok");
    m_app.TypeCopies("2");
    m_app.ClickPrint();
    ASSERT_TRUE(m_app.WaitIdle(120000));
    std::vector<std::string> docs = Documents("printer");
    ASSERT_EQ(docs.size(), 2u);
    for (const std::string& doc : docs)
        EXPECT_EQ(DocumentData("printer", doc), ToHex(bytes));
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, DirectJobOnAnotherPrinterAsksFirst)
{
    std::string path = ElitePrintFile("elite.prn", 100);
    WriteIni("[PORTS]\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.WaitMain();

    struct Case
    {
        std::string printer, answer, queue;
        size_t docs;
    } cases[] = {
        {"Office Laser", "No", "office", 0},
        {"Office Laser", "Yes", "office", 1},
        {NOT_USING, "Yes", "printer", 0}, // no such printer: the job ends at the spooler
    };
    for (const Case& cs : cases)
    {
        m_app.Choose(IDC_PRINTER_LIST, cs.printer);
        m_app.Operator().ClearRules();
        m_app.Operator().AddRule(op::Rule::Press(cs.answer).ExactCaption("Warning"));
        m_app.Operator().AddRule(op::Rule::Press("Yes").ExactCaption("Alert"));
        int nBefore = (int)m_app.Operator().Records().size();
        m_app.ClickPrint();
        op::Record rec;
        ASSERT_TRUE(m_app.Operator().WaitFor(
            [&](const op::Record& r) { return r.nSeq > nBefore && r.strCaption == "Warning" && r.fClosed; },
            10000, &rec));
        EXPECT_EQ(rec.strText, "The prn file is not a recognized format for the printer (" + cs.printer +
                                   ") you selected, do you want to continue?");
        ASSERT_TRUE(m_app.WaitIdle(60000));
        EXPECT_EQ(Documents(cs.queue).size(), cs.docs) << cs.printer << " " << cs.answer;
    }
    std::vector<std::string> log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), std::string("ERROR: Couldn't open PRINTER: ") + NOT_USING),
              log.end());
    ASSERT_TRUE(m_app.Exit());
}

// The question stays open over several refreshes of the dialog: the count
// typed before it is the count printed.
TEST_F(Tandemark, FormatQuestionAnsweredLateKeepsTheCopyCount)
{
    std::string path = ElitePrintFile("late.prn", 100);
    WriteIni("[PORTS]\r\nPrinter=Office Laser\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.WaitMain();
    m_app.TypeCopies("3");
    m_app.Operator().AddRule(op::Rule::Press("Yes").ExactCaption("Warning").After(4500));
    m_app.ClickPrint();
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [](const op::Record& r) { return r.strCaption == "Warning" && r.fClosed; }, 20000, &rec));
    // The refreshes while the question was open showed the idle dialog: the
    // job shows itself at the next one, with the count typed.
    ASSERT_TRUE(WaitUntil([&] { return m_app.Caption().rfind("Printing Copy ", 0) == 0; }, 10000))
        << m_app.Caption();
    EXPECT_NE(m_app.Caption().find(" of 3"), std::string::npos) << m_app.Caption();
    ASSERT_TRUE(m_app.WaitIdle(60000));
    EXPECT_EQ(Documents("office").size(), 3u);
    std::vector<std::string> log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Sending .PRN file directly..."), 3);
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, AbortJobLetsTheCopyInHandFinishAndMakesNoMore)
{
    std::string path = ElitePrintFile("abort.prn", 2000);
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nFile1=" + path + "\r\n");
    m_sim.Request("set print-ms 6000");
    m_app.Start();
    m_app.WaitMain();
    m_app.TypeCopies("5");
    m_app.ClickPrint();
    ASSERT_TRUE(WaitUntil([&] { return Documents("printer").size() == 1; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return m_app.Enabled(IDC_ABORT_JOB); }, 5000));
    m_app.Click(IDC_ABORT_JOB);
    EXPECT_TRUE(WaitUntil([&] { return !m_app.Enabled(IDC_ABORT_JOB); }, 5000));
    ASSERT_TRUE(m_app.WaitIdle(60000));
    std::vector<std::string> docs = Documents("printer");
    ASSERT_EQ(docs.size(), 1u) << "no copy after the abort";
    EXPECT_NE(docs[0].find(" done "), std::string::npos) << docs[0];
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, StdJobGoesToTheLabelDesignerInOneCall)
{
    std::string path = WriteScratch("disc.std", "a label design");
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.WaitMain();
    EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), ".STD Surething File");
    m_sim.RequestLines("designer-events"); // start-up asked whether it is installed
    m_sim.Request("reset");
    m_sim.Request("set print-ms 300");
    m_app.TypeCopies("2");
    m_app.ClickPrint();
    ASSERT_TRUE(m_app.WaitIdle(60000));
    std::vector<std::string> events = DesignerEvents();
    std::vector<std::string> expected = {"copies 2", "option14 0", "print-number 0",
                                         "print Tavlo Imager Elite 2 0 " + path};
    ASSERT_GE(events.size(), expected.size());
    std::vector<std::string> last(events.end() - (long)expected.size(), events.end());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(last[i].find(expected[i]), std::string::npos) << last[i] << " / " << expected[i];
    EXPECT_TRUE(WaitUntil([&] { return Documents("printer").size() == 2; }, 20000));
    std::vector<std::string> log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Sending .STD file through SureThing..."), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "GetPRINTER2Info() returning TRUE"), log.end());
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, LaunchSurethingOpensTheDesigner)
{
    m_app.Start();
    m_app.WaitMain();
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Reminder"));
    m_app.Click(IDC_LAUNCH_SURETHING);
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitForWindow("Reminder", "", 10000, &rec));
    EXPECT_EQ(rec.strText, "Make sure you save your design and close SureThing when finished");
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<std::string> ev = DesignerEvents();
            return std::find(ev.begin(), ev.end(), "open") != ev.end();
        },
        10000));
    ASSERT_TRUE(m_app.Exit());
}

// --- The autoloader ---

// On this workstation the library starts: "Use Robotics" stored as 1 starts
// it at start-up; unchecking and checking the box again starts it no second
// time and stores 1 again. "Laminate Only" disables the file and printer
// choice, and unchecking "Use Robotics" drops it (a direct job must print
// the file, never laminate-only).
TEST_F(Tandemark, UseRoboticsStartsTheLibraryOnceAndLaminateOnlyNeedsIt)
{
    std::string path = ElitePrintFile("robot-check.prn", 200);
    WriteIni("[PORTS]\r\nUseRobotics=1\r\nFile1=" + path + "\r\n");
    int nMark = harness::MarkEvents(m_sim, "use robotics");
    m_app.Start();
    m_app.WaitMain();
    ASSERT_TRUE(m_app.Checked(IDC_USE_ROBOTICS)) << "the library starts on this workstation";
    EXPECT_EQ(IniValue("UseRobotics"), "1");
    EXPECT_TRUE(m_app.Enabled(IDC_ROBOT_OPTIONS));
    EXPECT_FALSE(m_app.Enabled(IDC_PRINTER_LIST));

    m_app.Tick(IDC_USE_ROBOTICS);
    EXPECT_FALSE(m_app.Checked(IDC_USE_ROBOTICS));
    EXPECT_EQ(IniValue("UseRobotics"), "0");
    m_app.Tick(IDC_USE_ROBOTICS);
    EXPECT_TRUE(m_app.Checked(IDC_USE_ROBOTICS));
    EXPECT_EQ(IniValue("UseRobotics"), "1");
    // One Zantro_Init: the one version inquiry it sends the robot.
    EXPECT_EQ(harness::CountEventsSince(m_sim, nMark, "command _SV"), 1);

    m_app.Tick(IDC_LAMINATE_ONLY);
    EXPECT_TRUE(m_app.Checked(IDC_LAMINATE_ONLY));
    for (int nId : {IDC_FILE_LIST, IDC_BROWSE, IDC_PRINTER_LIST, IDC_FILE_TYPE, IDC_REQUIRED_PRINTER})
        EXPECT_FALSE(m_app.Enabled(nId)) << nId;
    // The refresh gives "Laminate Only" and the printer group back, not the choice.
    ASSERT_TRUE(WaitUntil([&] { return m_app.Enabled(IDC_LAMINATE_ONLY); }, 5000));
    EXPECT_FALSE(m_app.Enabled(IDC_FILE_LIST));
    Picture(m_app.Main(), "main-laminate-only");

    m_app.Tick(IDC_USE_ROBOTICS);
    EXPECT_FALSE(m_app.Checked(IDC_USE_ROBOTICS));
    EXPECT_FALSE(m_app.Checked(IDC_LAMINATE_ONLY)) << "no laminate-only job without the autoloader";
    for (int nId : {IDC_FILE_LIST, IDC_BROWSE, IDC_PRINTER_LIST})
        EXPECT_TRUE(m_app.Enabled(nId)) << nId;
    ASSERT_TRUE(m_app.Exit());
}

// Enable once the library's print jobs work (Zantro_Init answers 99 for this
// program and Zantro_PostMoveAndPrint queues the disc's journey): N copies
// through the autoloader land printed on the output bin and the caption
// counts them.
TEST_F(Tandemark, AutoloaderJobPrintsEveryCopyOnTheOutputBin)
{
    std::string path = ElitePrintFile("robot.prn", 4000);
    WriteIni("[PORTS]\r\nUseRobotics=1\r\nFile1=" + path + "\r\n");
    m_app.Start();
    // The driver's printer choice at its initialisation, and the loading
    // reminder at the job's begin.
    m_app.Operator().AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded"));
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Warning"));
    m_app.WaitMain();
    ASSERT_TRUE(m_app.Checked(IDC_USE_ROBOTICS));
    m_app.TypeCopies("2");
    m_app.ClickPrint();
    EXPECT_TRUE(WaitUntil([&] { return m_app.Caption().rfind("Printing Copy 1 of 2", 0) == 0; }, 30000))
        << m_app.Caption();
    Picture(m_app.Main(), "main-autoloader-printing");
    ASSERT_TRUE(m_app.WaitIdle(600000));
    EXPECT_EQ(Documents("printer").size(), 2u);
    EXPECT_EQ(CountDiscs(PrintedOnBin3), 2) << "printed copies on the output bin";
    // Two copies, each printed once with the file, on the output bin.
    m_jobs.push_back(harness::JobOf("autoloader", {harness::Copy(path), harness::Copy(path)}));
    EXPECT_TRUE(AccountHolds());
    ASSERT_TRUE(m_app.Exit());
}

// The library's job begin finds the robot unable to work (paused, or in
// error because the printer is) and asks; Cancel there refuses the job: no
// copy is asked for, no disc moves and the dialog is idle again. The cause
// is then removed: a copy asked for despite the refusal would start now.
TEST_F(Tandemark, AutoloaderJobRefusedAtItsBeginMovesNoDisc)
{
    m_sim.Request("set strict-pacing 1");
    std::string path = ElitePrintFile("refused.prn", 2000);
    WriteIni("[PORTS]\r\nUseRobotics=1\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.Operator().AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded"));
    m_app.WaitMain();
    ASSERT_TRUE(m_app.Checked(IDC_USE_ROBOTICS)) << "the library starts on this workstation";
    auto fnPaused = [&] { return m_sim.Request("status").find(" paused=1 ") != std::string::npos; };
    struct Case
    {
        std::string on, box;
        std::function<void()> off;
    } cases[] = {
        {"button pause", "Robotics are PAUSED",
         [&] {
             // The library's end of the refused job resets the robot, which
             // ends a pause; a pause still on is ended with the button.
             if (fnPaused())
                 m_sim.Request("button pause");
         }},
        {"fault printer-error on", "has ERRORS pending", [&] { m_sim.Request("fault printer-error off"); }},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.on);
        m_app.Operator().AddRule(op::Rule::Press("Cancel").Text(cs.box).MessageBoxOnly());
        ASSERT_EQ(m_sim.Request(cs.on), "ok");
        int nBefore = (int)m_app.Operator().Records().size();
        m_app.TypeCopies("2");
        m_app.ClickPrint();
        op::Record rec;
        ASSERT_TRUE(m_app.Operator().WaitFor(
            [&](const op::Record& r) {
                return r.nSeq > nBefore && r.fMessageBox && r.fClosed && r.strText.find(cs.box) != std::string::npos;
            },
            30000, &rec));
        ASSERT_TRUE(m_app.WaitIdle(30000));
        cs.off();
        ASSERT_FALSE(fnPaused());
        Sleep(4000);
        EXPECT_TRUE(MovedDiscs().empty());
        EXPECT_TRUE(Documents("printer").empty());
        EXPECT_TRUE(m_app.WaitIdle(5000));
        ExpectCleanWorld();
        // A refused job: every disc untouched.
        m_jobs.push_back(harness::JobOf(cs.on, {}));
        EXPECT_TRUE(AccountHolds());
    }
    ASSERT_TRUE(m_app.Exit());
}

// "Use Robotics" stored as 1 and a robot the library refuses at start-up
// (one that does not answer, an older autoloader type): its box is shown,
// the program starts with the box unchecked, direct printing stored and the
// printer choice given back.
TEST_F(Tandemark, AutoloaderRefusedAtStartLeavesDirectPrinting)
{
    struct Case
    {
        std::string setup, box, button;
    } cases[] = {
        {"fault silence 60000", "No response.", "Cancel"},
        {"set version-type N", "This version of ZANTRO only supports StacktonZX", "OK"},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.setup);
        ASSERT_EQ(m_sim.Request("reset"), "ok");
        WriteIni("[PORTS]\r\nUseRobotics=1\r\n");
        ASSERT_EQ(m_sim.Request(cs.setup), "ok");
        m_app.Start();
        m_app.Operator().AddRule(op::Rule::Press(cs.button).Text(cs.box).MessageBoxOnly());
        m_app.WaitMain();
        std::vector<op::Record> records = m_app.Operator().Records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [&](const op::Record& r) {
                                    return r.fMessageBox && r.strText.find(cs.box) != std::string::npos;
                                }))
            << "the library's box";
        EXPECT_FALSE(m_app.Checked(IDC_USE_ROBOTICS));
        EXPECT_EQ(IniValue("UseRobotics"), "0");
        // The next refresh gives the unchecked pattern.
        EXPECT_TRUE(WaitUntil([&] { return m_app.Enabled(IDC_PRINTER_LIST) && !m_app.Enabled(IDC_ROBOT_OPTIONS); },
                              5000));
        m_sim.Request("fault clear");
        ASSERT_TRUE(m_app.Exit());
        m_app.Kill();
    }
}

// The ten-minute queue wait is real: a printer whose queue never empties
// holds each copy for ten minutes, then the message, then the next copy. A
// benchmark-style run outside the default suite:
//   utility_test --gtest_also_run_disabled_tests --gtest_filter=*QueueNeverEmpties*
TEST_F(Tandemark, DISABLED_QueueNeverEmptiesGivesTheTenMinuteMessage)
{
    std::string path = ElitePrintFile("stuck.prn", 100);
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nFile1=" + path + "\r\n");
    m_sim.Request("fault printer-offline on");
    m_app.Start();
    m_app.WaitMain();
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Error"));
    m_app.ClickPrint();
    DWORD dwStart = GetTickCount();
    op::Record rec;
    ASSERT_TRUE(
        m_app.Operator().WaitForWindow("Error", "queued for a significant amount of time", 700000, &rec));
    EXPECT_GE(GetTickCount() - dwStart, 600000u);
    EXPECT_EQ(rec.hwndOwner, 0u);
    ASSERT_TRUE(m_app.WaitIdle(60000));
    m_sim.Request("fault printer-offline off");
    ASSERT_TRUE(m_app.Exit());
}

// --- Real hands: the X server's keyboard and mouse ---

// A person at the workstation: starts the program with a file, picks a
// recent file with the arrow keys, sets the copies by typing and with the
// arrow keys, ticks "Use Robotics" with the mouse, prints two copies
// through the autoloader, aborts a second job during its copy and leaves
// through the exit question, answering every box with keys. Nothing is
// sent as a window message; the results are read from the simulator, the
// settings file and the screen.
TEST_F(Tandemark, RealHandsPrintThroughTheAutoloaderAbortAndExit)
{
    ASSERT_TRUE(xhands::Run({"version"})) << "xdotool is not reachable";
    m_sim.Request("set strict-pacing 1");
    m_sim.Request("set speed 4"); // no device time is measured here
    std::string a = ElitePrintFile("hands-a.prn", 3000);
    std::string b = ElitePrintFile("hands-b.prn", 3000);
    std::string c = ElitePrintFile("hands-c.prn", 3000);
    std::string d = ElitePrintFile("hands-d.prn", 3000);
    WriteIni("[PORTS]\r\nUseRobotics=0\r\nFile1=" + b + "\r\nFile2=" + c + "\r\nFile3=" + d + "\r\n");
    m_app.Start("\"" + a + "\"");
    m_app.WaitMain();
    m_app.Operator().ClearRules();
    HWND hMain = m_app.Main();
    ASSERT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{a, b, c, d}));
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == hMain; }, 5000));
    Picture(hMain, "hands-start");

    // The print-file list has the focus: three steps down rest on d; the
    // list keeps its order while stepping, and the choice is taken when
    // the focus moves on.
    ASSERT_TRUE(xhands::Keys(hMain, {"Down", "Down", "Down"}));
    ASSERT_TRUE(WaitUntil([&] { return m_app.SelectedText(IDC_FILE_LIST) == d; }, 5000))
        << m_app.SelectedText(IDC_FILE_LIST);
    EXPECT_EQ(m_app.Entries(IDC_FILE_LIST), (std::vector<std::string>{a, b, c, d}));
    EXPECT_EQ(IniValue("File1"), b) << "nothing is chosen while stepping";
    ASSERT_TRUE(xhands::Keys(hMain, {"Tab"}));
    // The program writes the keys one after the other (each write rewrites
    // the file): the list is read once all of them are written.
    ASSERT_TRUE(WaitUntil([&] { return IniValue("File1") == d && IniValue("File2") == b && IniValue("File3") == c; },
                          5000))
        << IniValue("File1") << " " << IniValue("File2") << " " << IniValue("File3");
    EXPECT_EQ(m_app.SelectedText(IDC_FILE_LIST), d);
    EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), ".PRN Printer Specific File");

    // Copies: typed, then the arrow keys past a thousand, then down to 2.
    ASSERT_TRUE(xhands::Click(hMain, IDC_COPIES));
    ASSERT_TRUE(xhands::Keys(hMain, {"End", "shift+Home"}));
    ASSERT_TRUE(xhands::Type(hMain, "998"));
    ASSERT_TRUE(xhands::Keys(hMain, {"Up", "Up"}));
    EXPECT_TRUE(WaitUntil([&] { return m_app.Text(IDC_COPIES) == "1000"; }, 5000)) << m_app.Text(IDC_COPIES);
    Picture(hMain, "hands-copies-1000");
    ASSERT_TRUE(xhands::Keys(hMain, {"End", "shift+Home"}));
    ASSERT_TRUE(xhands::Type(hMain, "3"));
    ASSERT_TRUE(xhands::Keys(hMain, {"Down"}));
    ASSERT_TRUE(WaitUntil([&] { return m_app.Text(IDC_COPIES) == "2"; }, 5000)) << m_app.Text(IDC_COPIES);

    // "Use Robotics" with the mouse: the library starts and asks for its
    // printer (Enter takes the default) and, on the way, may ask about a
    // laminator that is not there (Escape).
    const std::vector<KeyAnswer> keys = {
        {"Select a Printer...", "Return"},
        {"Unable to communicate with the laminator", "Escape"},
        {"Be sure that the bins are loaded", "Return"},
    };
    ASSERT_TRUE(xhands::Click(hMain, IDC_USE_ROBOTICS, 8));
    ASSERT_TRUE(AnswerWithKeysUntil(
        keys, [&] { return m_app.Checked(IDC_USE_ROBOTICS) && IniValue("UseRobotics") == "1"; }, 60000));
    EXPECT_FALSE(m_app.Enabled(IDC_PRINTER_LIST));
    EXPECT_TRUE(m_app.Enabled(IDC_ROBOT_OPTIONS));

    // "And Print!" with the mouse: two copies through the autoloader.
    ASSERT_TRUE(xhands::Click(hMain, IDC_PRINT));
    ASSERT_TRUE(AnswerWithKeysUntil(
        keys, [&] { return m_app.Caption().rfind("Printing Copy 1 of 2", 0) == 0; }, 60000))
        << m_app.Caption();
    Picture(hMain, "hands-autoloader-printing");
    ASSERT_TRUE(AnswerWithKeysUntil(keys, [&] { return m_app.Caption() == "Tandemark" && m_app.Enabled(IDC_PRINT); },
                                    300000));
    EXPECT_EQ(CountDiscs(PrintedOnBin3), 2);
    EXPECT_EQ(MovedDiscs().size(), 2u);
    ExpectCleanWorld();
    m_jobs.push_back(harness::JobOf("hands-two", {harness::Copy(d), harness::Copy(d)}));
    EXPECT_TRUE(AccountHolds());

    // A second job of 3, aborted with the mouse during its first copy: the
    // copy in hand is finished (printed once, on the output bin), no
    // further disc is taken, and the job ends.
    std::set<std::string> before;
    for (const account::Disc& moved : MovedDiscs())
        before.insert(moved.strId);
    ASSERT_TRUE(xhands::Click(hMain, IDC_COPIES));
    ASSERT_TRUE(xhands::Keys(hMain, {"End", "shift+Home"}));
    ASSERT_TRUE(xhands::Type(hMain, "3"));
    ASSERT_TRUE(xhands::Click(hMain, IDC_PRINT));
    ASSERT_TRUE(AnswerWithKeysUntil(keys, [&] { return MovedDiscs().size() == 3u; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return m_app.Enabled(IDC_ABORT_JOB); }, 5000));
    ASSERT_TRUE(xhands::Click(hMain, IDC_ABORT_JOB));
    EXPECT_TRUE(WaitUntil([&] { return !m_app.Enabled(IDC_ABORT_JOB); }, 5000));
    Picture(hMain, "hands-abort");
    ASSERT_TRUE(AnswerWithKeysUntil(keys, [&] { return m_app.Caption() == "Tandemark" && m_app.Enabled(IDC_PRINT); },
                                    120000));
    Sleep(3000);
    std::vector<account::Disc> moved = MovedDiscs();
    std::string all = Listed(moved);
    std::string strInHand;
    for (const account::Disc& m : moved)
        if (!before.count(m.strId))
            strInHand = m.strId;
    EXPECT_EQ(moved.size(), 3u) << all;
    EXPECT_EQ(CountDiscs(PrintedOnBin3), 3) << all;
    // The aborted job of three: the copy in hand finished exactly, the
    // other two never began.
    m_jobs.push_back(harness::AbortedJobOf("hands-aborted",
                                         {harness::Copy(d), harness::Copy(d, false), harness::Copy(d, false)}));
    EXPECT_TRUE(AccountHolds());
    ASSERT_FALSE(strInHand.empty()) << all;
    // The copy in hand, by its own history: picked from the input bin,
    // printed once with the job's file, dropped on the output bin, and
    // nothing after that.
    std::vector<std::string> history = m_sim.RequestLines("disc " + strInHand);
    std::string strHistory;
    for (const std::string& l : history)
        strHistory += l + "\n";
    EXPECT_EQ(std::count_if(history.begin(), history.end(),
                            [](const std::string& l) { return l.find(" printed with ") != std::string::npos; }),
              1)
        << strHistory;
    EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                            [&](const std::string& l) { return l.find(" printed with " + d) != std::string::npos; }))
        << strHistory;
    ASSERT_FALSE(history.empty());
    EXPECT_NE(history.back().find(" dropped at 3"), std::string::npos) << strHistory;
    ExpectCleanWorld();

    // Escape asks; "n" keeps the program, Escape again and "y" end it.
    ASSERT_TRUE(xhands::Keys(hMain, {"Escape"}));
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [](const op::Record& r) { return r.strCaption == "Alert" && !r.fClosed; }, 10000, &rec));
    EXPECT_EQ(rec.strText, "Are you sure that you want to exit Tandemark?");
    Sleep(500);
    Picture((HWND)(UINT_PTR)rec.hwnd, "hands-exit-question");
    ASSERT_TRUE(xhands::Keys((HWND)(UINT_PTR)rec.hwnd, {"n"}));
    ASSERT_TRUE(m_app.Operator().WaitClosed(rec.nSeq, 10000));
    EXPECT_FALSE(m_app.Ended(1000));
    ASSERT_TRUE(xhands::Keys(hMain, {"Escape"}));
    int nSeq = rec.nSeq;
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [&](const op::Record& r) { return r.nSeq > nSeq && r.strCaption == "Alert" && !r.fClosed; }, 10000,
        &rec));
    ASSERT_TRUE(xhands::Keys((HWND)(UINT_PTR)rec.hwnd, {"y"}));
    EXPECT_TRUE(m_app.Ended(30000));
}

// --- Without the label-design application (configuration no-designer) ---

std::string WorkstationConfig()
{
    char sz[64] = "";
    DWORD cb = sizeof sz;
    RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Testbed\\Workstation", "Config", RRF_RT_REG_SZ, nullptr, sz,
                 &cb);
    return sz;
}

// No automation object at all: "Launch Surething" says it is not installed,
// and a direct ".STD" job ends with the same message instead of calling
// through a null object.
TEST_F(Tandemark, NoDesignerLaunchAndStdJobSayItIsNotInstalled)
{
    if (WorkstationConfig() != "no-designer")
        GTEST_SKIP() << "runs in the no-designer configuration";
    std::string path = WriteScratch("nodesigner.std", "a label design");
    WriteIni("[PORTS]\r\nPrinter=Tavlo Imager Elite\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Reminder"));
    m_app.Operator().AddRule(op::Rule::Press("OK").ExactCaption("Error"));
    m_app.WaitMain();

    m_app.Click(IDC_LAUNCH_SURETHING);
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitForWindow("Error", "", 10000, &rec));
    EXPECT_EQ(rec.strText, "Surething is not installed");
    ASSERT_TRUE(m_app.Operator().WaitClosed(rec.nSeq, 10000));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(m_app.Main()); }, 10000));

    int nBefore = (int)m_app.Operator().Records().size();
    m_app.ClickPrint();
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [&](const op::Record& r) { return r.nSeq > nBefore && r.strCaption == "Error"; }, 20000, &rec));
    EXPECT_EQ(rec.strText, "Surething is not installed");
    ASSERT_TRUE(m_app.WaitIdle(20000));
    std::vector<std::string> log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "ERROR: SureThing is not available"), log.end());
    EXPECT_TRUE(DesignerEvents().empty());
    EXPECT_TRUE(Documents("printer").empty());
    ASSERT_TRUE(m_app.Exit());
}

// --- With a laminator (configuration four-drive-laminator) ---

// "Laminate Only" through the autoloader: each disc goes into the laminator
// once and is never printed; no document reaches the disc printer.
TEST_F(Tandemark, LaminatorConfigLaminateOnlyJobLaminatesAndNeverPrints)
{
    if (WorkstationConfig() != "four-drive-laminator")
        GTEST_SKIP() << "runs in the four-drive-laminator configuration";
    m_sim.Request("set strict-pacing 1");
    std::string path = ElitePrintFile("lam-only.prn", 2000);
    WriteIni("[PORTS]\r\nUseRobotics=1\r\nFile1=" + path + "\r\n");
    m_app.Start();
    m_app.Operator().AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded"));
    m_app.WaitMain();
    ASSERT_TRUE(m_app.Checked(IDC_USE_ROBOTICS)) << "the library starts on this workstation";
    m_app.Tick(IDC_LAMINATE_ONLY);
    ASSERT_TRUE(m_app.Checked(IDC_LAMINATE_ONLY));
    m_app.TypeCopies("2");
    m_app.ClickPrint();
    ASSERT_TRUE(WaitUntil([&] { return m_app.Caption().rfind("Printing Copy 1 of 2", 0) == 0; }, 60000))
        << m_app.Caption();
    ASSERT_TRUE(m_app.WaitIdle(600000));
    std::string all = Listed(MovedDiscs());
    EXPECT_EQ(MovedDiscs().size(), 2u) << all;
    EXPECT_EQ(CountDiscs([](const account::Disc& d) {
                  return d.nPrinted == 0 && d.nLaminated == 1 && d.strPlace.compare(0, 3, "bin") == 0;
              }),
              2)
        << all;
    EXPECT_TRUE(Documents("printer").empty());
    // The job's begin switched the heater on: no disc found it off.
    for (const std::string& e : m_sim.RequestLines("events"))
        EXPECT_EQ(e.find("laminator heating before laminating"), std::string::npos) << e;
    ExpectCleanWorld();
    // Two discs laminated once, never printed, on the output bin of their
    // input bin.
    m_jobs.push_back(harness::JobOf("laminate-only", {harness::Carry(true), harness::Carry(true)}, true));
    EXPECT_TRUE(AccountHolds());
    ASSERT_TRUE(m_app.Exit());
}

// --- Browse and the about box ---

TEST_F(Tandemark, BrowseChoosesAFileThroughTheFileDialog)
{
    std::string path = ElitePrintFile("browsed.prn", 64);
    m_app.Start();
    m_app.WaitMain();
    m_app.Click(IDC_BROWSE);
    op::Record rec;
    ASSERT_TRUE(m_app.Operator().WaitFor(
        [&](const op::Record& r) { return !r.fMessageBox && r.hwnd != (UINT_PTR)m_app.Main() && !r.fClosed; },
        20000, &rec));
    HWND hDlg = (HWND)(UINT_PTR)rec.hwnd;
    Sleep(500);
    Picture(hDlg, "file-dialog");
    std::string strError;
    ASSERT_TRUE(op::Operator::FillFileDialog(hDlg, path, &strError)) << strError;
    ASSERT_TRUE(m_app.Operator().WaitClosed(rec.nSeq, 10000));
    ASSERT_TRUE(WaitUntil([&] { return m_app.SelectedText(IDC_FILE_LIST) == path; }, 5000));
    EXPECT_EQ(m_app.Text(IDC_FILE_TYPE), ".PRN Printer Specific File");
    EXPECT_EQ(IniValue("File1"), path);
    ASSERT_TRUE(m_app.Exit());
}

TEST_F(Tandemark, AboutBoxLinksOpenTheBrowserWithTheirAddresses)
{
    m_app.Start();
    m_app.WaitMain();
    const std::string home = "http://www.quorvan.com/";
    const std::string support = "http://www.quorvan.com/support.htm";
    const COLORREF LINK = RGB(0, 0, 238), VISITED = RGB(85, 26, 139), HOVER = RGB(255, 0, 0);
    struct Case
    {
        const char* how;
        int nLink;
        std::string url;
    } cases[] = {{"system menu", IDC_HOME_LINK, home}, {"logo", IDC_SUPPORT_LINK, support}};
    std::string expectedLog;
    for (const Case& cs : cases)
    {
        int nBefore = (int)m_app.Operator().Records().size();
        std::string strError;
        if (std::string(cs.how) == "logo")
            m_app.Click(IDC_LOGO);
        else
            ASSERT_TRUE(op::Operator::ChooseSystemMenu(m_app.Main(), "About Tandemark...", &strError))
                << strError;
        op::Record rec;
        ASSERT_TRUE(m_app.Operator().WaitFor(
            [&](const op::Record& r) { return r.nSeq > nBefore && r.strCaption == "About Tandemark"; }, 10000,
            &rec))
            << cs.how;
        HWND hAbout = (HWND)(UINT_PTR)rec.hwnd;
        op::ReadWindow(hAbout, &rec);
        std::string texts;
        for (const op::Control& c : rec.controls)
            texts += std::to_string(c.nId) + "=" + c.strText + ";";
        EXPECT_NE(texts.find("1035=Tandemark - Version 1.3;"), std::string::npos) << texts;
        EXPECT_NE(texts.find("1033=" + home + ";"), std::string::npos) << texts;
        EXPECT_NE(texts.find("1034=" + support + ";"), std::string::npos) << texts;

        // Before the pointer comes: the link colour; under it: the hover
        // colour; after the click, with the pointer gone: the visited colour.
        HWND hLink = GetDlgItem(hAbout, cs.nLink);
        EXPECT_GT(CountColour(hLink, LINK), 0) << cs.how;
        EXPECT_EQ(CountColour(hLink, HOVER), 0) << cs.how;
        ASSERT_TRUE(op::Operator::Hover(hAbout, cs.nLink, &strError)) << strError;
        EXPECT_TRUE(WaitUntil([&] { return CountColour(hLink, HOVER) > 0; }, 5000)) << cs.how;
        EXPECT_EQ(CountColour(hLink, LINK), 0) << cs.how;
        Picture(hAbout, std::string("about-hover-") + (cs.nLink == IDC_HOME_LINK ? "home" : "support"));
        ASSERT_TRUE(op::Operator::ClickControl(hAbout, cs.nLink, &strError)) << strError;
        expectedLog += cs.url + "\r\n";
        EXPECT_TRUE(WaitUntil([&] { return ReadFileText("C:\\Testbed\\browser.log") == expectedLog; }, 20000))
            << ReadFileText("C:\\Testbed\\browser.log");
        SetCursorPos(0, 0);
        EXPECT_TRUE(WaitUntil([&] { return CountColour(hLink, VISITED) > 0; }, 5000)) << cs.how;
        EXPECT_EQ(CountColour(hLink, HOVER), 0) << cs.how;
        EXPECT_EQ(CountColour(hLink, LINK), 0) << cs.how;
        Picture(hAbout, "about-visited");
        op::Operator::PressButton(hAbout, IDOK);
        ASSERT_TRUE(m_app.Operator().WaitClosed(rec.nSeq, 10000));
    }
    ASSERT_TRUE(m_app.Exit());
}

} // namespace
