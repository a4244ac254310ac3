/*
 * Collects the version reply in one growing text and examines it whenever a CR LF completes a
 * line. The first recognised type letter fixes the type, firmware text and drive count together
 * and ends the scan. VersionScanReset must run before the first byte is fed.
 */
#include "robot/robo_version.h"

#include <string.h>

namespace
{

uint8_t SupportedDriveCount(char c)
{
    switch (c)
    {
    case 'A':
    case 'D':
    case 'F':
        return 4;
    case 'B':
    case 'C':
    case 'E':
        return 2;
    default:
        return 0;
    }
}

// The caller passes p + 4 with p + 6 <= dwLen, so the length cannot go negative and the copy fits
// szFirmware with its terminator.
void TakeFirmware(VersionScanner* pScan, uint32_t dwFrom)
{
    uint32_t cch = pScan->dwLen - dwFrom;
    memcpy(pScan->szFirmware, pScan->szText + dwFrom, cch);
    pScan->szFirmware[cch] = '\0';
}

} // namespace

void VersionScanReset(VersionScanner* pScan)
{
    memset(pScan, 0, sizeof(*pScan));
    pScan->dwScanPos = 1;
    pScan->nType = ROBO_TYPE_NONE;
}

int VersionScanFeed(VersionScanner* pScan, uint8_t bByte)
{
    if (pScan->fDone)
        return VERSION_SCAN_MORE;
    // A byte that does not fit is dropped and completes no line.
    if (pScan->dwLen >= VERSION_TEXT_SIZE)
        return VERSION_SCAN_MORE;
    pScan->szText[pScan->dwLen++] = static_cast<char>(bByte);
    pScan->szText[pScan->dwLen] = '\0';

    const uint32_t dwLen = pScan->dwLen;
    if (dwLen <= 6 || pScan->szText[dwLen - 2] != '\r' || pScan->szText[dwLen - 1] != '\n')
    {
        return VERSION_SCAN_MORE;
    }

    // A hit must start at least 6 characters before the end, so the two
    // letters after the colon and the drive letter are always there.
    const char* t = pScan->szText;
    for (uint32_t p = pScan->dwScanPos; p + 6 <= dwLen; ++p)
    {
        if (memcmp(t + p, "ION:", 4) != 0)
            continue;
        // Moving past this hit keeps a later line from examining it again when its letters name no
        // known type.
        pScan->dwScanPos = p + 1;
        const char c1 = t[p + 4];
        const char c2 = t[p + 5];
        // For "VERSION:R1A" with CR LF, dwLen is 13 and the hit is at 4, so c1 is 'R', cDrive is
        // t[10] = 'A' and the drive count becomes 4.
        const char cDrive = t[dwLen - 3];
        // This test comes first, so a pair such as "NR" counts as an older type.
        if (c1 == 'N' || c1 == 'Q' || c2 == 'N' || c2 == 'Q')
        {
            pScan->nType = ROBO_TYPE_OLDER;
            TakeFirmware(pScan, p + 4);
            if (cDrive == '2')
            {
                pScan->bDriveCount = 2;
            }
            else if (cDrive == 'Y' || cDrive == ' ')
            {
                pScan->bDriveCount = 1;
            }
            pScan->fDone = true;
            return VERSION_SCAN_OLDER;
        }
        if (c1 == 'R' || c2 == 'R')
        {
            pScan->nType = ROBO_TYPE_SUPPORTED;
            TakeFirmware(pScan, p + 4);
            pScan->bDriveCount = SupportedDriveCount(cDrive);
            pScan->fDone = true;
            return VERSION_SCAN_SUPPORTED;
        }
    }
    return VERSION_SCAN_LINE;
}
