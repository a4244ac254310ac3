#include "log_hold.h"

#include <cstring>

namespace host
{

namespace
{

typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

struct HoldState
{
    CRITICAL_SECTION cs;
    HMODULE hPatched = nullptr;
    WriteFileFn pfnReal = nullptr;
    volatile LONG fArmed = 0;
    volatile DWORD dwThread = 0;
    char szText[128] = "";
    HANDLE hHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HoldState() { InitializeCriticalSection(&cs); }
};

HoldState& State()
{
    static HoldState s;
    return s;
}

// Whether the cb bytes at pv hold the text (a log line is short; a longer
// write is never one).
bool Holds(LPCVOID pv, DWORD cb, const char* pszText)
{
    size_t cch = strlen(pszText);
    if (cb > 2048 || cch == 0 || cb < cch)
        return false;
    const char* p = static_cast<const char*>(pv);
    for (DWORD i = 0; i + cch <= cb; i++)
        if (memcmp(p + i, pszText, cch) == 0)
            return true;
    return false;
}

BOOL WINAPI HoldingWriteFile(HANDLE h, LPCVOID pv, DWORD cb, LPDWORD pcb, LPOVERLAPPED po)
{
    HoldState& s = State();
    if (s.fArmed && GetCurrentThreadId() == s.dwThread && Holds(pv, cb, s.szText) &&
        InterlockedExchange(&s.fArmed, 0))
    {
        SetEvent(s.hHeld);
        WaitForSingleObject(s.hRelease, 120000);
    }
    return s.pfnReal(h, pv, cb, pcb, po);
}

// The module's import of WriteFile from kernel32, found by name, pointed at
// the hold.
bool Patch(HMODULE hModule, HoldState* ps)
{
    BYTE* pBase = reinterpret_cast<BYTE*>(hModule);
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return false;
    for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress);
         pImport->Name; ++pImport)
    {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), "kernel32.dll") != 0 ||
            pImport->OriginalFirstThunk == 0)
            continue;
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        auto* pThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pThunk)
        {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            auto* pByName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(pByName->Name), "WriteFile") != 0)
                continue;
            DWORD dwOld = 0;
            if (!VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), PAGE_READWRITE, &dwOld))
                return false;
            ps->pfnReal = reinterpret_cast<WriteFileFn>(pThunk->u1.Function);
            pThunk->u1.Function = reinterpret_cast<ULONG_PTR>(&HoldingWriteFile);
            VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), dwOld, &dwOld);
            return true;
        }
    }
    return false;
}

} // namespace

bool ArmLogHold(HMODULE hDriver, DWORD dwThread, const std::string& strText)
{
    HoldState& s = State();
    EnterCriticalSection(&s.cs);
    bool fOk = s.hPatched == hDriver || (s.hPatched == nullptr && Patch(hDriver, &s));
    if (fOk)
    {
        s.hPatched = hDriver;
        ResetEvent(s.hHeld);
        ResetEvent(s.hRelease);
        size_t cch = strText.size() < sizeof(s.szText) - 1 ? strText.size() : sizeof(s.szText) - 1;
        memcpy(s.szText, strText.data(), cch);
        s.szText[cch] = '\0';
        s.dwThread = dwThread;
        InterlockedExchange(&s.fArmed, 1);
    }
    LeaveCriticalSection(&s.cs);
    return fOk;
}

bool WaitLogHeld(DWORD dwTimeoutMs)
{
    return WaitForSingleObject(State().hHeld, dwTimeoutMs) == WAIT_OBJECT_0;
}

void ReleaseLogHold()
{
    HoldState& s = State();
    InterlockedExchange(&s.fArmed, 0);
    SetEvent(s.hRelease);
}

} // namespace host
