// Judging each fresh robot status while a job runs: go on, wait, recover
// (next input bin, one retry of a failed pick at a recorder) or abort.
#ifndef ZANTRO_ROBOT_ROBO_ERRORS_H
#define ZANTRO_ROBOT_ROBO_ERRORS_H

#include <windows.h>

#include "robot/robo_status.h"

// String numbers of the robot error texts.
#define IDS_INPUT_EMPTY 105
#define IDS_PRINTER_ERROR 106
#define IDS_SYSTEM_ERROR 107
#define IDS_NOT_PICKED 108
#define IDS_PAUSED 109
#define IDS_MOVEMENT_ERROR 143

// True when the send-queue thread may go on, false when it must wait and poll
// again. *pbVerify is set to 1 on entry and to 0 by recovery paths that step
// *pbIndex (the thread's current command index) back. *pStatus is updated
// when an error is cleared here.
bool HandleRoboStatus(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex);

#endif
