// Print submission, the printer tray and the wait for a print.
#include "printer/print_submit.h"

#include <winspool.h>
#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/settings.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/label_designer.h"
#include "printer/printer_link.h"
#include "robot/port.h"
#include "robot/robotics.h"

namespace
{

enum
{
    // One byte more than the field, so that a field filled to its last byte without a terminator
    // still fits whole with one added.
    FILE_NAME_SIZE = sizeof(PrintJobRecord::szFile) + 1,
    PRINTER_NAME_SIZE = sizeof(g_Driver.g_szPrinter) + 1,
    PRINTER_TRAY_POLL_MS = 300,
    PRINT_WAIT_POLL_MS = 1000
};

const char kTrayBoxText[] =
    "Unable to move the printer tray in/out.\nPlease make sure the printer is powered on and "
    "connected to the robotics via the 6-pin cable.\nClick \"Retry\" to try again or "
    "\"Cancel\" to abort the job.";
const char kPrintWaitBoxText[] =
    "Wait for printing timed out.\nThe print may or may not have completed.\nClick "
    "'Retry' to continue or 'Cancel' to Abort the job.";

// One character for every job digit a caller may hand over, so that the
// thread's parameter never points into the caller's changing buffer.
struct DigitTable
{
    // Entry i holds the character i, and the table lives as long as the module, so a thread may
    // read its entry after the caller has returned.
    char c[256];
    DigitTable()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = static_cast<char>(i);
    }
};
const DigitTable g_JobDigits;

// The format may use up to three "%s"; arguments it does not use are ignored. A line longer than
// 299 characters is cut, not overrun.
void LogText(const char* pszFormat, const char* psz1, const char* psz2 = "", const char* psz3 = "")
{
    char szLine[300];
    snprintf(szLine, sizeof(szLine), pszFormat, psz1, psz2, psz3);
    DebugLog(szLine);
}

// The flag is copied under the lock and the lock released before returning, so the answer may be
// out of date at once; the waiting loops therefore ask again in each round.
bool JobAborted()
{
    LockDriver();
    BOOL fAborted = g_Driver.g_fJobAborted;
    UnlockDriver();
    return fAborted != FALSE;
}

void SetJobAborted()
{
    LockDriver();
    g_Driver.g_fJobAborted = TRUE;
    UnlockDriver();
}

// Reached only when a submission has succeeded. PrintRaw must have stored its document number
// before this, since clearing g_fPrinting tells others that the hand-over is done.
void PrintHandedOver()
{
    DebugLog("<--SendPrintThread returning SUCCESSFULLY");
    LockDriver();
    g_Driver.g_fPrinting = FALSE;
    UnlockDriver();
}

// A text of the ANSI code page as UTF-16, whole or not at all.
bool ToWide(const char* psz, WCHAR* pwsz, int cchWide)
{
    // The length -1 makes the terminator part of the conversion. A buffer that is too small gives
    // 0, so a shortened name never reaches the print call.
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, psz, -1, pwsz, cchWide) > 0;
}

