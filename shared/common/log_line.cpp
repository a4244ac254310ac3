/*
 * Appends a stamped text line to a log file: AppendLogLine opens the file, empties it or moves to
 * its end, then writes the line that FormatLogLine built.
 */
#include "log_line.h"

#include <stdio.h>
#include <string.h>

size_t FormatLogLine(char* szLine, const SYSTEMTIME* pst, const char* pszText)
{
    int n = _snprintf(szLine, LOG_STAMP_CHARS + 1, "%02u/%02u %02u:%02u:%02u:%03u  ",
                      (unsigned)(pst->wMonth % 100), (unsigned)(pst->wDay % 100),
                      (unsigned)(pst->wHour % 100), (unsigned)(pst->wMinute % 100),
                      (unsigned)(pst->wSecond % 100), (unsigned)(pst->wMilliseconds % 1000));
    size_t cch = (n == LOG_STAMP_CHARS) ? (size_t)n : 0;
    if (cch == 0)
    {
        // Cannot happen with the values bounded above; keep the line sane anyway.
        memset(szLine, ' ', LOG_STAMP_CHARS);
        cch = LOG_STAMP_CHARS;
    }

    size_t cchText = 0;
    if (pszText)
    {
        // At most 277 characters are taken: 20 of stamp, 277 of text, CR LF and the terminator
        // make exactly the 300 bytes of LOG_LINE_SIZE.
        while (cchText < LOG_TEXT_MAX && pszText[cchText] != '\0')
            cchText++;
        memcpy(szLine + cch, pszText, cchText);
    }
    cch += cchText;
    szLine[cch++] = '\r';
    szLine[cch++] = '\n';
    szLine[cch] = '\0';
    return cch;
}

void AppendLogLine(const char* pszFile, const char* pszText, BOOL fUtc)
{
    if (!pszFile || pszFile[0] == '\0')
        return;

    // Share mode 0 keeps other readers and writers out until CloseHandle; if one of them has the
    // file open already, this open fails.
    HANDLE hFile = CreateFileA(pszFile, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return;

    DWORD dwSizeHigh = 0;
    DWORD dwSize = GetFileSize(hFile, &dwSizeHigh);
    // The high half is tested too, since a file of 4 GB or more can have a small low half.
    if (dwSize != INVALID_FILE_SIZE && (dwSizeHigh != 0 || dwSize > LOG_SIZE_LIMIT))
    {
        SetFilePointer(hFile, 0, NULL, FILE_BEGIN);
        SetEndOfFile(hFile);
    }
    else
    {
        SetFilePointer(hFile, 0, NULL, FILE_END);
    }

    SYSTEMTIME st;
    if (fUtc)
        GetSystemTime(&st);
    else
        GetLocalTime(&st);

    char szLine[LOG_LINE_SIZE];
    size_t cch = FormatLogLine(szLine, &st, pszText);
    DWORD dwWritten = 0;
    WriteFile(hFile, szLine, (DWORD)cch, &dwWritten, NULL);
    CloseHandle(hFile);
}
