// A laminator's status reply through the validity check and, when valid,
// the status check and field readers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "printer/laminator_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    if (LamStatusCheckReply(pData, cbData) == LAM_REPLY_OK)
    {
        LamStatus status;
        memcpy(&status, pData, sizeof(status));
        const LamErrorInfo* pError = NULL;
        const int nCheck = LamStatusCheck(&status, &pError);
        if ((nCheck == LAM_CHECK_ERROR) != (pError != NULL))
            __builtin_trap();
        char szFirmware[16];
        LamFirmwareText(&status, szFirmware, sizeof(szFirmware));
        (void)LaminationsRemaining(&status);
    }
    // The same bytes as a robot firmware text.
    std::vector<char> text(pData, pData + cbData);
    text.push_back('\0');
    int nMajor, nMinor;
    (void)LaminatorFirmwareOK(text.data(), &nMajor, &nMinor);
    return 0;
}
