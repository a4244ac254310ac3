// The robot's serial control port.
#include "robot/port.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "robot/robo_frame.h"

// ---- Exchange lock ----

static INIT_ONCE s_ioExchange = INIT_ONCE_STATIC_INIT;
static CRITICAL_SECTION s_csExchange;

static BOOL CALLBACK InitExchangeLock(PINIT_ONCE, PVOID, PVOID*)
{
    InitializeCriticalSection(&s_csExchange);
    return TRUE;
}

void LockPortExchange()
{
    InitOnceExecuteOnce(&s_ioExchange, InitExchangeLock, NULL, NULL);
    EnterCriticalSection(&s_csExchange);
}

void UnlockPortExchange()
{
    LeaveCriticalSection(&s_csExchange);
}

// ---- Open and close ----

// Log lines that PortOpen collects while it holds the exchange lock.
struct OpenLog
{
    char szLines[4][300];
    int nLines;
};

static void AddLine(OpenLog* pLog, const char* pszFormat, const char* pszName, DWORD dwError)
{
    if (pLog->nLines >= 4)
        return;
    char* psz = pLog->szLines[pLog->nLines++];
    if (pszName != NULL)
        snprintf(psz, sizeof(pLog->szLines[0]), pszFormat, pszName);
    else
        snprintf(psz, sizeof(pLog->szLines[0]), pszFormat, (unsigned long)dwError);
}

