// How many more discs can be printed with a label before the ink reaches its
// low level: the ink-low levels and per-disc consumptions written into the
// raw print file, against the ink-used counters the printer reports.
#ifndef ZANTRO_PRINTER_INK_ESTIMATE_H
#define ZANTRO_PRINTER_INK_ESTIMATE_H

#include <stddef.h>
#include <stdint.h>

#include "printer/printer_status.h"

enum
{
    INK_NO_ESTIMATE = -32000, // no estimate: the dialog row stays hidden
    INK_MAX_DISCS = 32000,
    INK_FILE_HEAD = 32, // bytes read from the start of the file
    INK_FILE_TAIL = 24  // bytes read from the end of a Tavlo Duo Hexa file
};

// The estimate for the print file at pszFile (NULL allowed) and the status
// just read: 0 to 32000 discs, or INK_NO_ESTIMATE. The caller stores it in
// g_nDiscsBeforeInkLow.
int32_t EstimateDiscsBeforeInkLow(const char* pszFile, const PrinterStatus* pStatus);

// The same decision on bytes already read: pHead the first cbHead bytes of
// the file, pTail its last cbTail bytes (cbTail 0 when not available).
int32_t EstimateFromPrintBytes(const uint8_t* pHead, size_t cbHead, const uint8_t* pTail, size_t cbTail,
                               const PrinterStatus* pStatus);

#endif
