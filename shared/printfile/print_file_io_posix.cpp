// Native build: print files read with the C library.
#include "printfile/print_file_io.h"

#include <stdio.h>

namespace
{

uint32_t ReadUpTo(FILE* pFile, uint8_t* pBuf, uint32_t cb)
{
    uint32_t cbDone = 0;
    while (cbDone < cb)
    {
        // fread may return less than asked, so the loop goes on until cb bytes are in or a call
        // brings none, at the end of the file or on an error.
        size_t n = fread(pBuf + cbDone, 1, cb - cbDone, pFile);
        if (n == 0)
            break;
        cbDone += static_cast<uint32_t>(n);
    }
    return cbDone;
}

} // namespace

bool ReadPrintFileBytes(const char* pszPath, uint8_t* pHead, uint32_t cbHead, uint32_t* pcbHead,
                        uint8_t* pTail, uint32_t cbTail, uint32_t* pcbTail)
{
    *pcbHead = 0;
    *pcbTail = 0;
    if (pszPath == NULL)
        return false;
    FILE* pFile = fopen(pszPath, "rb");
    if (pFile == NULL)
        return false;

    *pcbHead = ReadUpTo(pFile, pHead, cbHead);
    // Seeking to before the start of the file fails, so a file shorter than cbTail leaves the tail
    // count at 0.
    if (pTail != NULL && cbTail != 0 && fseek(pFile, -static_cast<long>(cbTail), SEEK_END) == 0)
    {
        uint32_t cb = ReadUpTo(pFile, pTail, cbTail);
        *pcbTail = (cb == cbTail) ? cb : 0;
    }
    fclose(pFile);
    return true;
}
