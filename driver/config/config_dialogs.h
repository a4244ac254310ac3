// The configuration dialogs the host's thread runs: recorder drive
// assignment (two-drive "Choose Drives" 101, four-drive location 121), the
// options and services dialog (119), printer selection (122), and the
// movement test (118, 120). Each runs modally on the library's module
// instance, owned by g_hWndHost.
#ifndef ZANTRO_CONFIG_CONFIG_DIALOGS_H
#define ZANTRO_CONFIG_CONFIG_DIALOGS_H

#include <windows.h>

// Serial number of the recorder with that drive letter through the storage
// stack: 1 with a non-empty serial in pszSerial (cb bytes), else 0 and empty.
int GetDriveSerialByLetter(char cDriveLetter, char* pszSerial, DWORD cb);

// The two assignment dialogs: 1 when the user finished the assignment, 0
// when the user cancelled it.
int RunChooseDrivesDialog();
int RunDriveLocationDialog();

// "Duplicator Options/Services" (119) and "Select a Printer..." (122).
void RunOptionsDialog();
void RunSelectPrinterDialog();

// "Duplicator Movements" (118); "Multiple Disc Move Test" (120) runs from it.
void RunMovementsDialog();

#endif
