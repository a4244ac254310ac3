// Robot status as the driver keeps it: one letter per field, copied out of
// the 11-byte status frame by RoboStatusFromFrame (robot/robo_frame.h).
#ifndef ZANTRO_ROBOT_ROBO_STATUS_H
#define ZANTRO_ROBOT_ROBO_STATUS_H

#include <stdint.h>

struct RoboStatus
{
    uint8_t bStatus;          // frame byte 2: 'I' idle, 'B' busy, 'W' waiting for printer, 'P' paused
    uint8_t bError;           // frame byte 5: '.' none, 'A'..'F' (meaningful when bStatus is 'I')
    uint8_t bPrinterState;    // frame byte 6: 'I' idle, 'B' busy or not answering
    uint8_t bPrinterTray;     // frame byte 7: 'I' in/empty, 'D' in/disc, 'O' out, 'X' no answer
    uint8_t bCurrentPosition; // frame byte 3: position letter of the picker arm
    uint8_t bExtra;           // frame byte 4: carried along, no meaning
    uint8_t bDiscInPicker;    // frame byte 8: 'O' holds a disc, 'X' holds none
};

#endif
