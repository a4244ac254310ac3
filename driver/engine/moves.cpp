// Disc moves for recorders and the journeys through the printer and the
// laminator: what the hosts post and poll.
#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "core/text.h"
#include "engine/command_queue.h"
#include "engine/rejects.h"
#include "engine/send_queue.h"
#include "engine/sequences.h"
#include "jobdialogs/job_dialogs.h"
#include "printfile/print_file.h"
#include "recorders/trays.h"
#include "resources/resource.h"
#include "zantro.h"

#define PRINT_QUEUE_POLL_MS 100

namespace
{

// The unit index of a host's unit number, or -1.
int FindUnit(DWORD dwUnit)
{
    for (WORD i = 0; i < g_Driver.g_wNumUnits && i < MAX_UNITS; i++)
        if ((DWORD)g_Driver.g_Units[i].dwUnit == dwUnit)
            return i;
    return -1;
}

// A unit the drive assignment placed at a robot position (A to D): selected,
// its route names the position, and the position names it back. A unit
// without one has nowhere the arm could find its disc.
bool HasRobotPosition(int u)
{
    char c = g_Driver.g_UnitRoutes[u].szPosition[0];
    return g_Driver.g_Units[u].fSelected && c >= POS_RECORDER_A && c <= POS_RECORDER_D &&
           g_Driver.g_bDriveIndex[c - POS_RECORDER_A] == u;
}

// The bins of the disc a unit holds, with the lock held: its route's, which
// the confirmed drop into the recorder wrote. A disc this library instance
// never dropped there (the host started again with a recorded disc inside)
// has no route: it goes where a finished disc goes, onto the output bin
// paired with the input bin in use, and a disc parked on the way to the
// printer is carried back onto that input bin.
void RouteBinsLocked(int u, char* pcIn, char* pcOut)
{
    const UnitRoute& route = g_Driver.g_UnitRoutes[u];
    if (route.cInputBin != 0 && route.cOutputBin != 0)
    {
        *pcIn = route.cInputBin;
        *pcOut = route.cOutputBin;
        return;
    }
    BYTE b = g_Driver.g_bInputBin < g_Driver.g_dwNumInputBins ? g_Driver.g_bInputBin : 0;
    *pcIn = g_Driver.g_szInputBins[b];
    *pcOut = g_Driver.g_szOutputBins[b];
    DebugLogF("Unit %d holds a disc of no known route: bins %c and %c", u, *pcIn, *pcOut);
}

// A disc is taken out of a unit whose tray the driver holds closed and empty
// (a job begin closes every tray so, and so does Zantro_Init): the host says
// it holds a disc, so the tray is opened before the arm goes there, once it
// has settled from its last movement. With the lock held.
void TrayHoldsDiscLocked(int u)
{
    UnitRecord* pUnit = &g_Driver.g_Units[u];
    if (pUnit->bTrayState == TRAY_CLOSED_EMPTY)
        pUnit->bTrayState = TRAY_CLOSED_WITH_DISC;
}

// The reject position a reject goes to, counted there: G alone with the
// laminator, G then H without. It is taken before the post's locked step,
// as full positions ask the operator to clear them (a box shown under the
// lock would hold the send-queue thread and every poll): Retry rejects the
// disc into the emptied position, Cancel aborts the job (false).
bool TakeRejectForPost(char* pcReject)
{
    if (TakeRejectPositions(1, pcReject))
        return true;
    SetJobAborted();
    return false;
}

// A reject position taken for a post that queues nothing after all: its
// count given back. With the lock held.
void GiveBackReject(char cReject)
{
    BYTE* pbCount = cReject == POS_REJECT_G ? &g_Driver.g_bRejectsG : &g_Driver.g_bRejectsH;
    if (*pbCount > 0)
        (*pbCount)--;
}

// True (with its log line) when the job is aborted: a post then queues
// nothing.
bool AbortedJobTakesNothing()
{
    LockDriver();
    bool fAborted = g_Driver.g_fJobAborted != 0;
    UnlockDriver();
    if (fAborted)
        DebugLog("PostMoveDisc: the job is aborted - nothing queued");
    return fAborted;
}

// A reject into the position taken for it, with the lock held: a tray the
// driver holds closed and empty is taken as holding the disc, and opened no
// sooner than 10.5 s from now.
void QueueRejectLocked(const QueueTarget& q, int u, const char* pszPos, const char* pszReject)
{
    UnitRecord* pUnit = &g_Driver.g_Units[u];
    if (pUnit->bTrayState == TRAY_CLOSED_EMPTY)
    {
        pUnit->bTrayState = TRAY_CLOSED_WITH_DISC;
        g_Driver.g_dwTrayTime[u] = GetTickCount();
    }
    QueueReject(q, pszPos, pszReject, (char)('0' + u));
}

// The previous work a journey must not be queued behind: the send-queue
// thread working the print queue alone (a disc is in the printer), and for
// the journeys from the input bin also the thread still running. Called with
// the lock held.
bool BusyLocked(bool fAlsoRunning)
{
    return g_Driver.g_fPrintQueueOnly || (fAlsoRunning && g_Driver.g_fSendQueueRunning);
}

// Waits until the flags say the previous work is done (or the job aborted).
void WaitUntilClear(bool fAlsoRunning)
{
    for (;;)
    {
        LockDriver();
        bool fBusy = BusyLocked(fAlsoRunning);
        bool fAborted = g_Driver.g_fJobAborted != 0;
        UnlockDriver();
        if (!fBusy || fAborted)
            break;
        Sleep(PRINT_QUEUE_POLL_MS);
    }
    DebugLog("PostMoveAndPrint - Continuing...Previous printing complete.");
}

enum ClearStep
{
    CLEAR_LOCKED, // the lock is held and the journey may be queued
    CLEAR_AGAIN,  // the thread turned busy meanwhile: wait again
    CLEAR_ABORTED // the job is aborted: nothing is queued
};

// The locked step that queues a journey begins by looking at the flags
// again: between the wait and this step the send-queue thread may have
// turned to the print queue alone and run a "PRINT:". Holds the lock on
// CLEAR_LOCKED only.
ClearStep LockIfStillClear(bool fAlsoRunning)
{
    LockDriver();
    if (g_Driver.g_fJobAborted)
    {
        UnlockDriver();
        DebugLog("PostMoveAndPrint refused: the job is aborted");
        return CLEAR_ABORTED;
    }
    if (BusyLocked(fAlsoRunning))
    {
        UnlockDriver();
        return CLEAR_AGAIN;
    }
    return CLEAR_LOCKED;
}

// Waits until the previous work is done and takes the lock for the
// journey's locked step: true with the lock held, false (without it) when
// the job is aborted.
bool LockWhenClear(bool fAlsoRunning)
{
    ClearStep step;
    do
    {
        WaitUntilClear(fAlsoRunning);
        step = LockIfStillClear(fAlsoRunning);
    } while (step == CLEAR_AGAIN);
    return step == CLEAR_LOCKED;
}

// The printer must be chosen before a print is queued.
bool PrinterChosen()
{
    if (!g_Driver.g_fUsePrinter)
        RunSelectPrinterDialog();
    if (!g_Driver.g_fUsePrinter)
    {
        DebugLog("ERROR: No printer selected!");
        return false;
    }
    return true;
}

void SetPrinterPosFromName()
{
    g_Driver.g_szPrinterPos[0] = BeginsWith(g_Driver.g_szPrinter, "Tavlo Optical") ? 'I' : 'S';
    g_Driver.g_szPrinterPos[1] = '\0';
}

// Takes the next print-job record, with the lock held by the caller, who
// queues the journey in the same locked step: the file to print and, for a
// recorded disc, the bins it is parked on and carried back to. The record's
// number is the journey's "PRINT:" digit; a "PRINT:" of the running thread
// cannot come between the two. -1 when all records are taken.
int TakePrintJobRecord(const char* pszFile, size_t cchFile, char cFrom, char cTo)
{
    BYTE n = g_Driver.g_bPrintJobs;
    if (n >= MAX_PRINT_JOBS || cchFile >= sizeof(g_Driver.g_PrintJobs[n].szFile))
        return -1;
    PrintJobRecord& job = g_Driver.g_PrintJobs[n];
    memcpy(job.szFile, pszFile, cchFile);
    job.szFile[cchFile] = '\0';
    job.cFrom = cFrom;
    job.cTo = cTo;
    g_Driver.g_bPrintJobs = (BYTE)(n + 1);
    return n;
}

// All print-job records taken: the send-queue thread frees one at each
// "PRINT:". True once one is free; false (the call is refused) when no thread
// runs, or is about to be started for queued print work, that could free one.
bool WaitForFreePrintJobRecord()
{
    bool fLogged = false;
    for (;;)
    {
        LockDriver();
        bool fFull = g_Driver.g_bPrintJobs >= MAX_PRINT_JOBS;
        bool fGoing = (g_Driver.g_fSendQueueRunning || g_Driver.g_bPRN_Index > 0) && !g_Driver.g_fJobAborted;
        UnlockDriver();
        if (!fFull)
            return true;
        if (!fGoing)
        {
            DebugLog("PostMoveAndPrint refused: all print-job records in use");
            return false;
        }
        if (!fLogged)
            DebugLog("PostMoveAndPrint - waiting for a free print-job record");
        fLogged = true;
        Sleep(PRINT_QUEUE_POLL_MS);
    }
}

// A load or an unload meets the bins: while recorded discs are parked on
// the output bin for the printer, an unload would drop onto the parked stack
// (the transfer would carry the unloaded disc to the printer with a parked
// disc's label); once they are carried onto the input bin, a load would
// pick one for a blank. It waits, with the unit busy, until none is in its
// way; it returns with the lock held, also when the job is aborted or
// nothing runs that could take the parked discs on.
void LockWhenNoDiscsParked(int u, bool fLoad)
{
    bool fLogged = false;
    for (;;)
    {
        LockDriver();
        bool fGoing = g_Driver.g_fSendQueueRunning || g_Driver.g_bPRN_Index > 0;
        BYTE bInTheWay = fLoad ? g_Driver.g_bCarriedDiscs : g_Driver.g_bParkedDiscs;
        if (bInTheWay == 0 || g_Driver.g_fJobAborted || !fGoing)
            return;
        g_Driver.g_Units[u].dwJobState = 2;
        UnlockDriver();
        if (!fLogged)
            DebugLog("PostMoveDisc - waiting for the discs parked for the printer");
        fLogged = true;
        Sleep(PRINT_QUEUE_POLL_MS);
    }
}

void StartThreadIfIdle(const char* pszLog)
{
    StartSendQueue(pszLog);
}

} // namespace

