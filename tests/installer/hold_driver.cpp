// hold-driver.exe PATH READY_FILE STOP_FILE [TIMEOUT_MS]
//
// Holds a driver the way a recording host does: loads PATH with LoadLibrary
// (so that Windows maps it as an image: it can be neither written nor
// deleted while loaded), writes READY_FILE, and unloads it when STOP_FILE
// appears (or after TIMEOUT_MS, 300000 by default). Built for x64 and x86, so
// that each system folder's driver is held by a program of its own kind.
// Exit code 0 when the driver was held until STOP_FILE, 1 when it could not
// be loaded, 2 on a timeout, 3 on bad arguments.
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
        fprintf(stderr, "usage: hold-driver PATH READY_FILE STOP_FILE [TIMEOUT_MS]\n");
        return 3;
    }
    const wchar_t* pszPath = argv[1];
    const wchar_t* pszReady = argv[2];
    const wchar_t* pszStop = argv[3];
    DWORD dwTimeout = argc == 5 ? static_cast<DWORD>(wcstoul(argv[4], nullptr, 10)) : 300000;

    HMODULE hDriver = LoadLibraryW(pszPath);
    if (hDriver == nullptr) {
        fprintf(stderr, "hold-driver: cannot load %ls (error %lu)\n", pszPath, GetLastError());
        return 1;
    }
    // The driver is there by its exports, as a host finds it.
    if (GetProcAddress(hDriver, "Zantro_Init") == nullptr) {
        fprintf(stderr, "hold-driver: %ls has no Zantro_Init\n", pszPath);
        FreeLibrary(hDriver);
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
    FreeLibrary(hDriver);
    if (iResult != 0) {
        fprintf(stderr, "hold-driver: no stop file within %lu ms\n", dwTimeout);
    }
    return iResult;
}
