// A recorder's serial number from the storage stack's device descriptor.
#ifndef ZANTRO_RECORDERS_STORAGE_SERIAL_H
#define ZANTRO_RECORDERS_STORAGE_SERIAL_H

#include <stddef.h>
#include <stdint.h>

enum
{
    STORAGE_HEADER_SIZE = 8,         // Version, Size
    STORAGE_SERIAL_OFFSET_FIELD = 24 // SerialNumberOffset in the device descriptor
};

// The Size of an 8-byte descriptor header (0 when cbHeader is short).
uint32_t StorageDescriptorSize(const uint8_t* pHeader, size_t cbHeader);

// The serial number of a device descriptor of cbDesc bytes: the text at
// SerialNumberOffset when that is neither 0 nor FFFFFFFFh, ending at a zero
// byte or at the end of the descriptor, cut to cbSerial - 1 characters.
// True with a non-empty serial; otherwise pszSerial is empty.
bool SerialFromStorageDescriptor(const uint8_t* pDesc, size_t cbDesc, char* pszSerial, size_t cbSerial);

#endif
