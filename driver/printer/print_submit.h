// One print of a job: its submission on a thread of its own (a raw ".PRN"
// file straight to the spooler, or a ".STD" label design through the
// label-design application), the printer tray moved by the robot, and the
// wait for the printer to finish.
#ifndef ZANTRO_PRINTER_PRINT_SUBMIT_H
#define ZANTRO_PRINTER_PRINT_SUBMIT_H

#include <windows.h>

#include "robot/robo_status.h"

#define TRAY_IN 'I'
#define TRAY_OUT 'O'

// Chunk of a raw print file per read and write.
#define PRINT_CHUNK_SIZE 4096

// Robot error texts of a printer tray that does not move.
#define IDS_PRINTER_TRAY_NOT_CLOSING 117
#define IDS_PRINTER_TRAY_NOT_OPENING 119

// Waits of the tray move and of the print.
#define PRINTER_TRAY_DIALOG_MS 6000
#define PRINTER_TRAY_BOX_MS 15000
#define PRINT_WAIT_BOX_MS 60000

// Thread procedure: submits print-job record n, where pParam points at the
// digit of n ("0" to "3"; read once at the start). Exit code 1 when the print
// was handed over (g_fPrinting is then cleared), 0 otherwise. A submission
// that fails (file, spooler, label designer) aborts the job through
// PrintNotHandedOver.
DWORD WINAPI SendPrintThread(LPVOID pParam);

// A print that cannot be handed over: sets g_fJobAborted (so the hosts'
// polls answer 4 and the send-queue thread runs its abort) and tells the
// operator with text 106 in a message box; returns when it is answered.
void PrintNotHandedOver();

// Deletes from the printer's queue the label handed over last when it has
// not been seen printed (a job being aborted); logs what it did.
void DeleteUnprintedLabel();

// Starts SendPrintThread for the job digit cJob (any character: one that is
// not "0" to "3" ends the thread at once) and closes the thread's handle.
// The parameter is a pointer into a constant table, so nothing is to be freed
// and the caller's buffer may change at once. False when no thread started.
BOOL StartSendPrintThread(char cJob);

// Brings the printer tray in (TRAY_IN) or out (any other letter) with the
// robot's "_PTI"/"_PTO", polling the robot status into *pStatus.
void MovePrinterTray(char cDirection, RoboStatus* pStatus);

// Waits until the robot sees the printer idle with its tray out, then closes
// the Printing dialog and counts the print (g_dwPrintNumber).
void WaitForPrinting(RoboStatus* pStatus);

#endif
