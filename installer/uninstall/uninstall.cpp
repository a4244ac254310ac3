// Uninstall.exe of the program folder: the program that the uninstall
// entry's "UninstallString" and "QuietUninstallString" run.
//
// It runs the uninstaller (Uninstall.dat beside it, written by the setup
// program) from a temporary folder of its own, so that the uninstaller can
// remove the program folder, waits for it and exits with its exit code
// (3010: removed, a file in use goes at the restart; 2: something could not
// be removed; 1: cancelled; 1618: a setup or uninstall is running). Its
// arguments (/S) go to the uninstaller. While it waits, the uninstaller
// moves this program out of the program folder into that temporary folder
// (a running program can be renamed, not deleted), where it is deleted at
// the next restart.
//
// Exit code 2 as well when the uninstaller cannot be started.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace
{

const DWORD EXIT_CANNOT_START = 2;

// The message of a failure to start, unless the uninstall is silent.
void ShowCannotStart(bool fSilent, const wchar_t* pszWhat, DWORD dwError)
{
    if (fSilent) {
        return;
    }
    wchar_t szText[1024];
    _snwprintf(szText, sizeof(szText) / sizeof(szText[0]) - 1,
               L"Cannot start the uninstaller (%ls, error %lu).", pszWhat, dwError);
    szText[sizeof(szText) / sizeof(szText[0]) - 1] = L'\0';
    MessageBoxW(nullptr, szText, L"Zantro Uninstall", MB_OK | MB_ICONSTOP);
}

// True when the arguments hold /S (silent), as the uninstaller reads them.
bool IsSilent(const wchar_t* pszArgs)
{
    for (const wchar_t* p = pszArgs; *p != L'\0'; ++p) {
        if ((p == pszArgs || p[-1] == L' ') && p[0] == L'/' && (p[1] == L'S' || p[1] == L's') &&
            (p[2] == L'\0' || p[2] == L' ')) {
            return true;
        }
    }
    return false;
}

// The arguments after the program's own name on the command line.
const wchar_t* ArgumentsOf(const wchar_t* pszCommandLine)
{
    const wchar_t* p = pszCommandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return p;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const wchar_t* pszArgs = ArgumentsOf(GetCommandLineW());
    bool fSilent = IsSilent(pszArgs);

    // The program folder: where this program is.
    wchar_t szFolder[MAX_PATH];
    DWORD dwLength = GetModuleFileNameW(nullptr, szFolder, MAX_PATH);
    if (dwLength == 0 || dwLength >= MAX_PATH) {
        ShowCannotStart(fSilent, L"the program folder", GetLastError());
        return EXIT_CANNOT_START;
    }
    wchar_t* pszSlash = wcsrchr(szFolder, L'\\');
    if (pszSlash == nullptr) {
        ShowCannotStart(fSilent, L"the program folder", ERROR_BAD_PATHNAME);
        return EXIT_CANNOT_START;
    }
    *pszSlash = L'\0';

    // A temporary folder of its own, with a copy of the uninstaller in it.
    wchar_t szTemp[MAX_PATH];
    wchar_t szWork[MAX_PATH];
    dwLength = GetTempPathW(MAX_PATH, szTemp);
    if (dwLength == 0 || dwLength >= MAX_PATH || GetTempFileNameW(szTemp, L"zun", 0, szWork) == 0) {
        ShowCannotStart(fSilent, L"the temporary folder", GetLastError());
        return EXIT_CANNOT_START;
    }
    DeleteFileW(szWork);
    if (!CreateDirectoryW(szWork, nullptr)) {
        ShowCannotStart(fSilent, szWork, GetLastError());
        return EXIT_CANNOT_START;
    }
    wchar_t szSource[MAX_PATH];
    wchar_t szCopy[MAX_PATH];
    if (_snwprintf(szSource, MAX_PATH, L"%ls\\Uninstall.dat", szFolder) < 0 ||
        _snwprintf(szCopy, MAX_PATH, L"%ls\\Uninstall.exe", szWork) < 0) {
        RemoveDirectoryW(szWork);
        ShowCannotStart(fSilent, L"a path too long", ERROR_BUFFER_OVERFLOW);
        return EXIT_CANNOT_START;
    }
    szSource[MAX_PATH - 1] = L'\0';
    szCopy[MAX_PATH - 1] = L'\0';
    if (!CopyFileW(szSource, szCopy, FALSE)) {
        DWORD dwError = GetLastError();
        RemoveDirectoryW(szWork);
        ShowCannotStart(fSilent, szSource, dwError);
        return EXIT_CANNOT_START;
    }

    // "COPY" ARGS _?=FOLDER: the uninstaller removes FOLDER and runs where it is.
    const size_t cchCommand = 4 * MAX_PATH + 64;
    wchar_t szCommand[cchCommand];
    int iWritten = _snwprintf(szCommand, cchCommand, L"\"%ls\" %ls%ls_?=%ls", szCopy, pszArgs,
                              *pszArgs != L'\0' ? L" " : L"", szFolder);
    if (iWritten < 0 || static_cast<size_t>(iWritten) >= cchCommand) {
        DeleteFileW(szCopy);
        RemoveDirectoryW(szWork);
        ShowCannotStart(fSilent, L"arguments too long", ERROR_BUFFER_OVERFLOW);
        return EXIT_CANNOT_START;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(szCopy, szCommand, nullptr, nullptr, FALSE, 0, nullptr, szWork, &si, &pi)) {
        DWORD dwError = GetLastError();
        DeleteFileW(szCopy);
        RemoveDirectoryW(szWork);
        ShowCannotStart(fSilent, szCopy, dwError);
        return EXIT_CANNOT_START;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExit = EXIT_CANNOT_START;
    if (!GetExitCodeProcess(pi.hProcess, &dwExit)) {
        dwExit = EXIT_CANNOT_START;
    }
    CloseHandle(pi.hProcess);

    DeleteFileW(szCopy);
    // Gone unless this program was moved into it (then deleted at the restart).
    RemoveDirectoryW(szWork);
    return static_cast<int>(dwExit);
}
