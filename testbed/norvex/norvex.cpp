// Norvex.dll of the simulated workstation: the two calls of the host's
// recording engine that the autoloader driver imports by ordinal, and the
// calls the recording host's stand-in makes by name.
//
//   170  Norvex_MoveTray(engine, unit, mode) -> 1 on success, else an error number
//   410  Norvex_SendCdb(engine, unit, cdb length, cdb, data length, data, dir, timeout)
//        Norvex_OpenEngine() -> the engine handle
//        Norvex_ListUnits(buffer, size) -> lines of the host's drive list
//        Norvex_Record(engine, unit) -> 1 when the disc there was recorded
//
// Trays are the simulated recorders' ("tray <unit> open|close"); GET
// CONFIGURATION answers from the simulated drive's serial number. Every call
// is reported to the simulator ("note engine ..."), where rules can act on it.

#include <windows.h>

#include "sim_control.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const DWORD kModePrepareOpen = 0x00000000;   // first half of an open: the engine readies the drive
const DWORD kModeOpen = 0x00000001;
const DWORD kModeClose = 0x80000002;

// Error numbers of our own (the simulator's tray errors pass through as they come).
const int kErrNoEngine = 2;       // the simulated workstation does not answer
const int kErrBadHandle = 6;      // not the engine handle Norvex_OpenEngine gave
const int kErrBadArgument = 87;

// Record's answers.
const DWORD kRecNoDisc = 2;
const DWORD kRecTrayOpen = 3;
const DWORD kRecNoEngine = 4;

const DWORD kEngineHandle = 0x4E560001;
volatile LONG g_fEngineOpen = 0;

bool EngineOk(DWORD dwEngine) { return g_fEngineOpen && dwEngine == kEngineHandle; }

std::string Hex32(DWORD v) {
    char sz[16];
    snprintf(sz, sizeof sz, "%08lx", static_cast<unsigned long>(v));
    return sz;
}

void Note(const std::string& strText) { sim_control::Request("note engine " + strText); }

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
    sim_control::Reply r = sim_control::Request("drive-serial " + std::to_string(dwUnit));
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

DWORD WINAPI Norvex_OpenEngine(void) {
    InterlockedExchange(&g_fEngineOpen, 1);
    Note("OpenEngine engine=" + Hex32(kEngineHandle));
    return kEngineHandle;
}

// The host's drive list: one line per recorder of the simulated world, the
// autoloader's first: "unit,0,host adapter,target id,drive letter,name\r\n".
// Returns the count of lines; 0 (nothing written) when the buffer is too small.
DWORD WINAPI Norvex_ListUnits(char* pszBuf, DWORD cbBuf) {
    sim_control::Reply info = sim_control::Request("info", true);
    if (!info.fOk) return 0;
    std::string strList = sim_control::InfoValue(info, "units");
    std::string strExtra = sim_control::InfoValue(info, "extra-units");
    if (!strExtra.empty()) strList += (strList.empty() ? "" : ",") + strExtra;
    std::string text;
    DWORD n = 0;
    size_t at = 0;
    while (at < strList.size() && n < 22) {  // drive letters E to Z
        size_t comma = strList.find(',', at);
        std::string part = strList.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? strList.size() : comma + 1;
        char* end = nullptr;
        long unit = strtol(part.c_str(), &end, 10);
        if (part.empty() || *end) continue;
        char szLine[96];
        snprintf(szLine, sizeof szLine, "%ld,%d,%d,%ld,%c,%s %ld\r\n", unit, 0, 1, unit, static_cast<char>('E' + n),
                 "TESTBED CDRW", unit);
        text += szLine;
        ++n;
    }
    Note("ListUnits lines=" + std::to_string(n) + " size=" + std::to_string(cbBuf));
    if (!pszBuf || text.size() + 1 > cbBuf) return 0;
    memcpy(pszBuf, text.c_str(), text.size() + 1);
    return n;
}

DWORD WINAPI Norvex_Record(DWORD dwEngine, DWORD dwUnit) {
    Note("Record engine=" + Hex32(dwEngine) + " unit=" + std::to_string(dwUnit));
    if (!EngineOk(dwEngine)) return kRecNoEngine;
    sim_control::Reply r = sim_control::Request("record " + std::to_string(dwUnit));
    if (r.fOk) return 1;
    if (!r.fReached) return kRecNoEngine;
    if (r.strData == "no-disc") return kRecNoDisc;
    if (r.strData == "tray-open") return kRecTrayOpen;
    return kErrBadArgument;  // "no-such-unit"
}

int WINAPI Norvex_MoveTray(DWORD dwEngine, DWORD dwUnit, DWORD dwMode) {
    Note("MoveTray engine=" + Hex32(dwEngine) + " unit=" + std::to_string(dwUnit) + " mode=" + Hex32(dwMode));
    if (!EngineOk(dwEngine)) return kErrBadHandle;
    if (dwMode == kModePrepareOpen) return 1;
    const char* pszMove = dwMode == kModeOpen ? "open" : dwMode == kModeClose ? "close" : nullptr;
    if (!pszMove) return kErrBadArgument;
    sim_control::Reply r = sim_control::Request("tray " + std::to_string(dwUnit) + " " + pszMove);
    if (r.fOk) return 1;
    if (!r.fReached) return kErrNoEngine;
    char* end = nullptr;
    long n = strtol(r.strData.c_str(), &end, 10);
    if (end != r.strData.c_str() && n != 1) return static_cast<int>(n);
    return kErrBadArgument;  // "no-such-unit"
}

// dir and timeout (the last two arguments) are taken as given: the simulated
// drive answers at once and only reads data in.
int WINAPI Norvex_SendCdb(DWORD dwEngine, DWORD dwUnit, DWORD cbCdb, const BYTE* pCdb, DWORD cbData, BYTE* pData,
                          DWORD /*dwDirection*/, DWORD /*dwTimeout*/) {
    Note("SendCdb engine=" + Hex32(dwEngine) + " unit=" + std::to_string(dwUnit) +
         " op=" + (pCdb && cbCdb ? sim_control::ToHex(pCdb, 1) : std::string("none")) + " length=" + std::to_string(cbData));
    if (!EngineOk(dwEngine)) return 0;
    if (!pCdb || cbCdb == 0 || cbCdb > 16 || (!pData && cbData)) return 0;
    if (pCdb[0] == kOpGetConfiguration && pData) return GetConfiguration(dwUnit, pCdb, cbCdb, pData, cbData) ? 1 : 0;
    return 0;  // no other command is simulated
}

}  // extern "C"
