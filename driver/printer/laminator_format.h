// The laminator's 8-byte commands, its 80-byte status record and the
// robot firmware version it needs.
#ifndef ZANTRO_PRINTER_LAMINATOR_FORMAT_H
#define ZANTRO_PRINTER_LAMINATOR_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "resources/resource.h"

enum
{
    LAM_CMD_SIZE = 8,
    LAM_STATUS_SIZE = 80,
    LAM_CMD_TRAY_IN = 0x80,
    LAM_CMD_TRAY_OUT = 0x81,
    LAM_CMD_LAMINATE = 0x82,
    LAM_CMD_HEATER_ON = 0x83,
    LAM_COUNTER_PER_LAMINATION = 6750
};

// 1B 04 <code> 00 00 00 00 <sum of bytes 0..6>
extern const uint8_t LamTrayInCMD[LAM_CMD_SIZE];
extern const uint8_t LamTrayOutCMD[LAM_CMD_SIZE];
extern const uint8_t LaminateCMD[LAM_CMD_SIZE];
extern const uint8_t HeaterOnCMD[LAM_CMD_SIZE];

void BuildLaminatorCommand(uint8_t bCode, uint8_t* pCmd);

// The status record as the laminator sends it (read into it byte for byte).
struct LamStatus
{
    uint8_t bStart;  // 0x01
    uint8_t bLength; // checksum covers bLength - 1 bytes from offset 1
    uint8_t bReserved2[7];
    char szLamFirmware[15]; // not terminated
    uint8_t bReserved24[3];
    uint8_t bLastCmdExecuted; // 0x80..0x83
    uint8_t bLamError;        // error bits, 0 = none
    uint8_t bLamState;        // 'I' idle, 'B' busy, 'C' cover open
    uint8_t bTrayStatus;      // 'I' in/empty, 'D' in/disc, 'O' out/empty, 'W' out/disc
    uint8_t bReserved31;
    uint8_t bHeater; // 'H' heating, 'X' off, anything else ready
    uint8_t bReserved33[8];
    uint8_t bLamCounter[3]; // big-endian dwLamCounter
    uint8_t bReserved44[34];
    uint8_t bChecksum;
    uint8_t bEnd; // 0x04
};
static_assert(sizeof(LamStatus) == LAM_STATUS_SIZE, "laminator status is 80 bytes");

// Results of LamStatusCheckReply.
enum
{
    LAM_REPLY_OK = 0,
    LAM_REPLY_BAD_COUNT = 1,   // not exactly 80 bytes: log "Wrong number of status bytes: %u"
    LAM_REPLY_BAD_FRAME = 2,   // start, end or state byte wrong
    LAM_REPLY_BAD_CHECKSUM = 3 // log "WARNING: CHECKSUM ERROR!! TRY AGAIN."
};

// Checks a reply of cbReply bytes. A length byte whose checksum span runs
// past the record counts as a checksum error.
int LamStatusCheckReply(const uint8_t* pReply, size_t cbReply);

uint32_t LamCounter(const LamStatus* pStatus); // dwLamCounter
uint32_t LaminationsRemaining(const LamStatus* pStatus);

// Copies the firmware text, terminated, into pszOut (at least 16 bytes).
void LamFirmwareText(const LamStatus* pStatus, char* pszOut, size_t cbOut);

struct LamErrorInfo
{
    uint8_t bBit;
    const char* pszLogName; // "LAMERR_DISK_OUT" ...; logged as "ERROR: " + name
    uint32_t dwStringId;
    const char* pszText;
};

// The entry of an error value with exactly one bit set, else NULL.
const LamErrorInfo* LamErrorLookup(uint8_t bLamError);

// What CheckLaminatorStatus makes of a valid record.
enum
{
    LAM_CHECK_READY = 0,      // idle, no error
    LAM_CHECK_ERROR = 1,      // idle with one error bit: *ppError says which
    LAM_CHECK_COVER_OPEN = 2, // cover open, no error: log "COVER OPEN", string 164
    LAM_CHECK_NOT_READY = 3   // busy, several bits, cover open with bits: nothing shown
};
int LamStatusCheck(const LamStatus* pStatus, const LamErrorInfo** ppError);

// Finds "major.minor" preceded by a space in pszText. True when at least the
// major number was read; *pnMajor / *pnMinor are set only for numbers read.
bool ParseVersion(const char* pszText, int* pnMajor, int* pnMinor);

// True when the robot firmware text says 1.13 or newer; *pnMajor and *pnMinor
// receive what was found (0 when nothing) for the log line
// "Firmware not updated for laminator installed %i.%i, needed %i.%i".
bool LaminatorFirmwareOK(const char* pszRoboFirmware, int* pnMajor, int* pnMinor);

#endif