DWORD WINAPI Zantro_PostMoveDisc(DWORD dwUnit, DWORD dwAction, DWORD, DWORD)
{
    if (!g_Driver.g_fInitDone)
    {
        DebugLog("PostMoveDisc refused: Zantro_Init has not succeeded");
        return 0;
    }
    int u = FindUnit(dwUnit);
    if (u < 0)
        return 0;
    if (dwAction == 1000 || dwAction == 1001)
    {
        MessageBoxA(NULL, "This is currently not supported.\nPlease use the Rasterhand application.",
                    g_Driver.g_szCaption, MB_OK);
        return 0;
    }
    if (!HasRobotPosition(u))
    {
        DebugLogF("PostMoveDisc refused: unit %lu has no robot position", (unsigned long)dwUnit);
        return 0;
    }
    g_Driver.g_fNoWarnAbort = 0;
    DebugLogF("** PostMoveDisc %lu  u=%d  dwUnit=%lu", (unsigned long)dwAction, u, (unsigned long)dwUnit);
    const char* pszPos = g_Driver.g_UnitRoutes[u].szPosition;
    char szPos[2] = {pszPos[0], '\0'};
    char cDigit = (char)('0' + u);

    // In an aborted job nothing is queued, so nothing is pre-processed (a
    // load would open its recorder's tray) and the abort sequence does not
    // run again; the post is still taken (0 would say "no such unit").
    if (AbortedJobTakesNothing())
        return 1;
    char szReject[2] = {'\0', '\0'};
    bool fReject = dwAction == 300 || dwAction == 301;
    if (fReject && !TakeRejectForPost(&szReject[0]))
        return 1; // cancelled: the job is aborted, nothing is queued
    if (dwAction == 400 || dwAction == 500 || dwAction == 600 || dwAction == 700)
    {
        char sz[60];
        snprintf(sz, sizeof(sz), "PostMoveDisc %lu is not supported!", (unsigned long)dwAction);
        MessageBoxA(NULL, sz, g_Driver.g_szCaption, MB_OK);
    }

    // The post is queued in one locked step, its target, its whole sequence
    // and the unit's state: another host thread's post cannot come between
    // two of its commands (the arm holding this unit's disc would go on to
    // that post's pick).
    if (dwAction == 100 || dwAction == 101 || dwAction == 200 || dwAction == 201)
        LockWhenNoDiscsParked(u, dwAction == 100 || dwAction == 101);
    else
        LockDriver();
    if (g_Driver.g_fJobAborted)
    {
        if (fReject)
            GiveBackReject(szReject[0]);
        UnlockDriver();
        DebugLog("PostMoveDisc: the job is aborted - nothing queued");
        return 1;
    }
    switch (dwAction)
    {
    case 100:
    case 101:
        g_Driver.g_fNoWarnAbort = dwAction == 101;
        DebugLog(dwAction == 101 ? "Load for Stream" : "Load");
        QueueLoad(LoadTarget(), szPos, cDigit);
        break;
    case 200:
    case 201:
    {
        g_Driver.g_fNoWarnAbort = dwAction == 201;
        DebugLog(dwAction == 201 ? "Unload (no error)" : "Unload");
        char cIn, cOut;
        RouteBinsLocked(u, &cIn, &cOut);
        TrayHoldsDiscLocked(u);
        QueueUnload(szPos, cOut, cDigit);
        break;
    }
    case 300:
    case 301:
        g_Driver.g_fNoWarnAbort = dwAction == 301;
        DebugLog(dwAction == 301 ? "Reject (no error)" : "Reject");
        if (fReject)
            QueueRejectLocked(LoadTarget(), u, szPos, szReject);
        break;
    default:
        break;
    }
    g_Driver.g_Units[u].dwJobState = 2;
    UnlockDriver();
    StartThreadIfIdle("Post_move now calling SendQueueThread");
    return 1;
}