// Prints a label design through the designer object. pszPort serves the log line only; the port
// and driver handed to the designer are read anew below. Returns 1 when the designer accepted the
// print, 0 on any failure.
DWORD PrintDesign(const char* pszFile, const char* pszPrinter, const char* pszPort)
{
    LogText("Sending %s file through SureThing to %s on %s", pszFile, pszPrinter, pszPort);
    LockDriver();
    // Pointer and print number are taken under one lock, which is released before the calls into
    // the designer, so a slow designer does not hold up other users of the driver state.
    LabelDesigner* pDesigner = LabelDesignerOf(g_Driver.g_pLabelDesigner);
    int nPrintNumber = static_cast<int>(g_Driver.g_dwPrintNumber);
    UnlockDriver();
    if (pDesigner == NULL)
    {
        DebugLog("ERROR: No SureThing object to print with");
        return 0;
    }
    pDesigner->lpVtbl->SetOption14(pDesigner, 0);
    pDesigner->lpVtbl->SetCopies(pDesigner, 1);
    pDesigner->lpVtbl->SetPrintNumber(pDesigner, nPrintNumber);

    // Must come before the two copies below: it is what refreshes g_szPrinterDriver and
    // g_szPrinterPort. On failure it has already told the operator.
    if (!GetPRINTER2Info())
        return 0;
    char szDriver[sizeof(g_Driver.g_szPrinterDriver)];
    char szPortName[sizeof(g_Driver.g_szPrinterPort)];
    LockDriver();
    CopyFieldText(szDriver, sizeof(szDriver), g_Driver.g_szPrinterDriver, sizeof(g_Driver.g_szPrinterDriver));
    CopyFieldText(szPortName, sizeof(szPortName), g_Driver.g_szPrinterPort, sizeof(g_Driver.g_szPrinterPort));
    UnlockDriver();

    WCHAR wszFile[FILE_NAME_SIZE];
    WCHAR wszPrinter[PRINTER_NAME_SIZE];
    WCHAR wszDriver[sizeof(szDriver)];
    WCHAR wszPort[sizeof(szPortName)];
    if (!ToWide(pszFile, wszFile, FILE_NAME_SIZE) || !ToWide(pszPrinter, wszPrinter, PRINTER_NAME_SIZE) ||
        !ToWide(szDriver, wszDriver, sizeof(szDriver)) || !ToWide(szPortName, wszPort, sizeof(szPortName)))
    {
        DebugLog("ERROR: Names not convertible for SureThing");
        return 0;
    }
    HRESULT hr = pDesigner->lpVtbl->PrintDesign(pDesigner, wszFile, wszPrinter, wszDriver, wszPort);
    if (FAILED(hr))
    {
        char szLine[64];
        snprintf(szLine, sizeof(szLine), "ERROR: SureThing print failed (0x%08lx)",
                 static_cast<unsigned long>(hr));
        DebugLog(szLine);
        return 0;
    }
    PrintHandedOver();
    return 1;
}

// Ends a document that cannot be completed without printing any of it, and
// closes the printer.
void DropDocument(HANDLE hPrinter)
{
    // The abort needs the handle still open, so the close comes second. Closing alone would not
    // discard what has been spooled so far.
    AbortPrinter(hPrinter);
    ClosePrinter(hPrinter);
}

