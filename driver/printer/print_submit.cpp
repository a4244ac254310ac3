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
// Follows text 106 in the box of a label that could not be handed over.
const char kNotHandedOverText[] =
    "The label could not be sent to the printer.\nClick 'Retry' to send it again or "
    "'Cancel' to abort the job.";

// What became of one attempt to hand a label over.
enum HandOver
{
    HANDED_OVER,     // the spooler or the label designer has it
    NOT_HANDED_OVER, // the file, the spooler or the designer refused it
    JOB_ENDED        // its job was aborted or a new job began meanwhile
};

// One character for every job digit a caller may hand over, so that the
// thread's parameter never points into the caller's changing buffer.
struct DigitTable
{
    char c[256];
    DigitTable()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = static_cast<char>(i);
    }
};
const DigitTable g_JobDigits;

void LogText(const char* pszFormat, const char* psz1, const char* psz2 = "", const char* psz3 = "")
{
    char szLine[300];
    snprintf(szLine, sizeof(szLine), pszFormat, psz1, psz2, psz3);
    DebugLog(szLine);
}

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

// The job a print thread was started in has ended: aborted, or the next job
// has begun. Called with the lock held.
bool JobOverLocked(DWORD dwJob)
{
    return g_Driver.g_fJobAborted || g_Driver.g_dwJobSerial != dwJob;
}

bool JobOver(DWORD dwJob)
{
    LockDriver();
    bool fOver = JobOverLocked(dwJob);
    UnlockDriver();
    return fOver;
}

// The label is the spooler's or the designer's now. g_fPrinting is the
// job's own: a thread whose job has ended leaves the next job's alone.
void PrintHandedOver(DWORD dwJob)
{
    DebugLog("<--SendPrintThread returning SUCCESSFULLY");
    LockDriver();
    if (!JobOverLocked(dwJob))
        g_Driver.g_fPrinting = FALSE;
    UnlockDriver();
}

// Deletes one document from a printer's queue when the spooler's job of that
// number is still the document of that name on that printer: a number can
// name another document once its own has printed. Logs what it did.
void DeleteDocumentIfOurs(DWORD dwDocument, const char* pszPrinter, const char* pszDocName)
{
    HANDLE hPrinter = NULL;
    PRINTER_DEFAULTSA pd = {NULL, NULL, PRINTER_ACCESS_USE};
    const char* pszWhat = "not in the printer's queue";
    if (OpenPrinterA(const_cast<LPSTR>(pszPrinter), &hPrinter, &pd))
    {
        // Aligned for the record at its start; the texts follow it.
        alignas(8) BYTE bJob[2048];
        DWORD cbNeeded = 0;
        if (GetJobA(hPrinter, dwDocument, 1, bJob, sizeof(bJob), &cbNeeded))
        {
            const JOB_INFO_1A* pJob = reinterpret_cast<const JOB_INFO_1A*>(bJob);
            bool fOurs = pJob->JobId == dwDocument && pJob->pDocument != NULL && pJob->pPrinterName != NULL &&
                         strcmp(pJob->pDocument, pszDocName) == 0 && _stricmp(pJob->pPrinterName, pszPrinter) == 0;
            if (!fOurs)
                pszWhat = "names another document: left alone";
            else if (SetJobA(hPrinter, dwDocument, 0, NULL, JOB_CONTROL_DELETE))
                pszWhat = "deleted from the printer's queue";
            else
                pszWhat = "could not be deleted";
        }
        ClosePrinter(hPrinter);
    }
    char szLine[120];
    snprintf(szLine, sizeof(szLine), "Job aborted: unprinted label (print job %lu) %s",
             static_cast<unsigned long>(dwDocument), pszWhat);
    DebugLog(szLine);
}

// A text of the ANSI code page as UTF-16, whole or not at all.
bool ToWide(const char* psz, WCHAR* pwsz, int cchWide)
{
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, psz, -1, pwsz, cchWide) > 0;
}

