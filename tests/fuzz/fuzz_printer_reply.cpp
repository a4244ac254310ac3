// A disc printer's status reply through both layouts, the ink-low warning,
// the state refinement and the percentages; the input also as a printer
// driver's private settings area.
#include <stddef.h>
#include <stdint.h>

#include "printer/printer_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    for (int nLayout = 0; nLayout < 2; ++nLayout)
    {
        PrinterStatus status = {};
        PrinterReplyExtra extra = {};
        const bool fDuoHexa = nLayout == 1;
        if (!DecodePrinterReply(pData, cbData, fDuoHexa, &status, &extra))
            continue;
        if (fDuoHexa)
        {
            (void)InkLowWarningText(&extra);
            if (!RefineDuoHexaState(&status))
                ApplyDriverInkKind(&status, cbData & 1, cbData);
        }
        int32_t nColour, nSecond;
        InkPercentages(fDuoHexa ? "Tavlo Duo Hexa" : "Tavlo Imager Quad", &status, &nColour, &nSecond);
        if (nColour < 0 || nColour > 100 || nSecond < 0 || nSecond > 100)
            __builtin_trap();
    }
    uint32_t dwKind;
    (void)InkKindFromPrivateArea(pData, cbData, &dwKind);
    return 0;
}
