// A recorder's serial number by its drive letter, asked of the storage stack.
#include <windows.h>
#include <winioctl.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "recorders/storage_query.h"
#include "recorders/storage_serial.h"

// A device descriptor larger than this is not believed (a real one is a few
// hundred bytes).
#define STORAGE_DESCRIPTOR_MAX 0x10000u

namespace
{

bool NotFatal(DWORD dwError)
{
    return dwError == ERROR_MORE_DATA || dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_NOT_SUPPORTED;
}

// The device query into pOut (cbOut bytes). True when it answered, or failed
// in a way that only leaves the answer empty (the buffer is then cleared).
bool QueryDevice(HANDLE hDevice, void* pOut, DWORD cbOut)
{
    STORAGE_PROPERTY_QUERY query;
    memset(&query, 0, sizeof(query));
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    DWORD cbReturned = 0;
    if (DeviceIoControl(hDevice, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), pOut, cbOut,
                        &cbReturned, NULL))
        return true;
    if (!NotFatal(GetLastError()))
        return false;
    memset(pOut, 0, cbOut);
    return true;
}

} // namespace

int GetDriveSerialByLetter(char cDriveLetter, char* pszSerial, DWORD cb)
{
    if (pszSerial == NULL || cb == 0)
        return 0;
    pszSerial[0] = '\0';
    // The letter comes from the host's drive list: only a drive letter names a
    // device here ("\\.\?:" or "\\.\\:" would name something else).
    if (!((cDriveLetter >= 'A' && cDriveLetter <= 'Z') || (cDriveLetter >= 'a' && cDriveLetter <= 'z')))
        return 0;

    char szDevice[8];
    snprintf(szDevice, sizeof(szDevice), "\\\\.\\%c:", cDriveLetter);
    HANDLE hDevice = CreateFileA(szDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, 0, NULL);
    if (hDevice == INVALID_HANDLE_VALUE)
        return 0;

    int nResult = 0;
    uint8_t bHeader[STORAGE_HEADER_SIZE];
    memset(bHeader, 0, sizeof(bHeader));
    if (QueryDevice(hDevice, bHeader, sizeof(bHeader)))
    {
        uint32_t cbDesc = StorageDescriptorSize(bHeader, sizeof(bHeader));
        if (cbDesc != 0 && cbDesc <= STORAGE_DESCRIPTOR_MAX)
        {
            uint8_t* pDesc = static_cast<uint8_t*>(LocalAlloc(LPTR, cbDesc));
            if (pDesc != NULL)
            {
                if (QueryDevice(hDevice, pDesc, cbDesc) &&
                    SerialFromStorageDescriptor(pDesc, cbDesc, pszSerial, cb))
                    nResult = 1;
                LocalFree(pDesc);
            }
        }
    }
    CloseHandle(hDevice);
    if (!nResult)
        pszSerial[0] = '\0';
    return nResult;
}
