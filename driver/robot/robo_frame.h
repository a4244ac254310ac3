// The robot's 11-byte status frame and the receive-buffer scan that finds it.
//
// Frame: 'S', length, state letter, position, extra, error, printer state,
// printer tray, disc-in-picker, checksum, '$'. The checksum at offset 9 is
// the 8-bit sum of the first (length - 1) bytes; a length of 11 or more, or a
// state letter other than I, B, W, P, is no frame.
//
// PortRead resets a FrameScanner over the 90-byte receive buffer, feeds it
// every byte that arrives and watches the clock; the scanner fills the
// buffer from index 0 and tells what happened with each byte.
#ifndef ZANTRO_ROBOT_ROBO_FRAME_H
#define ZANTRO_ROBOT_ROBO_FRAME_H

#include <stdint.h>

#include "robot/robo_status.h"

enum
{
    RX_BUFFER_SIZE = 90,
    STATUS_FRAME_SIZE = 11
};

// Results of FrameScanFeed.
enum
{
    FRAME_SCAN_MORE = 0,           // byte stored; no valid frame yet
    FRAME_SCAN_FOUND = 1,          // a valid frame ends with this byte
    FRAME_SCAN_CHECKSUM_ERROR = 2, // a frame ended here but its checksum is wrong: log, go on
    FRAME_SCAN_BUFFER_FULL = 3     // buffer full, byte dropped: log, go on
};

extern const char* const SZ_FRAME_CHECKSUM_ERROR; // "WARNING: CHECKSUM ERROR!! TRY AGAIN."
extern const char* const SZ_RX_BUFFER_FULL;       // "ERROR: RECEIVE BUFFER FILLED UP!"

struct FrameScanner
{
    uint8_t* pRxBuffer; // RX_BUFFER_SIZE bytes, the caller's
    uint32_t dwFill;    // bytes stored in pRxBuffer
    int32_t nLastFrame; // index of the last 11-byte window that ended in '$', or -1
};

// Starts a scan over pRxBuffer (RX_BUFFER_SIZE bytes), filled from index 0;
// PortRead calls it at the start of every read.
void FrameScanReset(FrameScanner* pScan, uint8_t* pRxBuffer);

// Takes one received byte; returns a FRAME_SCAN_* result.
int FrameScanFeed(FrameScanner* pScan, uint8_t bByte);

// The log line for a FrameScanFeed result, or NULL when there is none.
const char* FrameScanLogText(int nResult);

// First byte of the last window that ended in '$' (NULL before any). After
// FRAME_SCAN_FOUND it is the valid frame.
const uint8_t* FrameScanLastFrame(const FrameScanner* pScan);

// Checks an 11-byte window: FRAME_SCAN_FOUND for a valid frame,
// FRAME_SCAN_CHECKSUM_ERROR for a frame with a wrong checksum,
// FRAME_SCAN_MORE for a window that is no frame.
int StatusFrameCheck(const uint8_t* pWindow);

// Copies the letters of a valid frame into the status record.
void RoboStatusFromFrame(const uint8_t* pFrame, RoboStatus* pStatus);

#endif
