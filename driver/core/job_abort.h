// The job's abort request, g_fJobAborted: raised by whatever gives the job
// up (a box answered Cancel, a robot or laminator failure, the host's abort)
// and looked at by every wait of the job. Both read and write take the lock.
#ifndef ZANTRO_CORE_JOB_ABORT_H
#define ZANTRO_CORE_JOB_ABORT_H

// The job is being aborted.
bool JobAborted();

// Raises the abort request. With a log line, the line is written and the
// request raised in one locked step.
void SetJobAborted(const char* pszLogLine = nullptr);

#endif
