// The driver's debug log: one time-stamped line per call, in g_szLogFile
// (DebugLog) or in the same name with "2" appended (DebugLog2). A line that
// meets another line being written is dropped; nothing ever waits or fails.
#ifndef ZANTRO_CORE_DEBUG_LOG_H
#define ZANTRO_CORE_DEBUG_LOG_H

void DebugLog(const char* pszText);
void DebugLog2(const char* pszText);

#endif
