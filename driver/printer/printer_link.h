// The disc printer's status channel: the "QUORVAN" printer-data exchange,
// the cartridge state and ink counters it reports, the ink levels shown by
// the Printing dialog, and the printer's port and driver names.
#ifndef ZANTRO_PRINTER_PRINTER_LINK_H
#define ZANTRO_PRINTER_PRINTER_LINK_H

#include <windows.h>
#include <stddef.h>

#include "printer/printer_status.h"

// Value name of the printer-data exchange of the printer and the laminator.
#define PRINTER_DATA_VALUE "QUORVAN"

// Reply buffer of the printer's exchange.
#define PRINTER_REPLY_BUFFER 100

// Copies a text of a fixed field (at most cbSrc bytes, terminated or not)
// into pszDst of cbDst bytes, always terminated, cut to fit.
void CopyFieldText(char* pszDst, size_t cbDst, const char* pszSrc, size_t cbSrc);

// The status exchange with the printer pszPrinter: up to 4 attempts 1000 ms
// apart. True with a valid reply decoded into *pStatus; on failure dwState
// is 0. A "Tavlo Duo Hexa" reply may show its ink-low warning box (modal, on
// the calling thread).
bool QueryPrinterStatus(const char* pszPrinter, PrinterStatus* pStatus);

// The second cartridge kind of a "Tavlo Station" or "Tavlo Duo Hexa": the u32
// at byte 140 of the driver's private area of its default device mode.
bool GetDriverInkSettings(const char* pszPrinter, DWORD* pdwKind);

// Reads the ink levels of pszPrinter and sends them to the Printing dialog
// (after waiting up to about 2 s for it to come up), with the discs that the
// print file pszFile still allows before the ink runs low. True when read.
// Without a reading only the state (0) is sent: the dialog's ink values stay
// blank and disabled rather than show a number that is not a reading.
bool UpdateInkLevels(const char* pszPrinter, const char* pszFile);

// Reads the port and driver names of g_szPrinter into g_szPrinterPort and
// g_szPrinterDriver. A failure shows text 151 once.
bool GetPRINTER2Info();

#endif
