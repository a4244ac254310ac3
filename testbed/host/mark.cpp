// The control channel first: it needs winsock2.h before windows.h.
#include <windows.h>

#include "sim_control.h"

#include "mark.h"
#include "transcript.h"

#include <cstdio>

namespace host
{

namespace
{

// Replaces each CR and each LF by one blank, so a CR LF pair becomes two and the length stays the
// same.
std::string OneLine(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
    {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return r;
}

// Appends bytes to a file, opened for this write only. Tries again for about
// a second while another writer holds it.
bool AppendBytes(const std::string& strPath, const std::string& bytes, DWORD dwShare)
{
    for (int nTry = 0; nTry < 100; nTry++)
    {
        HANDLE h = CreateFileA(strPath.c_str(), FILE_APPEND_DATA, dwShare, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
        {
            // Only a sharing conflict is worth waiting for; another error, such as a missing
            // folder, is reported at once. 100 tries of 10 ms give the second.
            if (GetLastError() != ERROR_SHARING_VIOLATION)
                return false;
            Sleep(10);
            continue;
        }
        DWORD dwWritten = 0;
        BOOL fOk = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
        CloseHandle(h);
        // A short write counts as failure and is not repeated, since a repeat would leave the
        // first part in the file twice.
        return fOk && dwWritten == bytes.size();
    }
    return false;
}

} // namespace

// The time is passed in, so the format does not depend on the clock: 3, 7, 9, 5, 2, 41 gives
// "03/07 09:05:02:041  ".
std::string DebugLogLine(unsigned nMonth, unsigned nDay, unsigned nHour, unsigned nMinute, unsigned nSecond,
                         unsigned nMillis, const std::string& strText)
{
    char szStamp[64];
    std::snprintf(szStamp, sizeof(szStamp), "%02u/%02u %02u:%02u:%02u:%03u  ", nMonth, nDay, nHour, nMinute,
                  nSecond, nMillis);
    return szStamp + OneLine(strText) + "\r\n";
}

bool AppendDebugLogLine(const std::string& strPath, const std::string& strText)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::string line =
        DebugLogLine(st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, strText);
    // No sharing, as the driver opens it: a line never meets another line.
    return AppendBytes(strPath, line, 0);
}

bool AppendTranscriptMark(const std::string& strPath, const std::string& strText)
{
    // The operator's own mark line, without the time: it counts from its start.
    std::string line = "{\"event\":\"mark\",\"seq\":0,\"text\":" + op::transcript::JsonQuote(OneLine(strText)) + "}\n";
    return AppendBytes(strPath, line, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

MarkResult Mark(const std::string& strText, const std::string& strDebugLog, const std::string& strTranscript)
{
    MarkResult result;
    std::string text = OneLine(strText);
    sim_control::Reply r = sim_control::Request("mark " + text);
    if (!r.fReached)
        result.strSimulator = "unreachable";
    else if (r.fOk)
        result.strSimulator = "ok";
    else
        result.strSimulator = "err " + r.strData;
    result.fDebugLog = AppendDebugLogLine(strDebugLog, text);
    if (!strTranscript.empty())
        result.fTranscript = AppendTranscriptMark(strTranscript, text);
    return result;
}

} // namespace host
