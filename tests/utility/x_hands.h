// A person's keyboard and mouse at the X server on which Wine shows the
// windows: xdotool (a host program, started through Wine's spawning of host
// programs) sends real key and pointer events, which reach the program the
// way a user's hands do: through focus, tab order, default buttons and
// whatever is enabled at that moment. No window message is sent.
#ifndef TANDEMARK_TEST_X_HANDS_H
#define TANDEMARK_TEST_X_HANDS_H

#include <windows.h>

#include <string>
#include <vector>

namespace xhands
{

// Runs xdotool with these arguments and waits for it; true when it exited 0.
inline bool Run(const std::vector<std::string>& args)
{
    typedef LONG(CDECL * SpawnFn)(char* const argv[], int fWait);
    static SpawnFn s_pfnSpawn =
        reinterpret_cast<SpawnFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
    if (!s_pfnSpawn)
        return false;
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return s_pfnSpawn(argv.data(), TRUE) == 0;
}

// Screen coordinates of Wine are the X server's root coordinates (no
// virtual desktop).
inline bool MoveTo(int x, int y)
{
    return Run({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

// The pointer rests inside a window (its title bar when it has one), so
// that the keys go to it: Wine gives the keys to the focus of the window
// under the pointer's X window.
inline bool PointAt(HWND hWnd)
{
    RECT rc;
    if (!GetWindowRect(hWnd, &rc))
        return false;
    return MoveTo(rc.left + 8, rc.top + 6);
}

// A left click on a window's title bar (its top left corner when it has
// none): what a person does to a window that does not take the keys.
inline bool ClickTitle(HWND hWnd)
{
    return PointAt(hWnd) && Run({"click", "1"});
}

// A left click in the middle of a control of a dialog.
inline bool Click(HWND hDlg, int nId, int dx = 0)
{
    HWND hCtl = GetDlgItem(hDlg, nId);
    RECT rc;
    if (!hCtl || !GetWindowRect(hCtl, &rc))
        return false;
    int x = dx > 0 ? rc.left + dx : (rc.left + rc.right) / 2;
    return MoveTo(x, (rc.top + rc.bottom) / 2) && Run({"click", "1"});
}

// Keys (xdotool names: "Down", "Tab", "Return", "Escape", "shift+Home", "y")
// pressed one after the other in the window under the pointer.
inline bool Keys(HWND hWnd, const std::vector<std::string>& keys)
{
    if (!PointAt(hWnd))
        return false;
    std::vector<std::string> args = {"key", "--delay", "120"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args);
}

// Text typed character by character in the window under the pointer.
inline bool Type(HWND hWnd, const std::string& strText)
{
    return PointAt(hWnd) && Run({"type", "--delay", "120", strText});
}

} // namespace xhands

#endif