HandOver PrintDesign(const char* pszFile, const char* pszPrinter, const char* pszPort, DWORD dwJob)
{
    LogText("Sending %s file through SureThing to %s on %s", pszFile, pszPrinter, pszPort);
    LockDriver();
    LabelDesigner* pDesigner = LabelDesignerOf(g_Driver.g_pLabelDesigner);
    int nPrintNumber = static_cast<int>(g_Driver.g_dwPrintNumber);
    UnlockDriver();
    if (pDesigner == NULL)
    {
        DebugLog("ERROR: No SureThing object to print with");
        return NOT_HANDED_OVER;
    }
    pDesigner->lpVtbl->SetOption14(pDesigner, 0);
    pDesigner->lpVtbl->SetCopies(pDesigner, 1);
    pDesigner->lpVtbl->SetPrintNumber(pDesigner, nPrintNumber);

    if (!GetPRINTER2Info())
        return NOT_HANDED_OVER;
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
        return NOT_HANDED_OVER;
    }
    if (JobOver(dwJob))
    {
        DebugLog("Job ended: the design is not sent to SureThing");
        return JOB_ENDED;
    }
    // The designer is outside the system: what its print call answers is
    // logged and not looked at. One that answers a failure for a label it
    // printed must not stop the job; a label that never comes is the print
    // wait's to time out.
    HRESULT hr = pDesigner->lpVtbl->PrintDesign(pDesigner, wszFile, wszPrinter, wszDriver, wszPort);
    if (FAILED(hr))
    {
        char szLine[80];
        snprintf(szLine, sizeof(szLine), "ERROR: SureThing print failed (0x%08lx), left to the print wait",
                 static_cast<unsigned long>(hr));
        DebugLog(szLine);
    }
    PrintHandedOver(dwJob);
    return HANDED_OVER;
}

// Ends a document that cannot be completed without printing any of it, and
// closes the printer.
void DropDocument(HANDLE hPrinter)
{
    AbortPrinter(hPrinter);
    ClosePrinter(hPrinter);
}

// A raw print that cannot go on: the document is dropped unprinted, the
// printer and the file closed.
HandOver StopRaw(HANDLE hPrinter, HANDLE hFile, const char* pszLog, HandOver result)
{
    DropDocument(hPrinter);
    DebugLog(pszLog);
    CloseHandle(hFile);
    return result;
}

// The raw print's job ended while the label was written: it is dropped.
const char kRawJobEnded[] = "Job ended: the label is dropped before it is handed over";

