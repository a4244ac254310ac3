// The printer tray, moved by the robot.
#include "printer/printer_tray.h"

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "jobdialogs/job_dialogs.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "robot/robotics.h"

// Since an unfinished move sends its command again on each idle poll, this pause also sets the
// shortest gap between repeats.
#define PRINTER_TRAY_POLL_MS 300

namespace
{

const char kTrayBoxText[] =
    "Unable to move the printer tray in/out.\nPlease make sure the printer is powered on and "
    "connected to the robotics via the 6-pin cable.\nClick \"Retry\" to try again or "
    "\"Cancel\" to abort the job.";

} // namespace

// Sets g_fPrintedDiscTakenIn once: while it stays set, later calls change and log nothing, so
// MovePrinterTray can call this before every repeated tray-in command.
void NoteTrayTakenIn(const RoboStatus* pStatus)
{
    if (pStatus->bPrinterTray != 'O' || pStatus->bPrinterState != 'I')
        return;
    LockDriver();
    const bool fPrinted = g_Driver.g_fPrinterTrayOut && !g_Driver.g_fPrintedDiscTakenIn;
    if (fPrinted)
        g_Driver.g_fPrintedDiscTakenIn = TRUE;
    UnlockDriver();
    if (fPrinted)
        DebugLog("The printer tray goes in with the printed disc");
}

// Works as a closed loop: the command is repeated until a polled status shows the tray where it is
// wanted. Nothing is returned, so an abort or a printer switched off also ends the call with the
// tray possibly unmoved; *pStatus holds the last poll.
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
                // Read again under the lock because use of the printer may be switched off during
                // the wait, which ends the move.
                fUsePrinter = g_Driver.g_fUsePrinter;
                UnlockDriver();
                if (!fUsePrinter)
                    break;
                if (fDialogShown)
                {
                    // The dialog may not be up yet on the first polls after it was requested, so
                    // its absence counts as closed only once it has been seen.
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
                    {
                        // Must run before the command is sent, while the status still shows the
                        // tray out.
                        NoteTrayTakenIn(pStatus);
                        pszCommand = ROBO_CMD_PRINTER_IN;
                    }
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
                    DebugLogF("PortWrite: %s", pszCommand);
                }
            }
        }

        // Stands outside the status test, so a robot that never answers also leads to the box.
        // With dwStart 10000 it appears once the tick count passes 25000; the unsigned difference
        // stays right when the counter wraps.
        if (GetTickCount() - dwStart > PRINTER_TRAY_BOX_MS)
        {
            if (MessageBoxA(NULL, kTrayBoxText, "Error", MB_RETRYCANCEL) != IDRETRY)
            {
                DebugLog("User aborted in MovePrinterTray");
                SetJobAborted();
                break;
            }
            // Retry grants a full new wait, but fDialogShown stays set, so the error dialog is not
            // requested twice in one call.
            dwStart = GetTickCount();
        }
        if (!fAbortedAtStart && JobAborted())
            break;
        Sleep(PRINTER_TRAY_POLL_MS);
    }
    DebugLog(" MovePrinterTray returning");
}
