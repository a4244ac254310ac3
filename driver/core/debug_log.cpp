/*
 * Appends lines to the log files, one writer at a time. Each entry point ends in WriteLine, which
 * claims g_fLogBusy under the lock, lets go of the lock for the file write and clears the flag
 * under the lock again. A call that finds the flag set returns at once and its line is lost.
 */
#include "core/debug_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/driver_state.h"
#include "log_line.h"

static void WriteLine(const char* pszFile, const char* pszText)
{
    LockDriver();
    if (g_Driver.g_fLogBusy)
    {
        UnlockDriver();
        return;
    }
    g_Driver.g_fLogBusy = 1;
    UnlockDriver();

    AppendLogLine(pszFile, pszText, FALSE);

    LockDriver();
    g_Driver.g_fLogBusy = 0;
    UnlockDriver();
}

void DebugLog(const char* pszText)
{
    WriteLine(g_Driver.g_szLogFile, pszText);
}

void DebugLog2(const char* pszText)
{
    // g_szLogFile holds at most 259 characters, so the name with "2" fits.
    char szName[sizeof(g_Driver.g_szLogFile) + 1];
    size_t cch = strnlen(g_Driver.g_szLogFile, sizeof(g_Driver.g_szLogFile) - 1);
    // Without a log name the result would be a file called just "2".
    if (cch == 0)
        return;
    memcpy(szName, g_Driver.g_szLogFile, cch);
    szName[cch] = '2';
    szName[cch + 1] = '\0';
    WriteLine(szName, pszText);
}

void DebugLogF(const char* pszFormat, ...)
{
    char szText[LOG_LINE_SIZE];
    va_list args;
    va_start(args, pszFormat);
    int n = vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    if (n < 0)
        szText[0] = '\0';
    szText[sizeof(szText) - 1] = '\0';
    DebugLog(szText);
}