HandOver PrintRaw(const char* pszFile, const char* pszPrinter, const char* pszPort, DWORD dwJob)
{
    LogText("Sending %s file directly to %s on %s", pszFile, pszPrinter, pszPort);
    HANDLE hFile = CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_READONLY, NULL);
    LARGE_INTEGER liSize;
    liSize.QuadPart = 0;
    if (hFile != INVALID_HANDLE_VALUE && !GetFileSizeEx(hFile, &liSize))
        liSize.QuadPart = 0;
    if (hFile == INVALID_HANDLE_VALUE || liSize.QuadPart <= 0 || liSize.QuadPart > MAXDWORD)
    {
        DebugLog("ERROR: INVALID_HANDLE_VALUE or no data");
        if (hFile != INVALID_HANDLE_VALUE)
            CloseHandle(hFile);
        return NOT_HANDED_OVER;
    }
    const DWORD dwSize = static_cast<DWORD>(liSize.QuadPart);
    char szLine[300];
    snprintf(szLine, sizeof(szLine), "File=%s   Size=%lu", pszFile, static_cast<unsigned long>(dwSize));
    DebugLog(szLine);

    char szPrinterName[PRINTER_NAME_SIZE];
    CopyFieldText(szPrinterName, sizeof(szPrinterName), pszPrinter, PRINTER_NAME_SIZE);
    HANDLE hPrinter = NULL;
    if (!OpenPrinterA(szPrinterName, &hPrinter, NULL))
    {
        LogText("ERROR: Couldn't open PRINTER: %s", pszPrinter);
        CloseHandle(hFile);
        return NOT_HANDED_OVER;
    }
    LogText("Printer=%s", pszPrinter);

    char szDocName[FILE_NAME_SIZE];
    CopyFieldText(szDocName, sizeof(szDocName), pszFile, FILE_NAME_SIZE);
    DOC_INFO_1A di = {szDocName, NULL, const_cast<LPSTR>("RAW")};
    const DWORD dwDocument = StartDocPrinterA(hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
    if (dwDocument == 0)
    {
        ClosePrinter(hPrinter);
        DebugLog("ERROR: Failed StartDocPrinter!");
        CloseHandle(hFile);
        return NOT_HANDED_OVER;
    }
    if (!StartPagePrinter(hPrinter))
        return StopRaw(hPrinter, hFile, "ERROR: Failed StartPagePrinter!", NOT_HANDED_OVER);

    // The next job's tray is not this print's.
    LockDriver();
    if (!JobOverLocked(dwJob))
        g_Driver.g_fPrinterTrayOut = TRUE;
    UnlockDriver();

    static_assert(PRINT_CHUNK_SIZE == 4096, "raw prints go in 4096-byte chunks");
    BYTE bChunk[PRINT_CHUNK_SIZE];
    DWORD dwDone = 0;
    while (dwDone < dwSize)
    {
        if (JobOver(dwJob))
            return StopRaw(hPrinter, hFile, kRawJobEnded, JOB_ENDED);
        DWORD dwWant = dwSize - dwDone < PRINT_CHUNK_SIZE ? dwSize - dwDone : PRINT_CHUNK_SIZE;
        DWORD dwRead = 0;
        // A file that ends early (cut while it is printed) counts as a failed read.
        if (!ReadFile(hFile, bChunk, dwWant, &dwRead, NULL) || dwRead == 0)
            return StopRaw(hPrinter, hFile, "ERROR: Failed ReadFile!", NOT_HANDED_OVER);
        DWORD dwWritten = 0;
        if (!WritePrinter(hPrinter, bChunk, dwRead, &dwWritten))
            return StopRaw(hPrinter, hFile, "ERROR: Failed WritePrinter!", NOT_HANDED_OVER);
        if (dwWritten != dwRead)
            return StopRaw(hPrinter, hFile, "ERROR: dwBytesWritten != dwBytesRead!", NOT_HANDED_OVER);
        dwDone += dwWritten;
    }

    if (!EndPagePrinter(hPrinter))
        return StopRaw(hPrinter, hFile, "ERROR: Failed EndPagePrinter!", NOT_HANDED_OVER);
    // The last moment a label can be taken back unprinted: a job that has
    // ended meanwhile (a slow spooler, an abort, the next job begun) does
    // not get it.
    if (JobOver(dwJob))
        return StopRaw(hPrinter, hFile, kRawJobEnded, JOB_ENDED);
    if (!EndDocPrinter(hPrinter))
        return StopRaw(hPrinter, hFile, "ERROR: Failed EndDocPrinter!", NOT_HANDED_OVER);
    ClosePrinter(hPrinter);
    CloseHandle(hFile);

    // The label is the job's to delete should the job be aborted, unless it
    // ended since the check above: then it is deleted at once.
    LockDriver();
    bool fOver = JobOverLocked(dwJob);
    if (!fOver)
    {
        g_Driver.g_dwPrintDocument = dwDocument;
        CopyFieldText(g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter), szPrinterName,
                      sizeof(szPrinterName));
        CopyFieldText(g_Driver.g_szPrintDocName, sizeof(g_Driver.g_szPrintDocName), szDocName, sizeof(szDocName));
    }
    UnlockDriver();
    if (fOver)
    {
        DeleteDocumentIfOurs(dwDocument, szPrinterName, szDocName);
        return JOB_ENDED;
    }
    PrintHandedOver(dwJob);
    return HANDED_OVER;
}

} // namespace

