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
// digit of n ("0" to "3"; read once at the start). The print belongs to the
// job in which the thread starts: for a job that has ended meanwhile
// (aborted, or the next job begun) the label is not handed over (a raw
// label handed over just then is deleted at once), and the next job's
// state is left alone. Exit code 1 when the print was handed over
// (g_fPrinting is then cleared), 0 otherwise. A submission that fails (file,
// spooler, the designer's object or the printer's information) asks the
// operator through PrintNotHandedOver: Retry submits again, Cancel aborts
// the job. What the label designer's print call answers is only logged.
DWORD WINAPI SendPrintThread(LPVOID pParam);

// A print of job dwJob (g_dwJobSerial when it began) that cannot be handed
// over: text 106 and how to go on in a Retry/Cancel box (caption text 118);
// the print wait does not time out while it is up. TRUE for Retry. Cancel
// sets g_fJobAborted (the hosts' polls answer 4, the send-queue thread runs
// its abort). A job that has ended is not asked about (FALSE).
BOOL PrintNotHandedOver(DWORD dwJob);

// Deletes from the printer's queue this job's raw label handed over last
// when it has not been seen printed (a job being aborted), provided the
// spooler's job of that number is still that document on that printer;
// logs what it did. A design handed to the label designer is not deleted.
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
// the Printing dialog and counts the print (g_dwPrintNumber). The 60 s box
// comes for a printer idle without its tray out (counted from the start, or
// from the last Retry) and for a printer the robot cannot reach (tray "X",
// counted from the first "X" of the readings in a row); neither counts while
// the operator is asked whether to hand the label over again.
void WaitForPrinting(RoboStatus* pStatus);

#endif
