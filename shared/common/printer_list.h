// The local printers as the spooler lists them (PRINTER_INFO_2 records).
#ifndef ZANTRO_COMMON_PRINTER_LIST_H
#define ZANTRO_COMMON_PRINTER_LIST_H

#include <windows.h>

// Bytes that the level-2 records of the local printers need, or 0 when there
// is nothing to list (no printers, or the spooler reports no size).
DWORD QueryPrinterListSize();

// Fills pBuffer (cbBuffer bytes) with the PRINTER_INFO_2 records of the local
// printers and their count. Returns 1 when the spooler filled it and at least
// one printer is listed, else 0.
int FillPrinterList(BYTE* pBuffer, DWORD cbBuffer, DWORD* pdwCount);

// 1 when a local printer's name begins with pszName, else 0 (also for an
// empty or NULL name, and when the printers cannot be listed).
int IsPrinterInstalled(const char* pszName);

#endif
