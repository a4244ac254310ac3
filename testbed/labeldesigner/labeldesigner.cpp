// The label-design application's automation object, as an in-process COM
// server of the simulated workstation.
//
// Registered by testbed/workstation under the ProgIDs "STCD3Control.App.2"
// and "STCD3Control.App" (class {903BA123-9393-426B-8D86-E9274200B2A0}); its
// one interface {9B514DAB-39D5-48C5-BF74-93408763BD15} is IUnknown and
// IDispatch in slots 0 to 6, then the application's methods:
//
//    9  PrintDesign(design path, printer, driver, port)   UTF-16 texts
//   10  OpenApplication()
//   12  IsInstalled(int* out)                             non-zero: can print
//   14  SetOption14(int)
//   16  SetCopies(int)
//   24  SetPrintNumber(int)
//
// and harmless methods (E_NOTIMPL) in the slots between. What it does is
// reported to the simulated autoloader ("designer ..."), which also prints
// the label of a design on the disc printer.

#include <windows.h>

#include "sim_control.h"

#include <ole2.h>

#include <atomic>
#include <string>

namespace {

const CLSID kClsid = {0x903ba123, 0x9393, 0x426b, {0x8d, 0x86, 0xe9, 0x27, 0x42, 0x00, 0xb2, 0xa0}};
const IID kIidDesigner = {0x9b514dab, 0x39d5, 0x48c5, {0xbf, 0x74, 0x93, 0x40, 0x87, 0x63, 0xbd, 0x15}};

std::atomic<long> g_cObjects{0};

std::string Narrow(const wchar_t* psz, size_t cchMax) {
    if (!psz) return std::string();
    size_t n = 0;
    while (n < cchMax && psz[n]) ++n;
    int cb = WideCharToMultiByte(CP_ACP, 0, psz, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, psz, static_cast<int>(n), &s[0], cb, nullptr, nullptr);
    return s;
}

std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) q.push_back(c == '"' || c == '\r' || c == '\n' ? '\'' : c);
    return q + "\"";
}

void Report(const std::string& strEvent) { sim_control::Request("designer " + strEvent); }

// Every call of a slot is reported to the simulator first ("note designer
// slot<n> ..."), so that its rules can act on it before the call is answered.
// True when the simulator has the call answered with a failure ("ok fail").
bool NoteSlot(int nSlot, const std::string& strArgs = std::string()) {
    sim_control::Reply r =
        sim_control::Request("note designer slot" + std::to_string(nSlot) + (strArgs.empty() ? "" : " " + strArgs));
    return r.fOk && r.strData == "fail";
}

struct Designer;

// The interface's table, slot by slot.
struct DesignerVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Designer*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(Designer*);
    ULONG(STDMETHODCALLTYPE* Release)(Designer*);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(Designer*, UINT*);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(Designer*, UINT, LCID, ITypeInfo**);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)(Designer*, REFIID, LPOLESTR*, UINT, LCID, DISPID*);
    HRESULT(STDMETHODCALLTYPE* Invoke)(Designer*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
    HRESULT(STDMETHODCALLTYPE* Slot7)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot8)(Designer*);
    HRESULT(STDMETHODCALLTYPE* PrintDesign)(Designer*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
    HRESULT(STDMETHODCALLTYPE* OpenApplication)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot11)(Designer*);
    HRESULT(STDMETHODCALLTYPE* IsInstalled)(Designer*, int*);
    HRESULT(STDMETHODCALLTYPE* Slot13)(Designer*);
    HRESULT(STDMETHODCALLTYPE* SetOption14)(Designer*, int);
    HRESULT(STDMETHODCALLTYPE* Slot15)(Designer*);
    HRESULT(STDMETHODCALLTYPE* SetCopies)(Designer*, int);
    HRESULT(STDMETHODCALLTYPE* Slot17)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot18)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot19)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot20)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot21)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot22)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot23)(Designer*);
    HRESULT(STDMETHODCALLTYPE* SetPrintNumber)(Designer*, int);
    HRESULT(STDMETHODCALLTYPE* Slot25)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot26)(Designer*);
    HRESULT(STDMETHODCALLTYPE* Slot27)(Designer*);
};

struct Designer {
    const DesignerVtbl* lpVtbl;
    std::atomic<long> cRef{1};
    std::atomic<int> nCopies{1};
    std::atomic<int> nPrintNumber{0};
    std::atomic<int> nOption14{0};
};

