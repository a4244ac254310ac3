// The spooler questions of the direct job: a printer's level-2 information
// (port and driver for the label-design application), whether its queue
// still holds work, and the deletion of a copy's own document.
#include "tandemark.h"

#include <string.h>

#include "resources/resource.h"

namespace
{

// Reads the level-2 information of a printer into a buffer of the caller;
// false when the printer cannot be opened or the information does not fit.
// A user's access is enough to read it and to delete the user's own
// document; full access is an administrator's only.
bool ReadPrinterInfo2(const char* pszPrinter, BYTE* pBuffer, DWORD cbBuffer, HANDLE* phPrinter)
{
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterA(const_cast<char*>(pszPrinter), phPrinter, &defaults))
        return false;
    DWORD cbNeeded = 0;
    if (!GetPrinterA(*phPrinter, 2, pBuffer, cbBuffer, &cbNeeded))
    {
        ClosePrinter(*phPrinter);
        return false;
    }
    return true;
}

} // namespace

bool GetPRINTER2Info(const char* pszPrinter, char* pszPort, int cbPort, char* pszDriver, int cbDriver)
{
    LogLine("GetPRINTER2Info() called.");
    bool fResult = false;
    HANDLE hPrinter = nullptr;
    BYTE* pInfo = nullptr;
    if (!OpenPrinterA(const_cast<char*>(pszPrinter), &hPrinter, nullptr))
    {
        LogF("ERROR: Couldn't open PRINTER: %s", pszPrinter);
        hPrinter = nullptr;
    }
    else
    {
        DWORD cbNeeded = 0;
        GetPrinterA(hPrinter, 2, nullptr, 0, &cbNeeded);
        if (cbNeeded)
            pInfo = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
        if (pInfo && GetPrinterA(hPrinter, 2, pInfo, cbNeeded, &cbNeeded))
        {
            const PRINTER_INFO_2A* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(pInfo);
            const char* pszP = p2->pPortName ? p2->pPortName : "";
            const char* pszD = p2->pDriverName ? p2->pDriverName : "";
            if (strlen(pszP) < (size_t)cbPort && strlen(pszD) < (size_t)cbDriver)
            {
                memcpy(pszPort, pszP, strlen(pszP) + 1);
                memcpy(pszDriver, pszD, strlen(pszD) + 1);
                fResult = true;
            }
        }
    }
    if (!fResult)
        ShowResMessage(IDS_PRINTER_INFO_FAILED, MB_OK | MB_SETFOREGROUND);
    if (hPrinter)
        ClosePrinter(hPrinter);
    if (pInfo)
        HeapFree(GetProcessHeap(), 0, pInfo);
    LogLine(fResult ? "GetPRINTER2Info() returning TRUE" : "GetPRINTER2Info() returning FALSE");
    return fResult;
}

bool IsPrinterBusy(const char* pszPrinter)
{
    alignas(8) BYTE buffer[2000];
    HANDLE hPrinter = nullptr;
    if (!ReadPrinterInfo2(pszPrinter, buffer, sizeof buffer, &hPrinter))
        return false;
    ClosePrinter(hPrinter);
    return reinterpret_cast<const PRINTER_INFO_2A*>(buffer)->cJobs != 0;
}

// Deletes the copy's own document (the job number StartDocPrinter gave),
// the one that has waited ten minutes; other users' work is left alone.
bool DeletePrinterJob(const char* pszPrinter, DWORD dwJobId)
{
    alignas(8) BYTE buffer[2000];
    HANDLE hPrinter = nullptr;
    if (!ReadPrinterInfo2(pszPrinter, buffer, sizeof buffer, &hPrinter))
        return false;
    BOOL fDone = SetJobA(hPrinter, dwJobId, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(hPrinter);
    return fDone != FALSE;
}
