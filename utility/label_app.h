// The label-design application's automation object as the utility calls it:
// methods straight through the interface's virtual table, slots counted from
// 0 (0 to 2 IUnknown, 3 to 6 IDispatch). The layout is the driver's
// (driver/printer/label_designer.h); only the slots the utility calls have
// names, the others keep their places.
#ifndef TANDEMARK_LABEL_APP_H
#define TANDEMARK_LABEL_APP_H

#include <windows.h>
#include <oaidl.h>
#include <stddef.h>

#define LABEL_APP_PROGID "STCD3Control.App.2"
#define LABEL_APP_PROGID_ANY "STCD3Control.App"

// {9B514DAB-39D5-48C5-BF74-93408763BD15}
static const IID IID_LabelApp = {
    0x9B514DAB, 0x39D5, 0x48C5, {0xBF, 0x74, 0x93, 0x40, 0x87, 0x63, 0xBD, 0x15}};

struct LabelApp;

struct LabelAppVtbl
{
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(LabelApp*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(LabelApp*);
    ULONG(STDMETHODCALLTYPE* Release)(LabelApp*);
    void* pfnSlot3to6[4]; // IDispatch
    void* pfnSlot7;
    void* pfnSlot8;
    // 9: print the design file (file, printer, driver, port)
    HRESULT(STDMETHODCALLTYPE* PrintDesign)
    (LabelApp*, const WCHAR* pszFile, const WCHAR* pszPrinter, const WCHAR* pszDriver, const WCHAR* pszPort);
    // 10: open the application for the user
    HRESULT(STDMETHODCALLTYPE* OpenApplication)(LabelApp*);
    void* pfnSlot11;
    // 12: writes non-zero when the application is installed and can print
    HRESULT(STDMETHODCALLTYPE* IsInstalled)(LabelApp*, int* pnInstalled);
    void* pfnSlot13;
    // 14: the utility passes 0
    HRESULT(STDMETHODCALLTYPE* SetOption14)(LabelApp*, int nValue);
    void* pfnSlot15;
    // 16: number of copies
    HRESULT(STDMETHODCALLTYPE* SetCopies)(LabelApp*, int nCopies);
    void* pfnSlot17to23[7];
    // 24: number of the print within the job (the utility passes 0)
    HRESULT(STDMETHODCALLTYPE* SetPrintNumber)(LabelApp*, int nNumber);
};

struct LabelApp
{
    const LabelAppVtbl* lpVtbl;
};

static_assert(offsetof(LabelAppVtbl, PrintDesign) == 9 * sizeof(void*), "slot 9");
static_assert(offsetof(LabelAppVtbl, OpenApplication) == 10 * sizeof(void*), "slot 10");
static_assert(offsetof(LabelAppVtbl, IsInstalled) == 12 * sizeof(void*), "slot 12");
static_assert(offsetof(LabelAppVtbl, SetOption14) == 14 * sizeof(void*), "slot 14");
static_assert(offsetof(LabelAppVtbl, SetCopies) == 16 * sizeof(void*), "slot 16");
static_assert(offsetof(LabelAppVtbl, SetPrintNumber) == 24 * sizeof(void*), "slot 24");

// Creates the object of a ProgID as an in-process server (COM initialised
// for the thread first); null when it cannot.
LabelApp* CreateLabelApp(const char* pszProgId);

#endif
