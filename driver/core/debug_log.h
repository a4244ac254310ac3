// The driver's debug log: one time-stamped line per call, in g_szLogFile
// (DebugLog, DebugLogF) or in the same name with "2" appended (DebugLog2). A
// line that meets another line being written is dropped; nothing ever waits
// or fails.
#ifndef ZANTRO_CORE_DEBUG_LOG_H
#define ZANTRO_CORE_DEBUG_LOG_H

void DebugLog(const char* pszText);
void DebugLog2(const char* pszText);

// DebugLog of a printf-style text formatted into one log line's buffer
// (LOG_LINE_SIZE bytes, always terminated); what does not fit is cut.
void DebugLogF(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

#endif
