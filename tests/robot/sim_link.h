// What the robot-link tests and the benchmark share: the simulated
// autoloader's control channel, the COM port it hangs on, and the driver's
// debug log in a scratch file.
//
// tests/robot/with-sim.sh starts autoloader-sim with its pty linked to a COM
// port of the Wine prefix and passes, in the environment:
//   ROBOT_SIM_CONTROL  host:port of the control channel
//   ROBOT_COM          the COM port linked to the simulator's pty
//   ROBOT_DENIED_COM   a COM port whose link the system refuses to open
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace robot
{

// One connection to the control channel (line requests, "ok"/"err" answers).
class SimControl
{
  public:
    SimControl() = default;
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Connects to host:port (as ROBOT_SIM_CONTROL gives it).
    bool Connect(const std::string& strHostPort);
    // A request with a one-line answer; returns that line ("ok ...", "err ...").
    std::string Request(const std::string& strLine);
    // A request with a multi-line answer: the data lines ("" on error).
    std::vector<std::string> RequestLines(const std::string& strLine);
    // "key=value" out of a one-line answer such as "ok state=I error=. ...".
    static std::string Field(const std::string& strAnswer, const std::string& strKey);
    // Every byte the host sent, from the transcript, as lowercase hex.
    std::string HostBytesHex();

  private:
    bool ReadLine(std::string* pLine);
    uintptr_t m_sock = ~(uintptr_t)0; // a SOCKET
    std::string m_strPending;
};

std::string Env(const char* pszName);

// The driver's debug log in a scratch file of the temp folder.
class ScratchLog
{
  public:
    ScratchLog();
    ~ScratchLog();
    void Clear();
    std::string Raw() const;                     // the whole file
    std::vector<std::string> Texts() const;      // line texts after the time stamp
    int Count(const std::string& strText) const; // lines whose text is exactly this

  private:
    std::string m_strPath;
};

std::string ToHex(const std::string& bytes);

} // namespace robot