// Sends the file unchanged to the spooler as one document with one page. Each failure after the
// document has started drops it and closes both handles, so that no partial label is printed.
// Returns 1 only when the document has been ended completely.
DWORD PrintRaw(const char* pszFile, const char* pszPrinter, const char* pszPort)
{
    LogText("Sending %s file directly to %s on %s", pszFile, pszPrinter, pszPort);
    HANDLE hFile = CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_READONLY, NULL);
    LARGE_INTEGER liSize;
    // A size of 0 stands for "unknown" as well, so a failed size query ends in the same branch as
    // an empty file.
    liSize.QuadPart = 0;
    if (hFile != INVALID_HANDLE_VALUE && !GetFileSizeEx(hFile, &liSize))
        liSize.QuadPart = 0;
    // The loop below counts in DWORDs, so a file larger than MAXDWORD bytes is refused rather than
    // cut by the cast.
    if (hFile == INVALID_HANDLE_VALUE || liSize.QuadPart <= 0 || liSize.QuadPart > MAXDWORD)
    {
        DebugLog("ERROR: INVALID_HANDLE_VALUE or no data");
        if (hFile != INVALID_HANDLE_VALUE)
            CloseHandle(hFile);
        return 0;
    }
    const DWORD dwSize = static_cast<DWORD>(liSize.QuadPart);
    char szLine[300];
    snprintf(szLine, sizeof(szLine), "File=%s   Size=%lu", pszFile, static_cast<unsigned long>(dwSize));
    DebugLog(szLine);

    // OpenPrinterA takes a pointer to non-const text, so it gets a copy of its own. The same copy
    // is later stored as the printer the document belongs to.
    char szPrinterName[PRINTER_NAME_SIZE];
    CopyFieldText(szPrinterName, sizeof(szPrinterName), pszPrinter, PRINTER_NAME_SIZE);
    HANDLE hPrinter = NULL;
    if (!OpenPrinterA(szPrinterName, &hPrinter, NULL))
    {
        LogText("ERROR: Couldn't open PRINTER: %s", pszPrinter);
        CloseHandle(hFile);
        return 0;
    }
    LogText("Printer=%s", pszPrinter);

    char szDocName[FILE_NAME_SIZE];
    CopyFieldText(szDocName, sizeof(szDocName), pszFile, FILE_NAME_SIZE);
    // With the data type "RAW" the spooler passes the bytes on without converting them; the file
    // must already be in the printer's own language.
    DOC_INFO_1A di = {szDocName, NULL, const_cast<LPSTR>("RAW")};
    // The returned number is the print job's identifier in the spooler, never 0 on success.
    // DeleteUnprintedLabel needs it to find the job again.
    const DWORD dwDocument = StartDocPrinterA(hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
    if (dwDocument == 0)
    {
        ClosePrinter(hPrinter);
        DebugLog("ERROR: Failed StartDocPrinter!");
        CloseHandle(hFile);
        return 0;
    }
    // From here on a document exists, so a failure has to go through DropDocument and not just
    // close the printer.
    if (!StartPagePrinter(hPrinter))
    {
        DropDocument(hPrinter);
        DebugLog("ERROR: Failed StartPagePrinter!");
        CloseHandle(hFile);
        return 0;
    }

    // Set before the first byte is written, as the printer may start on the data at once.
    // WaitForPrinting clears it when it sees the printer idle with its tray out.
    LockDriver();
    g_Driver.g_fPrinterTrayOut = TRUE;
    UnlockDriver();

    static_assert(PRINT_CHUNK_SIZE == 4096, "raw prints go in 4096-byte chunks");
    BYTE bChunk[PRINT_CHUNK_SIZE];
    DWORD dwDone = 0;
    while (dwDone < dwSize)
    {
        // The last chunk is only what is left: 10000 bytes go as 4096, 4096 and 1808. A short read
        // is no error, because the remainder is worked out again from dwDone in each round.
        DWORD dwWant = dwSize - dwDone < PRINT_CHUNK_SIZE ? dwSize - dwDone : PRINT_CHUNK_SIZE;
        DWORD dwRead = 0;
        // A file that ends early (cut while it is printed) counts as a failed read.
        if (!ReadFile(hFile, bChunk, dwWant, &dwRead, NULL) || dwRead == 0)
        {
            DropDocument(hPrinter);
            DebugLog("ERROR: Failed ReadFile!");
            CloseHandle(hFile);
            return 0;
        }
        DWORD dwWritten = 0;
        if (!WritePrinter(hPrinter, bChunk, dwRead, &dwWritten))
        {
            DropDocument(hPrinter);
            DebugLog("ERROR: Failed WritePrinter!");
            CloseHandle(hFile);
            return 0;
        }
        // A partly accepted chunk is not sent again; the document is dropped, since the label
        // would otherwise have a gap.
        if (dwWritten != dwRead)
        {
            DropDocument(hPrinter);
            DebugLog("ERROR: dwBytesWritten != dwBytesRead!");
            CloseHandle(hFile);
            return 0;
        }
        dwDone += dwWritten;
    }

    if (!EndPagePrinter(hPrinter))
    {
        DropDocument(hPrinter);
        DebugLog("ERROR: Failed EndPagePrinter!");
        CloseHandle(hFile);
        return 0;
    }
    // The document counts as complete only after this call, so its failure drops the document like
    // any earlier one.
    if (!EndDocPrinter(hPrinter))
    {
        DropDocument(hPrinter);
        DebugLog("ERROR: Failed EndDocPrinter!");
        CloseHandle(hFile);
        return 0;
    }
    ClosePrinter(hPrinter);
    CloseHandle(hFile);
    // Number and printer name are stored under one lock, so that DeleteUnprintedLabel reads a
    // matching pair. This must precede the abort test in SendPrintThread, which relies on the
    // number to remove a label whose job was aborted during the hand-over.
    LockDriver();
    g_Driver.g_dwPrintDocument = dwDocument;
    CopyFieldText(g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter), szPrinterName,
                  sizeof(szPrinterName));
    UnlockDriver();
    PrintHandedOver();
    return 1;
}

} // namespace

