// A print file (with the printer's status in front of it) through
// identification and the ink-low estimate; the input as a path through the
// extension test.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "printer/ink_estimate.h"
#include "printfile/print_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    std::vector<char> text(pData, pData + cbData);
    text.push_back('\0');
    (void)HasExtension(text.data(), "std");
    (void)HasExtension("C:\\labels\\disc.prn", text.data());

    // First 25 bytes: the printer status (state, six counters); the rest is the file.
    if (cbData < 25)
        return 0;
    PrinterStatus status;
    status.dwState = pData[0] % 8;
    memcpy(status.dwInkUsed, pData + 1, sizeof(status.dwInkUsed));
    const uint8_t* pFile = pData + 25;
    const size_t cbFile = cbData - 25;

    const int nCode = IdentifyPrintHeader(pFile, cbFile);
    if (nCode != PRINT_MODEL_UNKNOWN && (nCode < 0 || nCode > 5))
        __builtin_trap();
    (void)PrinterNameFitsModel("Tavlo Station", nCode);

    const size_t cbHead = cbFile < INK_FILE_HEAD ? cbFile : INK_FILE_HEAD;
    const size_t cbTail = cbFile < INK_FILE_TAIL ? 0 : INK_FILE_TAIL;
    const int32_t n = EstimateFromPrintBytes(pFile, cbHead, pFile + cbFile - cbTail, cbTail, &status);
    if (n != INK_NO_ESTIMATE && (n < 0 || n > INK_MAX_DISCS))
        __builtin_trap();
    return 0;
}
