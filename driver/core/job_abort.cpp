// The job's abort request.
#include "core/job_abort.h"

#include "core/debug_log.h"
#include "core/driver_state.h"

bool JobAborted()
{
    LockDriver();
    BOOL fAborted = g_Driver.g_fJobAborted;
    UnlockDriver();
    return fAborted != FALSE;
}

void SetJobAborted(const char* pszLogLine)
{
    LockDriver();
    // The critical section can be entered again by the thread that holds it, so DebugLog may lock
    // inside this lock.
    if (pszLogLine != nullptr)
        DebugLog(pszLogLine);
    g_Driver.g_fJobAborted = TRUE;
    UnlockDriver();
}
