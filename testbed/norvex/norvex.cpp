// Norvex.dll of the simulated workstation: the two calls of the host's
// recording engine that the autoloader driver imports by ordinal.
//
//   170  Norvex_MoveTray(engine, unit, mode) -> 1 on success, else an error number
//   410  Norvex_SendCdb(engine, unit, cdb length, cdb, data length, data, dir, timeout)
//
// Trays are the simulated recorders' ("tray <unit> open|close"); GET
// CONFIGURATION answers from the simulated drive's serial number.

#include "simlink.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const DWORD kModePrepareOpen = 0x00000000;   // first half of an open: the engine readies the drive
const DWORD kModeOpen = 0x00000001;
const DWORD kModeClose = 0x80000002;

// Error numbers of our own (the simulator's tray errors pass through as they come).
const int kErrNoEngine = 2;       // the simulated workstation does not answer
const int kErrBadArgument = 87;

const BYTE kOpGetConfiguration = 0x46;
const WORD kFeatureSerial = 0x0108;
const WORD kFeatureFirmware = 0x010C;   // what a drive without a serial feature reports next
const WORD kProfileCdr = 0x0009;

void PutBe16(BYTE* p, unsigned v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

void PutBe32(BYTE* p, unsigned long v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

// GET CONFIGURATION (RT 0: every feature from the starting one on). Builds the
// MMC answer: an 8-byte feature header, then one feature descriptor.
bool GetConfiguration(DWORD dwUnit, const BYTE* pCdb, DWORD cbCdb, BYTE* pData, DWORD cbData) {
    if (cbCdb < 10) return false;
    WORD wStart = static_cast<WORD>(pCdb[2] << 8 | pCdb[3]);
    DWORD cbAlloc = static_cast<DWORD>(pCdb[7] << 8 | pCdb[8]);
    simlink::Reply r = simlink::Request("drive-serial " + std::to_string(dwUnit));
    if (!r.fOk) return false;

    BYTE answer[8 + 4 + 256] = {};
    size_t cbAnswer = 8;
    PutBe16(answer + 6, kProfileCdr);
    std::string serial = r.strData.substr(0, 252);
    if (wStart <= kFeatureSerial && !serial.empty()) {
        // Logical Unit Serial Number: ASCII, padded with blanks to a multiple of 4.
        size_t cbField = (serial.size() + 3) / 4 * 4;
        PutBe16(answer + 8, kFeatureSerial);
        answer[10] = 0x03;  // persistent, current
        answer[11] = static_cast<BYTE>(cbField);
        memset(answer + 12, ' ', cbField);
        memcpy(answer + 12, serial.data(), serial.size());
        cbAnswer = 12 + cbField;
    } else if (wStart <= kFeatureFirmware) {
        // Firmware Information: century, year, month, day, hour, minute, second.
        PutBe16(answer + 8, kFeatureFirmware);
        answer[10] = 0x03;
        answer[11] = 0x10;
        memcpy(answer + 12, "20060301120000", 14);
        cbAnswer = 12 + 16;
    }
    PutBe32(answer, static_cast<unsigned long>(cbAnswer - 4));
    size_t cbCopy = cbAnswer;
    if (cbCopy > cbAlloc) cbCopy = cbAlloc;
    if (cbCopy > cbData) cbCopy = cbData;
    memset(pData, 0, cbData);
    memcpy(pData, answer, cbCopy);
    return true;
}

}  // namespace

extern "C" {

int WINAPI Norvex_MoveTray(DWORD /*dwEngine*/, DWORD dwUnit, DWORD dwMode) {
    if (dwMode == kModePrepareOpen) return 1;
    const char* pszMove = dwMode == kModeOpen ? "open" : dwMode == kModeClose ? "close" : nullptr;
    if (!pszMove) return kErrBadArgument;
    simlink::Reply r = simlink::Request("tray " + std::to_string(dwUnit) + " " + pszMove);
    if (r.fOk) return 1;
    if (!r.fReached) return kErrNoEngine;
    char* end = nullptr;
    long n = strtol(r.strData.c_str(), &end, 10);
    if (end != r.strData.c_str() && n != 1) return static_cast<int>(n);
    return kErrBadArgument;  // "no-such-unit"
}

// dir and timeout (the last two arguments) are taken as given: the simulated
// drive answers at once and only reads data in.
int WINAPI Norvex_SendCdb(DWORD /*dwEngine*/, DWORD dwUnit, DWORD cbCdb, const BYTE* pCdb, DWORD cbData, BYTE* pData,
                          DWORD /*dwDirection*/, DWORD /*dwTimeout*/) {
    if (!pCdb || cbCdb == 0 || cbCdb > 16 || (!pData && cbData)) return 0;
    if (pCdb[0] == kOpGetConfiguration && pData) return GetConfiguration(dwUnit, pCdb, cbCdb, pData, cbData) ? 1 : 0;
    return 0;  // no other command is simulated
}

}  // extern "C"
