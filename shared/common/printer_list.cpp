/*
 * Lists the local printers in two steps, first the size and then the records, which
 * IsPrinterInstalled combines to search for a name. If the list outgrows the buffer between the
 * two calls, the fill fails and no printer is found.
 */
#include "printer_list.h"

#include <string.h>

DWORD QueryPrinterListSize()
{
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    // With no buffer the call succeeds only when there is nothing to list; otherwise it fails and
    // sets cbNeeded.
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &cbNeeded, &dwCount))
        return 0;
    return cbNeeded;
}

int FillPrinterList(BYTE* pBuffer, DWORD cbBuffer, DWORD* pdwCount)
{
    DWORD dwCount = 0;
    DWORD cbNeeded = 0;
    BOOL fOk = EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, pBuffer, cbBuffer, &cbNeeded, &dwCount);
    if (pdwCount)
        *pdwCount = fOk ? dwCount : 0;
    return (fOk && dwCount > 0) ? 1 : 0;
}

int IsPrinterInstalled(const char* pszName)
{
    if (pszName == NULL || pszName[0] == '\0')
        return 0;
    DWORD cbList = QueryPrinterListSize();
    if (cbList == 0)
        return 0;
    BYTE* pList = (BYTE*)HeapAlloc(GetProcessHeap(), 0, cbList);
    if (pList == NULL)
        return 0;
    int nFound = 0;
    DWORD dwCount = 0;
    if (FillPrinterList(pList, cbList, &dwCount))
    {
        const PRINTER_INFO_2A* pInfo = (const PRINTER_INFO_2A*)pList;
        size_t cch = strlen(pszName);
        // Case counts: "Label" finds "Label 2" but not "label 2". The names lie inside pList, so
        // it is freed only after the search.
        for (DWORD i = 0; i < dwCount && !nFound; i++)
            if (pInfo[i].pPrinterName != NULL && strncmp(pInfo[i].pPrinterName, pszName, cch) == 0)
                nFound = 1;
    }
    HeapFree(GetProcessHeap(), 0, pList);
    return nFound;
}
