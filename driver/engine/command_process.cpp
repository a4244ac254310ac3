// Command pre-processing and verification, on the send-queue thread.
#include "engine/command_process.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/job_abort.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "core/text.h"
#include "engine/command_queue.h"
#include "engine/sequences.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/print_submit.h"
#include "printer/print_wait.h"
#include "printer/printer_tray.h"
#include "printer/printer_link.h"
#include "recorders/trays.h"
#include "resources/resource.h"

// Counter units per lamination. The division rounds down: 13500 gives 2 laminations, 13499 gives
// 1.
#define LAMINATION_COUNTER_STEP 6750

namespace
{

bool Is(const char* pszCmd, const char* pszText)
{
    return strcmp(pszCmd, pszText) == 0;
}

// Clears the whole buffer first, so no byte of the previous command remains, and copies one byte
// less than its size, so the text is always terminated.
void SetCommand(char* pszCmd, const char* pszText)
{
    memset(pszCmd, 0, COMMAND_BUFFER_SIZE);
    strncpy(pszCmd, pszText, COMMAND_BUFFER_SIZE - 1);
}

// Laminator commands are byte blocks of fixed length, copied by count and not as text, so a zero
// byte inside one would not cut it short.
void SetLaminatorCommand(char* pszCmd, const uint8_t* pLamCmd)
{
    memset(pszCmd, 0, COMMAND_BUFFER_SIZE);
    memcpy(pszCmd, pLamCmd, LAM_CMD_SIZE);
}

// "_MOVE:A" .. "_MOVE:D": the recorder letter, else 0.
char RecorderMove(const char* pszCmd)
{
    // The test of the eighth character demands exactly one letter, so "_MOVE:A" gives 'A' while
    // "_MOVE:AB" and a bin move such as "_MOVE:4" give 0.
    if (BeginsWith(pszCmd, "_MOVE:") && pszCmd[6] >= 'A' && pszCmd[6] <= 'D' && pszCmd[7] == '\0')
        return pszCmd[6];
    return 0;
}

// Callers must have checked that cPos is 'A' to 'D', as nothing here limits the index; 'C' reads
// entry 2.
WORD UnitAt(char cPos)
{
    return g_Driver.g_bDriveIndex[cPos - 'A'];
}

char InputBinDigit()
{
    // Input and output digits share g_bInputBin as index, which pairs them: with "4251" and
    // "3425", index 1 takes from bin 2 and delivers to bin 4. An index beyond the table falls back
    // to entry 0.
    BYTE b = g_Driver.g_bInputBin < sizeof(g_Driver.g_szInputBins) ? g_Driver.g_bInputBin : 0;
    return g_Driver.g_szInputBins[b];
}

char OutputBinDigit()
{
    BYTE b = g_Driver.g_bInputBin < sizeof(g_Driver.g_szOutputBins) ? g_Driver.g_bInputBin : 0;
    return g_Driver.g_szOutputBins[b];
}

void LogPositions(const RoboStatus* pStatus)
{
    DebugLogF("RoboPosition=%c  CurrentPosition=%c", pStatus->bCurrentPosition, g_Driver.g_bCurrentPosition);
}

// "PRINT:" and the record digit: print-job record n handed to the print
// thread with the Printing dialog up.
int StartPrint(const char* pszCmd)
{
    StartPrintingDialog();
    char cJob = pszCmd[6];
    int n = cJob - '0';
    if (n < 0 || n >= MAX_PRINT_JOBS)
        n = 0;
    // A carried disc is in the printer now.
    LockDriver();
    if (n > 0 && g_Driver.g_bCarriedDiscs > 0)
        g_Driver.g_bCarriedDiscs--;
    UnlockDriver();

    bool fUsbImager = BeginsWith(g_Driver.g_szPrinter, "Tavlo Imager Quad") ||
                      BeginsWith(g_Driver.g_szPrinter, "Tavlo Imager Elite");
    if (fUsbImager && GetPRINTER2Info() && BeginsWith(g_Driver.g_szPrinterPort, "LPT"))
        fUsbImager = false;
    if (fUsbImager)
    {
        DebugLog("** Meridal Elite/4 printer on USB, don't get ink levels");
    }
    else
    {
        char szFile[sizeof(g_Driver.g_PrintJobs[0].szFile)];
        LockDriver();
        memcpy(szFile, g_Driver.g_PrintJobs[n].szFile, sizeof(szFile));
        UnlockDriver();
        szFile[sizeof(szFile) - 1] = '\0';
        UpdateInkLevels(g_Driver.g_szPrinter, szFile);
    }

    LockDriver();
    const DWORD dwJob = g_Driver.g_dwJobSerial;
    UnlockDriver();
    while (!StartSendPrintThread(cJob, dwJob))
    {
        DebugLog("ERROR: SendPrintThread could not be started");
        if (!PrintNotHandedOver(dwJob))
            break;
    }
    LockDriver();
    if (g_Driver.g_bPrintJobs > 0)
        g_Driver.g_bPrintJobs--;
    UnlockDriver();
    Sleep(2000);
    return PRE_NOTHING_TO_SEND;
}

// A DROPOFF that found the picker empty, Retry: back to the move before the
// most recent PICKUP of the same queue.
void BackToLastPickup(BYTE* pbIndex, const CommandSlot* pQueue)
{
    // The DROPOFF itself is at *pbIndex - 1.
    int i = (int)*pbIndex - 1;
    while (--i >= 0)
    {
        char szSlot[sizeof(CommandSlot) + 1];
        LockDriver();
        memcpy(szSlot, pQueue[i].szText, sizeof(CommandSlot));
        UnlockDriver();
        szSlot[sizeof(CommandSlot)] = '\0';
        if (Is(szSlot, "PICKUP"))
        {
            *pbIndex = (BYTE)(i > 0 ? i - 1 : 0);
            return;
        }
    }
    // No pick-up to go back to: nothing sensible can be repeated; end the job
    // through its abort, which takes care of the robot.
    DebugLog("!!!No PICKUP before the DROPOFF - job aborting");
    SetJobAborted();
}

} // namespace

