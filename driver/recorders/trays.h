// Recorder trays: the one way the library opens or closes a recorder's tray,
// through the recording engine the host loaded (ordinal 170 of Norvex.dll).
#ifndef ZANTRO_RECORDERS_TRAYS_H
#define ZANTRO_RECORDERS_TRAYS_H

#include <windows.h>

// Tray states recorded in UnitRecord::bTrayState.
#define TRAY_OPEN_FOR_LOADING 0
#define TRAY_CLOSED_EMPTY 1
#define TRAY_OPEN_FOR_UNLOADING 2
#define TRAY_CLOSED_WITH_DISC 3

// Modes of Norvex_MoveTray.
#define NORVEX_TRAY_PREPARE_OPEN 0x00000000u
#define NORVEX_TRAY_OPEN 0x00000001u
#define NORVEX_TRAY_CLOSE 0x80000002u

#define TRAY_RETRY_MS 500
#define TRAY_ATTEMPTS 51

// Opens (fClose 0) or closes (fClose non-zero) the tray of unit wUnitIndex of
// g_Units and records bTrayState and the time of the movement (in every case
// but print-only mode). A tray that does not move is retried every 500 ms,
// 51 attempts in all, then one message box; an abort stops the retries.
void OpenCloseTray(BYTE fClose, WORD wUnitIndex, BYTE bTrayState);

// Closes the trays of the recorders at the robot's positions (A to D with
// more than two drives, else A and B) as empty, one after the other.
void CloseRecorderTrays();

// Norvex_MoveTray of the engine the host loaded (Norvex.dll); -1 when the
// engine is not there.
int CallNorvexMoveTray(DWORD dwEngine, DWORD dwUnit, DWORD dwMode);

#endif
