/*
 * Talks to the simulator over a blocking TCP connection in plain text and reads back the log file
 * that the driver writes. A request goes out as one line, and the reply is cut into lines from a
 * buffer that outlives the call, so an answer has to be read to its end before the next request or
 * its rest is taken for the next reply. The log half works by overwriting the driver's global log
 * path. winsock2.h has to come before sim_link.h, which includes windows.h, because the older
 * winsock.h declarations pulled in there would clash.
 */
#include <winsock2.h>

#include "sim_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/driver_state.h"

namespace robot
{

SimControl::~SimControl()
{
    if (m_sock != INVALID_SOCKET)
        closesocket(m_sock);
}

bool SimControl::Connect(const std::string& strHostPort)
{
    static bool s_fStarted = false;
    if (!s_fStarted)
    {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
            return false;
        // Set only after success, so a failed start-up is tried again on the next call.
        s_fStarted = true;
    }
    size_t colon = strHostPort.rfind(':');
    if (colon == std::string::npos)
        return false;
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u_short)atoi(strHostPort.c_str() + colon + 1));
    // inet_addr reads dotted IPv4 numbers only; a host name is not looked up.
    addr.sin_addr.s_addr = inet_addr(strHostPort.substr(0, colon).c_str());
    m_sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_sock == INVALID_SOCKET)
        return false;
    if (connect(m_sock, (sockaddr*)&addr, sizeof(addr)) != 0)
    {
        closesocket(m_sock);
        // Back to the unconnected value, or the destructor would close the same handle twice.
        m_sock = INVALID_SOCKET;
        return false;
    }
    return true;
}

bool SimControl::ReadLine(std::string* pLine)
{
    for (;;)
    {
        // One recv may bring several lines or part of one, so the buffer is searched first. From
        // "ok\r\na\nb" come "ok" and "a", while "b" waits for its newline.
        size_t nl = m_strPending.find('\n');
        if (nl != std::string::npos)
        {
            *pLine = m_strPending.substr(0, nl);
            if (!pLine->empty() && pLine->back() == '\r')
                pLine->pop_back();
            m_strPending.erase(0, nl + 1);
            return true;
        }
        char buf[4096];
        int n = recv(m_sock, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        m_strPending.append(buf, n);
    }
}

std::string SimControl::Request(const std::string& strLine)
{
    std::string out = strLine + "\n";
    if (send(m_sock, out.data(), (int)out.size(), 0) != (int)out.size())
        return "err send";
    std::string answer;
    if (!ReadLine(&answer))
        return "err closed";
    return answer;
}

std::vector<std::string> SimControl::RequestLines(const std::string& strLine)
{
    std::vector<std::string> lines;
    // Only the bare "ok" announces data lines; after another answer nothing more is read.
    if (Request(strLine) != "ok")
        return lines;
    std::string line;
    // A lone "." ends the list, and a data line beginning with a dot arrives with it doubled:
    // "..x" becomes ".x". A closed connection also ends it, with the lines so far.
    while (ReadLine(&line) && line != ".")
        lines.push_back(line.compare(0, 2, "..") == 0 ? line.substr(1) : line);
    return lines;
}

std::string SimControl::Field(const std::string& strAnswer, const std::string& strKey)
{
    std::string key = " " + strKey + "=";
    size_t at = strAnswer.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    size_t end = strAnswer.find(' ', at);
    return strAnswer.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string SimControl::HostBytesHex()
{
    // Lines: "<n> <time> in|out <hex>".
    std::string hex;
    for (const std::string& line : RequestLines("transcript"))
    {
        size_t at = line.find(" in ");
        if (at != std::string::npos)
            hex += line.substr(at + 4);
    }
    return hex;
}

std::string Env(const char* pszName)
{
    char buf[512];
    DWORD n = GetEnvironmentVariableA(pszName, buf, sizeof(buf));
    // When the buffer is too small the call returns the size it needs, so n >= 512 means nothing
    // usable was copied.
    if (n == 0 || n >= sizeof(buf))
        return "";
    return std::string(buf, n);
}

ScratchLog::ScratchLog()
{
    char szTemp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof(szTemp), szTemp);
    if (n == 0 || n >= sizeof(szTemp))
        strcpy(szTemp, "C:\\");
    char szName[64];
    snprintf(szName, sizeof(szName), "zantro-robot-%lu.dbg", GetCurrentProcessId());
    m_strPath = std::string(szTemp) + szName;
    size_t cch = m_strPath.size() < sizeof(g_Driver.g_szLogFile) - 1 ? m_strPath.size()
                                                                     : sizeof(g_Driver.g_szLogFile) - 1;
    memcpy(g_Driver.g_szLogFile, m_strPath.data(), cch);
    g_Driver.g_szLogFile[cch] = '\0';
    Clear();
}

ScratchLog::~ScratchLog()
{
    DeleteFileA(m_strPath.c_str());
}

void ScratchLog::Clear()
{
    DeleteFileA(m_strPath.c_str());
}

std::string ScratchLog::Raw() const
{
    std::string data;
    // Sharing for writing lets the open succeed while another handle is still writing the log.
    HANDLE h = CreateFileA(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return data;
    char buf[65536];
    DWORD dwRead = 0;
    while (ReadFile(h, buf, sizeof(buf), &dwRead, nullptr) && dwRead > 0)
        data.append(buf, dwRead);
    CloseHandle(h);
    return data;
}

std::vector<std::string> ScratchLog::Texts() const
{
    // A line is a 20-character time stamp, the text and CR LF. Texts that
    // carry CR LF themselves (the version reply) come out split.
    std::vector<std::string> texts;
    std::string raw = Raw();
    size_t at = 0;
    while (at < raw.size())
    {
        size_t end = raw.find("\r\n", at);
        if (end == std::string::npos)
            end = raw.size();
        std::string line = raw.substr(at, end - at);
        texts.push_back(line.size() >= 20 ? line.substr(20) : line);
        // For a last line without CR LF this lands beyond the size, which ends the loop.
        at = end + 2;
    }
    return texts;
}

int ScratchLog::Count(const std::string& strText) const
{
    int n = 0;
    for (const std::string& t : Texts())
        n += t == strText;
    return n;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, or a byte above 0x7F would give a negative index. 0xA5 gives "a5".
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace robot
