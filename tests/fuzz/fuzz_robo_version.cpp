// Bytes of a version reply through the version scanner, as GetRoboVersion
// feeds them; a recognised firmware text then goes through the laminator's
// firmware check, as the options dialog does with it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "printer/laminator_format.h"
#include "robot/robo_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    VersionScanner scan;
    VersionScanReset(&scan);
    for (size_t i = 0; i < cbData; ++i)
    {
        const int nResult = VersionScanFeed(&scan, pData[i]);
        if (nResult != VERSION_SCAN_MORE && strlen(scan.szText) > VERSION_TEXT_SIZE)
            __builtin_trap();
    }
    if (scan.nType != ROBO_TYPE_NONE)
    {
        if (strlen(scan.szFirmware) > VERSION_TEXT_SIZE)
            __builtin_trap();
        int nMajor, nMinor;
        (void)LaminatorFirmwareOK(scan.szFirmware, &nMajor, &nMinor);
    }
    return 0;
}
