/*
 * Sends a file unchanged to a printer and fetches a printer's level-2 record. SpoolRawFile lets
 * WriteDocument take the steps in order and stop at the first that fails or is withdrawn. What is
 * open by then stands in a RawDocument, from which SpoolRawFile alone cleans up. A new step in
 * WriteDocument must therefore record what it opens there before it can return.
 */
#include "raw_spool.h"

#include <stdio.h>

#include "log_line.h"

namespace
{

// What one raw print holds open, let go of in SpoolRawFile's one way out.
struct RawDocument
{
    HANDLE hFile;
    HANDLE hPrinter;
    bool fDocOpen; // started and not ended
    // A fixed text for SpoolRawFile to log after the printer is closed; NULL when there is nothing
    // left to log.
    const char* pszError;
};

bool GoOn(const RawSpoolSteps* pSteps)
{
    // Without a callback the answer is yes.
    return pSteps->pfnGoOn == NULL || pSteps->pfnGoOn(pSteps->pContext);
}

RawSpoolResult WriteDocument(RawDocument* pDoc, const char* pszFile, const char* pszPrinter,
                             const char* pszDocName, const RawSpoolSteps* pSteps, DWORD* pdwDocument)
{
    char szLine[LOG_LINE_SIZE];
    pDoc->hFile =
        CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER liSize;
    liSize.QuadPart = 0;
    if (pDoc->hFile != INVALID_HANDLE_VALUE && !GetFileSizeEx(pDoc->hFile, &liSize))
        liSize.QuadPart = 0;
    // An empty file is refused, and so is one over 4294967295 bytes, because size and progress are
    // counted in DWORDs. A failed size query was set to 0 above and ends here too.
    if (pDoc->hFile == INVALID_HANDLE_VALUE || liSize.QuadPart <= 0 || liSize.QuadPart > MAXDWORD)
    {
        pDoc->pszError = "ERROR: INVALID_HANDLE_VALUE or no data";
        return RAW_FAILED;
    }
    const DWORD dwSize = static_cast<DWORD>(liSize.QuadPart);
    snprintf(szLine, sizeof(szLine), "File=%s   Size=%lu", pszFile, static_cast<unsigned long>(dwSize));
    pSteps->pfnLog(szLine);

    if (!OpenPrinterA(const_cast<LPSTR>(pszPrinter), &pDoc->hPrinter, NULL))
    {
        // NULL keeps the cleanup from closing a printer that was never opened. This error names
        // the printer, so it is logged here and pszError stays NULL.
        pDoc->hPrinter = NULL;
        snprintf(szLine, sizeof(szLine), "ERROR: Couldn't open PRINTER: %s", pszPrinter);
        pSteps->pfnLog(szLine);
        return RAW_FAILED;
    }
    snprintf(szLine, sizeof(szLine), "Printer=%s", pszPrinter);
    pSteps->pfnLog(szLine);

    DOC_INFO_1A di = {const_cast<LPSTR>(pszDocName), NULL, const_cast<LPSTR>("RAW")};
    *pdwDocument = StartDocPrinterA(pDoc->hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
    if (*pdwDocument == 0)
    {
        pDoc->pszError = "ERROR: Failed StartDocPrinter!";
        return RAW_FAILED;
    }
    // Set before the page is started, so that a failure from here on makes the cleanup abort the
    // document.
    pDoc->fDocOpen = true;
    if (!StartPagePrinter(pDoc->hPrinter))
    {
        pDoc->pszError = "ERROR: Failed StartPagePrinter!";
        return RAW_FAILED;
    }
    if (pSteps->pfnPageStarted != NULL)
        pSteps->pfnPageStarted(pSteps->pContext);

    BYTE bChunk[RAW_CHUNK_SIZE];
    DWORD dwDone = 0;
    while (dwDone < dwSize)
    {
        if (!GoOn(pSteps))
            return RAW_WITHDRAWN;
        // The last chunk takes the rest: 10000 bytes go out as 4096, 4096 and 1808.
        DWORD dwWant = dwSize - dwDone < RAW_CHUNK_SIZE ? dwSize - dwDone : RAW_CHUNK_SIZE;
        DWORD dwRead = 0;
        // A file that ends early (cut while it is printed) counts as a failed read.
        if (!ReadFile(pDoc->hFile, bChunk, dwWant, &dwRead, NULL) || dwRead == 0)
        {
            pDoc->pszError = "ERROR: Failed ReadFile!";
            return RAW_FAILED;
        }
        DWORD dwWritten = 0;
        if (!WritePrinter(pDoc->hPrinter, bChunk, dwRead, &dwWritten))
        {
            pDoc->pszError = "ERROR: Failed WritePrinter!";
            return RAW_FAILED;
        }
        // A short write is not retried; the whole document is given up.
        if (dwWritten != dwRead)
        {
            pDoc->pszError = "ERROR: dwBytesWritten != dwBytesRead!";
            return RAW_FAILED;
        }
        dwDone += dwWritten;
    }

    if (!EndPagePrinter(pDoc->hPrinter))
    {
        pDoc->pszError = "ERROR: Failed EndPagePrinter!";
        return RAW_FAILED;
    }
    // The last moment a document can be taken back unprinted.
    if (!GoOn(pSteps))
        return RAW_WITHDRAWN;
    if (!EndDocPrinter(pDoc->hPrinter))
    {
        pDoc->pszError = "ERROR: Failed EndDocPrinter!";
        return RAW_FAILED;
    }
    // Cleared only after EndDocPrinter succeeded, so a failed end is still aborted.
    pDoc->fDocOpen = false;
    return RAW_SPOOLED;
}

} // namespace

RawSpoolResult SpoolRawFile(const char* pszFile, const char* pszPrinter, const char* pszDocName,
                            const RawSpoolSteps* pSteps, DWORD* pdwDocument)
{
    // A local number lets WriteDocument store it even when the caller passes NULL for pdwDocument.
    DWORD dwDocument = 0;
    RawDocument doc = {INVALID_HANDLE_VALUE, NULL, false, NULL};
    RawSpoolResult result = WriteDocument(&doc, pszFile, pszPrinter, pszDocName, pSteps, &dwDocument);

    // The one way out.
    if (result == RAW_SPOOLED && pSteps->dwHoldMs != 0)
        Sleep(pSteps->dwHoldMs);
    // Aborting needs the printer handle, so it comes before ClosePrinter.
    if (doc.fDocOpen)
        AbortPrinter(doc.hPrinter);
    if (doc.hPrinter != NULL)
        ClosePrinter(doc.hPrinter);
    if (doc.pszError != NULL)
        pSteps->pfnLog(doc.pszError);
    if (doc.hFile != INVALID_HANDLE_VALUE)
        CloseHandle(doc.hFile);
    // Reported for failed and withdrawn documents too, once they had been started.
    if (pdwDocument != NULL)
        *pdwDocument = dwDocument;
    return result;
}

PRINTER_INFO_2A* FetchPrinterInfo2(HANDLE hPrinter, DWORD* pcbBlock)
{
    if (pcbBlock != NULL)
        *pcbBlock = 0;
    DWORD cbNeeded = 0;
    // This call is meant to fail; only the size it reports matters, and cbNeeded stays 0 if it
    // gives none.
    GetPrinterA(hPrinter, 2, NULL, 0, &cbNeeded);
    if (cbNeeded < sizeof(PRINTER_INFO_2A))
        return NULL;
    BYTE* pBlock = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (pBlock == NULL)
        return NULL;
    DWORD cbBlock = cbNeeded;
    // Fails if the record has outgrown the block since the size was asked; the block is then freed
    // and *pcbBlock stays 0.
    if (!GetPrinterA(hPrinter, 2, pBlock, cbBlock, &cbNeeded))
    {
        HeapFree(GetProcessHeap(), 0, pBlock);
        return NULL;
    }
    if (pcbBlock != NULL)
        *pcbBlock = cbBlock;
    return reinterpret_cast<PRINTER_INFO_2A*>(pBlock);
}

void FreePrinterInfo2(PRINTER_INFO_2A* pInfo)
{
    // Must use the same process heap that FetchPrinterInfo2 allocates from.
    if (pInfo != NULL)
        HeapFree(GetProcessHeap(), 0, pInfo);
}
