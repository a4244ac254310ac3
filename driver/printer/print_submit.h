// One print of a job, submitted on a thread of its own: a raw ".PRN" file
// straight to the spooler, or a ".STD" label design through the label-design
// application. The printer tray is printer/printer_tray.h's, the wait for the
// print printer/print_wait.h's, the label taken back printer/label_delete.h's.
#ifndef ZANTRO_PRINTER_PRINT_SUBMIT_H
#define ZANTRO_PRINTER_PRINT_SUBMIT_H

#include <windows.h>

// Chunk of a raw print file per read and write.
#define PRINT_CHUNK_SIZE 4096

// What a print thread is started with: the digit of its print-job record
// ("0" to "3"; any other character ends the thread at once) and the job it
// belongs to (g_dwJobSerial when the "PRINT:" was taken).
struct PrintThreadParam
{
    char cJob;
    DWORD dwJob;
};

// Thread procedure: submits print-job record n. pParam is a PrintThreadParam
// from the process heap, which the thread frees at its start. The print
// belongs to the job it was started for: for a job that has ended meanwhile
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

// Starts SendPrintThread for the job digit cJob of job dwJob and closes the
// thread's handle; the thread frees its parameter, the caller's buffer may
// change at once. False when no thread started.
BOOL StartSendPrintThread(char cJob, DWORD dwJob);

#endif
