// What the send-queue thread does with each fresh robot status.
#include "engine/robo_errors.h"

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "engine/command_queue.h"
#include "jobdialogs/job_dialogs.h"
#include "recorders/trays.h"
#include "resources/resource.h"
#include "robot/robotics.h"

// "Invalid command" reports in a row after which the job is given up.
#define INVALID_COMMAND_LIMIT 3
#define RECORDER_RETRY_WAIT_MS 15000

// The robot error dialog is up or its thread is bringing it up: the error it
// shows has been logged once already (a status poll can come before the
// dialog's window exists).
static bool ErrorDlgShown()
{
    LockDriver();
    bool fShown = g_Driver.g_hErrorDlg != NULL || g_Driver.g_fErrorDlgStarting;
    UnlockDriver();
    return fShown;
}

// One retry of a failed pick at a recorder: close its tray, let the disc
// settle, open it again and repeat the pick. Runs only while the retry is
// still allowed and the arm is at a recorder.
static bool RecorderRetry(const char* pszText, RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex)
{
    char cPos = g_Driver.g_bCurrentPosition;
    if (!g_Driver.g_fRetryPick || cPos < POS_RECORDER_A || cPos > POS_RECORDER_D)
        return false;

    DebugLog2(pszText);
    DebugLog(pszText);
    KillError(pStatus);
    WORD wUnit = g_Driver.g_bDriveIndex[cPos - POS_RECORDER_A];
    OpenCloseTray(1, wUnit, 3);
    Sleep(RECORDER_RETRY_WAIT_MS);
    OpenCloseTray(0, wUnit, 2);
    g_Driver.g_fRetryPick = 0;
    StepBack(pbIndex, 1);
    *pbVerify = 0;
    return true;
}

// Error 'A', the input bin empty: at the bin in use, the next input bin (the
// step back of 2 repeats the move before the pick there); at the last one
// (or without a next), the job gives up or the operator is asked; at a
// recorder, the one retry of the pick there.
static bool OnInputEmpty(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex)
{
    bool fResult = false;
    DWORD dwBins = g_Driver.g_dwNumInputBins;
    if (dwBins == 0 || dwBins > sizeof(g_Driver.g_szInputBins))
        dwBins = sizeof(g_Driver.g_szInputBins);
    BYTE bBin = g_Driver.g_bInputBin < dwBins ? g_Driver.g_bInputBin : (BYTE)(dwBins - 1);
    if (pStatus->bCurrentPosition != (BYTE)g_Driver.g_szInputBins[bBin])
    {
        ShowErrorDialog(IDS_NOT_PICKED, 1);
    }
    else if ((DWORD)bBin + 1 < dwBins)
    {
        DebugLog("INPUT EMPTY: Going to Next Input Bin");
        g_Driver.g_bInputBin = (BYTE)(bBin + 1);
        StepBack(pbIndex, 2);
        *pbVerify = 0;
        fResult = true;
        KillError(pStatus);
    }
    else
    {
        if (!ErrorDlgShown())
            DebugLog("ERROR: INPUT_EMPTY");
        if (g_Driver.g_fNoWarnAbort)
            SetJobAborted("No warning when empty - abort job");
        else
            ShowErrorDialog(IDS_INPUT_EMPTY, 1);
    }
    if (RecorderRetry("No Disc found in Recorder -> Retrying", pStatus, pbVerify, pbIndex))
        fResult = true;
    return fResult;
}

// Errors the operator clears on the robot (printer error, movement error):
// logged once and shown in the error dialog; the thread waits.
static void ShowOperatorError(const char* pszLog, UINT uText)
{
    if (!ErrorDlgShown())
        DebugLog(pszLog);
    ShowErrorDialog(uText, 1);
}

// Error 'D': the controller refused the last command and stays in error
// until the error is cleared: clear it and repeat the command, a few times;
// a command it keeps refusing ends the job in sight of the operator. Only a
// command that went to the robot is repeated: a pseudo-command taken last
// ("PRINT:", "WAIT:", ...) was carried out here already, so the error is
// only cleared.
static bool OnInvalidCommand(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex, bool fLastSentToRobot)
{
    if (!ErrorDlgShown())
        DebugLog("ERROR: INVALID_CMD");
    *pbVerify = 0;
    if (++g_Driver.g_bInvalidCommands >= INVALID_COMMAND_LIMIT)
    {
        g_Driver.g_bInvalidCommands = 0;
        SetJobAborted("ERROR: INVALID_CMD repeated - job aborting");
        ShowErrorDialog(IDS_COMMS_INVALID_COMMAND, 1);
        return false;
    }
    KillError(pStatus);
    if (fLastSentToRobot)
        StepBack(pbIndex, 1);
    return true;
}

// Error 'E': the job is given up.
static bool OnSystemError()
{
    SetJobAborted("ERROR: SYS_ERROR - job aborting");
    ShowErrorDialog(IDS_SYSTEM_ERROR, 1);
    return false;
}

// Error 'F', the disc not picked: the one retry at a recorder, then the
// job gives up (no warning) or the operator is asked.
static bool OnNotPicked(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex)
{
    if (!ErrorDlgShown())
        DebugLog("ERROR: NOT_PICKED");
    bool fRetried = RecorderRetry("Mispick from Recorder -> Retrying", pStatus, pbVerify, pbIndex);
    if (g_Driver.g_fNoWarnAbort)
        SetJobAborted("Error: Not picked - no warning - Abort");
    else if (!fRetried)
        ShowErrorDialog(IDS_NOT_PICKED, 1);
    return fRetried;
}

bool HandleRoboStatus(RoboStatus* pStatus, BYTE* pbVerify, BYTE* pbIndex, bool fLastSentToRobot)
{
    *pbVerify = 1;
    if (pStatus->bStatus == 'P')
    {
        ShowErrorDialog(IDS_PAUSED, 1);
        return false;
    }
    if (pStatus->bStatus != 'I')
        return false;
    if (pStatus->bError != 'D')
        g_Driver.g_bInvalidCommands = 0;

    switch (pStatus->bError)
    {
    case '.':
        return true;
    case 'A':
        return OnInputEmpty(pStatus, pbVerify, pbIndex);
    case 'B':
        ShowOperatorError("ERROR: PRINTER_ERROR", IDS_PRINTER_ERROR);
        return false;
    case 'C':
        ShowOperatorError("ERROR: MOVEMENT ERROR", IDS_MOVEMENT_ERROR);
        return false;
    case 'D':
        return OnInvalidCommand(pStatus, pbVerify, pbIndex, fLastSentToRobot);
    case 'E':
        return OnSystemError();
    case 'F':
        return OnNotPicked(pStatus, pbVerify, pbIndex);
    default:
        return false;
    }
}