// Returns once more than dwMs has passed since the unit's last tray movement, or as soon as the
// job is aborted. If that time is already over it returns without sleeping.
void WaitTrayDelay(WORD wUnit, DWORD dwMs)
{
    if (wUnit >= MAX_UNITS)
        return;
    for (;;)
    {
        LockDriver();
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        DWORD dwSince = GetTickCount() - g_Driver.g_dwTrayTime[wUnit];
        BOOL fAborted = g_Driver.g_fJobAborted;
        UnlockDriver();
        if (dwSince > dwMs || fAborted)
            return;
        // Sleeps with this function's hold on the lock released, so other threads can set the
        // abort flag or a new tray time between two looks.
        Sleep(50);
    }
}

namespace
{

// "LAM:": the lamination counter logged, the Laminating dialog up, and the
// laminate command in place of the pseudo-command.
int StartLamination(char* pszCmd, const LamStatus* pLamStatus)
{
    uint32_t dwCounter = LamCounter(pLamStatus);
    g_Driver.g_dwLaminations = dwCounter / LAMINATION_COUNTER_STEP;
    DebugLogF("Laminate with %u (%lu) laminations remaining", (unsigned)g_Driver.g_dwLaminations,
              (unsigned long)dwCounter);
    StartLaminatingDialog();
    Sleep(1000);
    SetLaminatorCommand(pszCmd, LaminateCMD);
    return PRE_SEND_TO_LAMINATOR;
}

// "WAITL:": the wait for the lamination.
int WaitForLamination(const LamStatus* pLamStatus)
{
    Sleep(1000);
    LamStatus lam;
    memcpy(&lam, pLamStatus, sizeof(lam));
    WaitForLaminating(&lam);
    return PRE_NOTHING_TO_SEND;
}

// "DONE:" and the unit: the host's move of that unit is done.
int MarkUnitDone(const char* pszCmd)
{
    // The unit travels as '0' + its index, one character, so indexes past 9
    // come as the characters after '9'.
    long nUnit = pszCmd[5] != '\0' && pszCmd[6] == '\0' ? (long)(unsigned char)pszCmd[5] - '0'
                                                         : strtol(pszCmd + 5, NULL, 10);
    if (nUnit >= 0 && nUnit < (long)g_Driver.g_wNumUnits && nUnit < MAX_UNITS)
        g_Driver.g_Units[nUnit].dwJobState = 3;
    return PRE_NOTHING_TO_SEND;
}

// The pseudo-commands carried out here and never sent: "PRINT:", "LAM:" (sent
// to the laminator as its command), "WAITL:", "DONE:", "XFER:". True with
// *pnResult set when pszCmd is one of them.
bool CarryOutPseudoCommand(char* pszCmd, const LamStatus* pLamStatus, int* pnResult)
{
    if (BeginsWith(pszCmd, "PRINT:"))
        *pnResult = StartPrint(pszCmd);
    else if (BeginsWith(pszCmd, "LAM:"))
        *pnResult = StartLamination(pszCmd, pLamStatus);
    else if (BeginsWith(pszCmd, "WAITL:"))
        *pnResult = WaitForLamination(pLamStatus);
    else if (BeginsWith(pszCmd, "DONE:"))
        *pnResult = MarkUnitDone(pszCmd);
    else if (Is(pszCmd, "XFER:"))
    {
        QueueTransfer();
        *pnResult = PRE_NOTHING_TO_SEND;
    }
    else
        return false;
    return true;
}

// "_MOVE:O" goes to the output bin of the input bin in use, a bare "_MOVE:"
// to the input bin in use.
void FillInBins(char* pszCmd)
{
    if (Is(pszCmd, "_MOVE:O"))
        pszCmd[6] = OutputBinDigit();
    if (Is(pszCmd, "_MOVE:"))
    {
        pszCmd[6] = InputBinDigit();
        pszCmd[7] = '\0';
    }
}

// A recorder letter ("A".."D") alone: that recorder's tray opened for a load.
bool OpenTrayForLoading(const char* pszCmd)
{
    if (pszCmd[0] < 'A' || pszCmd[0] > 'D' || pszCmd[1] != '\0')
        return false;
    OpenCloseTray(0, UnitAt(pszCmd[0]), TRAY_OPEN_FOR_LOADING);
    return true;
}

// A move to a recorder that holds a recorded disc: its tray opened first,
// once the tray has settled.
void OpenTrayBeforeRecorderMove(const char* pszCmd)
{
    char cRecorder = RecorderMove(pszCmd);
    if (!cRecorder)
        return;
    WORD u = UnitAt(cRecorder);
    if (g_Driver.g_Units[u].bTrayState == TRAY_CLOSED_WITH_DISC)
    {
        WaitTrayDelay(u, TRAY_SETTLE_BEFORE_OPEN_MS);
        OpenCloseTray(0, u, TRAY_OPEN_FOR_UNLOADING);
    }
}

// PICKUP: "_PICK" when the picker is empty and the arm is where the move
// before it took it. A disc already in the picker: the operator removes it
// (Retry sends the PICKUP again) or the job is aborted. The wrong position:
// back to the move. At a recorder the pick waits for its tray to settle.
int PreparePickUp(char* pszCmd, const RoboStatus* pStatus, BYTE* pbIndex)
{
    int nResult = PRE_SEND_TO_ROBOT;
    if (pStatus->bDiscInPicker == 'O')
    {
        int nAnswer = ShowResMessage(NULL, IDS_DISC_ALREADY_IN_PICKER, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONWARNING);
        if (nAnswer == IDRETRY)
        {
            StepBack(pbIndex, 1);
            nResult = PRE_NOTHING_TO_SEND;
        }
        else
        {
            SetJobAborted();
        }
        DebugLog("#$?% Trying to pick up a disc and already have a disc!!");
    }
    else if (pStatus->bCurrentPosition == (uint8_t)g_Driver.g_bCurrentPosition)
    {
        SetCommand(pszCmd, "_PICK");
        g_Driver.g_bPickType = 'U';
    }
    else
    {
        StepBack(pbIndex, 2);
        nResult = PRE_NOTHING_TO_SEND;
        DebugLog("!!!Trying to pick up disc but IN WRONG POSITION - go back to MOVE command");
        LogPositions(pStatus);
    }
    char cPos = (char)pStatus->bCurrentPosition;
    if (cPos >= 'A' && cPos <= 'D')
        WaitTrayDelay(UnitAt(cPos), TRAY_SETTLE_BEFORE_PICK_MS);
    return nResult;
}

// DROPOFF: "_PICK" (the release) when the arm is where the move before it
// took it. An empty picker: the disc was lost on the way; Retry goes back to
// its pick, Cancel aborts the job. The wrong position: back to the move.
int PrepareDropOff(char* pszCmd, const RoboStatus* pStatus, BYTE* pbIndex, const CommandSlot* pQueue)
{
    if (pStatus->bDiscInPicker == 'X')
    {
        DebugLog("!!!Dropping off disc but do NOT have - must have lost -- go back");
        int nAnswer = ShowResMessage(NULL, IDS_DISC_LOST, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONWARNING);
        if (nAnswer == IDRETRY)
            BackToLastPickup(pbIndex, pQueue);
        else
            SetJobAborted();
        return PRE_NOTHING_TO_SEND;
    }
    if (pStatus->bCurrentPosition == (uint8_t)g_Driver.g_bCurrentPosition)
    {
        SetCommand(pszCmd, "_PICK");
        g_Driver.g_bPickType = 'D';
        return PRE_SEND_TO_ROBOT;
    }
    StepBack(pbIndex, 2);
    DebugLog("!!!Trying to drop disc but IN WRONG POSITION - go back to MOVE command");
    LogPositions(pStatus);
    return PRE_NOTHING_TO_SEND;
}

// The printer and laminator trays: a pick at the printer brings its tray
// out first; "_TRAYIN"/"_TRAYOUT" become the robot's "_TRAY" when the tray
// is not where it is to go (else nothing is sent); "_LAMIN"/"_LAMOUT" become
// the laminator's tray commands. nResult is the answer for any other
// command.
int PrepareTrayCommand(char* pszCmd, RoboStatus* pStatus, int nResult)
{
    if (Is(pszCmd, "_PICK") && pStatus->bCurrentPosition == (uint8_t)g_Driver.g_szPrinterPos[0])
    {
        LockDriver();
        BOOL fOut = g_Driver.g_fPrinterTrayOut;
        UnlockDriver();
        if (!fOut)
            MovePrinterTray(TRAY_OUT, pStatus);
        return nResult;
    }
    if (Is(pszCmd, "_TRAYIN"))
    {
        if (pStatus->bPrinterTray != 'O')
            return PRE_NOTHING_TO_SEND;
        NoteTrayTakenIn(pStatus);
        SetCommand(pszCmd, "_TRAY");
        return nResult;
    }
    if (Is(pszCmd, "_TRAYOUT"))
    {
        if (pStatus->bPrinterTray == 'O')
            return PRE_NOTHING_TO_SEND;
        SetCommand(pszCmd, "_TRAY");
        return nResult;
    }
    if (Is(pszCmd, "_LAMIN"))
    {
        SetLaminatorCommand(pszCmd, LamTrayInCMD);
        return PRE_SEND_TO_LAMINATOR;
    }
    if (Is(pszCmd, "_LAMOUT"))
    {
        SetLaminatorCommand(pszCmd, LamTrayOutCMD);
        return PRE_SEND_TO_LAMINATOR;
    }
    return nResult;
}

} // namespace