DWORD WINAPI Zantro_CheckMoveDisc(DWORD dwUnit)
{
    if (!g_Driver.g_fInitDone)
        return 0;
    int u = FindUnit(dwUnit);
    if (u < 0)
        return 0;
    LockDriver();
    if (g_Driver.g_fJobAborted)
    {
        DebugLog("CheckMoveDisc:  g_fJobAborted=TRUE.  Aborting.");
        UnlockDriver();
        return 4;
    }
    DWORD dwResult;
    if (g_Driver.g_Units[u].dwJobState == 3)
        dwResult = 1;
    else if (ErrorDialogUpLocked() || g_Driver.g_fSendQueueRunning)
        dwResult = 2;
    else
        dwResult = 4;
    UnlockDriver();
    if (dwResult == 4)
        DebugLog("CheckMoveDisc() Nothing more to do. Aborting.");
    return dwResult;
}

namespace
{

// Action 1000: a blank disc from the input bin, printed, onto the output bin.
DWORD PostBlankDiscPrint(const char* pszFile, size_t cchFile)
{
    if (g_Driver.g_fPrintOnlyApp)
    {
        SetPrinterPosFromName();
        g_Driver.g_fUsePrinter = 1;
    }
    else if (!PrinterChosen())
    {
        return 0;
    }
    char szPrinter[2] = {g_Driver.g_szPrinterPos[0], '\0'};
    if (!LockWhenClear(true))
        return 0;
    int n = TakePrintJobRecord(pszFile, cchFile, 0, 0);
    if (n < 0)
    {
        UnlockDriver();
        DebugLog("PostMoveAndPrint refused: all print-job records in use");
        return 0;
    }
    QueueBlankDiscPrint(szPrinter, (char)('0' + n));
    UnlockDriver();
    return 1;
}

// Action 2000: a recorded disc out of its recorder, printed (at once, or
// parked on its output bin while other discs print), onto its output bin.
DWORD PostRecordedDiscPrint(DWORD dwUnit, DWORD dwSttng, const char* pszFile1, size_t cchFile1,
                            const char* pszFile2, DWORD dwDiscNum)
{
    int u = FindUnit(dwUnit);
    if (u < 0)
        return 0;
    if (!HasRobotPosition(u))
    {
        DebugLogF("PostMoveAndPrint refused: unit %lu has no robot position", (unsigned long)dwUnit);
        return 0;
    }
    DebugLogF("## PostMoveAndPrint %lu  u=%d  dwUnit=%lu  dwSttng=%lu  dwDiscNum=%lu", 2000UL, u,
        (unsigned long)dwUnit, (unsigned long)dwSttng, (unsigned long)dwDiscNum);
    DebugLogF("File1=%s   File2=%s", pszFile1, pszFile2);
    if (g_Driver.g_fPrintOnlyApp)
    {
        size_t cch = strnlen(pszFile2, sizeof(g_Driver.g_szPrinter) - 1);
        memcpy(g_Driver.g_szPrinter, pszFile2, cch);
        g_Driver.g_szPrinter[cch] = '\0';
        g_Driver.g_fUsePrinter = 1;
    }
    else if (!PrinterChosen())
    {
        return 0;
    }
    bool fLastDisc = dwDiscNum == g_Driver.g_dwHowMany;
    if (fLastDisc)
        DebugLog("LastDisc = TRUE");
    // The unit is busy from here on: a host polling it meanwhile (from
    // another thread) must not take the previous move's state for a free
    // recorder while this call waits.
    LockDriver();
    g_Driver.g_Units[u].dwJobState = 2;
    UnlockDriver();
    if (!WaitForFreePrintJobRecord())
        return 0;
    DebugLog("PostMoveAndPrint - May need to wait for previous print.");

    char szPos[2] = {g_Driver.g_UnitRoutes[u].szPosition[0], '\0'};
    char cIn = 0, cOut = 0;
    char cDigit = (char)('0' + u);
    char szPrinter[2] = {g_Driver.g_szPrinterPos[0], '\0'};
    // The record is taken in the step that looks at the flags last: a call
    // that finds the thread turned to the print queue alone, or the last
    // record taken by another call, goes back to the waits.
    int n = -1;
    for (bool fFirst = true;; fFirst = false)
    {
        if (!fFirst && !WaitForFreePrintJobRecord())
            return 0;
        if (!LockWhenClear(false))
            return 0;
        RouteBinsLocked(u, &cIn, &cOut);
        n = TakePrintJobRecord(pszFile1, cchFile1, cOut, cIn);
        if (n >= 0)
            break;
        UnlockDriver();
    }
    TrayHoldsDiscLocked(u);
    if (n > 0)
        g_Driver.g_bParkedDiscs++;
    // With Record-Print on, the host hears of every disc but the job's last
    // as soon as it is out of its recorder.
    QueueRecordedDiscPrint(szPos, cIn, cOut, n, szPrinter, !fLastDisc && g_Driver.g_fRecordPrint, cDigit);
    UnlockDriver();
    return 1;
}

// Action 4000: a disc from the input bin, only laminated, onto the output bin.
// It prints nothing and takes no print-job record.
DWORD PostLaminateOnly()
{
    if (!g_Driver.g_fUseLaminator)
    {
        MessageBoxA(NULL,
                    "The laminator is not selected.  Please click on the \"Robot Options\" button, check \"Use "
                    "Laminator\", and try again.",
                    "Error", MB_OK);
        return 0;
    }
    g_Driver.g_fLaminateOnly = 1;
    if (!LockWhenClear(true))
        return 0;
    QueueLaminateOnly();
    UnlockDriver();
    return 1;
}

} // namespace