BOOL PrintNotHandedOver(DWORD dwJob)
{
    // The disc is still in the printer tray, unprinted: the operator may mend
    // the cause and have the same label handed over again, or end the job
    // (the hosts' polls then answer "aborted"; the next job begin finds the
    // disc in the tray and rejects it). The print wait does not time out
    // while this is asked. A job that has ended meanwhile is not asked about,
    // and the answer does nothing for it.
    LockDriver();
    bool fOver = JobOverLocked(dwJob);
    if (!fOver)
        g_Driver.g_fHandOverBoxUp = TRUE;
    UnlockDriver();
    if (fOver)
    {
        DebugLog("ERROR: print not handed over - its job has ended");
        return FALSE;
    }
    DebugLog("ERROR: print not handed over - asking Retry or Cancel");
    char szText[512];
    char szCaption[50];
    int cch = LoadStringA(g_Driver.g_hModule, IDS_PRINTER_ERROR, szText, sizeof(szText));
    if (cch < 0)
        cch = 0;
    snprintf(szText + cch, sizeof(szText) - cch, "%s%s", cch > 0 ? "\n" : "", kNotHandedOverText);
    if (LoadStringA(g_Driver.g_hModule, IDS_CAPTION, szCaption, sizeof(szCaption)) <= 0)
        szCaption[0] = '\0';
    const int nAnswer = MessageBoxA(NULL, szText, szCaption, MB_RETRYCANCEL | MB_ICONERROR | MB_SETFOREGROUND);

    LockDriver();
    if (g_Driver.g_dwJobSerial == dwJob)
        g_Driver.g_fHandOverBoxUp = FALSE;
    fOver = JobOverLocked(dwJob);
    if (!fOver && nAnswer != IDRETRY)
        g_Driver.g_fJobAborted = TRUE;
    UnlockDriver();
    if (fOver)
    {
        DebugLog("Print not handed over: its job ended while the operator was asked");
        return FALSE;
    }
    if (nAnswer != IDRETRY)
    {
        DebugLog("User aborted: print not handed over - job aborting");
        return FALSE;
    }
    DebugLog("User chose Retry: the label is handed over again");
    return TRUE;
}

DWORD WINAPI SendPrintThread(LPVOID pParam)
{
    DebugLog("(__PRINTING STARTED__)");
    if (pParam == NULL)
        return 0;
    const unsigned nJob = static_cast<unsigned>(*static_cast<const unsigned char*>(pParam)) - '0';
    if (nJob >= MAX_PRINT_JOBS)
        return 0;

    char szFile[FILE_NAME_SIZE];
    char szPrinter[PRINTER_NAME_SIZE];
    char szPort[sizeof(g_Driver.g_szPrinterPort)];
    LockDriver();
    CopyFieldText(szFile, sizeof(szFile), g_Driver.g_PrintJobs[nJob].szFile, sizeof(PrintJobRecord::szFile));
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter));
    CopyFieldText(szPort, sizeof(szPort), g_Driver.g_szPrinterPort, sizeof(g_Driver.g_szPrinterPort));
    // The job this print belongs to.
    const DWORD dwJob = g_Driver.g_dwJobSerial;
    UnlockDriver();

    const size_t cch = strlen(szFile);
    const bool fDesign = cch > 4 && _stricmp(szFile + cch - 4, ".STD") == 0;
    HandOver result;
    for (;;)
    {
        result = fDesign ? PrintDesign(szFile, szPrinter, szPort, dwJob) : PrintRaw(szFile, szPrinter, szPort, dwJob);
        if (result != NOT_HANDED_OVER || !PrintNotHandedOver(dwJob))
            break;
    }
    return result == HANDED_OVER ? 1 : 0;
}

