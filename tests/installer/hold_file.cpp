// hold-file.exe PATH READY_FILE STOP_FILE [TIMEOUT_MS]
//
// Holds PATH open for reading the way a running program holds a file it
// uses: other programs may read it, but not write, rename or delete it (no
// FILE_SHARE_WRITE, no FILE_SHARE_DELETE). Writes READY_FILE once the file is
// open and closes it when STOP_FILE appears (or after TIMEOUT_MS, 300000 by
// default). Exit code 0 when the file was held until STOP_FILE, 1 when it
// could not be opened, 2 on a timeout, 3 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static bool FileExistsW(const wchar_t* pszPath)
{
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: hold-file PATH READY_FILE STOP_FILE [TIMEOUT_MS]\n");
        return 3;
    }
    const wchar_t* pszPath = argv[1];
    const wchar_t* pszReady = argv[2];
    const wchar_t* pszStop = argv[3];
    DWORD dwTimeout = argc == 5 ? static_cast<DWORD>(wcstoul(argv[4], nullptr, 10)) : 300000;

    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold-file: cannot open %ls (error %lu)\n", pszPath, GetLastError());
        return 1;
    }
    HANDLE hReady = CreateFileW(pszReady, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (hReady != INVALID_HANDLE_VALUE) {
        CloseHandle(hReady);
    }
    int iResult = 2;
    ULONGLONG ullStart = GetTickCount64();
    while (GetTickCount64() - ullStart < dwTimeout) {
        if (FileExistsW(pszStop)) {
            iResult = 0;
            break;
        }
        Sleep(50);
    }
    CloseHandle(hFile);
    if (iResult != 0) {
        fprintf(stderr, "hold-file: no stop file within %lu ms\n", dwTimeout);
    }
    return iResult;
}
