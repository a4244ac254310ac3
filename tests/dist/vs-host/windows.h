/*
 * The few declarations of the Windows SDK's <windows.h> that zantro.h and
 * the Visual Studio host of tests/dist use, with the SDK's types and calling
 * conventions. This machine has no Windows SDK: the host is compiled for the
 * MSVC target (clang --target=...-windows-msvc) against this header and
 * linked with lld-link against Zantro.lib and an import library of these
 * kernel32 functions, without a C runtime.
 */
#ifndef VS_HOST_WINDOWS_H
#define VS_HOST_WINDOWS_H

#define WINAPI __stdcall
#define DECLSPEC_IMPORT __declspec(dllimport)
#define STD_OUTPUT_HANDLE ((DWORD)-11)

typedef unsigned long DWORD;
typedef int BOOL;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HMODULE;

#ifdef __cplusplus
extern "C"
{
#endif

    DECLSPEC_IMPORT void WINAPI ExitProcess(unsigned int uExitCode);
    DECLSPEC_IMPORT HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
    DECLSPEC_IMPORT BOOL WINAPI WriteFile(HANDLE hFile, const void* pBuffer, DWORD nToWrite, DWORD* pnWritten,
                                          void* pOverlapped);
    DECLSPEC_IMPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, char* pszFileName, DWORD nSize);
    DECLSPEC_IMPORT void WINAPI Sleep(DWORD dwMilliseconds);
    DECLSPEC_IMPORT DWORD WINAPI GetTickCount(void);

#ifdef __cplusplus
}
#endif

#endif