int PreCommandProcess(char* pszCmd, RoboStatus* pStatus, BYTE* pbIndex, const CommandSlot* pQueue,
                      const LamStatus* pLamStatus)
{
    DebugLog("-->PreCommandProcess()");
    pszCmd[COMMAND_BUFFER_SIZE - 1] = '\0';

    int nResult = PRE_SEND_TO_ROBOT;
    if (CarryOutPseudoCommand(pszCmd, pLamStatus, &nResult))
        return nResult;
    FillInBins(pszCmd);
    if (OpenTrayForLoading(pszCmd))
        return PRE_NOTHING_TO_SEND;
    OpenTrayBeforeRecorderMove(pszCmd);
    if (Is(pszCmd, "PICKUP"))
        nResult = PreparePickUp(pszCmd, pStatus, pbIndex);
    else if (Is(pszCmd, "DROPOFF"))
        nResult = PrepareDropOff(pszCmd, pStatus, pbIndex, pQueue);
    // The printer tray goes in before the arm goes down to a recorder.
    if (RecorderMove(pszCmd))
        MovePrinterTray(TRAY_IN, pStatus);
    if (Is(pszCmd, "WAIT:"))
    {
        WaitForPrinting(pStatus);
        return PRE_NOTHING_TO_SEND;
    }
    return PrepareTrayCommand(pszCmd, pStatus, nResult);
}

