// The robot's version reply: lines of text, one of which holds "ION:"
// followed by the type letters, the firmware text and, just before the
// closing CR LF, the drive-count letter.
//
// GetRoboVersion resets a VersionScanner, feeds it every byte that arrives
// and watches its time-out. Whenever a fed byte completes a line the scanner
// says so; the caller then logs szText (all received so far) and, when the
// result says a type was recognised, takes bDriveCount, nType and
// szFirmware.
#ifndef ZANTRO_ROBOT_ROBO_VERSION_H
#define ZANTRO_ROBOT_ROBO_VERSION_H

#include <stdint.h>

enum
{
    VERSION_TEXT_SIZE = 80
};

// Results of VersionScanFeed.
enum
{
    VERSION_SCAN_MORE = 0,     // nothing to do
    VERSION_SCAN_LINE = 1,     // a line completed: log szText, keep reading
    VERSION_SCAN_OLDER = 2,    // a line completed and an older autoloader type answered
    VERSION_SCAN_SUPPORTED = 3 // a line completed and the supported type answered
};

// nType values.
enum
{
    ROBO_TYPE_NONE = -1, // no type recognised yet
    ROBO_TYPE_OLDER = 0,
    ROBO_TYPE_SUPPORTED = 1
};

struct VersionScanner
{
    char szText[VERSION_TEXT_SIZE + 1]; // everything received, terminated
    uint32_t dwLen;
    uint32_t dwScanPos;                     // where the next search for "ION:" starts
    int32_t nType;                          // ROBO_TYPE_*
    uint8_t bDriveCount;                    // 0 until a type letter line sets it
    char szFirmware[VERSION_TEXT_SIZE + 1]; // text after "ION:", CR LF included
    bool fDone;                             // a type was recognised; further bytes are ignored
};

void VersionScanReset(VersionScanner* pScan);

// Takes one received byte; returns a VERSION_SCAN_* result.
int VersionScanFeed(VersionScanner* pScan, uint8_t bByte);

#endif
