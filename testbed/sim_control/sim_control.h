// The client side of the simulated autoloader's control channel, for the
// Windows stand-ins (spooler, recording engine, label designer, recording
// host) and the Windows tests.
//
// One request line, one response: "ok[ <data>]" or "err <reason>"; a
// multi-line answer is "ok", its lines, then a line "." (a data line that
// begins with "." comes with one more "." in front).
//
// Two ways to ask:
// - Request(): a connection of its own for every call, so any thread of any
//   process may call at any time. The channel is found in the environment
//   variable TESTBED_CONTROL ("127.0.0.1:<port>", set by testbed/workstation
//   for the programs it runs), else in the value "Control" under
//   HKLM\Software\Testbed\Workstation (written by the same launcher into the
//   prefix, so programs started any other way in that prefix find it too).
// - Connection: one connection held open for a test's many requests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "../hex/hex.h"

namespace sim_control
{

struct Reply
{
    bool fOk = false;               // "ok ..." (false: "err ..." or no answer at all)
    bool fReached = false;          // the simulator answered
    std::string strData;            // text after "ok " or "err "
    std::vector<std::string> lines; // lines of a multi-line answer
};

// "host:port" into its parts; false when it is not one.
bool ParseEndpoint(const char* psz, std::string* pHost, unsigned short* pPort);
// The channel's address, from the environment or the registry (above).
bool Endpoint(std::string* pHost, unsigned short* pPort);

// Sends one request line (without line end). fMultiLine: the answer "ok" is
// followed by lines up to ".".
Reply Request(const std::string& strLine, bool fMultiLine = false);

// One held connection.
class Connection
{
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to host:port (as TESTBED_CONTROL gives it).
    bool Connect(const std::string& strHostPort);
    // A request with a one-line answer; returns that line ("ok ...", "err ...").
    std::string Request(const std::string& strLine);
    // A request with a multi-line answer: the data lines (none on error).
    std::vector<std::string> RequestLines(const std::string& strLine);
    // Every byte the host sent, from the transcript, as lowercase hex.
    std::string HostBytesHex();

  private:
    uintptr_t m_sock = ~(uintptr_t)0; // a SOCKET
    std::string m_strPending;
};

// "key=value" out of a one-line answer such as "ok state=I error=. ...".
std::string Field(const std::string& strAnswer, const std::string& strKey);
// "key=value" lines of a multi-line answer such as "info", as a lookup.
std::string InfoValue(const Reply& r, const char* pszKey);

// Bytes as lowercase hex, and back (false: not hex).
using hex::FromHex;
using hex::ToHex;

} // namespace sim_control