// Compares exactly LAM_CMD_SIZE bytes, so both buffers must be at least that long.
bool CommandDiffers(const BYTE* pA, const BYTE* pB)
{
    return memcmp(pA, pB, LAM_CMD_SIZE) != 0;
}

namespace
{

// A confirmed pick or drop at a recorder: its tray closes. The tray call may
// retry for 25 s; it runs without the lock, so no export waits for it.
void CloseRecorderAfterPick()
{
    char cPos = g_Driver.g_bCurrentPosition;
    if (cPos < 'A' || cPos > 'D')
        return;
    LockDriver();
    WORD u = UnitAt(cPos);
    // The tray state before the pick tells what happened: open for unloading means the disc was
    // taken out, and the tray closes empty. Otherwise a disc was put in, and the unit's route
    // records the bins it came from and goes to.
    bool fUnloaded = g_Driver.g_Units[u].bTrayState == TRAY_OPEN_FOR_UNLOADING;
    UnlockDriver();
    if (fUnloaded)
    {
        OpenCloseTray(1, u, TRAY_CLOSED_EMPTY);
    }
    else
    {
        OpenCloseTray(1, u, TRAY_CLOSED_WITH_DISC);
        LockDriver();
        g_Driver.g_UnitRoutes[u].cInputBin = InputBinDigit();
        g_Driver.g_UnitRoutes[u].cOutputBin = OutputBinDigit();
        UnlockDriver();
    }
    Sleep(1000);
}

// One row per laminator command: the bytes to recognise it by, its name for the log and the tray
// letters that prove it was carried out.
struct LamCheck
{
    const uint8_t* pCmd;
    const char* pszName;
    char cTray1, cTray2; // tray letters that confirm it; 0 = no tray check
};

int CheckLaminatorCommand(const LamStatus* pLamStatus)
{
    static const LamCheck kChecks[] = {
        {LaminateCMD, "LaminateCMD", 0, 0},
        {LamTrayInCMD, "LamTrayInCMD", 'I', 'D'},
        {LamTrayOutCMD, "LamTrayOutCMD", 'O', 'W'},
    };
    for (const LamCheck& c : kChecks)
    {
        if (CommandDiffers(g_Driver.g_bLastCommandSent, c.pCmd))
            continue;
        if (pLamStatus->bLastCmdExecuted != c.pCmd[2])
        {
            DebugLogF(" #@! RESEND=TRUE: %s Requested, pLamStatus->bLastCmdExecuted = ..%.2x..", c.pszName,
                      pLamStatus->bLastCmdExecuted);
            return 1;
        }
        if (c.cTray1 && pLamStatus->bTrayStatus != c.cTray1 && pLamStatus->bTrayStatus != c.cTray2)
        {
            DebugLogF(" #@! RESEND=TRUE: %s Requested, pLamStatus->bTrayStatus = %c", c.pszName,
                      pLamStatus->bTrayStatus);
            return 1;
        }
        return 0;
    }
    return 0;
}

} // namespace

