/*
 * Reads a storage device descriptor as plain bytes, without the platform's structures: the size
 * from its header, then the serial text that an offset field points to.
 */
#include "recorders/storage_serial.h"

#include <stddef.h>

namespace
{

uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

uint32_t StorageDescriptorSize(const uint8_t* pHeader, size_t cbHeader)
{
    if (pHeader == NULL || cbHeader < STORAGE_HEADER_SIZE)
        return 0;
    // The device's own figure, returned unchecked; the caller must bound it before allocating.
    return LittleEndian32(pHeader + 4);
}

bool SerialFromStorageDescriptor(const uint8_t* pDesc, size_t cbDesc, char* pszSerial, size_t cbSerial)
{
    if (pszSerial == NULL || cbSerial == 0)
        return false;
    pszSerial[0] = '\0';
    if (pDesc == NULL || cbDesc < STORAGE_SERIAL_OFFSET_FIELD + 4)
        return false;
    const uint32_t dwOffset = LittleEndian32(pDesc + STORAGE_SERIAL_OFFSET_FIELD);
    // The offset comes from the device, so it must fall inside the descriptor before it is used as
    // an index.
    if (dwOffset == 0 || dwOffset == 0xFFFFFFFFu || dwOffset >= cbDesc)
        return false;

    size_t cch = 0;
    // One byte stays free for the terminator: a cbSerial of 8 takes 7 characters.
    for (size_t i = dwOffset; i < cbDesc && pDesc[i] != 0 && cch + 1 < cbSerial; ++i)
    {
        pszSerial[cch++] = static_cast<char>(pDesc[i]);
    }
    pszSerial[cch] = '\0';
    return cch != 0;
}
