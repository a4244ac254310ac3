// A host's recorder list text through the line parser, and the parsed names
// into the selected-drive list.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/drive_list.h"

// Parses the input, copied into a terminated string, into at most DRIVE_LIST_MAX_UNITS records and
// appends their names to one fixed-size list, trapping when the count, a name or the list exceeds
// its bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    std::vector<char> text(pData, pData + cbData);
    text.push_back('\0');

    DriveLine lines[DRIVE_LIST_MAX_UNITS];
    DriveListInfo info;
    const int32_t nUnits = ParseDriveList(text.data(), lines, DRIVE_LIST_MAX_UNITS, &info);
    if (nUnits < 0 || nUnits > DRIVE_LIST_MAX_UNITS)
        __builtin_trap();

    char szList[SELECTED_LIST_SIZE] = "";
    for (int32_t i = 0; i < nUnits; ++i)
    {
        if (strlen(lines[i].szDriveName) > DRIVE_NAME_CHARS)
            __builtin_trap();
        // The last argument alternates 0 and 1, so two parsed units exercise both.
        AppendSelectedDrive(szList, sizeof(szList), lines[i].dwUnit, lines[i].szDriveName, i & 1);
    }
    if (strlen(szList) >= sizeof(szList))
        __builtin_trap();
    return 0;
}
