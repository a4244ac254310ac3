// The message box whose text and caption come from the library's string
// table.
#ifndef ZANTRO_CORE_RES_MESSAGE_H
#define ZANTRO_CORE_RES_MESSAGE_H

#include <windows.h>

// Message box with text idText and caption idCaption; a text the table does
// not hold shows empty. The answer is MessageBoxA's.
int ShowResMessage(HWND hWndOwner, UINT idText, UINT idCaption, UINT uFlags);

#endif
