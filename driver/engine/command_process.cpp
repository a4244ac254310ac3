// Command pre-processing and verification, on the send-queue thread.
#include "engine/command_process.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/settings.h"
#include "engine/command_queue.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/print_submit.h"
#include "printer/printer_link.h"
#include "recorders/trays.h"

#define IDS_DISC_ALREADY_IN_PICKER 141
#define IDS_DISC_LOST 142
#define LAMINATION_COUNTER_STEP 6750

namespace
{

bool Is(const char* pszCmd, const char* pszText)
{
    return strcmp(pszCmd, pszText) == 0;
}

bool BeginsWith(const char* pszText, const char* pszPrefix)
{
    return strncmp(pszText, pszPrefix, strlen(pszPrefix)) == 0;
}

void SetCommand(char* pszCmd, const char* pszText)
{
    memset(pszCmd, 0, COMMAND_BUFFER_SIZE);
    strncpy(pszCmd, pszText, COMMAND_BUFFER_SIZE - 1);
}

void SetLaminatorCommand(char* pszCmd, const uint8_t* pLamCmd)
{
    memset(pszCmd, 0, COMMAND_BUFFER_SIZE);
    memcpy(pszCmd, pLamCmd, LAM_CMD_SIZE);
}

// "_MOVE:A" .. "_MOVE:D": the recorder letter, else 0.
char RecorderMove(const char* pszCmd)
{
    if (BeginsWith(pszCmd, "_MOVE:") && pszCmd[6] >= 'A' && pszCmd[6] <= 'D' && pszCmd[7] == '\0')
        return pszCmd[6];
    return 0;
}

WORD UnitAt(char cPos)
{
    return g_Driver.g_bDriveIndex[cPos - 'A'];
}

void StepBack(BYTE* pbIndex, BYTE bSteps)
{
    *pbIndex = *pbIndex >= bSteps ? (BYTE)(*pbIndex - bSteps) : 0;
}

char InputBinDigit()
{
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
    char sz[80];
    snprintf(sz, sizeof(sz), "RoboPosition=%c  CurrentPosition=%c", pStatus->bCurrentPosition,
             g_Driver.g_bCurrentPosition);
    DebugLog(sz);
}

void AbortFromBox()
{
    LockDriver();
    g_Driver.g_fJobAborted = 1;
    UnlockDriver();
}

// Step 1: hand print job n to the print thread with the Printing dialog up.
int StartPrint(const char* pszCmd)
{
    StartPrintingDialog();
    char cJob = pszCmd[6];
    int n = cJob - '0';
    if (n < 0 || n >= MAX_PRINT_JOBS)
        n = 0;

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
    while (!StartSendPrintThread(cJob))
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

// Step 5: carry every parked disc from its output bin back to the input bin
// while the current one prints.
void Transfer()
{
    LockDriver();
    BYTE bJobs = g_Driver.g_bPrintJobs;
    UnlockDriver();
    if (bJobs >= MAX_PRINT_JOBS)
        bJobs = MAX_PRINT_JOBS - 1;
    for (BYTE k = bJobs; k >= 1; k--)
    {
        const PrintJobRecord& job = g_Driver.g_PrintJobs[k];
        Queue_Cmd("_MOVE:", NULL, job.cFrom);
        Queue_Cmd("PICKUP", NULL, 0);
        Queue_Cmd("_MOVE:", NULL, job.cTo);
        Queue_Cmd("DROPOFF", NULL, 0);
    }
    PRN_Queue("_TRAYIN", NULL, 0);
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
    AbortFromBox();
}

} // namespace

void WaitTrayDelay(WORD wUnit, DWORD dwMs)
{
    if (wUnit >= MAX_UNITS)
        return;
    for (;;)
    {
        LockDriver();
        DWORD dwSince = GetTickCount() - g_Driver.g_dwTrayTime[wUnit];
        BOOL fAborted = g_Driver.g_fJobAborted;
        UnlockDriver();
        if (dwSince > dwMs || fAborted)
            return;
        Sleep(50);
    }
}

int PreCommandProcess(char* pszCmd, RoboStatus* pStatus, BYTE* pbIndex, const CommandSlot* pQueue,
                      const LamStatus* pLamStatus)
{
    int nResult = PRE_SEND_TO_ROBOT;
    DebugLog("-->PreCommandProcess()");
    pszCmd[COMMAND_BUFFER_SIZE - 1] = '\0';

    // 1. PRINT
    if (BeginsWith(pszCmd, "PRINT:"))
        return StartPrint(pszCmd);

    // 2. LAM
    if (BeginsWith(pszCmd, "LAM:"))
    {
        uint32_t dwCounter = LamCounter(pLamStatus);
        g_Driver.g_dwLaminations = dwCounter / LAMINATION_COUNTER_STEP;
        char sz[100];
        snprintf(sz, sizeof(sz), "Laminate with %u (%lu) laminations remaining", (unsigned)g_Driver.g_dwLaminations,
                 (unsigned long)dwCounter);
        DebugLog(sz);
        StartLaminatingDialog();
        Sleep(1000);
        SetLaminatorCommand(pszCmd, LaminateCMD);
        return PRE_SEND_TO_LAMINATOR;
    }

    // 3. WAITL
    if (BeginsWith(pszCmd, "WAITL:"))
    {
        Sleep(1000);
        LamStatus lam;
        memcpy(&lam, pLamStatus, sizeof(lam));
        WaitForLaminating(&lam);
        return PRE_NOTHING_TO_SEND;
    }

    // 4. DONE
    if (BeginsWith(pszCmd, "DONE:"))
    {
        // The unit travels as '0' + its index, one character, so indexes
        // past 9 come as the characters after '9'.
        long nUnit = pszCmd[5] != '\0' && pszCmd[6] == '\0' ? (long)(unsigned char)pszCmd[5] - '0'
                                                             : strtol(pszCmd + 5, NULL, 10);
        if (nUnit >= 0 && nUnit < (long)g_Driver.g_wNumUnits && nUnit < MAX_UNITS)
            g_Driver.g_Units[nUnit].dwJobState = 3;
        return PRE_NOTHING_TO_SEND;
    }

    // 5. XFER
    if (Is(pszCmd, "XFER:"))
    {
        Transfer();
        return PRE_NOTHING_TO_SEND;
    }

    // 6. Output bin
    if (Is(pszCmd, "_MOVE:O"))
        pszCmd[6] = OutputBinDigit();

    // 7. Input bin, recorder trays
    if (Is(pszCmd, "_MOVE:"))
    {
        pszCmd[6] = InputBinDigit();
        pszCmd[7] = '\0';
    }
    else if (pszCmd[0] >= 'A' && pszCmd[0] <= 'D' && pszCmd[1] == '\0')
    {
        OpenCloseTray(0, UnitAt(pszCmd[0]), TRAY_OPEN_FOR_LOADING);
        return PRE_NOTHING_TO_SEND;
    }

    // 8. Tray before a recorder move
    char cRecorder = RecorderMove(pszCmd);
    if (cRecorder)
    {
        WORD u = UnitAt(cRecorder);
        if (g_Driver.g_Units[u].bTrayState == TRAY_CLOSED_WITH_DISC)
        {
            WaitTrayDelay(u, TRAY_SETTLE_BEFORE_OPEN_MS);
            OpenCloseTray(0, u, TRAY_OPEN_FOR_UNLOADING);
        }
    }

    // 9. PICKUP
    if (Is(pszCmd, "PICKUP"))
    {
        if (pStatus->bDiscInPicker == 'O')
        {
            int nAnswer =
                ShowResMessage(NULL, IDS_DISC_ALREADY_IN_PICKER, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONWARNING);
            if (nAnswer == IDRETRY)
            {
                StepBack(pbIndex, 1);
                nResult = PRE_NOTHING_TO_SEND;
            }
            else
            {
                AbortFromBox();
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
    }
    // 10. DROPOFF
    else if (Is(pszCmd, "DROPOFF"))
    {
        if (pStatus->bDiscInPicker == 'X')
        {
            DebugLog("!!!Dropping off disc but do NOT have - must have lost -- go back");
            int nAnswer = ShowResMessage(NULL, IDS_DISC_LOST, IDS_CAPTION, MB_RETRYCANCEL | MB_ICONWARNING);
            if (nAnswer == IDRETRY)
                BackToLastPickup(pbIndex, pQueue);
            else
                AbortFromBox();
            nResult = PRE_NOTHING_TO_SEND;
        }
        else if (pStatus->bCurrentPosition == (uint8_t)g_Driver.g_bCurrentPosition)
        {
            SetCommand(pszCmd, "_PICK");
            g_Driver.g_bPickType = 'D';
        }
        else
        {
            StepBack(pbIndex, 2);
            nResult = PRE_NOTHING_TO_SEND;
            DebugLog("!!!Trying to drop disc but IN WRONG POSITION - go back to MOVE command");
            LogPositions(pStatus);
        }
    }

    // 11. Printer tray before a recorder move
    if (RecorderMove(pszCmd))
        MovePrinterTray(TRAY_IN, pStatus);

    // 12. WAIT
    if (Is(pszCmd, "WAIT:"))
    {
        WaitForPrinting(pStatus);
        return PRE_NOTHING_TO_SEND;
    }

    // 13. Pick at the printer
    if (Is(pszCmd, "_PICK") && pStatus->bCurrentPosition == (uint8_t)g_Driver.g_szPrinterPos[0])
    {
        LockDriver();
        BOOL fOut = g_Driver.g_fPrinterTrayOut;
        UnlockDriver();
        if (!fOut)
            MovePrinterTray(TRAY_OUT, pStatus);
        return nResult;
    }

    // 14. Printer tray
    if (Is(pszCmd, "_TRAYIN"))
    {
        if (pStatus->bPrinterTray != 'O')
            return PRE_NOTHING_TO_SEND;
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

    // 15. Laminator tray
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
        char sz[160];
        if (pLamStatus->bLastCmdExecuted != c.pCmd[2])
        {
            snprintf(sz, sizeof(sz), " #@! RESEND=TRUE: %s Requested, pLamStatus->bLastCmdExecuted = ..%.2x..",
                     c.pszName, pLamStatus->bLastCmdExecuted);
            DebugLog(sz);
            return 1;
        }
        if (c.cTray1 && pLamStatus->bTrayStatus != c.cTray1 && pLamStatus->bTrayStatus != c.cTray2)
        {
            snprintf(sz, sizeof(sz), " #@! RESEND=TRUE: %s Requested, pLamStatus->bTrayStatus = %c", c.pszName,
                     pLamStatus->bTrayStatus);
            DebugLog(sz);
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
            char sz[80];
            snprintf(sz, sizeof(sz), "RoboStatus.bCurrentPosition=%c  g_bCurrentPosition=%c",
                     pStatus->bCurrentPosition, g_Driver.g_bCurrentPosition);
            DebugLog(sz);
            CloseRecorderAfterPick();
        }
    }
    else if (BeginsWith(szLast, "_MOVE:"))
    {
        char sz[120];
        if (pStatus->bCurrentPosition == (uint8_t)szLast[6])
        {
            g_Driver.g_bCurrentPosition = szLast[6];
            snprintf(sz, sizeof(sz), " MOVETO:%c Successful.", szLast[6]);
        }
        else
        {
            snprintf(sz, sizeof(sz), " #@! RESEND=TRUE: g_bLastCommandSent=%s  RoboStatus.bCurrentPosition=%c", szLast,
                     pStatus->bCurrentPosition);
            nAnswer = 1;
        }
        DebugLog(sz);
    }
    else
    {
        nAnswer = CheckLaminatorCommand(pLamStatus);
    }
    DebugLog("PostCommandProcessReturning");
    return nAnswer;
}
