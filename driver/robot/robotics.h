// The robot's commands, its status and version inquiries and the small
// control operations built on them.
//
// These run on whichever thread calls them. Each inquiry is one exchange
// under the port's exchange lock (robot/port.h): the drain, the send and the
// reply of one thread never mix with another thread's.
#ifndef ZANTRO_ROBOT_ROBOTICS_H
#define ZANTRO_ROBOT_ROBOTICS_H

#include <windows.h>

#include "robot/robo_status.h"

// Robot commands, sent as their bare ASCII text.
#define ROBO_CMD_STATUS "_SI"       // status inquiry: one status frame back
#define ROBO_CMD_VERSION "_SV"      // version inquiry: lines of text back
#define ROBO_CMD_RESET "_RESET"     // reset the robotics
#define ROBO_CMD_KILL "_KILL"       // clear the pending error
#define ROBO_CMD_PICK "_PICK"       // pick up, or release the disc held
#define ROBO_CMD_MOVE "_MOVE:"      // followed by one position letter
#define ROBO_CMD_PRINTER_OUT "_PTO" // printer tray out
#define ROBO_CMD_PRINTER_IN "_PTI"  // printer tray in

// Windows of the status read and the version inquiry's usual time-out.
#define STATUS_FIRST_BYTE_MS 500
#define STATUS_INTER_BYTE_MS 100
#define VERSION_TIMEOUT_MS 1500

// Autoloader types reported by GetRoboVersion.
#define ROBO_TYPE_OLDER_FLAG 0 // an older type: not driven by this library
#define ROBO_TYPE_SUPPORTED_FLAG 1

// Inquires the status into *pStatus: 3 attempts of drain, "_SI" and read.
// False when no valid frame came; bStatus is then 'B' and the other fields
// keep their values.
bool GetSystemStatus(RoboStatus* pStatus);

// Asks the version ("_SV") and reads the reply for dwTimeoutMs. Sets
// g_bDriveCount (0 first) and, when a type was recognised, g_szRoboFirmware
// and *pwType (1 supported, 0 older; otherwise *pwType is left alone).
// True when a type was recognised: the supported type, or an older type,
// which is reported at once so that the caller can tell the user that it
// is not supported.
bool GetRoboVersion(DWORD dwTimeoutMs, WORD* pwType);

// Logs "RESET Robotics.." and sends "_RESET".
void ResetRobotics();

// Clears a pending error: sends "_KILL" while the robot is idle with an
// error, every 200 ms, until it reports idle without error or 10 s passed.
// *pStatus holds a fresh status on entry and the last one read on return.
void KillError(RoboStatus* pStatus);

// Waits, inquiring every 200 ms, until the robot reports idle (error or
// not) or 10 s passed. *pStatus holds the last status read.
void WaitUntilIdle(RoboStatus* pStatus);

#endif