void PrintNotHandedOver()
{
    // The disc in the printer cannot be printed: the job ends at once, in
    // sight of the operator, rather than waiting for a print that never comes
    // (the hosts' polls answer "aborted" from now on). The disc stays in the
    // printer tray, where the next job begin finds it and rejects it.
    LockDriver();
    DebugLog("ERROR: print not handed over - job aborting");
    g_Driver.g_fJobAborted = TRUE;
    UnlockDriver();
    // Shown after the lock is released: the box waits for the operator, and the flag must be
    // visible to the other threads meanwhile.
    ShowResMessage(NULL, IDS_PRINTER_ERROR, IDS_CAPTION, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

DWORD WINAPI SendPrintThread(LPVOID pParam)
{
    DebugLog("(__PRINTING STARTED__)");
    if (pParam == NULL)
        return 0;
    // The subtraction is unsigned, so one comparison refuses both sides: '2' gives 2, while '/'
    // lies one below '0' and wraps to 4294967295. Such a job ends here without aborting anything.
    const unsigned nJob = static_cast<unsigned>(*static_cast<const unsigned char*>(pParam)) - '0';
    if (nJob >= MAX_PRINT_JOBS)
        return 0;

    char szFile[FILE_NAME_SIZE];
    char szPrinter[PRINTER_NAME_SIZE];
    char szPort[sizeof(g_Driver.g_szPrinterPort)];
    // All names are copied under one lock, so the print works on one consistent set even if the
    // record or the chosen printer changes meanwhile.
    LockDriver();
    CopyFieldText(szFile, sizeof(szFile), g_Driver.g_PrintJobs[nJob].szFile, sizeof(PrintJobRecord::szFile));
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter));
    CopyFieldText(szPort, sizeof(szPort), g_Driver.g_szPrinterPort, sizeof(g_Driver.g_szPrinterPort));
    UnlockDriver();

    // The extension is compared without regard to case, and a name must stand before it:
    // "label.std" goes to the designer, a bare ".STD" and everything else go to the spooler as raw
    // data.
    const size_t cch = strlen(szFile);
    DWORD dwHandedOver = cch > 4 && _stricmp(szFile + cch - 4, ".STD") == 0 ? PrintDesign(szFile, szPrinter, szPort)
                                                                           : PrintRaw(szFile, szPrinter, szPort);
    // The abort is tested only after the hand-over, when there may be a document to delete. An
    // abort raised earlier does not stop the submission; the label is taken back afterwards.
    if (!dwHandedOver)
        PrintNotHandedOver();
    else if (JobAborted())
        DeleteUnprintedLabel(); // the abort came while it was handed over
    return dwHandedOver;
}

void DeleteUnprintedLabel()
{
    // A label the printer still holds when its job is aborted would print as
    // soon as the printer is ready again: on an empty tray, or on the next
    // job's disc. It is taken out of the printer's queue.
    char szPrinter[sizeof(g_Driver.g_szPrintDocPrinter)];
    LockDriver();
    // The number is taken and cleared in one locked step, so two callers cannot both try to delete
    // the same document. 0 means that no label is outstanding.
    const DWORD dwDocument = g_Driver.g_dwPrintDocument;
    g_Driver.g_dwPrintDocument = 0;
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter));
    UnlockDriver();
    if (dwDocument == 0)
        return;
    HANDLE hPrinter = NULL;
    // Only the right to use the printer is requested, not to administer it, so that opening it
    // also works for an ordinary user.
    PRINTER_DEFAULTSA pd = {NULL, NULL, PRINTER_ACCESS_USE};
    // If the printer cannot be opened, SetJobA is skipped and hPrinter stays NULL. The log line
    // then reads the same as for a label that has left the queue.
    BOOL fDeleted = OpenPrinterA(szPrinter, &hPrinter, &pd) &&
                    SetJobA(hPrinter, dwDocument, 0, NULL, JOB_CONTROL_DELETE);
    if (hPrinter != NULL)
        ClosePrinter(hPrinter);
    // A label already printed is no longer in the queue: nothing to delete.
    char szLine[120];
    snprintf(szLine, sizeof(szLine), "Job aborted: unprinted label (print job %lu) %s",
             static_cast<unsigned long>(dwDocument),
             fDeleted ? "deleted from the printer's queue" : "not in the printer's queue");
    DebugLog(szLine);
}

