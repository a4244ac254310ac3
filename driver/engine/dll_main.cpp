// Library load: keep the module handle (dialogs, string table) and create
// the driver's lock. Nothing happens on the other notifications.
#include <windows.h>

#include "core/driver_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        DriverAttach(hInstance);
    return TRUE;
}
