// The disc printer's state as its status exchange reports it. Filled by the
// printer status query (printer/printer_reply.h decodes the reply), read by
// the ink percentages and the ink-low estimate.
#ifndef ZANTRO_PRINTER_PRINTER_STATUS_H
#define ZANTRO_PRINTER_PRINTER_STATUS_H

#include <stdint.h>

// dwState values: the cartridge configuration.
enum
{
    PRN_STATE_UNKNOWN = 0,      // no valid reply
    PRN_STATE_BLACK = 1,        // black only
    PRN_STATE_COLOUR = 2,       // colour only
    PRN_STATE_COLOUR_BLACK = 4, // colour and black
    PRN_STATE_COLOUR_PHOTO = 5, // colour and photo
    PRN_STATE_TWO_COLOUR = 6    // two colour cartridges
};

struct PrinterStatus
{
    uint32_t dwState; // cartridge configuration, PRN_STATE_*
    // Ink-used counters: 0..2 the colour cartridge's channels, 3 the black
    // cartridge or the second cartridge's first channel, 4 and 5 the second
    // cartridge's further channels (Tavlo Duo Hexa only).
    uint32_t dwInkUsed[6];
};

#endif
