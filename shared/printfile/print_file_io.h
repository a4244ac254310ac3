// The one place where print files are read. The Windows build reads with
// CreateFileA/ReadFile, the native build with the C library; everything that
// decides on the bytes is shared.
#ifndef ZANTRO_PRINTFILE_PRINT_FILE_IO_H
#define ZANTRO_PRINTFILE_PRINT_FILE_IO_H

#include <stdint.h>

// Opens pszPath for reading (others may read), reads up to cbHead bytes from
// its start into pHead and, when pTail is not NULL, the last cbTail bytes of
// the file into pTail. *pcbHead / *pcbTail receive the counts read (the tail
// count is 0 when the file is shorter than cbTail). Returns false when the
// file cannot be opened; the counts are then 0.
bool ReadPrintFileBytes(const char* pszPath, uint8_t* pHead, uint32_t cbHead, uint32_t* pcbHead,
                        uint8_t* pTail, uint32_t cbTail, uint32_t* pcbTail);

#endif
