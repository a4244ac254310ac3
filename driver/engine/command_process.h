// What the send-queue thread does with each command: pre-processing before
// it is sent (pseudo-commands carried out, moves completed, picks and drops
// checked against the picker) and verification after the robot has carried
// it out (moves and picks confirmed, trays closed, laminator commands
// checked).
#ifndef ZANTRO_ENGINE_COMMAND_PROCESS_H
#define ZANTRO_ENGINE_COMMAND_PROCESS_H

#include <windows.h>

#include "core/driver_state.h"
#include "printer/laminator_format.h"
#include "robot/robo_status.h"

#define COMMAND_BUFFER_SIZE 12

// Results of PreCommandProcess.
#define PRE_NOTHING_TO_SEND 0
#define PRE_SEND_TO_ROBOT 1
#define PRE_SEND_TO_LAMINATOR 2

// Waits after a recorder tray moved before the picker reaches into it.
#define TRAY_SETTLE_BEFORE_PICK_MS 7500
#define TRAY_SETTLE_BEFORE_OPEN_MS 10500

// Prepares the command in pszCmd (COMMAND_BUFFER_SIZE bytes, rewritten in
// place). *pbIndex is the read index of pQueue, the queue it came from, and
// may be moved back to repeat commands. Returns PRE_*.
int PreCommandProcess(char* pszCmd, RoboStatus* pStatus, BYTE* pbIndex, const CommandSlot* pQueue,
                      const LamStatus* pLamStatus);

// Returns once more than dwMs have passed since unit wUnit's tray last moved
// (or the job is aborted), looking every 50 ms.
void WaitTrayDelay(WORD wUnit, DWORD dwMs);

// Checks the command sent last against the robot and laminator status. 0 done
// (or *pbIndex moved back to repeat a step), 1 send it again.
int PostCommandProcess(const RoboStatus* pStatus, const LamStatus* pLamStatus, BYTE* pbIndex);

// True when the first 8 bytes of the two buffers differ.
bool CommandDiffers(const BYTE* pA, const BYTE* pB);

#endif
