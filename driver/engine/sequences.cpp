// The command sequences the driver queues.
#include "engine/sequences.h"

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/text.h"
#include "engine/command_queue.h"

#define LAMINATOR_PAUSE_MS 3000

void QueueTarget::Add(const char* pszText1, const char* pszText2, char cParam) const
{
    if (fPrint)
        PRN_Queue(pszText1, pszText2, cParam);
    else
        Queue_Cmd(pszText1, pszText2, cParam);
}

QueueTarget LoadTarget()
{
    LockDriver();
    QueueTarget t = {g_Driver.g_fPrintQueueOnly != 0};
    UnlockDriver();
    return t;
}

void QueuePickUp(const QueueTarget& q, const char* pszAt, char cAt)
{
    q.Add("_MOVE:", pszAt, pszAt != NULL ? 0 : cAt);
    q.Add("PICKUP", NULL, 0);
}

void QueueDrop(const QueueTarget& q, const char* pszAt, char cAt)
{
    q.Add("_MOVE:", pszAt, pszAt != NULL ? 0 : cAt);
    q.Add("DROPOFF", NULL, 0);
}

void QueueCarry(const QueueTarget& q, const char* pszFrom, char cFrom, const char* pszTo, char cTo)
{
    QueuePickUp(q, pszFrom, cFrom);
    QueueDrop(q, pszTo, cTo);
}

void QueueLoad(const QueueTarget& q, const char* pszPos, char cUnitDigit)
{
    q.Add(pszPos, NULL, 0);
    QueueCarry(q, NULL, 0, pszPos, 0);
    q.Add("DONE:", NULL, cUnitDigit);
}

void QueueUnload(const char* pszPos, char cOut, char cUnitDigit)
{
    QueueCarry(kGlobalQueue, pszPos, 0, NULL, cOut);
    kGlobalQueue.Add("DONE:", NULL, cUnitDigit);
}

void QueueReject(const QueueTarget& q, const char* pszPos, const char* pszReject, char cUnitDigit)
{
    QueueCarry(q, pszPos, 0, pszReject, 0);
    q.Add("DONE:", NULL, cUnitDigit);
}

void QueueLaminatorPassage(const QueueTarget& q, bool fLaminate)
{
    q.Add("_LAMOUT", NULL, 0);
    QueueDrop(q, "E", 0);
    if (fLaminate)
    {
        q.Add("LAM:", NULL, '0');
        q.Add("WAITL:", NULL, 0);
    }
    else
    {
        q.Add("_LAMIN", NULL, 0);
        Sleep(LAMINATOR_PAUSE_MS);
    }
    q.Add("_LAMOUT", NULL, 0);
    QueuePickUp(q, "E", 0);
}

namespace
{

// After a drop into the printer tray: the tray closes.
void QueuePrinterTrayClosing(const QueueTarget& q)
{
    if (BeginsWith(g_Driver.g_szPrinter, "Tavlo Duo Hexa"))
    {
        DebugLog("Queueing hexa Move Printer tray and wait");
        q.Add("_PTI", NULL, 0);
    }
    else
    {
        q.Add("_TRAYIN", NULL, 0);
    }
}

// The held disc laid into the printer tray at pszPrinter, the tray closed.
void QueueIntoPrinter(const QueueTarget& q, const char* pszPrinter)
{
    QueueDrop(q, pszPrinter, 0);
    QueuePrinterTrayClosing(q);
}

// The disc in the printer tray printed as record cJob (with "XFER:" after
// its "PRINT:" when fTransfer), waited for over the centre bin, taken back,
// laminated when the laminator is used, and laid on the output bin pszOut
// ("O": the output bin of the input bin in use) or, with pszOut NULL, cOut.
void QueuePrintAndTakeOut(char cJob, bool fTransfer, const char* pszPrinter, const char* pszOut, char cOut)
{
    PRN_Queue("PRINT:", NULL, cJob);
    if (fTransfer)
        PRN_Queue("XFER:", NULL, 0);
    PRN_Queue("_MOVE:", NULL, '5');
    PRN_Queue("WAIT:", NULL, 0);
    QueuePickUp(kPrintQueue, pszPrinter, 0);
    if (g_Driver.g_fUseLaminator)
        QueueLaminatorPassage(kPrintQueue, true);
    QueueDrop(kPrintQueue, pszOut, cOut);
}

// The disc the arm holds into the printer through the global queue, with
// "XFER:" after its "PRINT:".
void QueuePrintHeldDisc(const char* pszPrinter, char cJob, const char* pszOut, char cOut)
{
    kGlobalQueue.Add("_TRAYOUT", NULL, 0);
    QueueIntoPrinter(kGlobalQueue, pszPrinter);
    QueuePrintAndTakeOut(cJob, true, pszPrinter, pszOut, cOut);
}

// The disc parked on bin cPark fetched into the printer through the print
// queue, without "XFER:".
void QueuePrintParkedDisc(char cPark, const char* pszPrinter, char cJob, char cOut)
{
    kPrintQueue.Add("_TRAYOUT", NULL, 0);
    QueuePickUp(kPrintQueue, NULL, cPark);
    QueueIntoPrinter(kPrintQueue, pszPrinter);
    QueuePrintAndTakeOut(cJob, false, pszPrinter, NULL, cOut);
}

} // namespace