int PostCommandProcess(const RoboStatus* pStatus, const LamStatus* pLamStatus, BYTE* pbIndex)
{
    int nAnswer = 0;
    DebugLog("-->POSTCommandProcess()");
    const char* pszLast = (const char*)g_Driver.g_bLastCommandSent;
    char szLast[sizeof(g_Driver.g_bLastCommandSent) + 1];
    memcpy(szLast, pszLast, sizeof(g_Driver.g_bLastCommandSent));
    szLast[sizeof(g_Driver.g_bLastCommandSent)] = '\0';

    if (Is(szLast, "_PICK"))
    {
        bool fDone = true;
        if (g_Driver.g_bPickType == 'U')
        {
            if (pStatus->bDiscInPicker == 'X')
            {
                DebugLog("#!#$#%^ Pick UP requested-verified but we have NO disc!! Go back to _MOVE:");
                StepBack(pbIndex, 2);
                fDone = false;
            }
            else
            {
                DebugLog("Disc PICKED UP successfully");
                g_Driver.g_fRetryPick = 1;
            }
        }
        else if (g_Driver.g_bPickType == 'D' && pStatus->bDiscInPicker == 'O')
        {
            DebugLog("#!#$#%^ Drop OFF requested-verified but we still have a disc!! Go back to _MOVE:");
            StepBack(pbIndex, 2);
            fDone = false;
        }
        else
        {
            DebugLog("Disc DROPPED OFF successfully");
        }
        if (fDone)
        {
            DebugLogF("RoboStatus.bCurrentPosition=%c  g_bCurrentPosition=%c", pStatus->bCurrentPosition,
                      g_Driver.g_bCurrentPosition);
            CloseRecorderAfterPick();
        }
    }
    else if (BeginsWith(szLast, "_MOVE:"))
    {
        if (pStatus->bCurrentPosition == (uint8_t)szLast[6])
        {
            g_Driver.g_bCurrentPosition = szLast[6];
            DebugLogF(" MOVETO:%c Successful.", szLast[6]);
        }
        else
        {
            DebugLogF(" #@! RESEND=TRUE: g_bLastCommandSent=%s  RoboStatus.bCurrentPosition=%c", szLast,
                      pStatus->bCurrentPosition);
            nAnswer = 1;
        }
    }
    else
    {
        nAnswer = CheckLaminatorCommand(pLamStatus);
    }
    DebugLog("PostCommandProcessReturning");
    return nAnswer;
}
