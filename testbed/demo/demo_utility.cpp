// demo-utility.exe TANDEMARK.EXE PRINTFILE COPIES LAMINATE(0|1) PICTURES-DIR
//
// A user at the print utility: starts it with the print file, answers the
// driver's printer choice (its "Use Laminator" unticked when LAMINATE is 0), ticks "Use
// Robotics" when it is not ticked, types the number of copies, presses "And
// Print!", answers the job's reminder, waits until the job is over and quits
// through the exit question. Every window is captured as it appears; the
// main dialog also while it prints. Exit code 0 when the job ran to its end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "operator.h"
#include "resource.h"

namespace
{

std::string Caption(HWND hWnd)
{
    char sz[128] = "";
    GetWindowTextA(hWnd, sz, sizeof sz);
    return sz;
}

int Fail(const char* pszWhat)
{
    std::fprintf(stderr, "demo-utility: %s\n", pszWhat);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return Fail("usage: demo-utility TANDEMARK.EXE PRINTFILE COPIES LAMINATE PICTURES-DIR");
    std::string strExe = argv[1], strFile = argv[2], strCopies = argv[3], strPictures = argv[5];
    bool fLaminate = std::atoi(argv[4]) != 0;

    std::string cmd = "\"" + strExe + "\" \"" + strFile + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return Fail("Tandemark.exe did not start");

    op::Options opts;
    opts.dwPid = pi.dwProcessId;
    opts.strPictureDir = strPictures;
    op::Operator oper(opts);
    op::Rule printer = op::Rule::Press("OK").ExactCaption("Select a Printer...").Name("printer");
    if (!fLaminate)
        printer.Then(op::Step::Click(1197)); // "Use Laminator", ticked by default when one is fitted
    oper.AddRule(printer);
    oper.AddRule(op::Rule::Press("OK").Text("Be sure that the bins are loaded").Name("reminder"));
    oper.AddRule(op::Rule::Press("Yes").Text("begin picking from the Initial input bin").Name("first-bin"));
    oper.AddRule(op::Rule::Press("Yes").ExactCaption("Alert").Name("exit"));
    oper.Start();
    ResumeThread(pi.hThread);

    op::Record rec;
    if (!oper.WaitFor(
            [](const op::Record& r) {
                if (r.fMessageBox || r.fClosed)
                    return false;
                for (const op::Control& c : r.controls)
                    if (c.nId == IDC_PRINT)
                        return true;
                return false;
            },
            120000, &rec))
        return Fail("the main dialog did not appear");
    HWND hMain = (HWND)(UINT_PTR)rec.hwnd;

    std::string strError;
    bool fRobotics = op::Operator::GetCheck(hMain, IDC_USE_ROBOTICS) == BST_CHECKED;
    if (!fRobotics && !op::Operator::ClickControl(hMain, IDC_USE_ROBOTICS, &strError))
        return Fail(strError.c_str());
    // The driver's initialisation runs on the click; the print button waits for it.
    Sleep(2000);
    if (!op::Operator::TypeText(hMain, IDC_COPIES, strCopies, &strError))
        return Fail(strError.c_str());
    Sleep(500);
    if (!op::Operator::ClickControl(hMain, IDC_PRINT, &strError))
        return Fail(strError.c_str());

    if (!op::WaitUntil([&] { return Caption(hMain).rfind("Printing", 0) == 0; }, 120000, 100))
        return Fail("the job did not start");
    Sleep(3000);
    op::CaptureWindow(hMain, strPictures + "\\main-dialog-printing.png");
    std::printf("demo-utility: %s\n", Caption(hMain).c_str());
    if (!op::WaitUntil([&] { return Caption(hMain) == "Tandemark" && IsWindowEnabled(GetDlgItem(hMain, IDC_PRINT)); },
                       3600000, 100))
        return Fail("the job did not end within an hour");
    op::CaptureWindow(hMain, strPictures + "\\main-dialog-idle.png");
    PostMessageA(hMain, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
    {
        TerminateProcess(pi.hProcess, 1);
        return Fail("Tandemark.exe did not end");
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::printf("demo-utility: the job ended\n");
    return 0;
}
