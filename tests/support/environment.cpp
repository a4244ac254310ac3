/*
 * Reads a test process's surroundings through the ANSI Win32 calls; folder and name are both cut
 * from one module path.
 */
#include <windows.h>

#include "environment.h"

namespace support
{

std::string Env(const char* pszName)
{
    char buf[512];
    DWORD n = GetEnvironmentVariableA(pszName, buf, sizeof(buf));
    if (n == 0 || n >= sizeof(buf))
        return "";
    return std::string(buf, n);
}

namespace
{

std::string ProgramPath()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    return std::string(sz, n < MAX_PATH ? n : 0);
}

} // namespace

std::string ProgramFolder()
{
    std::string s = ProgramPath();
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0: the folder is then
    // empty.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string ProgramName()
{
    std::string s = ProgramPath();
    return s.substr(s.find_last_of("\\/") + 1);
}

} // namespace support
