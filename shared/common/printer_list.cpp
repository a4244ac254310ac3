/*
 * Asks the spooler for the local printers in two steps: QueryPrinterListSize gives the bytes to
 * allocate, then FillPrinterList fetches the records.
 */
#include "printer_list.h"

DWORD QueryPrinterListSize()
{
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    // Success without a buffer means there was nothing to return; otherwise the failed call has
    // put the size in cbNeeded.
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
