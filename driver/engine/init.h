// Library initialisation helpers: the recorder's serial number through the
// recording engine and the wait for the disc printer.
#ifndef ZANTRO_ENGINE_INIT_H
#define ZANTRO_ENGINE_INIT_H

#include <windows.h>

#define NORVEX_ORDINAL_SENDCDB 410

// GET CONFIGURATION through Norvex_SendCdb of the host's engine: 1 with the
// serial number in pszSerial (33 bytes), 0 with it empty.
int ReadDriveSerial(DWORD dwEngine, DWORD dwUnit, char* pszSerial);

// Waits until the robot sees the disc printer on its auxiliary cable (6 s,
// then Retry/Cancel) and sets g_fUsePrinter accordingly.
void FindPrinter();

#endif