DWORD WINAPI Zantro_PostMoveAndPrint(DWORD dwUnit, DWORD dwAction, DWORD dwSttng, const char* pszFile1,
                                     const char* pszFile2, DWORD dwDiscNum)
{
    if (!g_Driver.g_fInitDone)
    {
        DebugLog("PostMoveAndPrint refused: Zantro_Init has not succeeded");
        return 0;
    }
    if (pszFile1 == NULL)
        pszFile1 = "";
    if (pszFile2 == NULL)
        pszFile2 = "";
    LockDriver();
    g_Driver.g_fPrinting = 1;
    UnlockDriver();

    // The file name must fit its record whole: a longer name would name
    // another file once cut.
    size_t cchFile1 = strnlen(pszFile1, sizeof(g_Driver.g_PrintJobs[0].szFile));
    if (cchFile1 >= sizeof(g_Driver.g_PrintJobs[0].szFile))
    {
        DebugLog("PostMoveAndPrint refused: print file name too long");
        return 0;
    }
    if (dwAction != 4000 && IsLabelDesignPath(pszFile1) && !g_Driver.g_fLabelDesigner)
    {
        ShowResMessage(NULL, IDS_STD_WITHOUT_DESIGNER, IDS_CAPTION, MB_SETFOREGROUND);
        return 0;
    }

    DWORD dwResult = 1; // other codes queue nothing
    if (dwAction == 1000)
        dwResult = PostBlankDiscPrint(pszFile1, cchFile1);
    else if (dwAction == 2000)
        dwResult = PostRecordedDiscPrint(dwUnit, dwSttng, pszFile1, cchFile1, pszFile2, dwDiscNum);
    else if (dwAction == 4000)
        dwResult = PostLaminateOnly();
    if (dwResult != 1)
        return dwResult;
    StartThreadIfIdle("PostMoveAndPrint() now calling SendQueueThread");
    return 1;
}
