// A recorder's serial number asked of the storage stack by its drive letter.
#ifndef ZANTRO_RECORDERS_STORAGE_QUERY_H
#define ZANTRO_RECORDERS_STORAGE_QUERY_H

#include <windows.h>

// Serial number of the recorder with that drive letter through the storage
// stack: 1 with a non-empty serial in pszSerial (cb bytes), else 0 and empty.
int GetDriveSerialByLetter(char cDriveLetter, char* pszSerial, DWORD cb);

#endif
