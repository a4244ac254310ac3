// The unprinted label of an aborted job, deleted from the printer's queue.
#include "printer/label_delete.h"

#include <winspool.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "printer/printer_link.h"

void DeleteDocumentIfOurs(DWORD dwDocument, const char* pszPrinter, const char* pszDocName)
{
    HANDLE hPrinter = NULL;
    PRINTER_DEFAULTSA pd = {NULL, NULL, PRINTER_ACCESS_USE};
    const char* pszWhat = "not in the printer's queue";
    if (OpenPrinterA(const_cast<LPSTR>(pszPrinter), &hPrinter, &pd))
    {
        // Aligned for the record at its start; the texts follow it.
        alignas(8) BYTE bJob[2048];
        DWORD cbNeeded = 0;
        if (GetJobA(hPrinter, dwDocument, 1, bJob, sizeof(bJob), &cbNeeded))
        {
            const JOB_INFO_1A* pJob = reinterpret_cast<const JOB_INFO_1A*>(bJob);
            bool fOurs = pJob->JobId == dwDocument && pJob->pDocument != NULL && pJob->pPrinterName != NULL &&
                         strcmp(pJob->pDocument, pszDocName) == 0 && _stricmp(pJob->pPrinterName, pszPrinter) == 0;
            if (!fOurs)
                pszWhat = "names another document: left alone";
            else if (SetJobA(hPrinter, dwDocument, 0, NULL, JOB_CONTROL_DELETE))
                pszWhat = "deleted from the printer's queue";
            else
                pszWhat = "could not be deleted";
        }
        ClosePrinter(hPrinter);
    }
    DebugLogF("Job aborted: unprinted label (print job %lu) %s", static_cast<unsigned long>(dwDocument), pszWhat);
}

void DeleteUnprintedLabel()
{
    // A label the printer still holds when its job is aborted would print as
    // soon as the printer is ready again: on an empty tray, or on the next
    // job's disc. It is taken out of the printer's queue. (A design handed
    // to the label designer is the designer's: it cannot be taken back.)
    char szPrinter[sizeof(g_Driver.g_szPrintDocPrinter)];
    char szDocName[sizeof(g_Driver.g_szPrintDocName)];
    LockDriver();
    const DWORD dwDocument = g_Driver.g_dwPrintDocument;
    g_Driver.g_dwPrintDocument = 0;
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter));
    CopyFieldText(szDocName, sizeof(szDocName), g_Driver.g_szPrintDocName, sizeof(g_Driver.g_szPrintDocName));
    UnlockDriver();
    if (dwDocument != 0)
        DeleteDocumentIfOurs(dwDocument, szPrinter, szDocName);
}
