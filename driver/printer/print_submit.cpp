// Print submission: the print thread, a design through the label designer,
// a raw file to the spooler, and the box of a label not handed over.
#include "printer/print_submit.h"

#include <winspool.h>
#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "core/settings.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/label_delete.h"
#include "printer/label_designer.h"
#include "printer/printer_link.h"
#include "printfile/print_file.h"
#include "raw_spool.h"
#include "resources/resource.h"

namespace
{

enum
{
    FILE_NAME_SIZE = sizeof(PrintJobRecord::szFile) + 1,
    PRINTER_NAME_SIZE = sizeof(g_Driver.g_szPrinter) + 1
};

// What became of one attempt to hand a label over.
enum HandOver
{
    HANDED_OVER,     // the spooler or the label designer has it
    NOT_HANDED_OVER, // the file, the spooler or the designer refused it
    JOB_ENDED        // its job was aborted or a new job began meanwhile
};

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


// A text of the ANSI code page as UTF-16, whole or not at all.
bool ToWide(const char* psz, WCHAR* pwsz, int cchWide)
{
    // The length -1 makes the terminator part of the conversion. A buffer that is too small gives
    // 0, so a shortened name never reaches the print call.
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, psz, -1, pwsz, cchWide) > 0;
}

HandOver PrintDesign(const char* pszFile, const char* pszPrinter, const char* pszPort, DWORD dwJob)
{
    DebugLogF("Sending %s file through SureThing to %s on %s", pszFile, pszPrinter, pszPort);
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
        DebugLogF("ERROR: SureThing print failed (0x%08lx), left to the print wait", static_cast<unsigned long>(hr));
    }
    PrintHandedOver(dwJob);
    return HANDED_OVER;
}

// The raw print's job ended while the label was written: it is dropped.
const char kRawJobEnded[] = "Job ended: the label is dropped before it is handed over";

// The job digit of a raw print, for the spooling steps' questions.
struct RawPrintJob
{
    DWORD dwJob;
};

bool RawJobGoesOn(void* pContext)
{
    return !JobOver(static_cast<RawPrintJob*>(pContext)->dwJob);
}

// The page is started: the printer tray goes out with this print. The next
// job's tray is not this print's.
void RawPageStarted(void* pContext)
{
    LockDriver();
    if (!JobOverLocked(static_cast<RawPrintJob*>(pContext)->dwJob))
        g_Driver.g_fPrinterTrayOut = TRUE;
    UnlockDriver();
}

// The label spooled raw (shared/common/raw_spool.h): HANDED_OVER once its
// document is ended, with its number in *pdwDocument.
HandOver WriteRawLabel(const char* pszFile, const char* pszPrinterName, const char* pszDocName, DWORD dwJob,
                       DWORD* pdwDocument)
{
    static_assert(RAW_CHUNK_SIZE == PRINT_CHUNK_SIZE, "raw prints go in 4096-byte chunks");
    RawPrintJob job = {dwJob};
    RawSpoolSteps steps = {DebugLog, RawJobGoesOn, RawPageStarted, &job, 0};
    switch (SpoolRawFile(pszFile, pszPrinterName, pszDocName, &steps, pdwDocument))
    {
    case RAW_SPOOLED:
        return HANDED_OVER;
    case RAW_WITHDRAWN:
        DebugLog(kRawJobEnded);
        return JOB_ENDED;
    default:
        return NOT_HANDED_OVER;
    }
}

HandOver PrintRaw(const char* pszFile, const char* pszPrinter, const char* pszPort, DWORD dwJob)
{
    DebugLogF("Sending %s file directly to %s on %s", pszFile, pszPrinter, pszPort);
    char szPrinterName[PRINTER_NAME_SIZE];
    char szDocName[FILE_NAME_SIZE];
    CopyFieldText(szPrinterName, sizeof(szPrinterName), pszPrinter, PRINTER_NAME_SIZE);
    CopyFieldText(szDocName, sizeof(szDocName), pszFile, FILE_NAME_SIZE);
    DWORD dwDocument = 0;
    HandOver result = WriteRawLabel(pszFile, szPrinterName, szDocName, dwJob, &dwDocument);
    if (result != HANDED_OVER)
        return result;

    // The label is the job's to delete should the job be aborted, unless it
    // ended since the last check: then it is deleted at once.
    LockDriver();
    bool fOver = JobOverLocked(dwJob);
    if (!fOver)
    {
        g_Driver.g_dwPrintDocument = dwDocument;
        CopyFieldText(g_Driver.g_szPrintDocPrinter, sizeof(g_Driver.g_szPrintDocPrinter), szPrinterName,
                      sizeof(szPrinterName));
        CopyFieldText(g_Driver.g_szPrintDocName, sizeof(g_Driver.g_szPrintDocName), szDocName,
                      sizeof(szDocName));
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
    // Text 106, then how to go on.
    char szHow[256];
    int cch = LoadStringA(g_Driver.g_hModule, IDS_PRINTER_ERROR, szText, sizeof(szText));
    if (cch < 0)
        cch = 0;
    if (LoadStringA(g_Driver.g_hModule, IDS_NOT_HANDED_OVER, szHow, sizeof(szHow)) <= 0)
        szHow[0] = '\0';
    snprintf(szText + cch, sizeof(szText) - cch, "%s%s", cch > 0 && szHow[0] != '\0' ? "\n" : "", szHow);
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
    // The job it was started in: a thread first run after that job ended
    // (aborted, or the next one begun) must not take the next job for its own.
    const PrintThreadParam param = *static_cast<const PrintThreadParam*>(pParam);
    HeapFree(GetProcessHeap(), 0, pParam);
    const DWORD dwJob = param.dwJob;
    const unsigned nJob = static_cast<unsigned>(static_cast<unsigned char>(param.cJob)) - '0';
    if (nJob >= MAX_PRINT_JOBS)
        return 0;

    char szFile[FILE_NAME_SIZE];
    char szPrinter[PRINTER_NAME_SIZE];
    char szPort[sizeof(g_Driver.g_szPrinterPort)];
    LockDriver();
    CopyFieldText(szFile, sizeof(szFile), g_Driver.g_PrintJobs[nJob].szFile, sizeof(PrintJobRecord::szFile));
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter));
    CopyFieldText(szPort, sizeof(szPort), g_Driver.g_szPrinterPort, sizeof(g_Driver.g_szPrinterPort));
    UnlockDriver();

    const bool fDesign = IsLabelDesignPath(szFile);
    HandOver result;
    for (;;)
    {
        result = fDesign ? PrintDesign(szFile, szPrinter, szPort, dwJob) : PrintRaw(szFile, szPrinter, szPort, dwJob);
        if (result != NOT_HANDED_OVER || !PrintNotHandedOver(dwJob))
            break;
    }
    return result == HANDED_OVER ? 1 : 0;
}

BOOL StartSendPrintThread(char cJob, DWORD dwJob)
{
    PrintThreadParam* pParam =
        static_cast<PrintThreadParam*>(HeapAlloc(GetProcessHeap(), 0, sizeof(PrintThreadParam)));
    if (pParam == NULL)
        return FALSE;
    pParam->cJob = cJob;
    pParam->dwJob = dwJob;
    HANDLE hThread = CreateThread(NULL, 0, SendPrintThread, pParam, 0, NULL);
    if (hThread == NULL)
    {
        HeapFree(GetProcessHeap(), 0, pParam);
        return FALSE;
    }
    CloseHandle(hThread);
    return TRUE;
}
