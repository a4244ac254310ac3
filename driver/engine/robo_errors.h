// Judging each fresh robot status while a job runs: go on, wait, recover
// (next input bin, one retry of a failed pick at a recorder) or abort.
#ifndef ZANTRO_ENGINE_ROBO_ERRORS_H
#define ZANTRO_ENGINE_ROBO_ERRORS_H

#include <windows.h>

#include "jobdialogs/job_dialogs.h"
#include "robot/robo_status.h"

// True when the send-queue thread may go on, false when it must wait and poll
// again. *pbVerify is set to 1 on entry and to 0 by recovery paths that step
// *pbIndex (the thread's current command index) back. *pStatus is updated
// when an error is cleared here. fLastSentToRobot tells whether the command
// last taken went to the robot: only such a command is repeated after an
// "invalid command" report (a pseudo-command such as "PRINT:" or "WAIT:" is
// never carried out twice).
bool HandleRoboStatus(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex, bool fLastSentToRobot = true);

#endif
