// Windows build: print files read with CreateFileA/ReadFile.
#include "printfile/print_file_io.h"

#include <windows.h>

namespace
{

uint32_t ReadUpTo(HANDLE hFile, uint8_t* pBuf, uint32_t cb)
{
    uint32_t cbDone = 0;
    while (cbDone < cb)
    {
        DWORD dwRead = 0;
        // A successful read of 0 bytes means the end of the file; without that test the loop would
        // spin there forever.
        if (!ReadFile(hFile, pBuf + cbDone, cb - cbDone, &dwRead, NULL) || dwRead == 0)
            break;
        cbDone += dwRead;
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
    // FILE_SHARE_READ alone makes the open fail while another program has the file open for
    // writing.
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_READONLY, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;

    *pcbHead = ReadUpTo(hFile, pHead, cbHead);
    if (pTail != NULL && cbTail != 0)
    {
        LARGE_INTEGER liSize;
        // The size is checked first so that the start position cannot go negative.
        if (GetFileSizeEx(hFile, &liSize) && liSize.QuadPart >= static_cast<LONGLONG>(cbTail))
        {
            LARGE_INTEGER liPos;
            // A 1000-byte file with cbTail 32 is read again from offset 968; in a short file head
            // and tail may overlap.
            liPos.QuadPart = liSize.QuadPart - cbTail;
            if (SetFilePointerEx(hFile, liPos, NULL, FILE_BEGIN))
            {
                uint32_t cb = ReadUpTo(hFile, pTail, cbTail);
                *pcbTail = (cb == cbTail) ? cb : 0;
            }
        }
    }
    CloseHandle(hFile);
    return true;
}