BOOL StartSendPrintThread(char cJob)
{
    // The cast to unsigned char matters where char is signed: a character from 0x80 up would
    // otherwise give a negative index.
    LPVOID pParam = const_cast<char*>(&g_JobDigits.c[static_cast<unsigned char>(cJob)]);
    HANDLE hThread = CreateThread(NULL, 0, SendPrintThread, pParam, 0, NULL);
    if (hThread == NULL)
        return FALSE;
    // Closing the handle does not end the thread. Nobody can wait for it afterwards; its outcome
    // shows in g_fPrinting and g_fJobAborted.
    CloseHandle(hThread);
    return TRUE;
}

// Polls the robot until the tray is where it should be, sending the move command again in each
// round that still shows it on the wrong side. It also ends when the printer is no longer used,
// the error dialog has been closed, the user cancels or a new abort comes in. Nothing is returned,
// so callers must look at *pStatus or the abort flag.
void MovePrinterTray(char cDirection, RoboStatus* pStatus)
{
    LockDriver();
    BOOL fUsePrinter = g_Driver.g_fUsePrinter;
    // Job abort pulls the tray in with the abort already set; only an abort
    // raised while this call waits ends it early.
    BOOL fAbortedAtStart = g_Driver.g_fJobAborted;
    UnlockDriver();
    if (!fUsePrinter)
    {
        DebugLog("MovePrinterTray - NO PRINTER - returning");
        return;
    }
    const bool fIn = cDirection == TRAY_IN;
    DebugLog(fIn ? "MovePrinterTray( TRAY_IN, " : "MovePrinterTray( TRAY_OUT, ");

    // The elapsed time is an unsigned difference, which stays right when the tick count wraps to 0
    // after about 49.7 days.
    DWORD dwStart = GetTickCount();
    // Two flags are needed because the dialog may not be up yet in the round after it was
    // requested. Only a dialog seen up and then gone counts as closed by the user.
    bool fDialogShown = false;
    bool fDialogSeenUp = false;
    for (;;)
    {
        if (GetSystemStatus(pStatus) && pStatus->bStatus == 'I')
        {
            const BYTE bTray = pStatus->bPrinterTray;
            if (pStatus->bPrinterState == 'B' && bTray == 'X')
            {
                LockDriver();
                // Read again in each such round, so that switching the printer off in the driver
                // state ends the wait.
                fUsePrinter = g_Driver.g_fUsePrinter;
                UnlockDriver();
                if (!fUsePrinter)
                    break;
                if (fDialogShown)
                {
                    if (ErrorDialogUp())
                        fDialogSeenUp = true;
                    else if (fDialogSeenUp)
                        break;
                }
                else if (GetTickCount() - dwStart > PRINTER_TRAY_DIALOG_MS)
                {
                    ShowErrorDialog(fIn ? IDS_PRINTER_TRAY_NOT_CLOSING : IDS_PRINTER_TRAY_NOT_OPENING, TRUE);
                    fDialogShown = true;
                }
            }
            else if (pStatus->bPrinterState != 'B')
            {
                const char* pszCommand = NULL;
                if (fIn)
                {
                    if (bTray == 'I' || bTray == 'D')
                        break;
                    // Any other tray letter leaves pszCommand NULL: nothing is sent, and the wait
                    // goes on until the letter changes or the time runs out.
                    if (bTray == 'O')
                        pszCommand = ROBO_CMD_PRINTER_IN;
                }
                else
                {
                    if (bTray == 'O')
                        break;
                    if (bTray == 'I' || bTray == 'D')
                        pszCommand = ROBO_CMD_PRINTER_OUT;
                }
                if (pszCommand != NULL)
                {
                    PortWrite(pszCommand, FALSE);
                    LogText("PortWrite: %s", pszCommand);
                }
            }
        }

        // Tested outside the status branch, so the question also comes when the robot does not
        // answer or never reports 'I'. "Retry" restarts the clock for the full 15 seconds.
        if (GetTickCount() - dwStart > PRINTER_TRAY_BOX_MS)
        {
            if (MessageBoxA(NULL, kTrayBoxText, "Error", MB_RETRYCANCEL) != IDRETRY)
            {
                DebugLog("User aborted in MovePrinterTray");
                SetJobAborted();
                break;
            }
            dwStart = GetTickCount();
        }
        if (!fAbortedAtStart && JobAborted())
            break;
        Sleep(PRINTER_TRAY_POLL_MS);
    }
    DebugLog(" MovePrinterTray returning");
}

