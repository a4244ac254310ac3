// A recorder's answers as serial number sources: a GET CONFIGURATION reply
// and a storage device descriptor.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "engine/drive_list.h"
#include "recorders/storage_serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    char szSerial[DRIVE_SERIAL_CHARS + 1];
    SerialFromGetConfiguration(pData, cbData, szSerial, sizeof(szSerial));
    if (strlen(szSerial) > DRIVE_SERIAL_CHARS)
        __builtin_trap();
    SerialFromStorageDescriptor(pData, cbData, szSerial, sizeof(szSerial));
    if (strlen(szSerial) > DRIVE_SERIAL_CHARS)
        __builtin_trap();
    (void)StorageDescriptorSize(pData, cbData);
    return 0;
}
