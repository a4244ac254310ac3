// The debug log "Tandemark.dbg": one time-stamped line per call.
#include "tandemark.h"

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

void LogF(const char* pszFormat, const char* pszArg)
{
    char szLine[LOG_LINE_SIZE];
    snprintf(szLine, sizeof szLine, pszFormat, pszArg);
    LogLine(szLine);
}
