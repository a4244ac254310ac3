// The laminator, a spooler printer of its own ("Tavlo Laminator", robot
// position "E"): its 8-byte commands sent as raw documents, its 80-byte
// status read through the "QUORVAN" exchange, its errors, its tray, the wait
// for a lamination, and the robot firmware it needs.
#ifndef ZANTRO_PRINTER_LAMINATOR_H
#define ZANTRO_PRINTER_LAMINATOR_H

#include <windows.h>

#include "printer/laminator_format.h"

// Document name of every laminator command.
#define LAMINATOR_DOC_NAME "LAMINATOR_CMD"

#define LAM_TRAY_IN 'I'
#define LAM_TRAY_OUT 'O'

#define LAM_STATUS_ROUND 3    // failed reads before the user is asked
#define LAM_STATUS_GAP_MS 20  // between reads
#define LAM_TRAY_POLL_MS 200  // between readings of a tray move
#define LAM_WAIT_POLL_MS 1000 // between readings of a lamination wait
#define LAM_WAIT_BOX_MS 30000 // lamination time-out box

// Sends the n command bytes as one raw document; with fRemember they are
// also kept in g_bLastCommandSent (at most its 12 bytes). True when printed.
bool SendLaminatorCMD(const BYTE* pCmd, DWORD cbCmd, BOOL fRemember);

// Logs "Laminator Heater starting..." and sends HeaterOnCMD (not remembered).
bool StartLaminatorHeater();

// Reads the status into *pLamStatus, three attempts per round; with fAskUser
// a Retry/Cancel box after each failed round. True with a valid record; the
// record is only written with a valid reply (bLamState is "B" on failure).
// With fAbortOnFailure a failure sets g_fJobAborted.
bool GetLaminatorStatus(LamStatus* pLamStatus, BOOL fAbortOnFailure, BOOL fAskUser);

// True when the laminator is idle without error. Shows a laminator error or
// an open cover through the robot error dialog (auto-close), and sends the
// heater letter to the Laminating dialog when it is up.
bool CheckLaminatorStatus(const LamStatus* pLamStatus);

// Moves the laminator tray in (LAM_TRAY_IN) or out (any other letter).
void MoveLaminatorTray(char cDirection);

// Waits until the laminated disc is out on the tray, then closes the
// Laminating dialog.
void WaitForLaminating(LamStatus* pLamStatus);

// True when g_szRoboFirmware says 1.13 or newer; otherwise logs why.
bool LaminatorFirmwareOK();

#endif
