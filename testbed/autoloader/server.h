// The event loop of autoloader-sim: the pseudo-terminal of the robot's serial
// line, the control channel on a loopback TCP port, timers and signals, all
// on one thread with epoll (nothing runs while nothing is due).
#pragma once

#include <termios.h>

#include <map>
#include <memory>
#include <string>

#include "control.h"
#include "view.h"
#include "world.h"

namespace sim
{

Micros MonotonicMicros();

struct ServerOptions
{
    int controlPort = 0; // 0: any free port
    std::string link;    // symbolic link to the slave, made at start and removed at exit
    bool quiet = false;  // no live view on stderr
    bool view = false;   // the live view even when stderr is not a terminal
};

class Server
{
  public:
    Server(Machine& world, Control& control, const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Open(std::string* error);
    const std::string& SlavePath() const { return slavePath_; }
    int Port() const { return port_; }
    // Runs until SIGTERM, SIGINT or the control command "quit". Returns the exit status.
    int Run();

  private:
    struct Conn
    {
        std::string in, out;
        bool waiting = false;
        Micros until = 0;
        std::string pending;
        bool closing = false;
        bool watching = false; // waiting for an event ("wait"), not for a time
        Reply watch;
    };

    void ReadSerial(Micros now);
    void FlushSerial(Micros now);
    void Accept();
    void ReadConn(int fd, Micros now);
    void ServeConn(int fd, Micros now);
    bool ConnReady(Conn& c, Micros now); // a waiting connection's answer is due
    void WriteConn(int fd);
    void CloseConn(int fd);
    void UpdateInterest(int fd);
    std::string PortInfo();
    // Draws the live view when due; the time of the next picture, or -1.
    Micros View(Micros now, bool force);

    Machine& world_;
    Control& control_;
    ServerOptions opt_;
    int master_ = -1, slave_ = -1, listen_ = -1, epoll_ = -1, signal_ = -1;
    std::string slavePath_;
    int port_ = 0;
    std::string serialPending_;
    std::map<int, Conn> conns_;
    bool quit_ = false;
    bool linked_ = false;
    termios lastTio_{};
    bool haveTio_ = false;
    int tioChanges_ = 0;
    std::unique_ptr<ViewPainter> painter_; // the live view, when on
};

} // namespace sim
