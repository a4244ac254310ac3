/*
 * Turns the raw bytes of a status reply into a PrinterStatus, and that record into two ink
 * percentages. DecodePrinterReply fills the record first; for a Duo Hexa, RefineDuoHexaState then
 * settles state 4, with ApplyDriverInkKind as a second step when it returns false. InkPercentages
 * belongs after that, because dwState picks the capacity and the counters used for the second
 * cartridge. Nothing is kept between calls: all results go through the caller's structures.
 */
#include "printer/printer_reply.h"

#include <string.h>

const char* const SZ_DUO_HEXA = "Tavlo Duo Hexa";

namespace
{

// Longest stretch of a reply that any layout looks at (bytes 0 to 62).
enum
{
    REPLY_FIELDS_SIZE = 64
};

// Counters arrive high byte first: 00 00 01 02 gives 258. Each cast comes before its shift, since
// a byte of 0x80 or more shifted by 24 as an int would overflow.
uint32_t BigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Lets InkPercentages rate a cartridge by its most used channel.
uint32_t Largest(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t m = a > b ? a : b;
    return m > c ? m : c;
}

} // namespace

bool IsDuoHexa(const char* pszPrinter)
{
    return pszPrinter != NULL && strcmp(pszPrinter, SZ_DUO_HEXA) == 0;
}

bool DecodePrinterReply(const uint8_t* pReply, size_t cbReply, bool fDuoHexa, PrinterStatus* pStatus,
                        PrinterReplyExtra* pExtra)
{
    // Byte 1 counts what follows the first two bytes, so a 25-byte reply must hold 23 there. The
    // minimum is tested first, which keeps pReply[1] inside the reply and cbReply - 2 from
    // wrapping.
    if (pReply == NULL || cbReply < PRINTER_REPLY_MIN || pReply[1] != cbReply - 2)
        return false;

    // The zeroed copy allows the fixed offsets below without further length checks. A 25-byte Duo
    // Hexa reply ends with the fifth counter (bytes 21 to 24), so the sixth comes out as 0.
    uint8_t r[REPLY_FIELDS_SIZE] = {0};
    memcpy(r, pReply, cbReply < sizeof(r) ? cbReply : sizeof(r));

    bool fValid = true;
    if (fDuoHexa)
    {
        switch (r[3])
        {
        case 1:
            pStatus->dwState = PRN_STATE_COLOUR;
            break;
        case 2:
            pStatus->dwState = PRN_STATE_BLACK;
            break;
        case 3:
            pStatus->dwState = PRN_STATE_COLOUR_BLACK;
            break;
        case 4:
            pStatus->dwState = PRN_STATE_TWO_COLOUR;
            break;
        default:
            pStatus->dwState = PRN_STATE_UNKNOWN;
            fValid = false;
            break;
        }
        for (int i = 0; i < 6; ++i)
            pStatus->dwInkUsed[i] = BigEndian32(r + 5 + 4 * i);
        if (pExtra != NULL)
        {
            pExtra->bInkLowBits = r[4];
            pExtra->bErrorBits = r[62];
        }
    }
    else
    {
        switch (r[2])
        {
        case 0:
            pStatus->dwState = PRN_STATE_BLACK;
            break;
        case 1:
            pStatus->dwState = PRN_STATE_COLOUR;
            break;
        case 2:
        case 3:
            pStatus->dwState = PRN_STATE_COLOUR_BLACK;
            break;
        default:
            pStatus->dwState = PRN_STATE_UNKNOWN;
            fValid = false;
            break;
        }
        for (int i = 0; i < 4; ++i)
            pStatus->dwInkUsed[i] = BigEndian32(r + 4 + 4 * i);
        // This layout carries four counters; clearing the other two keeps old values out of a
        // reused record.
        pStatus->dwInkUsed[4] = 0;
        pStatus->dwInkUsed[5] = 0;
        if (pExtra != NULL)
        {
            pExtra->bInkLowBits = 0;
            pExtra->bErrorBits = 0;
        }
    }
    return fValid;
}

