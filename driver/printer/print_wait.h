// The wait for a print: the robot watches the printer until it is idle with
// its tray out.
#ifndef ZANTRO_PRINTER_PRINT_WAIT_H
#define ZANTRO_PRINTER_PRINT_WAIT_H

#include <windows.h>

#include "robot/robo_status.h"

#define PRINT_WAIT_BOX_MS 60000

// Waits until the robot sees the printer idle with its tray out, then closes
// the Printing dialog and counts the print (g_dwPrintNumber). The 60 s box
// comes for a printer idle without its tray out (counted from the start, or
// from the last Retry) and for a printer the robot cannot reach (tray "X",
// counted from the first "X" of the readings in a row); neither counts while
// the operator is asked whether to hand the label over again.
void WaitForPrinting(RoboStatus* pStatus);

#endif
