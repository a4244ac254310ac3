#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "sim_control.h"

#include <stdlib.h>
#include <string.h>

namespace sim_control
{

namespace
{

bool SendAll(SOCKET s, const char* p, size_t n)
{
    while (n > 0)
    {
        int chunk = n > 65536 ? 65536 : static_cast<int>(n);
        int sent = send(s, p, chunk, 0);
        if (sent <= 0)
            return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads one line (without CR LF) through the buffer of what came after the
// last one; false on a closed or failed connection.
bool ReadLine(SOCKET s, std::string* pBuf, std::string* pLine)
{
    for (;;)
    {
        size_t nl = pBuf->find('\n');
        if (nl != std::string::npos)
        {
            pLine->assign(*pBuf, 0, nl);
            if (!pLine->empty() && pLine->back() == '\r')
                pLine->pop_back();
            pBuf->erase(0, nl + 1);
            return true;
        }
        if (pBuf->size() > (64u << 20))
            return false; // no sane answer is that long
        char chunk[4096];
        int got = recv(s, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        pBuf->append(chunk, static_cast<size_t>(got));
    }
}

// The data lines of a multi-line answer after its "ok", up to ".".
void ReadDataLines(SOCKET s, std::string* pBuf, std::vector<std::string>* pLines)
{
    std::string line;
    while (ReadLine(s, pBuf, &line) && line != ".")
        pLines->push_back(line.compare(0, 1, ".") == 0 ? line.substr(1) : line);
}

bool StartSockets()
{
    static bool s_fStarted = false;
    if (!s_fStarted)
    {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
            return false;
        s_fStarted = true;
    }
    return true;
}

} // namespace

bool ParseEndpoint(const char* psz, std::string* pHost, unsigned short* pPort)
{
    if (!psz)
        return false;
    const char* colon = strrchr(psz, ':');
    if (!colon || colon == psz || strlen(psz) > 100)
        return false;
    char* end = nullptr;
    unsigned long port = strtoul(colon + 1, &end, 10);
    if (!end || (*end && *end != '\r' && *end != '\n') || port == 0 || port > 65535)
        return false;
    pHost->assign(psz, colon - psz);
    *pPort = static_cast<unsigned short>(port);
    return true;
}

bool Endpoint(std::string* pHost, unsigned short* pPort)
{
    char szEnv[128];
    DWORD n = GetEnvironmentVariableA("TESTBED_CONTROL", szEnv, sizeof szEnv);
    if (n > 0 && n < sizeof szEnv && ParseEndpoint(szEnv, pHost, pPort))
        return true;
    char szReg[128] = {};
    DWORD cb = sizeof szReg - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Testbed\\Workstation", "Control", RRF_RT_REG_SZ, nullptr, szReg,
                     &cb) == ERROR_SUCCESS)
    {
        szReg[sizeof szReg - 1] = 0;
        return ParseEndpoint(szReg, pHost, pPort);
    }
    return false;
}

Reply Request(const std::string& strLine, bool fMultiLine)
{
    Reply r;
    std::string host;
    unsigned short port = 0;
    if (!Endpoint(&host, &port))
        return r;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return r;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET)
    {
        DWORD dwTimeout = 60000; // a tray answers once it has moved
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof dwTimeout);
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof dwTimeout);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) == 1 &&
            connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        {
            std::string out = strLine + "\n";
            std::string buf, line;
            if (SendAll(s, out.data(), out.size()) && ReadLine(s, &buf, &line))
            {
                r.fReached = true;
                if (line == "ok" || line.compare(0, 3, "ok ") == 0)
                {
                    r.fOk = true;
                    if (line.size() > 3)
                        r.strData = line.substr(3);
                    if (fMultiLine)
                        ReadDataLines(s, &buf, &r.lines);
                }
                else
                {
                    r.strData = line.size() > 4 ? line.substr(4) : std::string();
                }
            }
        }
        closesocket(s);
    }
    WSACleanup();
    return r;
}

Connection::~Connection()
{
    if (m_sock != INVALID_SOCKET)
        closesocket(m_sock);
}

bool Connection::Connect(const std::string& strHostPort)
{
    std::string host;
    unsigned short port = 0;
    if (!StartSockets() || !ParseEndpoint(strHostPort.c_str(), &host, &port))
        return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return false;
    m_sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_sock == INVALID_SOCKET)
        return false;
    if (connect(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        closesocket(m_sock);
        m_sock = INVALID_SOCKET;
        return false;
    }
    return true;
}

std::string Connection::Request(const std::string& strLine)
{
    std::string out = strLine + "\n";
    if (!SendAll(m_sock, out.data(), out.size()))
        return "err send";
    std::string answer;
    if (!ReadLine(m_sock, &m_strPending, &answer))
        return "err closed";
    return answer;
}

std::vector<std::string> Connection::RequestLines(const std::string& strLine)
{
    std::vector<std::string> lines;
    if (Request(strLine) == "ok")
        ReadDataLines(m_sock, &m_strPending, &lines);
    return lines;
}

std::string Connection::HostBytesHex()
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

std::string Field(const std::string& strAnswer, const std::string& strKey)
{
    std::string key = " " + strKey + "=";
    size_t at = strAnswer.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    size_t end = strAnswer.find(' ', at);
    return strAnswer.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string InfoValue(const Reply& r, const char* pszKey)
{
    size_t n = strlen(pszKey);
    for (const std::string& line : r.lines)
    {
        if (line.size() > n && line.compare(0, n, pszKey) == 0 && line[n] == '=')
            return line.substr(n + 1);
    }
    return std::string();
}

} // namespace sim_control
