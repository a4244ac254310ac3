/*
 * Counts the program's spooler calls by overwriting entries in the executable's import address
 * table. SpySpooler() has Patch() save each real function's address and put a recorder in its
 * place; from then on a call passes through the recorder to the real function with arguments and
 * result unchanged. The recorders add to one shared tally, which TakeSpoolerCalls() hands over and
 * clears. Calls that other modules make through their own imports are not seen.
 */
#include "spooler_spy.h"

#include <winspool.h>

#include <string.h>

#include <mutex>

namespace printer_test
{

namespace
{

// Guards g_calls. It is never held across a real spooler call, so a slow printer cannot hold up
// other threads' recorders.
std::mutex g_lock;
SpoolerCalls g_calls;

using OpenPrinterFn = BOOL(WINAPI*)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA);
using ClosePrinterFn = BOOL(WINAPI*)(HANDLE);
using StartDocFn = DWORD(WINAPI*)(HANDLE, DWORD, LPBYTE);
using WritePrinterFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD);

OpenPrinterFn g_pfnOpen;
ClosePrinterFn g_pfnClose;
StartDocFn g_pfnStartDoc;
ClosePrinterFn g_pfnEndDoc;
ClosePrinterFn g_pfnAbort;
WritePrinterFn g_pfnWrite;

BOOL WINAPI SpyOpen(LPSTR pszName, LPHANDLE ph, LPPRINTER_DEFAULTSA pd)
{
    BOOL f = g_pfnOpen(pszName, ph, pd);
    std::lock_guard<std::mutex> guard(g_lock);
    // Only a successful open yields a handle that needs closing, so the count waits for the
    // result.
    g_calls.nOpened += f ? 1 : 0;
    return f;
}
BOOL WINAPI SpyClose(HANDLE h)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Counted before the call and whatever its result, unlike opens.
        ++g_calls.nClosed;
    }
    return g_pfnClose(h);
}
DWORD WINAPI SpyStartDoc(HANDLE h, DWORD dwLevel, LPBYTE pInfo)
{
    DWORD dw = g_pfnStartDoc(h, dwLevel, pInfo);
    std::lock_guard<std::mutex> guard(g_lock);
    // StartDocPrinter returns a job number, or 0 on failure.
    g_calls.nDocsStarted += dw != 0 ? 1 : 0;
    return dw;
}
BOOL WINAPI SpyEndDoc(HANDLE h)
{
    BOOL f = g_pfnEndDoc(h);
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.nDocsEnded += f ? 1 : 0;
    return f;
}
BOOL WINAPI SpyAbort(HANDLE h)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_calls.nDocsAborted;
    }
    return g_pfnAbort(h);
}
BOOL WINAPI SpyWrite(HANDLE h, LPVOID p, DWORD cb, LPDWORD pcb)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Records the size asked for, even if the real call fails or writes less.
        g_calls.writes.push_back(cb);
    }
    return g_pfnWrite(h, p, cb, pcb);
}

// Points the program's import of pszName from the spooler at pfnSpy; the
// spooler's own function goes to *ppfnReal.
template <typename Fn> bool Patch(const char* pszName, Fn pfnSpy, Fn* ppfnReal)
{
    HMODULE hSpooler = GetModuleHandleA("winspool.drv");
    if (hSpooler == nullptr)
        return false;
    // A missing export gives null, which no thunk visited below can equal, so the result is then
    // false.
    void* pReal = reinterpret_cast<void*>(GetProcAddress(hSpooler, pszName));
    BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        pBase + reinterpret_cast<IMAGE_DOS_HEADER*>(pBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress);
         pImport->Name; ++pImport)
    {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), "winspool.drv") != 0)
            continue;
        // After loading, FirstThunk holds resolved addresses instead of names, so the entry is
        // found by comparing addresses.
        for (auto* pThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
             pThunk->u1.Function; ++pThunk)
        {
            if (reinterpret_cast<void*>(pThunk->u1.Function) != pReal)
                continue;
            DWORD dwOld = 0;
            VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), PAGE_READWRITE, &dwOld);
            *ppfnReal = reinterpret_cast<Fn>(pReal);
            // The real address is stored first, because a recorder may be called as soon as this
            // entry changes.
            pThunk->u1.Function = reinterpret_cast<ULONG_PTR>(reinterpret_cast<void*>(pfnSpy));
            // VirtualProtect needs somewhere to write the previous protection, so dwOld serves
            // again.
            VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), dwOld, &dwOld);
            return true;
        }
    }
    return false;
}

} // namespace

bool SpySpooler()
{
    static bool s_fDone = false;
    static bool s_fOk = false;
    // A second pass would find the recorders' addresses instead of the real ones and fail, so the
    // first result is kept.
    if (!s_fDone)
    {
        s_fDone = true;
        s_fOk =
            Patch("OpenPrinterA", &SpyOpen, &g_pfnOpen) && Patch("ClosePrinter", &SpyClose, &g_pfnClose) &&
            Patch("StartDocPrinterA", &SpyStartDoc, &g_pfnStartDoc) &&
            Patch("EndDocPrinter", &SpyEndDoc, &g_pfnEndDoc) &&
            Patch("AbortPrinter", &SpyAbort, &g_pfnAbort) && Patch("WritePrinter", &SpyWrite, &g_pfnWrite);
    }
    return s_fOk;
}

SpoolerCalls TakeSpoolerCalls()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Copy and reset share one lock, so each recorded call lands in exactly one take.
    SpoolerCalls calls = g_calls;
    g_calls = SpoolerCalls();
    return calls;
}

} // namespace printer_test