const char* InkLowWarningText(const PrinterReplyExtra* pExtra)
{
    // Without this flag the ink-low bits alone give no text.
    if ((pExtra->bErrorBits & DUO_ERROR_INK_LOW) == 0)
        return NULL;
    switch (pExtra->bInkLowBits & 0x03)
    {
    case 0x03:
        return "Both cartridges are low on ink.  To change the cartridge press the \"Cartridge\" "
               "button, replace the cartridges, and press the \"Cartridge\" button again.  To "
               "ignore the warning (You will not get another warning) press the \"Tray\" button.";
    case 0x01:
        return "The left cartridge is low on ink.  To change the cartridge press the "
               "\"Cartridge\" button, replace the cartridge, and press the \"Cartridge\" button "
               "again.  To ignore the warning (You will not get another warning) press the "
               "\"Tray\" button.";
    case 0x02:
        return "The right cartridge is low on ink.  To change the cartridge press the "
               "\"Cartridge\" button, replace the cartridge, and press the \"Cartridge\" button "
               "again.  To ignore the warning (You will not get another warning) press the "
               "\"Tray\" button.";
    default:
        return NULL;
    }
}

bool RefineDuoHexaState(PrinterStatus* pStatus)
{
    if (pStatus->dwState != PRN_STATE_COLOUR_BLACK)
        return true;
    // The signed view makes a counter of 0x80000000 or more negative, so it does not settle the
    // state as photo.
    if (static_cast<int32_t>(pStatus->dwInkUsed[4]) > 0 || static_cast<int32_t>(pStatus->dwInkUsed[5]) > 0)
    {
        pStatus->dwState = PRN_STATE_COLOUR_PHOTO;
        return true;
    }
    return false;
}

void ApplyDriverInkKind(PrinterStatus* pStatus, bool fKindRead, uint32_t dwKind)
{
    if (pStatus->dwState != PRN_STATE_COLOUR_BLACK)
        return;
    // A kind that could not be read counts as photo; only 0 or 2, actually read, keeps colour and
    // black.
    if (!fKindRead || (dwKind != 0 && dwKind != 2))
        pStatus->dwState = PRN_STATE_COLOUR_PHOTO;
}

bool InkKindFromPrivateArea(const uint8_t* pPrivate, size_t cbPrivate, uint32_t* pdwKind)
{
    // The four bytes at 140 end at 144.
    if (pPrivate == NULL || cbPrivate < 144)
        return false;
    const uint8_t* p = pPrivate + 140;
    *pdwKind = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

void InkCapacities(const char* pszPrinter, uint32_t* pdwColour, uint32_t* pdwBlack, uint32_t* pdwPhoto)
{
    if (pszPrinter != NULL && strcmp(pszPrinter, "Tavlo Imager Quad") == 0)
    {
        *pdwColour = 405000000;
        *pdwBlack = 515000000;
        *pdwPhoto = 0;
    }
    else if (IsDuoHexa(pszPrinter))
    {
        *pdwColour = 700000000;
        *pdwBlack = 610000000;
        *pdwPhoto = 335000000;
    }
    else
    {
        *pdwColour = 700000000;
        *pdwBlack = 610000000;
        *pdwPhoto = 0;
    }
}

int32_t InkPercent(uint32_t dwCapacity, uint32_t dwUsed)
{
    if (dwCapacity == 0)
        return 0;
    // Computed in double so that a used count above the capacity goes negative instead of
    // wrapping. A capacity of 700000000 with 175000000 used gives 75.5, cut to 75.
    double dPercent =
        (static_cast<double>(dwCapacity) - static_cast<double>(dwUsed)) * 100.0 / dwCapacity + 0.5;
    // Tested before the cast, because converting a double that does not fit an int32_t is
    // undefined.
    if (dPercent < 0.0 || dPercent >= 101.0)
        return 0;
    int32_t n = static_cast<int32_t>(dPercent);
    return (n > 100 || n < 0) ? 0 : n;
}

void InkPercentages(const char* pszPrinter, const PrinterStatus* pStatus, int32_t* pnColour,
                    int32_t* pnSecond)
{
    uint32_t dwColour, dwBlack, dwPhoto;
    InkCapacities(pszPrinter, &dwColour, &dwBlack, &dwPhoto);
    const uint32_t* u = pStatus->dwInkUsed;
    *pnColour = InkPercent(dwColour, Largest(u[0], u[1], u[2]));
    switch (pStatus->dwState)
    {
    case PRN_STATE_COLOUR_PHOTO:
        *pnSecond = InkPercent(dwPhoto, Largest(u[3], u[4], u[5]));
        break;
    // The second cartridge is also a colour one here, so it is measured against the colour
    // capacity.
    case PRN_STATE_TWO_COLOUR:
        *pnSecond = InkPercent(dwColour, Largest(u[3], u[4], u[5]));
        break;
    default:
        *pnSecond = InkPercent(dwBlack, u[3]);
        break;
    }
}
