// Holds one host thread at one point of the driver's code, as a busy machine
// may hold any thread at any instruction: at the driver's write of a debug-log
// line holding a given text, made by that thread. The host lines its other
// threads up meanwhile, then lets it go on. The driver's import of WriteFile
// (through which it writes its log, and its port) is pointed at a function
// that passes every other write on unchanged; nothing of the driver changes.
#ifndef TESTBED_HOST_LOG_HOLD_H
#define TESTBED_HOST_LOG_HOLD_H

#include <windows.h>

#include <string>

namespace host
{

// The next write by thread dwThread, through hDriver's import of WriteFile,
// of a log line holding strText waits until ReleaseLogHold (at most two
// minutes). False when the import cannot be found.
bool ArmLogHold(HMODULE hDriver, DWORD dwThread, const std::string& strText);
// Waits until the thread is held there; false after dwTimeoutMs.
bool WaitLogHeld(DWORD dwTimeoutMs);
// Lets the held thread go on (and disarms a hold not met yet).
void ReleaseLogHold();

} // namespace host

#endif
