// The host's recorder list given to Zantro_Init, the serial number in a
// GET CONFIGURATION reply, and the selected-drive list handed back.
//
// Recorder list: one line per recorder, "%d,%d,%d,%d,%c,%[^\r]s", ended by
// a line feed (a carriage return before it is allowed); at most 17 lines.
#ifndef ZANTRO_ENGINE_DRIVE_LIST_H
#define ZANTRO_ENGINE_DRIVE_LIST_H

#include <stddef.h>
#include <stdint.h>

enum
{
    DRIVE_LIST_MAX_UNITS = 17,
    DRIVE_NAME_CHARS = 32,
    DRIVE_SERIAL_CHARS = 32,
    GETCONFIG_REPLY_SIZE = 100,
    SELECTED_LIST_SIZE = 1024
};

// One line of the recorder list; the fields of a UnitRecord it fills.
struct DriveLine
{
    int32_t dwUnit;
    int32_t dwLineField2;
    int32_t dwHostAdapter;
    int32_t dwTargetId;
    char cDriveLetter;
    char szDriveName[DRIVE_NAME_CHARS + 1];
    int32_t nFields; // fields converted, 0 to 6; the rest stay 0 / empty
};

struct DriveListInfo
{
    int32_t nUnits;        // lines read
    bool fNoFinalLineFeed; // the last line read had no line feed
    uint32_t dwEndOffset;  // offset of the list's terminator
};

// Reads the lines of pszList into pLines (room for nMaxLines, at most 17
// used). Returns the number of lines read. A last line without a line feed
// ends at the end of the text; pInfo (may be NULL) tells so, for the
// "Unit %i, Couldn't find linefeed" log lines.
int32_t ParseDriveList(const char* pszList, DriveLine* pLines, int32_t nMaxLines, DriveListInfo* pInfo);

// Parses one line (cchLine characters, no line feed) into *pLine.
void ParseDriveLine(const char* pchLine, size_t cchLine, DriveLine* pLine);

// GET CONFIGURATION command block for the logical unit serial number feature.
extern const uint8_t GetConfigSerialCdb[10];

// The serial number in a GET CONFIGURATION reply (cbReply bytes): used only
// when the first feature's code (bytes 8 and 9) is 01 08; copied from byte 12
// up to a zero byte, a space, the reply's end or cbSerial - 1 characters.
// True with a non-empty serial; otherwise pszSerial is empty.
bool SerialFromGetConfiguration(const uint8_t* pReply, size_t cbReply, char* pszSerial, size_t cbSerial);

// Appends one selected-drive line, "%d,1,%s,16\r\n" with a printer in use,
// "%d,1,%s,0\r\n" without, to the terminated text in pszList (cbList bytes).
// A line that does not fit is left out whole and false returned.
bool AppendSelectedDrive(char* pszList, size_t cbList, int32_t dwUnit, const char* pszDisplayName,
                         bool fUsePrinter);

#endif
