// The string-table message box.
#include "core/res_message.h"

#include "core/driver_state.h"

int ShowResMessage(HWND hWndOwner, UINT idText, UINT idCaption, UINT uFlags)
{
    char szText[512];
    char szCaption[50];
    // LoadStringA returns 0 for an id the table lacks. Longer strings are cut, the text at 511
    // characters and the caption at 49.
    if (LoadStringA(g_Driver.g_hModule, idText, szText, sizeof(szText)) <= 0)
        szText[0] = '\0';
    if (LoadStringA(g_Driver.g_hModule, idCaption, szCaption, sizeof(szCaption)) <= 0)
        szCaption[0] = '\0';
    return MessageBoxA(hWndOwner, szText, szCaption, uFlags);
}
