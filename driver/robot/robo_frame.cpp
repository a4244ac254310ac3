/*
 * Finds status frames by looking backwards: each stored '$' with at least ten bytes before it has
 * the 11 bytes ending there checked, so noise ahead of a frame needs no resynchronising.
 * FrameScanReset must come first, as feeding builds on its fill count. Pointers handed out point
 * into the caller's buffer.
 */
#include "robot/robo_frame.h"

#include <stddef.h>

const char* const SZ_FRAME_CHECKSUM_ERROR = "WARNING: CHECKSUM ERROR!! TRY AGAIN.";
const char* const SZ_RX_BUFFER_FULL = "ERROR: RECEIVE BUFFER FILLED UP!";

void FrameScanReset(FrameScanner* pScan, uint8_t* pRxBuffer)
{
    pScan->pRxBuffer = pRxBuffer;
    pScan->dwFill = 0;
    pScan->nLastFrame = -1;
}

int StatusFrameCheck(const uint8_t* pWindow)
{
    const uint8_t* w = pWindow;
    if (w[0] != 'S')
        return FRAME_SCAN_MORE;
    if (w[2] != 'I' && w[2] != 'B' && w[2] != 'W' && w[2] != 'P')
        return FRAME_SCAN_MORE;
    // The largest length let through is 10, which sums offsets 0 to 8 and so leaves the checksum
    // byte itself out.
    if (w[1] >= STATUS_FRAME_SIZE)
        return FRAME_SCAN_MORE;

    // Length 0 or 1 covers no bytes: the sum is 0.
    uint8_t bSum = 0;
    // Adding 1 on the left keeps length 0 from wrapping into a huge unsigned bound.
    for (uint32_t i = 0; i + 1 < w[1]; ++i)
        bSum = static_cast<uint8_t>(bSum + w[i]);
    return bSum == w[9] ? FRAME_SCAN_FOUND : FRAME_SCAN_CHECKSUM_ERROR;
}

int FrameScanFeed(FrameScanner* pScan, uint8_t bByte)
{
    // A byte that does not fit is dropped; being dropped it closes no frame.
    if (pScan->dwFill >= RX_BUFFER_SIZE)
        return FRAME_SCAN_BUFFER_FULL;
    pScan->pRxBuffer[pScan->dwFill++] = bByte;

    if (bByte != '$' || pScan->dwFill < STATUS_FRAME_SIZE)
        return FRAME_SCAN_MORE;
    // With 3 stray bytes before a frame, its '$' makes dwFill 14 and the window starts at 3. The
    // index is kept even when the check then fails.
    pScan->nLastFrame = static_cast<int32_t>(pScan->dwFill - STATUS_FRAME_SIZE);
    return StatusFrameCheck(pScan->pRxBuffer + pScan->nLastFrame);
}

const char* FrameScanLogText(int nResult)
{
    switch (nResult)
    {
    case FRAME_SCAN_CHECKSUM_ERROR:
        return SZ_FRAME_CHECKSUM_ERROR;
    case FRAME_SCAN_BUFFER_FULL:
        return SZ_RX_BUFFER_FULL;
    default:
        return NULL;
    }
}

const uint8_t* FrameScanLastFrame(const FrameScanner* pScan)
{
    if (pScan->nLastFrame < 0)
        return NULL;
    return pScan->pRxBuffer + pScan->nLastFrame;
}

void RoboStatusFromFrame(const uint8_t* pFrame, RoboStatus* pStatus)
{
    pStatus->bStatus = pFrame[2];
    pStatus->bError = pFrame[5];
    pStatus->bPrinterState = pFrame[6];
    pStatus->bPrinterTray = pFrame[7];
    pStatus->bCurrentPosition = pFrame[3];
    pStatus->bExtra = pFrame[4];
    pStatus->bDiscInPicker = pFrame[8];
}