// Opens and configures the port; the caller holds the exchange lock. On a
// failure the last line of *pLog is the message; *pfOwned tells whether its
// box belongs to the host window (configuration) or to no window (open).
static bool OpenLocked(const char* pszName, OpenLog* pLog, bool* pfOwned)
{
    if (g_Driver.g_hCommPort != INVALID_HANDLE_VALUE)
        return true;

    HANDLE h = CreateFileA(pszName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    g_Driver.g_hCommPort = h;
    if (h == INVALID_HANDLE_VALUE)
    {
        DWORD dwError = GetLastError();
        char* psz = pLog->szLines[pLog->nLines++];
        size_t cb = sizeof(pLog->szLines[0]);
        if (dwError == ERROR_FILE_NOT_FOUND)
            snprintf(psz, cb, "Error opening %s. Port not found.", pszName);
        else if (dwError == ERROR_ACCESS_DENIED)
            snprintf(psz, cb, "Error opening %s. Access Denied.\nSome other program has it open.", pszName);
        else
            snprintf(psz, cb, "Unable to open %s. ERROR code: %lu", pszName, (unsigned long)dwError);
        *pfOwned = false;
        return false;
    }
    AddLine(pLog, "%s control port opened successfully.", pszName, 0);

    DCB dcb;
    memset(&dcb, 0, sizeof(dcb));
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(h, &dcb))
    {
        AddLine(pLog, "WARNING: GetCommState failed.  Error=%lu", NULL, GetLastError());
        memset(&dcb, 0, sizeof(dcb));
        dcb.DCBlength = sizeof(DCB);
    }
    dcb.BaudRate = CBR_14400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb))
    {
        AddLine(pLog, "Unable to configure the serial port. ERROR code: %lu", NULL, GetLastError());
        *pfOwned = true;
        // A port that could not be configured is no use: close it, so that
        // the open after the user picked a port starts afresh.
        CloseHandle(h);
        g_Driver.g_hCommPort = INVALID_HANDLE_VALUE;
        return false;
    }

    COMMTIMEOUTS cto;
    memset(&cto, 0, sizeof(cto));
    if (!GetCommTimeouts(h, &cto))
        AddLine(pLog, "WARNING: GetCommTimeouts failed.  Error=%lu", NULL, GetLastError());
    // Every read returns at once with what has arrived; PortRead does the waiting.
    cto.ReadIntervalTimeout = MAXDWORD;
    cto.ReadTotalTimeoutMultiplier = 0;
    cto.ReadTotalTimeoutConstant = 0;
    cto.WriteTotalTimeoutMultiplier = 10;
    cto.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(h, &cto))
    {
        AddLine(pLog, "Unable to set the time-out parameters. ERROR code: %lu", NULL, GetLastError());
        *pfOwned = true;
        CloseHandle(h);
        g_Driver.g_hCommPort = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool PortOpen(const char* pszPortName)
{
    if (pszPortName == NULL)
        pszPortName = "";
    OpenLog log;
    log.nLines = 0;
    bool fOwned = false;

    LockPortExchange();
    bool fOk = OpenLocked(pszPortName, &log, &fOwned);
    UnlockPortExchange();

    for (int i = 0; i < log.nLines; i++)
        DebugLog(log.szLines[i]);
    if (!fOk && log.nLines > 0)
        MessageBoxA(fOwned ? g_Driver.g_hWndHost : NULL, log.szLines[log.nLines - 1], "Error", MB_OK);
    return fOk;
}

bool PortClose()
{
    LockPortExchange();
    bool fClosed = false;
    if (g_Driver.g_hCommPort != INVALID_HANDLE_VALUE)
    {
        if (CloseHandle(g_Driver.g_hCommPort))
        {
            g_Driver.g_hCommPort = INVALID_HANDLE_VALUE;
            fClosed = true;
        }
        else
        {
            GetLastError();
        }
    }
    UnlockPortExchange();
    return fClosed;
}

// ---- Write ----

bool PortWriteText(const char* pszCommand, DWORD* pdwError)
{
    int nTries = 3;
    const char* p = pszCommand;
    while (*p != '\0')
    {
        DWORD dwWritten = 0;
        if (WriteFile(g_Driver.g_hCommPort, p, 1, &dwWritten, NULL))
        {
            p++;
            continue;
        }
        if (--nTries == 0)
        {
            if (pdwError != NULL)
                *pdwError = GetLastError();
            return false;
        }
        p = pszCommand;
    }
    return true;
}

bool PortWrite(const char* pszCommand, BOOL fRemember)
{
    if (pszCommand == NULL)
        pszCommand = "";
    LockPortExchange();
    if (fRemember)
    {
        BYTE* pb = g_Driver.g_bLastCommandSent;
        size_t cch = strnlen(pszCommand, sizeof(g_Driver.g_bLastCommandSent) - 1);
        memset(pb, 0, sizeof(g_Driver.g_bLastCommandSent));
        memcpy(pb, pszCommand, cch);
    }
    DWORD dwError = 0;
    bool fOk = PortWriteText(pszCommand, &dwError);
    UnlockPortExchange();
    return fOk;
}

// ---- Read ----

// Bytes dropped from a full receive buffer after which a read gives up.
#define RX_DROP_LIMIT (2 * STATUS_FRAME_SIZE)

bool PortReadByte(BYTE* pbByte)
{
    DWORD dwRead = 0;
    return ReadFile(g_Driver.g_hCommPort, pbByte, 1, &dwRead, NULL) && dwRead == 1;
}

DWORD PortDrain()
{
    DWORD dwCount = 0;
    BYTE b;
    while (PortReadByte(&b))
        dwCount++;
    return dwCount;
}

bool PortReadFrame(DWORD dwFirstByteMs, DWORD dwInterByteMs, PortReadLog* pLog)
{
    FrameScanner scan;
    FrameScanReset(&scan, g_Driver.g_bRxBuffer);
    bool fFound = false;
    bool fAnyByte = false;
    DWORD dwMark = GetTickCount();

    do
    {
        BYTE b;
        if (PortReadByte(&b))
        {
            int nResult = FrameScanFeed(&scan, b);
            fAnyByte = true;
            dwMark = GetTickCount();
            if (nResult == FRAME_SCAN_BUFFER_FULL)
            {
                // Nothing more can be found in a full buffer; a line that never
                // goes quiet (a wrong device, a bad cable) must not keep the
                // read, and the exchange lock, for ever.
                if (++pLog->dwBytesDropped >= RX_DROP_LIMIT)
                    break;
            }
            else if (nResult == FRAME_SCAN_CHECKSUM_ERROR)
            {
                pLog->dwChecksumErrors++;
            }
            else if (nResult == FRAME_SCAN_FOUND)
            {
                fFound = true;
            }
            // Every "$" that closes an 11-byte window moves the frame pointer.
            if (scan.nLastFrame >= 0)
                g_Driver.g_pLastFrame = g_Driver.g_bRxBuffer + scan.nLastFrame;
        }
    } while (!fFound && GetTickCount() - dwMark <= (fAnyByte ? dwInterByteMs : dwFirstByteMs));
    return fFound;
}

void PortReadLogLines(const PortReadLog* pLog)
{
    // A checksum error can only come before the buffer is full.
    for (DWORD i = 0; i < pLog->dwChecksumErrors; i++)
        DebugLog(SZ_FRAME_CHECKSUM_ERROR);
    for (DWORD i = 0; i < pLog->dwBytesDropped; i++)
        DebugLog(SZ_RX_BUFFER_FULL);
}

bool PortRead(DWORD dwFirstByteMs, DWORD dwInterByteMs)
{
    PortReadLog log = {0, 0};
    LockPortExchange();
    bool fFound = PortReadFrame(dwFirstByteMs, dwInterByteMs, &log);
    UnlockPortExchange();
    PortReadLogLines(&log);
    return fFound;
}
