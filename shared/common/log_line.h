// The debug log line, shared by the driver's DebugLog and the utility's
// LogLine: "MM/DD hh:mm:ss:mmm  " + text + CR LF, appended to a file that is
// reopened for every line and emptied once it has grown over 700000 bytes.
// The callers keep their own lock and busy flag around AppendLogLine.
#ifndef ZANTRO_COMMON_LOG_LINE_H
#define ZANTRO_COMMON_LOG_LINE_H

#include <windows.h>
#include <stddef.h>

#define LOG_LINE_SIZE 300                                  // the whole line, CR LF and terminator included
#define LOG_STAMP_CHARS 20                                 // "MM/DD hh:mm:ss:mmm  "
#define LOG_TEXT_MAX (LOG_LINE_SIZE - LOG_STAMP_CHARS - 3) // 277
#define LOG_SIZE_LIMIT 700000UL                            // a file larger than this is emptied first

// Builds the line for the given time into szLine (LOG_LINE_SIZE bytes) and
// returns its length. A text longer than LOG_TEXT_MAX characters is cut after
// its first LOG_TEXT_MAX characters; the line always ends in CR LF.
size_t FormatLogLine(char* szLine, const SYSTEMTIME* pst, const char* pszText);

// Appends one line stamped with the local time (fUtc FALSE) or UTC (TRUE).
// A file that cannot be opened drops the line; nothing is reported.
void AppendLogLine(const char* pszFile, const char* pszText, BOOL fUtc);

#endif