void QueueBlankDiscPrint(const char* pszPrinter, char cJob)
{
    QueuePickUp(kGlobalQueue, NULL, 0);
    QueuePrintHeldDisc(pszPrinter, cJob, "O", 0);
}

void QueueRecordedDiscPrint(const char* pszPos, char cIn, char cOut, int nJob, const char* pszPrinter,
                            bool fDoneAtPick, char cUnitDigit)
{
    QueuePickUp(kGlobalQueue, pszPos, 0);
    if (fDoneAtPick)
        Queue_Cmd("DONE:", NULL, cUnitDigit);
    if (nJob == 0)
    {
        QueuePrintHeldDisc(pszPrinter, '0', NULL, cOut);
    }
    else
    {
        QueueDrop(kGlobalQueue, NULL, cOut);
        QueuePrintParkedDisc(cIn, pszPrinter, (char)('0' + nJob), cOut);
    }
    if (!fDoneAtPick)
        PRN_Queue("DONE:", NULL, cUnitDigit);
}

void QueueLaminateOnly()
{
    QueuePickUp(kGlobalQueue, NULL, 0);
    if (g_Driver.g_fUseLaminator)
        QueueLaminatorPassage(kPrintQueue, true);
    QueueDrop(kPrintQueue, "O", 0);
}

void QueueTransfer()
{
    // One locked step, as every host's post is: no post comes between a
    // carry's pick and its drop.
    LockDriver();
    BYTE bJobs = g_Driver.g_bPrintJobs;
    if (bJobs >= MAX_PRINT_JOBS)
        bJobs = MAX_PRINT_JOBS - 1;
    for (BYTE k = bJobs; k >= 1; k--)
    {
        const PrintJobRecord& job = g_Driver.g_PrintJobs[k];
        QueueCarry(kGlobalQueue, NULL, job.cFrom, NULL, job.cTo);
    }
    PRN_Queue("_TRAYIN", NULL, 0);
    // The parked discs go onto the input bin: the carries come before any
    // unload queued from now on, but a load must wait for their picks.
    g_Driver.g_bCarriedDiscs = (BYTE)(g_Driver.g_bCarriedDiscs + g_Driver.g_bParkedDiscs);
    g_Driver.g_bParkedDiscs = 0;
    UnlockDriver();
}

void QueueTestLoad(const char* pszPos)
{
    Queue_Cmd(pszPos, NULL, 0);
    QueueCarry(kGlobalQueue, NULL, 0, pszPos, 0);
}

void QueueTestUnload(const char* pszPos, const char* pszPrinter, bool fLaminator, char cOut)
{
    QueuePickUp(kGlobalQueue, pszPos, 0);
    if (pszPrinter != NULL)
    {
        Queue_Cmd("_TRAYOUT", NULL, 0);
        QueueDrop(kGlobalQueue, pszPrinter, 0);
        Queue_Cmd("_TRAYIN", NULL, 0);
        Queue_Cmd("_PTO", NULL, 0);
        QueuePickUp(kGlobalQueue, pszPrinter, 0);
        Queue_Cmd("_TRAYIN", NULL, 0);
    }
    if (fLaminator)
        QueueLaminatorPassage(kGlobalQueue, false);
    QueueDrop(kGlobalQueue, NULL, cOut);
}

void QueueLaminatorDiscOut(bool fTrayIn, const char* pszReject)
{
    if (fTrayIn)
        Queue_Cmd("_LAMOUT", NULL, 0);
    QueueCarry(kGlobalQueue, "E", 0, pszReject, 0);
}

void QueuePickerDiscOut(const char* pszReject)
{
    QueueDrop(kGlobalQueue, pszReject, 0);
}

void QueuePrinterDiscOut(const char* pszPrinter, const char* pszReject)
{
    Queue_Cmd("_TRAYOUT", NULL, 0);
    QueuePickUp(kGlobalQueue, pszPrinter, 0);
    Queue_Cmd("_PTI", NULL, 0);
    QueueDrop(kGlobalQueue, pszReject, 0);
}
