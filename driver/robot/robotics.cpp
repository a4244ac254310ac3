// The robot's status and version inquiries and its control operations.
#include "robot/robotics.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "robot/port.h"
#include "robot/robo_frame.h"
#include "robot/robo_version.h"

bool GetSystemStatus(RoboStatus* pStatus)
{
    pStatus->bStatus = 'B';
    int nAttempts = 3;
    DWORD dwEaten = 0;

    for (;;)
    {
        PortReadLog readLog = {0, 0};
        bool fFound = false;
        DWORD dwError = 0;

        // One exchange: nothing of another thread's comes between the
        // drain, the inquiry and its frame.
        LockPortExchange();
        dwEaten += PortDrain();
        bool fSent = PortWriteText(ROBO_CMD_STATUS, &dwError);
        if (fSent)
        {
            fFound = PortReadFrame(STATUS_FIRST_BYTE_MS, STATUS_INTER_BYTE_MS, &readLog);
            if (fFound)
                RoboStatusFromFrame(g_Driver.g_pLastFrame, pStatus);
        }
        UnlockPortExchange();

        if (dwEaten != 0)
        {
            DebugLogF("GetSystemStatus: %lu bytes eaten", (unsigned long)dwEaten);
        }
        if (!fSent)
        {
            DebugLog("NOTE: Retrying PortWrite() in GetSystemStatus");
        }
        else
        {
            PortReadLogLines(&readLog);
            if (fFound)
                return true;
            DebugLog("NOTE: PortRead() no response in GetSystemStatus");
        }
        if (--nAttempts == 0)
            return false;
    }
}

bool GetRoboVersion(DWORD dwTimeoutMs, WORD* pwType)
{
    DebugLog("GetRoboVersion");
    g_Driver.g_bDriveCount = 0;

    VersionScanner scan;
    VersionScanReset(&scan);
    // Each completed line is logged with everything received up to it; the
    // text only grows, so its length at that moment is enough to keep.
    DWORD dwLineEnds[VERSION_TEXT_SIZE];
    DWORD dwLines = 0;
    int nResult = VERSION_SCAN_MORE;

    LockPortExchange();
    PortDrain();
    PortWriteText(ROBO_CMD_VERSION, NULL);
    DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart <= dwTimeoutMs)
    {
        BYTE b;
        if (!PortReadByte(&b))
            continue;
        nResult = VersionScanFeed(&scan, b);
        if (nResult == VERSION_SCAN_MORE)
            continue;
        if (dwLines < VERSION_TEXT_SIZE)
            dwLineEnds[dwLines++] = scan.dwLen;
        // An older type ends the inquiry as well: it answers, and only the
        // caller can tell the user that it is not supported.
        if (nResult == VERSION_SCAN_OLDER || nResult == VERSION_SCAN_SUPPORTED)
            break;
    }
    UnlockPortExchange();

    for (DWORD i = 0; i < dwLines; i++)
    {
        char szText[VERSION_TEXT_SIZE + 1];
        memcpy(szText, scan.szText, dwLineEnds[i]);
        szText[dwLineEnds[i]] = '\0';
        DebugLog(szText);
    }

    WORD wTypeFound = 0;
    bool fResult = false;
    if (nResult == VERSION_SCAN_OLDER || nResult == VERSION_SCAN_SUPPORTED)
    {
        wTypeFound = nResult == VERSION_SCAN_SUPPORTED ? ROBO_TYPE_SUPPORTED_FLAG : ROBO_TYPE_OLDER_FLAG;
        if (pwType != NULL)
            *pwType = wTypeFound;
        size_t cch = strnlen(scan.szFirmware, sizeof(g_Driver.g_szRoboFirmware) - 1);
        memcpy(g_Driver.g_szRoboFirmware, scan.szFirmware, cch);
        g_Driver.g_szRoboFirmware[cch] = '\0';
        g_Driver.g_bDriveCount = scan.bDriveCount;
        fResult = true;
    }

    DebugLogF("GetRoboVersion: %hu drives  StacktonType=%hu", (unsigned short)g_Driver.g_bDriveCount,
              (unsigned short)wTypeFound);
    return fResult;
}

void ResetRobotics()
{
    DebugLog("RESET Robotics..");
    // FALSE keeps the reset out of g_bLastCommandSent, so the text remembered there stays as it
    // was.
    PortWrite(ROBO_CMD_RESET, FALSE);
}

void KillError(RoboStatus* pStatus)
{
    DWORD dwStart = GetTickCount();
    DebugLog("->KillError()");
    for (;;)
    {
        // The first pass judges the status the caller brought along. A busy robot, or one whose
        // last inquiry failed and so reads 'B', gets no kill and is only polled again.
        if (pStatus->bStatus == 'I' && pStatus->bError != '.')
            PortWrite(ROBO_CMD_KILL, FALSE);
        Sleep(200);
        bool fOk = GetSystemStatus(pStatus);
        if (fOk && pStatus->bStatus == 'I' && pStatus->bError == '.')
            break;
        // Checked after the inquiry, so at least one fresh status is asked for. Nothing tells the
        // caller that time ran out; it has to look at *pStatus.
        if (GetTickCount() - dwStart > 10000)
            break;
    }
    DebugLog("<-KillError() exiting");
}

void WaitUntilIdle(RoboStatus* pStatus)
{
    DWORD dwStart = GetTickCount();
    DebugLog("->WaitUntilIdle()");
    GetSystemStatus(pStatus);
    while (pStatus->bStatus != 'I')
    {
        Sleep(200);
        // Leaving here skips a further inquiry, so on a time-out *pStatus is the result from
        // before the last sleep and is still not 'I'.
        if (GetTickCount() - dwStart > 10000)
            break;
        GetSystemStatus(pStatus);
    }
    DebugLog("<-WaitUntilIdle() exiting");
}
