// The small exports: end, print-file check, print progress, the obsolete
// polls and the entries into the options and movement dialogs. Zantro_Init
// is in init.cpp, the job exports in jobs.cpp and moves.cpp.
#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "engine/movement_run.h"
#include "printer/label_designer.h"
#include "printer/laminator.h"
#include "printfile/print_file.h"
#include "resources/resource.h"
#include "robot/port.h"
#include "zantro.h"

// Answers the host's small requests from the shared g_Driver state: shutting down, judging a print
// file, reporting print progress and opening the options and movement dialogs. Both dialog entries
// refuse until initialisation has set g_fInitDone, then ask JobWorkRunning, and open only when
// neither a job nor the send-queue thread is active. Zantro_End clears that flag, so those entries
// refuse again until the next successful Zantro_Init.
#define REGISTRY_TEXT "Zantro Registry string"

static DWORD RefusedBeforeInit(const char* pszExport, DWORD dwResult)
{
    DebugLogF("%s refused: Zantro_Init has not succeeded", pszExport);
    return dwResult;
}

// A job counts as running until its send-queue thread has ended, also after
// an abort has set the job count back to 0: a dialog opened then would start
// a second thread beside it.
static bool JobWorkRunning()
{
    // Both values are read under one lock, so the answer describes a single moment.
    LockDriver();
    bool fRunning = g_Driver.g_dwJobCount != 0 || g_Driver.g_fSendQueueRunning;
    UnlockDriver();
    return fRunning;
}

DWORD WINAPI Zantro_End(char* pszRegistered)
{
    PortClose();
    DebugLog("********************* ZantroEnd ***************************************");
    // g_fInitDone is tested before it is cleared below: the tray goes out only when an
    // initialisation had succeeded.
    if (g_Driver.g_fUseLaminator && g_Driver.g_fInitDone)
        MoveLaminatorTray(LAM_TRAY_OUT);
    g_Driver.g_fInitDone = 0;
    // Copies 22 characters and the terminator, so the caller's buffer must hold at least 23 bytes.
    if (pszRegistered != NULL)
        memcpy(pszRegistered, REGISTRY_TEXT, sizeof(REGISTRY_TEXT));
    return 1;
}

DWORD WINAPI Zantro_CheckValidPrint(DWORD, DWORD dwAction, DWORD, const char* pszFile, DWORD, DWORD)
{
    // NULL is treated like a missing file, so past the next check pszFile names something that
    // exists and is no directory. A missing file is accepted only for action 2000, without a
    // message.
    DWORD dwAttr = pszFile != NULL ? GetFileAttributesA(pszFile) : INVALID_FILE_ATTRIBUTES;
    if (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_DIRECTORY))
        return dwAction == 2000 ? 1 : 0;
    if (HasExtension(pszFile, "PRN"))
    {
        if (PrintFileMatchesPrinter(g_Driver.g_szPrinter, pszFile))
            return 1;
        ShowResMessage(NULL, IDS_PRN_INVALID, IDS_CAPTION, MB_SETFOREGROUND);
        return 0;
    }
    if (IsLabelDesignPath(pszFile))
    {
        if (g_Driver.g_fLabelDesigner)
            return 1;
        ShowResMessage(NULL, IDS_STD_WITHOUT_DESIGNER, IDS_CAPTION, MB_SETFOREGROUND);
        return 0;
    }
    ShowResMessage(NULL, IDS_NO_PRINT_FILE, IDS_CAPTION, MB_SETFOREGROUND);
    return 0;
}

DWORD WINAPI Zantro_CheckPrinting(DWORD)
{
    if (!g_Driver.g_fInitDone)
        return RefusedBeforeInit("Zantro_CheckPrinting", 0);
    LockDriver();
    if (g_Driver.g_fJobAborted)
    {
        UnlockDriver();
        DebugLog("CheckMoveDisc:  g_fJobAborted=TRUE.  Aborting.");
        return 4;
    }
    if (g_Driver.g_fPrintOnlyApp)
    {
        // 2 while printing, 1 otherwise; read before the unlock, so the flag is sampled under the
        // same lock as the abort flag, which takes precedence with 4.
        DWORD dwResult = g_Driver.g_fPrinting ? 2 : 1;
        UnlockDriver();
        return dwResult;
    }
    // The lock is released before the box, which stays up until answered and would otherwise hold
    // up other threads that need the lock.
    UnlockDriver();
    MessageBoxA(NULL, "ERROR: Zantro_CheckPrinting obsolete!!!!!", g_Driver.g_szCaption, MB_SYSTEMMODAL);
    return 0;
}

DWORD WINAPI Zantro_CheckAccumulator(DWORD)
{
    MessageBoxA(NULL, "ERROR: Zantro_CheckAccumulator obsolete!!!!!", g_Driver.g_szCaption, MB_SYSTEMMODAL);
    return 0;
}

// Obsolete: answers 0 and does nothing else.
DWORD WINAPI Zantro_GetRoboStatus(DWORD, DWORD, DWORD, DWORD)
{
    return 0;
}

DWORD WINAPI Zantro_Options(void)
{
    if (!g_Driver.g_fInitDone)
        return RefusedBeforeInit("Zantro_Options", 1);
    if (JobWorkRunning())
    {
        MessageBoxA(NULL, "Cannot display Options dialog while jobs are running", "Zantro", MB_OK);
        return 1;
    }
    RunOptionsDialog();
    return 1;
}

DWORD WINAPI Zantro_Services(DWORD, DWORD dwService)
{
    switch (dwService)
    {
    case 0:
        return Zantro_Options();
    case 100:
        return 0;
    case 101:
        return g_Driver.g_fLabelDesigner ? 1 : 0;
    case 200:
        // The object can exist while the flag is 0, as ConnectLabelDesigner keeps it even when
        // IsInstalled reports nothing; both are tested before the call.
        if (g_Driver.g_fLabelDesigner && g_Driver.g_pLabelDesigner != NULL)
        {
            ShowResMessage(NULL, IDS_SAVE_AND_EXIT_DESIGNER, IDS_CAPTION, MB_SETFOREGROUND);
            LabelDesigner* pDesigner = LabelDesignerOf(g_Driver.g_pLabelDesigner);
            pDesigner->lpVtbl->OpenApplication(pDesigner);
        }
        return 1;
    default:
        return 1;
    }
}

// Returns 1 on each path, so the host cannot tell a refusal from a dialog that ran.
DWORD WINAPI Zantro_Movements(DWORD)
{
    if (!g_Driver.g_fInitDone)
        return RefusedBeforeInit("Zantro_Movements", 1);
    if (JobWorkRunning())
    {
        MessageBoxA(NULL, "Cannot do Manual Movements while jobs are running", "Zantro", MB_OK);
        return 1;
    }
    RunMovements();
    return 1;
}
