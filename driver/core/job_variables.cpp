// InitVariables: the per-job state reset.
#include "core/job_variables.h"

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/settings.h"

// The settings file name and g_fUseLaminator must be set before this runs, since both are read
// here and neither is changed.
void InitVariables()
{
    DebugLog("Init variables");

    LockDriver();
    g_Driver.g_fCloseErrorDlg = 0;
    g_Driver.g_fNoWarnAbort = 0;
    g_Driver.g_fSendQueueRunning = 0;
    // Zeroing the two counts empties the queues; the slots keep their old text.
    g_Driver.g_bCmdIndex = 0;
    g_Driver.g_bPRN_Index = 0;
    g_Driver.g_fJobAborted = 0;
    g_Driver.g_fPrinterTrayOut = 0;
    g_Driver.g_fPrintedDiscTakenIn = 0;
    g_Driver.g_fPrintQueueOnly = 0;
    g_Driver.g_bPrintJobs = 0;
    g_Driver.g_bParkedDiscs = 0;
    g_Driver.g_bCarriedDiscs = 0;
    g_Driver.g_fPrinting = 0;
    g_Driver.g_fLaminateOnly = 0;
    g_Driver.g_bInvalidCommands = 0;
    for (int i = 0; i < 4; i++)
        g_Driver.g_dwTrayTime[i] = 0;
    g_Driver.g_dwPrintNumber = 1;
    // A label of an earlier job is that job's: this job neither deletes nor
    // waits for it.
    g_Driver.g_dwPrintDocument = 0;
    g_Driver.g_szPrintDocPrinter[0] = '\0';
    g_Driver.g_szPrintDocName[0] = '\0';
    g_Driver.g_fHandOverBoxUp = 0;
    // Counted up rather than reset, so that a print thread still running from an earlier job finds
    // a different number.
    g_Driver.g_dwJobSerial++;

    g_Driver.g_fRecordPrint = ReadSettingFlag(KEY_RECORD_PRINT, 1);
    g_Driver.g_fMinimizePrintDlg = ReadSettingFlag(KEY_MINIMIZE_PRINTDLG, 1);

    // With the laminator in use three bins remain, "425" onto "342"; otherwise "4251" onto "3425".
    SetBinLayout(&g_Driver, g_Driver.g_fUseLaminator != 0);
    UnlockDriver();
}
