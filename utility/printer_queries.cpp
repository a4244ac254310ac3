// The spooler questions of the direct job: a printer's level-2 information
// (port and driver for the label-design application), whether its queue
// still holds work, and the deletion of a copy's own document.
#include "tandemark.h"

#include <string.h>

#include "raw_spool.h"
#include "resources/resource.h"

namespace
{

// Opens a printer with a user's access: enough to read its information and
// to delete the user's own document; full access is an administrator's only.
bool OpenForUse(const char* pszPrinter, HANDLE* phPrinter)
{
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    return OpenPrinterA(const_cast<char*>(pszPrinter), phPrinter, &defaults) != FALSE;
}

} // namespace

bool GetPRINTER2Info(const char* pszPrinter, char* pszPort, int cbPort, char* pszDriver, int cbDriver)
{
    LogLine("GetPRINTER2Info() called.");
    bool fResult = false;
    HANDLE hPrinter = nullptr;
    if (!OpenPrinterA(const_cast<char*>(pszPrinter), &hPrinter, nullptr))
    {
        LogF("ERROR: Couldn't open PRINTER: %s", pszPrinter);
        hPrinter = nullptr;
    }
    PRINTER_INFO_2A* pInfo = hPrinter ? FetchPrinterInfo2(hPrinter, nullptr) : nullptr;
    if (pInfo)
    {
        const char* pszP = pInfo->pPortName ? pInfo->pPortName : "";
        const char* pszD = pInfo->pDriverName ? pInfo->pDriverName : "";
        if (strlen(pszP) < (size_t)cbPort && strlen(pszD) < (size_t)cbDriver)
        {
            memcpy(pszPort, pszP, strlen(pszP) + 1);
            memcpy(pszDriver, pszD, strlen(pszD) + 1);
            fResult = true;
        }
    }
    if (!fResult)
        ShowResMessage(IDS_PRINTER_INFO_FAILED, MB_OK | MB_SETFOREGROUND);
    if (hPrinter)
        ClosePrinter(hPrinter);
    FreePrinterInfo2(pInfo);
    LogLine(fResult ? "GetPRINTER2Info() returning TRUE" : "GetPRINTER2Info() returning FALSE");
    return fResult;
}

bool IsPrinterBusy(const char* pszPrinter)
{
    HANDLE hPrinter = nullptr;
    if (!OpenForUse(pszPrinter, &hPrinter))
        return false;
    PRINTER_INFO_2A* pInfo = FetchPrinterInfo2(hPrinter, nullptr);
    bool fBusy = pInfo != nullptr && pInfo->cJobs != 0;
    FreePrinterInfo2(pInfo);
    ClosePrinter(hPrinter);
    return fBusy;
}

// Deletes the copy's own document (the job number StartDocPrinter gave),
// the one that has waited ten minutes; other users' work is left alone.
bool DeletePrinterJob(const char* pszPrinter, DWORD dwJobId)
{
    HANDLE hPrinter = nullptr;
    if (!OpenForUse(pszPrinter, &hPrinter))
        return false;
    BOOL fDone = SetJobA(hPrinter, dwJobId, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(hPrinter);
    return fDone != FALSE;
}
