// Recorder trays through the host's recording engine.
#include "recorders/trays.h"

#include <stdio.h>

#include "core/debug_log.h"
#include "core/driver_state.h"

typedef int(WINAPI* NorvexMoveTrayFn)(DWORD dwEngine, DWORD dwUnit, DWORD dwMode);

#define NORVEX_DLL "Norvex.dll"
#define NORVEX_ORDINAL_MOVETRAY 170

// The engine is the host's: only the module the host loaded is called (a
// copy loaded here would not own the host's engine handle). Without it the
// call fails with -1.
int CallNorvexMoveTray(DWORD dwEngine, DWORD dwUnit, DWORD dwMode)
{
    HMODULE hEngine = GetModuleHandleA(NORVEX_DLL);
    if (hEngine == NULL)
    {
        DebugLog("Norvex_MoveTray: the host has not loaded " NORVEX_DLL);
        return -1;
    }
    NorvexMoveTrayFn pfn =
        reinterpret_cast<NorvexMoveTrayFn>(reinterpret_cast<void*>(GetProcAddress(hEngine, MAKEINTRESOURCEA(NORVEX_ORDINAL_MOVETRAY))));
    if (pfn == NULL)
        return -1;
    return pfn(dwEngine, dwUnit, dwMode);
}

// One attempt: an open is the pair of calls (only the second one's result
// counts), a close the one call.
static int MoveTrayOnce(BYTE fClose, DWORD dwUnit)
{
    DWORD dwEngine = g_Driver.g_dwNorvexHandle;
    if (fClose)
        return CallNorvexMoveTray(dwEngine, dwUnit, NORVEX_TRAY_CLOSE);
    CallNorvexMoveTray(dwEngine, dwUnit, NORVEX_TRAY_PREPARE_OPEN);
    return CallNorvexMoveTray(dwEngine, dwUnit, NORVEX_TRAY_OPEN);
}

void OpenCloseTray(BYTE fClose, WORD wUnitIndex, BYTE bTrayState)
{
    if (g_Driver.g_fPrintOnlyApp)
    {
        DebugLog("OpenCloseTray() called for PRINT-ONLY APP!  Do nothing.");
        return;
    }
    if (wUnitIndex >= MAX_UNITS)
    {
        DebugLogF("OpenCloseTray() unit index %hu out of range", wUnitIndex);
        return;
    }

    DebugLogF(fClose ? "CLOSE TRAY %hu" : "OPEN TRAY %hu", wUnitIndex);

    DWORD dwUnit = (DWORD)g_Driver.g_Units[wUnitIndex].dwUnit;
    for (int nAttempt = 1;; nAttempt++)
    {
        int nResult = MoveTrayOnce(fClose, dwUnit);
        if (nResult == 1)
            break;

        char szError[100];
        snprintf(szError, sizeof(szError),
                 fClose ? "Closing Norvex_MoveTray error: %li" : "Opening Norvex_MoveTray error: %li", (long)nResult);
        DebugLog(szError);
        DebugLog("Wait and try Norvex_MoveTray again...");
        Sleep(TRAY_RETRY_MS);
        if (nAttempt >= TRAY_ATTEMPTS)
        {
            MessageBoxA(NULL, szError, "ZANTRO", MB_OK);
            break;
        }
        LockDriver();
        if (g_Driver.g_fJobAborted)
        {
            DebugLog("Job Aborted");
            UnlockDriver();
            break;
        }
        UnlockDriver();
    }

    LockDriver();
    g_Driver.g_Units[wUnitIndex].bTrayState = bTrayState;
    g_Driver.g_dwTrayTime[wUnitIndex] = GetTickCount();
    UnlockDriver();
}

void CloseRecorderTrays()
{
    WORD wUnits = g_Driver.g_bDriveCount > 2 ? 4 : 2;
    for (WORD i = 0; i < wUnits; i++)
        OpenCloseTray(1, g_Driver.g_bDriveIndex[i], TRAY_CLOSED_EMPTY);
}
