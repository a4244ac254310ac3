// The debug log "Tandemark.dbg": one time-stamped line per call.
#include "tandemark.h"

#include <stdarg.h>
#include <stdio.h>

#include "log_line.h"

namespace
{

CRITICAL_SECTION s_csLog;
bool s_fLogLock = false;
bool s_fLogBusy = false;

} // namespace

void CreateLogLock()
{
    if (!s_fLogLock)
    {
        InitializeCriticalSection(&s_csLog);
        s_fLogLock = true;
    }
}

// One line of the debug log; a line that meets another one being written is
// dropped.
void LogLine(const char* pszText)
{
    if (!s_fLogLock)
        return;
    EnterCriticalSection(&s_csLog);
    if (s_fLogBusy)
    {
        LeaveCriticalSection(&s_csLog);
        return;
    }
    s_fLogBusy = true;
    LeaveCriticalSection(&s_csLog);
    AppendLogLine(g_szLogPath, pszText, TRUE);
    EnterCriticalSection(&s_csLog);
    s_fLogBusy = false;
    LeaveCriticalSection(&s_csLog);
}

void LogF(const char* pszFormat, ...)
{
    char szLine[LOG_LINE_SIZE];
    va_list args;
    va_start(args, pszFormat);
    int n = vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    if (n < 0)
        szLine[0] = '\0';
    szLine[sizeof szLine - 1] = '\0';
    LogLine(szLine);
}
