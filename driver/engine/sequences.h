// Every command sequence the driver queues: a host's loads, unloads and
// rejects, the print journeys and the laminate-only journey, the transfer of
// parked discs while a disc prints, the movement test's passes, and the
// discs a job begin finds left behind. The exports, the job begin, the
// movement test and the "XFER:" of the send-queue thread queue through these
// and through nothing else.
//
// The commands' layout, which the send-queue thread relies on: every PICKUP
// and every DROPOFF comes directly after the "_MOVE:" that takes the arm to
// where it picks or drops, in the same queue (the rule of
// engine/command_queue.h). Every PICKUP here is queued by QueuePickUp and
// every DROPOFF by QueueDrop, each of which queues its "_MOVE:" first.
//
// A host's post (engine/moves.cpp) and the "XFER:" transfer call these with
// the lock held across the whole sequence (the lock is recursive), so that no
// other thread's commands come between two of theirs.
#ifndef ZANTRO_ENGINE_SEQUENCES_H
#define ZANTRO_ENGINE_SEQUENCES_H

#include <windows.h>

// The queue a sequence, or a part of it, goes to.
struct QueueTarget
{
    bool fPrint; // the print queue (PRN_Queue), else the global queue (Queue_Cmd)
    void Add(const char* pszText1, const char* pszText2, char cParam) const;
};

const QueueTarget kGlobalQueue = {false};
const QueueTarget kPrintQueue = {true};

// The print queue while the send-queue thread works it alone (a disc is in
// the printer), else the global queue.
QueueTarget LoadTarget();

// "_MOVE:" to the position pszAt names (or, with pszAt NULL, to cAt; 0 for
// neither: the input bin the send-queue thread fills in), then "PICKUP"; or
// then "DROPOFF". QueueCarry is the one followed by the other.
void QueuePickUp(const QueueTarget& q, const char* pszAt, char cAt);
void QueueDrop(const QueueTarget& q, const char* pszAt, char cAt);
void QueueCarry(const QueueTarget& q, const char* pszFrom, char cFrom, const char* pszTo, char cTo);

// A host's load of a recorder at pszPos: its tray opened ("A".."D"), a disc
// from the input bin into it, "DONE:" with cUnitDigit ('0' + unit index).
void QueueLoad(const QueueTarget& q, const char* pszPos, char cUnitDigit);
// A host's unload: the disc at pszPos onto output bin cOut, then "DONE:".
void QueueUnload(const char* pszPos, char cOut, char cUnitDigit);
// A host's reject: the disc at pszPos onto the reject position pszReject,
// then "DONE:".
void QueueReject(const QueueTarget& q, const char* pszPos, const char* pszReject, char cUnitDigit);

// The laminator passage of a disc the arm holds: laid into the laminator
// tray, then taken back. With fLaminate ("LAM:" and "WAITL:") laminated and
// waited for; without (the movement test), the tray only taken in, the
// queueing paused 3 s, and the tray brought out again.
void QueueLaminatorPassage(const QueueTarget& q, bool fLaminate);

// Action 1000: a blank disc from the input bin into the printer at
// pszPrinter, printed as print-job record cJob, taken back (and laminated
// when the laminator is used) onto the output bin. A disc that goes into the
// printer from the arm goes through the global queue and has "XFER:" after
// its "PRINT:"; the rest of its journey is in the print queue.
void QueueBlankDiscPrint(const char* pszPrinter, char cJob);

// Action 2000: a recorded disc out of its recorder at pszPos (the host's
// "DONE:" with cUnitDigit once it is out when fDoneAtPick, else once it lies
// on its output bin cOut). Print-job record 0 prints at once, as a blank
// disc does; a later record nJob's disc is parked on cOut, carried back to
// its input bin cIn by the "XFER:" of the disc printing before it, fetched
// from there through the print queue, printed without "XFER:" and laid on
// cOut.
void QueueRecordedDiscPrint(const char* pszPos, char cIn, char cOut, int nJob, const char* pszPrinter,
                            bool fDoneAtPick, char cUnitDigit);

// Action 4000: a disc from the input bin, laminated, onto the output bin.
void QueueLaminateOnly();

// "XFER:": every parked disc of the print-job records 1.. (at most three)
// carried from its output bin back to its input bin, the last parked first,
// then the printer tray closed ("_TRAYIN", print queue).
void QueueTransfer();

// One pass of the movement test: a disc from the input bin into the recorder
// at pszPos; and back out of it, through the printer (pszPrinter, or NULL
// for none) and the laminator (fLaminator), onto output bin cOut.
void QueueTestLoad(const char* pszPos);
void QueueTestUnload(const char* pszPos, const char* pszPrinter, bool fLaminator, char cOut);

// The discs a job begin finds left behind, each taken to the reject position
// pszReject: one in the laminator (its tray brought out first when
// fTrayIn), one in the picker, one in the printer tray at pszPrinter.
void QueueLaminatorDiscOut(bool fTrayIn, const char* pszReject);
void QueuePickerDiscOut(const char* pszReject);
void QueuePrinterDiscOut(const char* pszPrinter, const char* pszReject);

#endif
