// Job begin, end and abort.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <winspool.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/settings.h"
#include "engine/command_queue.h"
#include "engine/jobs.h"
#include "engine/rejects.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/laminator.h"
#include "printer/print_submit.h"
#include "recorders/trays.h"
#include "robot/port.h"
#include "robot/robotics.h"
#include "zantro.h"

#define IDS_BUSY 127
#define IDS_WAITING_PRINTER 128
#define IDS_ROBOT_PAUSED 129
#define IDS_NO_RESPONSE 130
#define IDS_ERRORS_PENDING 135
#define IDS_COMM_ERROR 136
#define IDS_START_FROM_FIRST_BIN 144
#define IDS_LOAD_REMINDER 145
#define IDS_FOUR_BINS_QUESTION 163

#define CONCURRENT_JOB_MS 5000
#define ROBOT_READY_MS 10000
#define TRAY_SETTLE_AT_BEGIN_MS 15000

namespace
{

bool Running()
{
    LockDriver();
    BOOL f = g_Driver.g_fSendQueueRunning;
    UnlockDriver();
    return f != 0;
}

// Lowers the job count (never below 0); the robot is reset when no job is
// left. Called with the lock held.
void EndOneJobLocked()
{
    if (g_Driver.g_dwJobCount > 0)
        g_Driver.g_dwJobCount--;
    if (g_Driver.g_dwJobCount == 0)
    {
        DebugLog("RESET Robotics..");
        PortWrite("_RESET", FALSE);
    }
    g_Driver.g_dwLastJobEnd = GetTickCount();
}

void CancelDialogsLocked()
{
    HWND h[3] = {g_Driver.g_hLaminatingDlg, g_Driver.g_hPrintingDlg, g_Driver.g_hErrorDlg};
    for (HWND hDlg : h)
        if (hDlg != NULL)
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

int AskHost(UINT uText, UINT uFlags)
{
    return ShowResMessage(g_Driver.g_hWndHost, uText, IDS_CAPTION, uFlags);
}

// Step 7: an idle robot without error, or the user's Cancel (false).
bool WaitForReadyRobot(DWORD dwStart)
{
    for (;;)
    {
        RoboStatus s;
        UINT uText = 0;
        if (GetSystemStatus(&s))
        {
            if (s.bStatus == 'I')
            {
                if (s.bError == '.')
                    return true;
                uText = IDS_ERRORS_PENDING;
            }
            else if (GetTickCount() - dwStart > ROBOT_READY_MS)
            {
                uText = s.bStatus == 'B'   ? IDS_BUSY
                        : s.bStatus == 'W' ? IDS_WAITING_PRINTER
                        : s.bStatus == 'P' ? IDS_ROBOT_PAUSED
                                           : IDS_COMM_ERROR;
            }
        }
        else if (GetTickCount() - dwStart > ROBOT_READY_MS)
        {
            uText = IDS_NO_RESPONSE;
        }
        if (uText != 0)
        {
            if (AskHost(uText, MB_RETRYCANCEL | MB_ICONINFORMATION) != IDRETRY)
                return false;
            if (uText == IDS_COMM_ERROR || uText == IDS_NO_RESPONSE)
                RunOptionsDialog();
        }
        Sleep(300);
    }
}

// A disc the job begin finds left behind goes to a reject position by the
// rule every reject follows (a concurrent job keeps the counters, so G may
// be full). Full positions: the operator clears them (Retry) or the job
// begin is cancelled (false). The position text is written to szReject.
bool TakeRejectPosition(char* szReject)
{
    for (;;)
    {
        szReject[0] = CountReject();
        szReject[1] = '\0';
        if (szReject[0] != 0)
            return true;
        if (!OperatorClearedRejects())
        {
            DebugLog("Reject positions full - User ABORTED");
            return false;
        }
    }
}

int JobBegins(DWORD dwHowMany)
{
    DWORD dwStart = GetTickCount();
    DebugLog("+++++++++++ Job Begins +++++++++++++++++++");
    for (;;)
    {
        DebugLog("Wait for previous job");
        LockDriver();
        bool fDone = !g_Driver.g_fSendQueueRunning && !ErrorDialogUpLocked();
        UnlockDriver();
        if (fDone)
            break;
        Sleep(250);
    }
    DebugLog("Previous jobs done");

    LamStatus lam;
    if (g_Driver.g_fUseLaminator)
    {
        DebugLog("Laminator is selected - make sure we can talk to it.");
        if (!GetLaminatorStatus(&lam, FALSE, TRUE))
        {
            DebugLog("Can't talk to laminator - User ABORTED");
            return 2;
        }
        StartLaminatorHeater();
    }

    LockDriver();
    bool fConcurrent = g_Driver.g_dwJobCount != 0 || GetTickCount() - g_Driver.g_dwLastJobEnd < CONCURRENT_JOB_MS;
    g_Driver.g_dwJobCount++;
    UnlockDriver();
    DebugLog(fConcurrent ? "ConcurrentJob = TRUE" : "ConcurrentJob = FALSE");

    if (!fConcurrent)
    {
        if (g_Driver.g_bInputBin != 0 &&
            AskHost(IDS_START_FROM_FIRST_BIN, MB_YESNO | MB_ICONINFORMATION) == IDYES)
            g_Driver.g_bInputBin = 0;
        g_Driver.g_bRejectsG = 0;
        g_Driver.g_bRejectsH = 0;
    }
    g_Driver.g_dwHowMany = dwHowMany;

    if (!WaitForReadyRobot(dwStart))
        return 2;
    DebugLog("Robot IDLE with NO_ERRORS");
    InitVariables();

    DWORD dwClosed = GetTickCount();
    if (!g_Driver.g_fPrintOnlyApp)
    {
        DebugLog("Closing the drives");
        WORD wUnits = g_Driver.g_bDriveCount > 2 ? 4 : 2;
        for (WORD i = 0; i < wUnits; i++)
            OpenCloseTray(1, g_Driver.g_bDriveIndex[i], TRAY_CLOSED_EMPTY);
        dwClosed = GetTickCount();
    }

    bool fRemind = !fConcurrent;
    if (g_Driver.g_fUseLaminator)
    {
        if (!GetLaminatorStatus(&lam, FALSE, TRUE))
        {
            DebugLog("Problem talking to laminator - User ABORTED");
            return 2;
        }
        if (lam.bTrayStatus == 'D' || lam.bTrayStatus == 'W')
        {
            DebugLog("Disc left in laminator - queue commands to remove");
            char szReject[2];
            if (!TakeRejectPosition(szReject))
                return 2;
            if (lam.bTrayStatus == 'D')
                Queue_Cmd("_LAMOUT", NULL, 0);
            Queue_Cmd("_MOVE:", "E", 0);
            Queue_Cmd("PICKUP", NULL, 0);
            Queue_Cmd("_MOVE:", szReject, 0);
            Queue_Cmd("DROPOFF", NULL, 0);
        }
    }
    else if (IsPrinterInstalled(g_Driver.g_szLaminator))
    {
        if (GetLaminatorStatus(&lam, FALSE, FALSE))
        {
            if (lam.bTrayStatus != 'I' && lam.bTrayStatus != 'D')
            {
                DebugLog("Laminator tray out - send it IN");
                SendLaminatorCMD(LamTrayInCMD, LAM_CMD_SIZE, FALSE);
            }
        }
        else if (!fConcurrent)
        {
            if (AskHost(IDS_FOUR_BINS_QUESTION, MB_YESNO | MB_ICONINFORMATION) == IDNO)
            {
                DebugLog("User selected to use only 3 bins");
                LockDriver();
                memcpy(g_Driver.g_szInputBins, "425", 3);
                memcpy(g_Driver.g_szOutputBins, "342", 3);
                g_Driver.g_dwNumInputBins = 3;
                UnlockDriver();
            }
            fRemind = false;
        }
    }
    if (fRemind)
        AskHost(IDS_LOAD_REMINDER, MB_ICONINFORMATION);

    DebugLog("Move Printer tray in to look for disc");
    RoboStatus s;
    memset(&s, 0, sizeof(s));
    GetSystemStatus(&s);
    MovePrinterTray(TRAY_IN, &s);
    if (s.bDiscInPicker == 'O')
    {
        // The drop goes to a reject position with or without the laminator:
        // a drop needs a move before it, as the arm may stand anywhere (and
        // the driver's idea of where is stale after a load or an abort).
        DebugLog("Disc left on picker - we must queue command to reject");
        char szReject[2];
        if (!TakeRejectPosition(szReject))
            return 2;
        Queue_Cmd("_MOVE:", szReject, 0);
        Queue_Cmd("DROPOFF", NULL, 0);
    }
    if (s.bPrinterTray == 'D')
    {
        DebugLog("Disc left in printer - queue commands to reject");
        char szReject[2];
        if (!TakeRejectPosition(szReject))
            return 2;
        Queue_Cmd("_TRAYOUT", NULL, 0);
        Queue_Cmd("_MOVE:", g_Driver.g_szPrinterPos, 0);
        Queue_Cmd("PICKUP", NULL, 0);
        Queue_Cmd("_PTI", NULL, 0);
        Queue_Cmd("_MOVE:", szReject, 0);
        Queue_Cmd("DROPOFF", NULL, 0);
    }

    if (!g_Driver.g_fPrintOnlyApp)
    {
        while (GetTickCount() - dwClosed <= TRAY_SETTLE_AT_BEGIN_MS)
            Sleep(100);
    }
    return 1;
}

void JobEnds()
{
    if (!g_Driver.g_fPrintOnlyApp)
    {
        LockDriver();
        bool fShow = !ErrorDialogUpLocked() && g_Driver.g_fSendQueueRunning;
        UnlockDriver();
        if (fShow)
            ShowErrorDialog(IDS_WAITING_FOR_PRINTING, 0);
    }
    while (Running())
        Sleep(250);
    LockDriver();
    if (ErrorDialogUpLocked())
        g_Driver.g_fCloseErrorDlg = 1;
    CancelDialogsLocked();
    EndOneJobLocked();
    UnlockDriver();
}

} // namespace

int IsPrinterInstalled(const char* pszName)
{
    if (pszName == NULL || pszName[0] == '\0')
        return 0;
    DWORD cbNeeded = 0, dwCount = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &cbNeeded, &dwCount);
    if (cbNeeded == 0)
        return 0;
    BYTE* pBuf = (BYTE*)HeapAlloc(GetProcessHeap(), 0, cbNeeded);
    if (pBuf == NULL)
        return 0;
    int nFound = 0;
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, pBuf, cbNeeded, &cbNeeded, &dwCount))
    {
        const PRINTER_INFO_2A* pInfo = (const PRINTER_INFO_2A*)pBuf;
        size_t cch = strlen(pszName);
        for (DWORD i = 0; i < dwCount && !nFound; i++)
            if (pInfo[i].pPrinterName != NULL && strncmp(pInfo[i].pPrinterName, pszName, cch) == 0)
                nFound = 1;
    }
    HeapFree(GetProcessHeap(), 0, pBuf);
    return nFound;
}

DWORD WINAPI Zantro_JobBeginsOrEnds(DWORD, DWORD dwHowMany, DWORD dwEvent)
{
    if (!g_Driver.g_fInitDone)
    {
        DebugLog("JobBeginsOrEnds refused: Zantro_Init has not succeeded");
        return 2;
    }
    char sz[80];
    snprintf(sz, sizeof(sz), "JobBeginsOrEnds %lu   dwHowMany=%lu", (unsigned long)dwEvent, (unsigned long)dwHowMany);
    DebugLog(sz);

    switch (dwEvent)
    {
    case ZANTRO_JOB_BEGINS:
        if (JobBegins(dwHowMany) != 1)
            return 2;
        break;
    case ZANTRO_JOB_ENDS:
        JobEnds();
        break;
    case ZANTRO_JOB_ABORTED:
        LockDriver();
        g_Driver.g_fJobAborted = 1;
        EndOneJobLocked();
        CancelDialogsLocked();
        UnlockDriver();
        break;
    default:
        break;
    }
    DebugLog("JobBeginsOrEnds returning OK");
    return 1;
}
