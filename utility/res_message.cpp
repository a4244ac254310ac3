// The message box of a string of the utility's string table.
#include "tandemark.h"

#include "resources/resource.h"

int ShowResMessage(UINT uText, UINT uType)
{
    char szText[512] = "";
    char szCaption[50] = "";
    HINSTANCE hInst = GetModuleHandleA(nullptr);
    LoadStringA(hInst, uText, szText, sizeof szText);
    LoadStringA(hInst, IDS_CAPTION, szCaption, sizeof szCaption);
    return MessageBoxA(nullptr, szText, szCaption, uType);
}
