// The label-design application's automation object as the driver calls it:
// methods straight through the interface's virtual table, slots counted from
// 0 at the start of the table (0 to 2 IUnknown, 3 to 6 IDispatch). Only the
// slots the system calls have a meaning here; the others keep their places.
#ifndef ZANTRO_PRINTER_LABEL_DESIGNER_H
#define ZANTRO_PRINTER_LABEL_DESIGNER_H

#include <windows.h>
#include <oaidl.h>
#include <stddef.h>

#define LABEL_DESIGNER_PROGID "STCD3Control.App.2"
#define LABEL_DESIGNER_PROGID_ANY "STCD3Control.App"

// {9B514DAB-39D5-48C5-BF74-93408763BD15}
static const IID IID_LabelDesigner = {
    0x9B514DAB, 0x39D5, 0x48C5, {0xBF, 0x74, 0x93, 0x40, 0x87, 0x63, 0xBD, 0x15}};

struct LabelDesigner;

struct LabelDesignerVtbl
{
    // 0 to 2: IUnknown
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(LabelDesigner*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(LabelDesigner*);
    ULONG(STDMETHODCALLTYPE* Release)(LabelDesigner*);
    // 3 to 6: IDispatch
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(LabelDesigner*, UINT*);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(LabelDesigner*, UINT, LCID, ITypeInfo**);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)(LabelDesigner*, REFIID, LPOLESTR*, UINT, LCID, DISPID*);
    HRESULT(STDMETHODCALLTYPE* Invoke)
    (LabelDesigner*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
    void* pfnSlot7;
    void* pfnSlot8;
    // 9: print the design file on a printer (file, printer, driver, port)
    HRESULT(STDMETHODCALLTYPE* PrintDesign)
    (LabelDesigner*, const WCHAR* pszFile, const WCHAR* pszPrinter, const WCHAR* pszDriver,
     const WCHAR* pszPort);
    // 10: open the application for the user
    HRESULT(STDMETHODCALLTYPE* OpenApplication)(LabelDesigner*);
    void* pfnSlot11;
    // 12: writes non-zero when the application is installed and can print
    HRESULT(STDMETHODCALLTYPE* IsInstalled)(LabelDesigner*, int* pnInstalled);
    void* pfnSlot13;
    // 14: the library and the utility pass 0
    HRESULT(STDMETHODCALLTYPE* SetOption14)(LabelDesigner*, int nValue);
    void* pfnSlot15;
    // 16: number of copies
    HRESULT(STDMETHODCALLTYPE* SetCopies)(LabelDesigner*, int nCopies);
    void* pfnSlot17;
    void* pfnSlot18;
    void* pfnSlot19;
    void* pfnSlot20;
    void* pfnSlot21;
    void* pfnSlot22;
    void* pfnSlot23;
    // 24: number of the print within the job
    HRESULT(STDMETHODCALLTYPE* SetPrintNumber)(LabelDesigner*, int nNumber);
};

struct LabelDesigner
{
    const LabelDesignerVtbl* lpVtbl;
};

static_assert(offsetof(LabelDesignerVtbl, PrintDesign) == 9 * sizeof(void*), "slot 9");
static_assert(offsetof(LabelDesignerVtbl, OpenApplication) == 10 * sizeof(void*), "slot 10");
static_assert(offsetof(LabelDesignerVtbl, IsInstalled) == 12 * sizeof(void*), "slot 12");
static_assert(offsetof(LabelDesignerVtbl, SetOption14) == 14 * sizeof(void*), "slot 14");
static_assert(offsetof(LabelDesignerVtbl, SetCopies) == 16 * sizeof(void*), "slot 16");
static_assert(offsetof(LabelDesignerVtbl, SetPrintNumber) == 24 * sizeof(void*), "slot 24");

// The object created for IID_LabelDesigner, seen through its table (NULL stays NULL).
inline LabelDesigner* LabelDesignerOf(IUnknown* pUnknown)
{
    return reinterpret_cast<LabelDesigner*>(pUnknown);
}

#endif
