/*
 * Puts the simulated machine behind a pseudo-terminal, which a host opens like a serial port, and
 * a line-based control port on TCP loopback. Open prepares both and must succeed before Run, whose
 * loop advances the machine, answers clients whose wait is over, sleeps until the nearest deadline
 * and serves the ready descriptors. Serial bytes pass through ReadSerial into the machine, and its
 * replies leave through FlushSerial. Control lines go from ReadConn through ServeConn to the
 * control object and back through WriteConn. Several of these calls can close a client, so its
 * descriptor is looked up again afterwards.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim
{

namespace
{
constexpr size_t kMaxLine = 64u << 20;
constexpr size_t kMaxSerialPending = 64u << 10;

unsigned SpeedValue(speed_t s)
{
    switch (s)
    {
    case B0:
        return 0;
    case B300:
        return 300;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        // A speed without a case is passed on as the raw speed_t value, which need not be a rate
        // in baud.
        return static_cast<unsigned>(s);
    }
}

// The control characters are not compared, so a client that changes only VMIN or VTIME does not
// count as changing the settings.
bool SameTio(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
} // namespace

// The monotonic clock does not jump when the system time is set, so deadlines and pauses keep
// their length.
Micros MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Micros>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Server::Server(Machine& world, Control& control, const ServerOptions& options)
    : world_(world), control_(control), opt_(options)
{
    // The callback holds this server's address. The destructor takes it out again, so the control
    // object must outlive the server.
    control_.portInfo = [this] { return PortInfo(); };
}

Server::~Server()
{
    for (auto& [fd, c] : conns_)
        close(fd);
    for (int fd : {master_, slave_, listen_, epoll_, signal_})
        if (fd >= 0)
            close(fd);
    if (linked_)
    {
        char target[PATH_MAX];
        ssize_t n = readlink(opt_.link.c_str(), target, sizeof target - 1);
        // readlink does not end the string, hence the spare byte in the call. The link is removed
        // only if it still points to our own terminal, because another run may have replaced it
        // since.
        if (n > 0)
        {
            target[n] = '\0';
            if (slavePath_ == target)
                unlink(opt_.link.c_str());
        }
    }
    control_.portInfo = nullptr;
}

bool Server::Open(std::string* error)
{
    // Reads errno, so it must be called straight after the failing call. What was opened before
    // the failure is left to the destructor.
    auto fail = [error](const std::string& what) {
        *error = what + ": " + std::strerror(errno);
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    // Both steps are needed before the slave side can be opened.
    if (grantpt(master_) || unlockpt(master_))
        return fail("grantpt/unlockpt");
    char name[256];
    if (ptsname_r(master_, name, sizeof name))
        return fail("ptsname");
    slavePath_ = name;
    // Our own slave descriptor keeps the master from hanging up (and epoll from
    // reporting it) while no client has the port open.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return fail("open " + slavePath_);
    termios tio;
    if (tcgetattr(slave_, &tio))
        return fail("tcgetattr");
    // Raw mode matters from the start: with echo on, the terminal would send the machine's own
    // replies back to it as input, and line ends could be translated on the way.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(slave_, TCSANOW, &tio))
        return fail("tcsetattr");
    lastTio_ = tio;
    haveTio_ = true;

    if (!opt_.link.empty())
    {
        // Only a link (a stale one from an earlier run) is replaced, never a file.
        struct stat st;
        if (lstat(opt_.link.c_str(), &st) == 0)
        {
            if (!S_ISLNK(st.st_mode))
            {
                // The lstat above succeeded, so errno is set by hand to give fail a fitting
                // message.
                errno = EEXIST;
                return fail("--link " + opt_.link + " is not a symbolic link");
            }
            unlink(opt_.link.c_str());
        }
        if (symlink(slavePath_.c_str(), opt_.link.c_str()))
            return fail("symlink " + opt_.link);
        linked_ = true;
    }

    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0)
        return fail("socket");
    int one = 1;
    // Lets a new run bind the same port while connections of the last one are still in TIME_WAIT.
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(opt_.controlPort));
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr))
        return fail("bind");
    if (listen(listen_, 64))
        return fail("listen");
    socklen_t len = sizeof addr;
    // With a requested port of 0 the system picks a free one, and this is how the real number is
    // learned.
    if (getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len))
        return fail("getsockname");
    port_ = ntohs(addr.sin_port);

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // The signals must be blocked, or their default action would end the process before signalfd
    // could deliver them to the loop.
    if (sigprocmask(SIG_BLOCK, &set, nullptr))
        return fail("sigprocmask");
    // Writing the view to a closed pipe must give an error, not end the process.
    signal(SIGPIPE, SIG_IGN);
    signal_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signal_ < 0)
        return fail("signalfd");

    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        return fail("epoll_create1");
    for (int fd : {master_, listen_, signal_})
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev))
            return fail("epoll_ctl");
    }
    bool tty = isatty(STDERR_FILENO);
    if (!opt_.quiet && (tty || opt_.view))
    {
        winsize ws{};
        // A terminal that reports 20 columns or fewer, or no size at all, is treated as 80 wide.
        int width = tty && ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20 ? ws.ws_col : 80;
        painter_ = std::make_unique<ViewPainter>(
            control_.View(),
            [](const std::string& frame) {
                // A reader that does not keep up must not stop the machine:
                // the frame waits until the stream can take it.
                pollfd p{STDERR_FILENO, POLLOUT, 0};
                if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
                    return false;
                ssize_t ignored = write(STDERR_FILENO, frame.data(), frame.size());
                (void)ignored;
                return true;
            },
            width);
    }
    return true;
}

std::string Server::PortInfo()
{
    termios tio;
    // On a pseudo-terminal the master reports the settings the client made on the slave side, so
    // they can be read here without the client's help.
    if (tcgetattr(master_, &tio))
        return "error=" + std::string(std::strerror(errno));
    unsigned csize = (tio.c_cflag & CSIZE) == CS5   ? 5
                     : (tio.c_cflag & CSIZE) == CS6 ? 6
                     : (tio.c_cflag & CSIZE) == CS7 ? 7
                                                    : 8;
    const char* parity = !(tio.c_cflag & PARENB) ? "none" : (tio.c_cflag & PARODD) ? "odd" : "even";
    char buf[300];
    std::snprintf(
        buf, sizeof buf,
        "ispeed=%u ospeed=%u csize=%u parity=%s stop=%d crtscts=%d ixon=%d ixoff=%d icanon=%d echo=%d",
        SpeedValue(cfgetispeed(&tio)), SpeedValue(cfgetospeed(&tio)), csize, parity,
        (tio.c_cflag & CSTOPB) ? 2 : 1, (tio.c_cflag & CRTSCTS) ? 1 : 0, (tio.c_iflag & IXON) ? 1 : 0,
        (tio.c_iflag & IXOFF) ? 1 : 0, (tio.c_lflag & ICANON) ? 1 : 0, (tio.c_lflag & ECHO) ? 1 : 0);
    // Changes are noticed only when this method runs, after serial input or on request. Two
    // changes between calls count as one, and a change that is undone in between is not seen.
    if (haveTio_ && !SameTio(tio, lastTio_))
    {
        ++tioChanges_;
        world_.Event(MonotonicMicros(), std::string("serial settings now ") + buf);
    }
    lastTio_ = tio;
    haveTio_ = true;
    return std::string(buf) + " changes=" + std::to_string(tioChanges_);
}

void Server::ReadSerial(Micros now)
{
    uint8_t buf[4096];
    for (;;)
    {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0)
        {
            // Replies are flushed after each block, so they do not pile up while a long input is
            // being read.
            world_.SerialInput(buf, static_cast<size_t>(n), now);
            FlushSerial(now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    PortInfo(); // notices a change of the line settings
}

void Server::FlushSerial(Micros now)
{
    if (world_.HasSerialOutput())
    {
        serialPending_ += world_.TakeSerialOutput(now);
        // The whole backlog goes, not just its oldest part, once more than 64 KiB are waiting.
        if (serialPending_.size() > kMaxSerialPending)
        {
            world_.Event(now, "serial output dropped: nobody reads the line");
            serialPending_.clear();
        }
    }
    while (!serialPending_.empty())
    {
        ssize_t n = write(master_, serialPending_.data(), serialPending_.size());
        if (n > 0)
        {
            serialPending_.erase(0, static_cast<size_t>(n));
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            break;
        }
    }
    epoll_event ev{};
    // Write interest is on only while bytes are left over. A writable descriptor is reported again
    // and again, so leaving it on would keep the loop from sleeping.
    ev.events = EPOLLIN | (serialPending_.empty() ? 0 : EPOLLOUT);
    ev.data.fd = master_;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, master_, &ev);
}

void Server::Accept()
{
    for (;;)
    {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int one = 1;
        // Short answers go out at once instead of waiting to be merged with later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev))
        {
            close(fd);
            continue;
        }
        conns_[fd];
    }
}

// Erasing the entry makes references to this Conn invalid, so a caller must not touch its own
// afterwards.
void Server::CloseConn(int fd)
{
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    conns_.erase(fd);
}

void Server::UpdateInterest(int fd)
{
    auto it = conns_.find(fd);
    if (it == conns_.end())
        return;
    epoll_event ev{};
    // A closing client is no longer watched for input, because its end of stream would be reported
    // without pause while answers are still going out.
    ev.events = (it->second.closing ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP)) |
                (it->second.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void Server::ReadConn(int fd, Micros now)
{
    Conn& c = conns_[fd];
    char buf[65536];
    bool eof = false;
    for (;;)
    {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
        {
            c.in.append(buf, static_cast<size_t>(n));
            // Stops a client from filling the memory with one endless line. The limit here is
            // above the one in ServeConn, which then finds the line too long and answers with an
            // error.
            if (c.in.size() > kMaxLine + 2 && c.in.find('\n') == std::string::npos)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            CloseConn(fd);
            return;
        }
        if (n == 0)
            eof = true;
        break;
    }
    ServeConn(fd, now);
    // A client may shut its sending side and still expect answers, so the connection stays until
    // its output and any wait are done. ServeConn may have closed it already, hence the count.
    if (eof && conns_.count(fd))
    {
        Conn& cc = conns_[fd];
        if (cc.out.empty() && !cc.waiting)
            CloseConn(fd);
        else
        {
            cc.closing = true;
            UpdateInterest(fd);
        }
    }
}

bool Server::ConnReady(Conn& c, Micros now)
{
    if (!c.waiting)
        return false;
    // A watched condition is put to the control object, which is given c.pending to fill with the
    // answer. A plain delay already has its text there and only needs the time to pass.
    if (c.watching)
        return control_.WaitAnswer(c.watch, now, &c.pending);
    return now >= c.until;
}

void Server::ServeConn(int fd, Micros now)
{
    auto it = conns_.find(fd);
    if (it == conns_.end())
        return;
    Conn& c = it->second;
    if (ConnReady(c, now))
    {
        c.waiting = false;
        c.watching = false;
        c.out += c.pending;
        c.pending.clear();
    }
    size_t used = 0;
    // Stops at the first line that has to wait and leaves the rest in c.in, so answers come in the
    // order of the requests.
    while (!c.waiting && !quit_)
    {
        size_t nl = c.in.find('\n', used);
        if (nl == std::string::npos)
        {
            if (c.in.size() - used > kMaxLine)
            {
                c.out += "err line-too-long\n";
                c.closing = true;
                used = c.in.size();
            }
            break;
        }
        std::string line = c.in.substr(used, nl - used);
        used = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Reply r = control_.Handle(line, now);
        // Sends whatever the control line made the machine say before the next line is handled.
        FlushSerial(now);
        if (r.quit)
            quit_ = true;
        if (r.wait)
        {
            c.waiting = true;
            c.watching = true;
            // Gives Run a time to wake up for, even if the watched condition is not met by then.
            c.until = r.waitUntil;
            c.watch = r;
        }
        else if (r.at > now)
        {
            c.waiting = true;
            c.until = r.at;
            c.pending = r.text;
        }
        else
        {
            c.out += r.text;
        }
    }
    c.in.erase(0, used);
    // Must stay last, since it may close the client and leave c dangling.
    WriteConn(fd);
}

void Server::WriteConn(int fd)
{
    auto it = conns_.find(fd);
    if (it == conns_.end())
        return;
    Conn& c = it->second;
    while (!c.out.empty())
    {
        ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0)
        {
            c.out.erase(0, static_cast<size_t>(n));
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The socket is full: the rest stays in c.out, and UpdateInterest asks to be told when
            // it can be written.
            break;
        }
        else
        {
            CloseConn(fd);
            return;
        }
    }
    if (c.closing && c.out.empty() && !c.waiting)
    {
        CloseConn(fd);
        return;
    }
    UpdateInterest(fd);
}

Micros Server::View(Micros now, bool force)
{
    // Without a painter, -1 means no deadline, and the loop's take ignores it.
    return painter_ ? painter_->Tick(now, force) : -1;
}

int Server::Run()
{
    std::vector<epoll_event> events(32);
    View(MonotonicMicros(), true);
    while (!quit_)
    {
        Micros now = MonotonicMicros();
        world_.Advance(now);
        control_.Advance(now);
        FlushSerial(now);
        Micros deadline = -1;
        auto take = [&deadline](Micros t) {
            if (t >= 0 && (deadline < 0 || t < deadline))
                deadline = t;
        };
        // The ready clients are collected first because ServeConn may erase entries from conns_,
        // which would break the loop over it.
        std::vector<int> ready;
        for (auto& [fd, c] : conns_)
        {
            if (ConnReady(c, now))
                ready.push_back(fd);
            else if (c.waiting)
                take(c.until);
        }
        for (int fd : ready)
            ServeConn(fd, now);
        if (quit_)
            break;
        take(world_.NextDeadline());
        take(control_.NextDeadline());
        take(View(now, false));
        int timeout = -1;
        if (deadline >= 0)
        {
            Micros wait = deadline - MonotonicMicros();
            // Never 0: whatever was due has run above, so a wait of at least 1 ms
            // keeps a stale deadline from turning into a busy loop.
            timeout = wait <= 1000 ? 1 : static_cast<int>((wait + 999) / 1000);
        }
        int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
        // An interrupted wait is no failure: n is then -1, the loop over the events does nothing
        // and the next round starts.
        if (n < 0 && errno != EINTR)
        {
            std::perror("epoll_wait");
            return 1;
        }
        now = MonotonicMicros();
        for (int i = 0; i < n; ++i)
        {
            int fd = events[i].data.fd;
            uint32_t ev = events[i].events;
            if (fd == signal_)
            {
                signalfd_siginfo si;
                // Reads until the descriptor is empty; one signal or several have the same effect.
                while (read(signal_, &si, sizeof si) == sizeof si)
                    quit_ = true;
            }
            else if (fd == master_)
            {
                if (ev & EPOLLIN)
                    ReadSerial(now);
                if (ev & EPOLLOUT)
                    FlushSerial(now);
            }
            else if (fd == listen_)
            {
                Accept();
            }
            else if (conns_.count(fd))
            {
                if (ev & (EPOLLERR | EPOLLHUP))
                {
                    CloseConn(fd);
                    continue;
                }
                if (ev & EPOLLOUT)
                    WriteConn(fd);
                // WriteConn may just have closed this client, and ReadConn would create an empty
                // entry for its descriptor, so the count is checked again.
                if (conns_.count(fd) && (ev & (EPOLLIN | EPOLLRDHUP)))
                    ReadConn(fd, now);
            }
        }
    }
    // Hand out what is already answered before leaving.
    for (auto& [fd, c] : conns_)
    {
        if (!c.out.empty())
        {
            // One attempt without waiting: the sockets do not block, so what a slow client cannot
            // take now is lost.
            ssize_t ignored = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            (void)ignored;
        }
    }
    View(MonotonicMicros(), true);
    return 0;
}

} // namespace sim