void DeleteUnprintedLabel()
{
    // A label the printer still holds when its job is aborted would print as
    // soon as the printer is ready again: on an empty tray, or on the next
    // job's disc. It is taken out of the printer's queue. (A design handed
    // to the label designer is the designer's: it cannot be taken back.)
    char szPrinter[sizeof(g_Driver.g_szPrintDocPrinter)];
    char szDocName[sizeof(g_Driver.g_szPrintDocName)];
    LockDriver();
    const DWORD dwDocument = g_Driver.g_dwPrintDocument;
    g_Driver.g_dwPrintDocument = 0;
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter));
    CopyFieldText(szDocName, sizeof(szDocName), g_Driver.g_szPrintDocName, sizeof(g_Driver.g_szPrintDocName));
    UnlockDriver();
    if (dwDocument != 0)
        DeleteDocumentIfOurs(dwDocument, szPrinter, szDocName);
}

BOOL StartSendPrintThread(char cJob)
{
    LPVOID pParam = const_cast<char*>(&g_JobDigits.c[static_cast<unsigned char>(cJob)]);
    HANDLE hThread = CreateThread(NULL, 0, SendPrintThread, pParam, 0, NULL);
    if (hThread == NULL)
        return FALSE;
    CloseHandle(hThread);
    return TRUE;
}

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

    DWORD dwStart = GetTickCount();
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

void WaitForPrinting(RoboStatus* pStatus)
{
    DebugLog("->WaitForPrinting() started");
    DWORD dwStart = GetTickCount();
    // A printer the robot cannot reach shows tray "X": its time-out counts
    // from the first "X" of the readings in a row, so that one passing "X"
    // after a long print does not bring the box at once.
    bool fUnreachableRun = false;
    DWORD dwUnreachableSince = 0;
    for (;;)
    {
        Sleep(PRINT_WAIT_POLL_MS);
        LockDriver();
        const bool fBoxUp = g_Driver.g_fHandOverBoxUp != FALSE;
        UnlockDriver();
        if (fBoxUp)
        {
            // The label is not handed over yet and the operator is asked
            // about it: nothing to time out.
            dwStart = GetTickCount();
            fUnreachableRun = false;
        }
        const bool fRead = GetSystemStatus(pStatus) && pStatus->bStatus == 'I';
        // A printer the robot cannot reach over its cable (switched off,
        // cable out) shows tray "X" and never becomes idle: it gets the
        // same time-out as a tray that never comes out, so the user is
        // asked instead of the job waiting for ever without a window.
        const bool fUnreachable = fRead && pStatus->bPrinterTray == 'X';
        if (!fUnreachable || pStatus->bError != '.' || fBoxUp)
        {
            fUnreachableRun = false;
        }
        else if (!fUnreachableRun)
        {
            fUnreachableRun = true;
            dwUnreachableSince = GetTickCount();
        }
        if (fRead)
        {
            if (pStatus->bError == '.' && (pStatus->bPrinterState == 'I' || fUnreachable))
            {
                if (pStatus->bPrinterState == 'I' && pStatus->bPrinterTray == 'O')
                {
                    LockDriver();
                    g_Driver.g_fPrinterTrayOut = FALSE;
                    g_Driver.g_dwPrintDocument = 0;
                    UnlockDriver();
                    DebugLog("===COMPLETED PRINTING===");
                    break;
                }
                const DWORD dwSince = fUnreachableRun ? dwUnreachableSince : dwStart;
                if (GetTickCount() - dwSince > PRINT_WAIT_BOX_MS)
                {
                    DebugLog("More than 60 seconds of waiting for printer - send Tray Out");
                    if (MessageBoxA(NULL, kPrintWaitBoxText, "Zantro", MB_RETRYCANCEL) == IDRETRY)
                    {
                        MovePrinterTray(TRAY_OUT, pStatus);
                        dwStart = GetTickCount();
                        fUnreachableRun = false;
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
        if (JobAborted())
            break;
    }
    NotifyPrintingDlg(IDCANCEL, 0);
    LockDriver();
    ++g_Driver.g_dwPrintNumber;
    UnlockDriver();
    DebugLog("<-WaitForPrinting returning");
}