// Polls once a second until the printer is idle with its tray out, the user cancels, or the job is
// aborted. The Printing dialog is closed and the print counted on each of these exits, not just
// after a good print.
void WaitForPrinting(RoboStatus* pStatus)
{
    DebugLog("->WaitForPrinting() started");
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        Sleep(PRINT_WAIT_POLL_MS);
        if (GetSystemStatus(pStatus) && pStatus->bStatus == 'I')
        {
            // A printer the robot cannot reach over its cable (switched off,
            // cable out) shows tray "X" and never becomes idle: it gets the
            // same time-out as a tray that never comes out, so the user is
            // asked instead of the job waiting for ever without a window.
            bool fUnreachable = pStatus->bPrinterTray == 'X';
            if (pStatus->bError == '.' && (pStatus->bPrinterState == 'I' || fUnreachable))
            {
                if (pStatus->bPrinterState == 'I' && pStatus->bPrinterTray == 'O')
                {
                    // The label is on the disc now, so its document number is forgotten; a later
                    // abort then finds nothing to delete.
                    LockDriver();
                    g_Driver.g_fPrinterTrayOut = FALSE;
                    g_Driver.g_dwPrintDocument = 0;
                    UnlockDriver();
                    DebugLog("===COMPLETED PRINTING===");
                    break;
                }
                // The time runs from the start or the last "Retry" but is tested only in this
                // branch. A reachable printer that stays busy is therefore never timed out,
                // however long the label takes.
                if (GetTickCount() - dwStart > PRINT_WAIT_BOX_MS)
                {
                    DebugLog("More than 60 seconds of waiting for printer - send Tray Out");
                    if (MessageBoxA(NULL, kPrintWaitBoxText, "Zantro", MB_RETRYCANCEL) == IDRETRY)
                    {
                        // The tray move may itself end in an abort by the user, which the test at
                        // the end of the round picks up. The clock restarts only after the move,
                        // so its duration does not count.
                        MovePrinterTray(TRAY_OUT, pStatus);
                        dwStart = GetTickCount();
                    }
                    else
                    {
                        SetJobAborted();
                        break;
                    }
                }
            }
            else if (pStatus->bError == 'B')
            {
                DebugLog("ERROR: PRINTER_ERROR");
                ShowErrorDialog(IDS_PRINTER_ERROR, TRUE);
            }
        }
        // Tested in each round whatever the status says, so an abort also ends the wait when the
        // robot gives no usable answer.
        if (JobAborted())
            break;
    }
    NotifyPrintingDlg(IDCANCEL, 0);
    LockDriver();
    // PrintDesign passes this number to the label designer, so it must advance only once the print
    // is over.
    ++g_Driver.g_dwPrintNumber;
    UnlockDriver();
    DebugLog("<-WaitForPrinting returning");
}
