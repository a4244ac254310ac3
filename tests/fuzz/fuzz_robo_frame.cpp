// Bytes from the robot's serial line through the status frame scanner, as
// PortRead feeds them; every found frame is copied into a RoboStatus.
#include <stddef.h>
#include <stdint.h>

#include "robot/robo_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    uint8_t bRx[RX_BUFFER_SIZE];
    FrameScanner scan;
    FrameScanReset(&scan, bRx);
    RoboStatus status = {};
    for (size_t i = 0; i < cbData; ++i)
    {
        const int nResult = FrameScanFeed(&scan, pData[i]);
        (void)FrameScanLogText(nResult);
        if (nResult == FRAME_SCAN_FOUND)
        {
            const uint8_t* pFrame = FrameScanLastFrame(&scan);
            if (pFrame == NULL || pFrame[0] != 'S' || pFrame[10] != '$')
                __builtin_trap();
            RoboStatusFromFrame(pFrame, &status);
            FrameScanReset(&scan, bRx); // the next PortRead starts over
        }
        if (scan.dwFill > RX_BUFFER_SIZE)
            __builtin_trap();
    }
    return 0;
}
