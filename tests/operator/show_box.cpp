// show_box.exe CAPTION TEXT FLAGS [COUNT [X,Y]]: shows COUNT (default 1)
// message boxes one after the other, at screen position X,Y when given, and
// exits with the sum of their results (so a test can tell which button was
// pressed). "\n" in TEXT is a line break.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_nX = -1, g_nY = -1;
HHOOK g_hHook = nullptr;

LRESULT CALLBACK CbtProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_ACTIVATE && g_nX >= 0) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        char szClass[16];
        if (GetClassNameA(hwnd, szClass, sizeof(szClass)) && std::string(szClass) == "#32770")
            SetWindowPos(hwnd, nullptr, g_nX, g_nY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return CallNextHookEx(g_hHook, nCode, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return 255;
    std::string text;
    for (const char* p = argv[2]; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') { text += '\n'; ++p; }
        else text += *p;
    }
    UINT uFlags = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    int nCount = argc > 4 ? std::atoi(argv[4]) : 1;
    if (argc > 5 && std::sscanf(argv[5], "%d,%d", &g_nX, &g_nY) == 2)
        g_hHook = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
    int nSum = 0;
    for (int i = 0; i < nCount; ++i) nSum += MessageBoxA(nullptr, text.c_str(), argv[1], uFlags);
    if (g_hHook) UnhookWindowsHookEx(g_hHook);
    return nSum;
}
