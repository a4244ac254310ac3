// The wait for a print.
#include "printer/print_wait.h"

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/printer_tray.h"
#include "resources/resource.h"
#include "robot/robotics.h"

#define PRINT_WAIT_POLL_MS 1000

namespace
{

const char kPrintWaitBoxText[] =
    "Wait for printing timed out.\nThe print may or may not have completed.\nClick "
    "'Retry' to continue or 'Cancel' to Abort the job.";
// Follows text 106 in the box of a label that could not be handed over.

// Whether the tray was taken in with the printed disc, forgotten once asked.
bool PrintedDiscTakenIn()
{
    LockDriver();
    const bool fIn = g_Driver.g_fPrintedDiscTakenIn != FALSE;
    g_Driver.g_fPrintedDiscTakenIn = FALSE;
    UnlockDriver();
    return fIn;
}

} // namespace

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
                    g_Driver.g_fPrintedDiscTakenIn = FALSE;
                    g_Driver.g_dwPrintDocument = 0;
                    UnlockDriver();
                    DebugLog("===COMPLETED PRINTING===");
                    break;
                }
                if (pStatus->bPrinterState == 'I' && (pStatus->bPrinterTray == 'I' || pStatus->bPrinterTray == 'D') &&
                    PrintedDiscTakenIn())
                {
                    // The print came out and the tray was taken in for the
                    // arm: out with it again, then the wait ends as above.
                    DebugLog("WaitForPrinting - the printed disc is in the printer - send Tray Out");
                    MovePrinterTray(TRAY_OUT, pStatus);
                    dwStart = GetTickCount();
                    continue;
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
