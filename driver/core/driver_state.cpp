// The driver state, its load values, the library load and InitVariables.
#include "core/driver_state.h"

#include <string.h>

#include "core/debug_log.h"
#include "core/settings.h"

// Zero everywhere except where a field has another load value.
static DriverState LoadValues()
{
    DriverState s;
    memset(&s, 0, sizeof(s));
    s.g_hCommPort = INVALID_HANDLE_VALUE;
    memcpy(s.g_szPortName, "COM1", 5);
    s.g_fRetryPick = 1;
    memcpy(s.g_szInputBins, "4251", 4);
    memcpy(s.g_szOutputBins, "3425", 4);
    s.g_dwNumInputBins = 4;
    return s;
}

DriverState g_Driver = LoadValues();

// The lock is created here, when the library loads, rather than in
// Zantro_Init: it then exists before any export can lock or log, and a
// second Zantro_Init never initialises a lock that is already in use.
void DriverAttach(HINSTANCE hModule)
{
    g_Driver.g_hModule = hModule;
    InitializeCriticalSection(&g_Driver.g_csDriver);
}

void InitVariables()
{
    DebugLog("Init variables");

    LockDriver();
    g_Driver.g_fCloseErrorDlg = 0;
    g_Driver.g_fNoWarnAbort = 0;
    g_Driver.g_fSendQueueRunning = 0;
    g_Driver.g_bCmdIndex = 0;
    g_Driver.g_bPRN_Index = 0;
    g_Driver.g_fJobAborted = 0;
    g_Driver.g_fPrinterTrayOut = 0;
    g_Driver.g_fPrintQueueOnly = 0;
    g_Driver.g_bPrintJobs = 0;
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
    g_Driver.g_dwJobSerial++;

    g_Driver.g_fRecordPrint = ReadSettingFlag(KEY_RECORD_PRINT, 1);
    g_Driver.g_fMinimizePrintDlg = ReadSettingFlag(KEY_MINIMIZE_PRINTDLG, 1);

    if (g_Driver.g_fUseLaminator)
    {
        // The fourth characters are left as they were; they are not used.
        memcpy(g_Driver.g_szInputBins, "425", 3);
        memcpy(g_Driver.g_szOutputBins, "342", 3);
        g_Driver.g_dwNumInputBins = 3;
    }
    else
    {
        memcpy(g_Driver.g_szInputBins, "4251", 4);
        memcpy(g_Driver.g_szOutputBins, "3425", 4);
        g_Driver.g_dwNumInputBins = 4;
    }
    UnlockDriver();
}