HRESULT STDMETHODCALLTYPE QueryInterface(Designer* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kIidDesigner)) {
        *ppv = self;
        ++self->cRef;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRef(Designer* self) { return static_cast<ULONG>(++self->cRef); }

ULONG STDMETHODCALLTYPE Release(Designer* self) {
    long n = --self->cRef;
    if (n == 0) {
        delete self;
        --g_cObjects;
    }
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE GetTypeInfoCount(Designer*, UINT* pn) {
    NoteSlot(3, "GetTypeInfoCount");
    if (!pn) return E_POINTER;
    *pn = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE GetTypeInfo(Designer*, UINT, LCID, ITypeInfo** pp) {
    NoteSlot(4, "GetTypeInfo");
    if (pp) *pp = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE GetIDsOfNames(Designer*, REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    NoteSlot(5, "GetIDsOfNames");
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE Invoke(Designer*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    NoteSlot(6, "Invoke");
    return DISP_E_MEMBERNOTFOUND;
}

// The slots the system does not call answer E_NOTIMPL; each has its own entry
// so that the report names the slot.
template <int N>
HRESULT STDMETHODCALLTYPE Harmless(Designer*) {
    NoteSlot(N, "not-implemented");
    return E_NOTIMPL;
}

// Slot 9. The design must be a file the application can read; the printer is
// named by its spooler name (driver and port are what the spooler lists).
// With the simulator's "fault designer fail-print" the label is printed all
// the same and the call answers E_FAIL, as an application may.
HRESULT STDMETHODCALLTYPE PrintDesign(Designer* self, const wchar_t* pszFile, const wchar_t* pszPrinter,
                                      const wchar_t* /*pszDriver*/, const wchar_t* /*pszPort*/) {
    std::string file = Narrow(pszFile, MAX_PATH);
    std::string printer = Narrow(pszPrinter, 260);
    const bool fAnswerFailure = NoteSlot(9, "print " + Quote(printer) + " " + Quote(file));
    if (!pszFile || !pszPrinter) return E_POINTER;
    HANDLE h = CreateFileW(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        Report("missing-design " + Quote(file));
        return HRESULT_FROM_WIN32(err);
    }
    CloseHandle(h);
    sim_control::Reply r = sim_control::Request("designer print " + Quote(printer) + " " + std::to_string(self->nCopies.load()) +
                                        " " + std::to_string(self->nPrintNumber.load()) + " " + Quote(file));
    return r.fOk && !fAnswerFailure ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE OpenApplication(Designer*) {
    NoteSlot(10, "open");
    sim_control::Reply r = sim_control::Request("designer open");
    return r.fOk ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE IsInstalled(Designer*, int* pn) {
    NoteSlot(12, "installed");
    if (!pn) return E_POINTER;
    sim_control::Reply r = sim_control::Request("designer-installed");
    *pn = r.fOk && r.strData == "1" ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SetOption14(Designer* self, int n) {
    NoteSlot(14, "option14 " + std::to_string(n));
    self->nOption14 = n;
    Report("option14 " + std::to_string(n));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SetCopies(Designer* self, int n) {
    NoteSlot(16, "copies " + std::to_string(n));
    self->nCopies = n;
    Report("copies " + std::to_string(n));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SetPrintNumber(Designer* self, int n) {
    NoteSlot(24, "print-number " + std::to_string(n));
    self->nPrintNumber = n;
    Report("print-number " + std::to_string(n));
    return S_OK;
}

const DesignerVtbl kVtbl = {
    QueryInterface, AddRef, Release, GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke,
    Harmless<7>, Harmless<8>,                                // 7, 8
    PrintDesign, OpenApplication, Harmless<11>, IsInstalled,  // 9 to 12
    Harmless<13>, SetOption14, Harmless<15>, SetCopies,       // 13 to 16
    Harmless<17>, Harmless<18>, Harmless<19>, Harmless<20>, Harmless<21>, Harmless<22>, Harmless<23>,  // 17 to 23
    SetPrintNumber,                                           // 24
    Harmless<25>, Harmless<26>, Harmless<27>,                 // 25 to 27
};

// The class factory: one static object.
struct Factory : IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pOuter) return CLASS_E_NOAGGREGATION;
        Designer* p = new Designer;
        p->lpVtbl = &kVtbl;
        ++g_cObjects;
        HRESULT hr = QueryInterfaceOf(p, riid, ppv);
        Release(p);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    static HRESULT QueryInterfaceOf(Designer* p, REFIID riid, void** ppv) { return p->lpVtbl->QueryInterface(p, riid, ppv); }
    static void Release(Designer* p) { p->lpVtbl->Release(p); }
};

Factory g_factory;

}  // namespace

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

// The server stays loaded for the life of the process.
HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
