// The disc printer's tray, moved by the robot ("_PTI"/"_PTO").
#ifndef ZANTRO_PRINTER_PRINTER_TRAY_H
#define ZANTRO_PRINTER_PRINTER_TRAY_H

#include <windows.h>

#include "robot/robo_status.h"

#define TRAY_IN 'I'
#define TRAY_OUT 'O'

// Waits of the tray move: the robot error dialog for a printer the robot
// cannot reach, and the Retry/Cancel box.
#define PRINTER_TRAY_DIALOG_MS 6000
#define PRINTER_TRAY_BOX_MS 15000

// Brings the printer tray in (TRAY_IN) or out (any other letter) with the
// robot's "_PTI"/"_PTO", polling the robot status into *pStatus.
void MovePrinterTray(char cDirection, RoboStatus* pStatus);

// The tray, read out in *pStatus, is about to be taken in: when it is out
// with this job's print (the printer idle), the printed disc goes in with it
// and the print wait must bring it out again.
void NoteTrayTakenIn(const RoboStatus* pStatus);

#endif
