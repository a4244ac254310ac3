// One raw document on a spooler printer: a file copied unchanged, in chunks
// of RAW_CHUNK_SIZE bytes, onto one page of a document of data type "RAW".
// The driver prints a label this way, the utility a direct copy. The printer
// information of level 2 that both read comes from FetchPrinterInfo2.
#ifndef ZANTRO_COMMON_RAW_SPOOL_H
#define ZANTRO_COMMON_RAW_SPOOL_H

#include <windows.h>

#define RAW_CHUNK_SIZE 4096

enum RawSpoolResult
{
    RAW_SPOOLED,  // the document is ended: the spooler has it
    RAW_FAILED,   // the file or the spooler refused a step (its "ERROR:" line is logged)
    RAW_WITHDRAWN // the caller's pfnGoOn said no: nothing was printed
};

// What the caller adds to the steps. pfnLog is required, the rest may be 0.
struct RawSpoolSteps
{
    void (*pfnLog)(const char* pszText); // the caller's debug log line
    // Asked before every chunk and once more before the document is ended;
    // false withdraws the document unprinted.
    bool (*pfnGoOn)(void* pContext);
    void (*pfnPageStarted)(void* pContext); // once the page is started
    void* pContext;
    DWORD dwHoldMs; // waited between the ended document and closing the printer
};

// Spools the file pszFile raw on pszPrinter as the document pszDocName. Logs
// "File=%s   Size=%lu" and "Printer=%s" on the way, and the "ERROR:" line
// of the step that failed. Whatever happens, there is one way out: a
// document started and not ended is dropped unprinted (nothing half written
// is printed), then the printer and the file are closed. *pdwDocument (may
// be NULL) receives the spooler's job number of the document, 0 when none
// was started.
RawSpoolResult SpoolRawFile(const char* pszFile, const char* pszPrinter, const char* pszDocName,
                            const RawSpoolSteps* pSteps, DWORD* pdwDocument);

// The level-2 information of an open printer in a block of the process heap
// (FreePrinterInfo2 frees it), or NULL when the spooler gives none. The
// record's texts point into the block; *pcbBlock (may be NULL) receives its
// size.
PRINTER_INFO_2A* FetchPrinterInfo2(HANDLE hPrinter, DWORD* pcbBlock);
void FreePrinterInfo2(PRINTER_INFO_2A* pInfo);

#endif
