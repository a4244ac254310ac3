// The disc printer's reply to the status exchange, the ink capacities and
// the ink percentages shown by the Printing dialog.
#ifndef ZANTRO_PRINTER_PRINTER_REPLY_H
#define ZANTRO_PRINTER_PRINTER_REPLY_H

#include <stddef.h>
#include <stdint.h>

#include "printer/printer_status.h"

extern const char* const SZ_DUO_HEXA; // "Tavlo Duo Hexa"

enum
{
    PRINTER_REPLY_MIN = 25,  // shortest valid reply
    DUO_ERROR_INK_LOW = 0x10 // error-bits flag: report the ink-low bits
};

// What the Tavlo Duo Hexa layout carries besides the record.
struct PrinterReplyExtra
{
    uint8_t bInkLowBits; // byte 4: bit 0 left cartridge, bit 1 right cartridge
    uint8_t bErrorBits;  // byte 62
};

// True when the printer name is exactly "Tavlo Duo Hexa".
bool IsDuoHexa(const char* pszPrinter);

// Decodes a reply of cbReply bytes into pStatus (and pExtra, may be NULL).
// Valid only when cbReply is at least 25 and byte 1 equals cbReply - 2;
// fDuoHexa selects the Tavlo Duo Hexa layout. Fields beyond the reply's end
// read as 0. A configuration byte out of range sets dwState 0 and gives false
// (the counters are still decoded). An invalid length leaves pStatus alone.
bool DecodePrinterReply(const uint8_t* pReply, size_t cbReply, bool fDuoHexa, PrinterStatus* pStatus,
                        PrinterReplyExtra* pExtra);

// Text of the ink-low warning box for a Tavlo Duo Hexa reply, or NULL when
// no box is to be shown.
const char* InkLowWarningText(const PrinterReplyExtra* pExtra);

// Tavlo Duo Hexa, state 4: settles whether it is really 5 (colour and
// photo). Returns true when the state is settled; false when the second
// cartridge kind from the printer driver's settings is needed: then call
// ApplyDriverInkKind with what GetDriverInkSettings answered.
bool RefineDuoHexaState(PrinterStatus* pStatus);
void ApplyDriverInkKind(PrinterStatus* pStatus, bool fKindRead, uint32_t dwKind);

// The second cartridge kind: the u32 at byte 140 of the printer driver's
// private device-mode area (pPrivate, cbPrivate bytes). False when the area
// is too short.
bool InkKindFromPrivateArea(const uint8_t* pPrivate, size_t cbPrivate, uint32_t* pdwKind);

// Ink capacities by printer name: colour A, black B, photo P (0 for none).
void InkCapacities(const char* pszPrinter, uint32_t* pdwColour, uint32_t* pdwBlack, uint32_t* pdwPhoto);

// Rounded percentage (capacity - used) * 100 / capacity, 0 when out of
// 0..100 or when there is no capacity.
int32_t InkPercent(uint32_t dwCapacity, uint32_t dwUsed);

// The Printing dialog's two percentages for a valid status.
void InkPercentages(const char* pszPrinter, const PrinterStatus* pStatus, int32_t* pnColour,
                    int32_t* pnSecond);

#endif
