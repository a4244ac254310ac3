// Holds one thread at one point of the driver's code, as a busy machine
// may hold any thread at any instruction: at the write of a given debug-log
// line by that thread (LogHold), or as it brings a dialog up (DialogHold). The test lines the other threads up meanwhile, then
// lets it go on. The test program's import of WriteFile (through which the
// driver's code linked into it writes its log) is pointed at a function that
// passes every other write on unchanged.
#ifndef TESTS_JOBS_LOG_HOLD_H
#define TESTS_JOBS_LOG_HOLD_H

#include <windows.h>

#include <string.h>

#include <atomic>
#include <string>

namespace jobs
{

// Points the test program's own import of pszName from pszDll at pfnNew;
// the function it pointed at before, or nullptr when there is no such import.
inline void* PatchImport(const char* pszDll, const char* pszName, void* pfnNew)
{
    BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const IMAGE_NT_HEADERS* pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + reinterpret_cast<IMAGE_DOS_HEADER*>(pBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress); pImport->Name;
         ++pImport)
    {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), pszDll) != 0 ||
            pImport->OriginalFirstThunk == 0)
            continue;
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        auto* pThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pThunk)
        {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            auto* pByName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(pByName->Name), pszName) != 0)
                continue;
            DWORD dwOld = 0;
            VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), PAGE_READWRITE, &dwOld);
            void* pfnOld = reinterpret_cast<void*>(pThunk->u1.Function);
            pThunk->u1.Function = reinterpret_cast<ULONG_PTR>(pfnNew);
            VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), dwOld, &dwOld);
            return pfnOld;
        }
    }
    return nullptr;
}

class LogHold
{
  public:
    // The next write by thread dwThread (0: by any thread) of a log line
    // holding strText waits until Release (at most two minutes). False when
    // the import cannot be pointed at the hold.
    static bool Arm(DWORD dwThread, const std::string& strText)
    {
        State& s = Get();
        if (!s.pfnReal && !Patch(&s))
            return false;
        ResetEvent(s.hHeld);
        ResetEvent(s.hRelease);
        s.strText = strText;
        s.dwThread = dwThread;
        s.fArmed = true;
        return true;
    }
    // Waits until the thread is held there.
    static bool WaitHeld(DWORD dwTimeoutMs) { return WaitForSingleObject(Get().hHeld, dwTimeoutMs) == WAIT_OBJECT_0; }
    static void Release()
    {
        Get().fArmed = false;
        SetEvent(Get().hRelease);
    }

  private:
    typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    struct State
    {
        WriteFileFn pfnReal = nullptr;
        std::atomic<bool> fArmed{false};
        std::atomic<DWORD> dwThread{0};
        std::string strText;
        HANDLE hHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };
    static State& Get()
    {
        static State s;
        return s;
    }

    static BOOL WINAPI HoldingWriteFile(HANDLE h, LPCVOID pv, DWORD cb, LPDWORD pcb, LPOVERLAPPED po)
    {
        State& s = Get();
        if (s.fArmed && (s.dwThread == 0 || GetCurrentThreadId() == s.dwThread) && cb < 2048 &&
            std::string(static_cast<const char*>(pv), cb).find(s.strText) != std::string::npos)
        {
            s.fArmed = false;
            SetEvent(s.hHeld);
            WaitForSingleObject(s.hRelease, 120000);
        }
        return s.pfnReal(h, pv, cb, pcb, po);
    }

    static bool Patch(State* ps)
    {
        ps->pfnReal = reinterpret_cast<WriteFileFn>(PatchImport("kernel32.dll", "WriteFile",
                                                                reinterpret_cast<void*>(&HoldingWriteFile)));
        return ps->pfnReal != nullptr;
    }
};

// Holds the thread that brings a dialog up, as a busy machine may hold it,
// between its start and the dialog's window: its call of DialogBoxParamA
// with the template nTemplate waits until Release (at most two minutes).
// The test program's import of DialogBoxParamA is pointed at a function that
// passes every other call on unchanged.
class DialogHold
{
  public:
    static bool Arm(int nTemplate)
    {
        State& s = Get();
        if (!s.pfnReal)
            s.pfnReal = reinterpret_cast<DialogBoxParamFn>(
                PatchImport("user32.dll", "DialogBoxParamA", reinterpret_cast<void*>(&HoldingDialogBoxParam)));
        if (!s.pfnReal)
            return false;
        ResetEvent(s.hHeld);
        ResetEvent(s.hRelease);
        s.nTemplate = nTemplate;
        s.fArmed = true;
        return true;
    }
    static bool WaitHeld(DWORD dwTimeoutMs) { return WaitForSingleObject(Get().hHeld, dwTimeoutMs) == WAIT_OBJECT_0; }
    static void Release()
    {
        Get().fArmed = false;
        SetEvent(Get().hRelease);
    }
    // The dialog of the held call has been up and has ended.
    static bool HeldDialogEnded() { return Get().fHeldEnded; }

  private:
    typedef INT_PTR(WINAPI* DialogBoxParamFn)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
    struct State
    {
        DialogBoxParamFn pfnReal = nullptr;
        std::atomic<bool> fArmed{false};
        std::atomic<int> nTemplate{0};
        std::atomic<bool> fHeldEnded{false};
        HANDLE hHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };
    static State& Get()
    {
        static State s;
        return s;
    }
    static INT_PTR WINAPI HoldingDialogBoxParam(HINSTANCE hInst, LPCSTR pszTemplate, HWND hOwner, DLGPROC pfnProc,
                                                LPARAM lParam)
    {
        State& s = Get();
        bool fHeld = false;
        if (s.fArmed && IS_INTRESOURCE(pszTemplate) && (int)(ULONG_PTR)pszTemplate == s.nTemplate)
        {
            s.fArmed = false;
            s.fHeldEnded = false;
            fHeld = true;
            SetEvent(s.hHeld);
            WaitForSingleObject(s.hRelease, 120000);
        }
        INT_PTR nResult = s.pfnReal(hInst, pszTemplate, hOwner, pfnProc, lParam);
        if (fHeld)
            s.fHeldEnded = true;
        return nResult;
    }
};

} // namespace jobs

#endif
