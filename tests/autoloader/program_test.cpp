// autoloader-sim as a program: its start lines, options, the robot link over
// a real pseudo-terminal, the control channel over real TCP, signals, and an
// idle process that uses no CPU.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_rig.h"

#ifndef AUTOLOADER_SIM
#error "AUTOLOADER_SIM must name the program under test"
#endif

namespace
{

// Milliseconds on the monotonic clock, which does not jump when the wall clock is set. Its zero
// point is arbitrary, so only differences between two calls mean anything; the timeouts and
// latencies below are such differences.
double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Reads from fd until `pred` is satisfied or `ms` passed.
template <typename Pred> std::string ReadUntil(int fd, double ms, Pred pred, std::string buf = "")
{
    // The deadline is fixed once, so a sender that trickles bytes cannot stretch the wait. The
    // predicate runs before the first read, so a `buf` that already satisfies it is returned
    // without touching fd. The caller gets whatever was collected and must check it: a timeout, an
    // end of file and a read error look the same here.
    double end = NowMs() + ms;
    while (!pred(buf))
    {
        double left = end - NowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // The cast cuts off the fraction, so 0.4 ms left would become a timeout of 0 and the loop
        // would spin; the added 1 makes it 1 ms. Timeouts and interrupted polls both go back to
        // the loop head, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left) + 1) <= 0)
            continue;
        char tmp[65536];
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0)
            break;
        buf.append(tmp, static_cast<size_t>(n));
    }
    return buf;
}

// Runs the simulator as a child process with its standard output on a pipe. The constructor
// returns once two lines have arrived, the output has ended or 10 s have passed. It reports no
// failure itself: an empty `pty` or a `port` of 0 tells the test that the start lines did not
// come. The destructor kills a child that Wait has not collected, so a failed assertion leaves no
// process behind.
class Program
{
  public:
    // err: where standard error goes.
    explicit Program(std::vector<std::string> args = {}, const std::string& err = "/dev/null")
    {
        int out[2];
        if (pipe(out))
            return;
        pid_ = fork();
        if (pid_ == 0)
        {
            dup2(out[1], 1);
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errFd, 2);
            close(out[0]);
            // execv wants pointers to writable strings and a closing null pointer. They point into
            // `prog` and the by-value `args`, both of which live until the exec replaces the
            // process image.
            std::vector<char*> argv;
            std::string prog = AUTOLOADER_SIM;
            argv.push_back(prog.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and the flushing of
            // stdio buffers that the child copied from the test process, which would otherwise
            // print test output twice.
            _exit(127);
        }
        // The parent must give up its copy of the write end. While it is open the pipe has no end
        // of file, and a program that quits before printing two lines would cost the full 10 s
        // instead of ending the read at once.
        close(out[1]);
        out_ = out[0];
        std::string text = ReadUntil(
            out_, 10000, [](const std::string& b) { return std::count(b.begin(), b.end(), '\n') >= 2; });
        std::istringstream in(text);
        std::getline(in, line1);
        std::getline(in, line2);
        std::smatch m;
        // regex_match must cover the whole line, so extra text before or after the path leaves
        // `pty` empty. The port line below is held to the same rule.
        if (std::regex_match(line1, m, std::regex("pty: (/dev/pts/[0-9]+)")))
            pty = m[1];
        if (std::regex_match(line2, m, std::regex("control: 127\\.0\\.0\\.1:([0-9]+)")))
            port = std::stoi(m[1]);
    }
    ~Program()
    {
        // The test for a positive pid matters after a failed pipe or fork, when `pid_` is -1:
        // kill(-1, ...) would signal every process the user may signal.
        if (pid_ > 0 && !reaped_)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Waits for the end; returns the wait status, or -1 after `ms`.
    int Wait(double ms)
    {
        double end = NowMs() + ms;
        while (NowMs() < end)
        {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                // Once waitpid has collected the child, the system may give its pid to another
                // process, so the destructor must not signal it any more. A second Wait after a
                // successful one finds no child, runs its full time and returns -1.
                reaped_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    // The predicate is never true, so this reads to the end of the output or for 2 s. After the
    // program has ended it returns without waiting out that time.
    std::string RestOfStdout()
    {
        return ReadUntil(out_, 2000, [](const std::string&) { return false; });
    }
    // User plus system CPU time so far, in clock ticks, from the process's stat file under /proc.
    // The process must not have been collected yet: without the file the string is empty and
    // substr throws.
    long CpuTicks() const
    {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The second field is the program name in parentheses and may itself hold spaces or
        // brackets, so counting starts after the last ")". Skipping ") " lands on field 3, which
        // is why the loop starts at 3; fields 14 and 15 are the user and system times.
        std::istringstream in(s.substr(s.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
        {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        return utime + stime;
    }
    pid_t pid() const { return pid_; }

    std::string line1, line2, pty;
    int port = 0;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

// One blocking TCP connection to the control channel. Replies carry no request number, so they are
// matched by order: each Receive takes the next reply from the stream, and bytes that arrived
// beyond it stay in `buf_` for the call after.
class Client
{
  public:
    explicit Client(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(fd_); }
    void Send(const std::string& line)
    {
        std::string l = line + "\n";
        size_t done = 0;
        // write may accept fewer bytes than offered, which matters for the half-megabyte request
        // below, so it goes on from where the last call stopped.
        while (done < l.size())
        {
            ssize_t n = write(fd_, l.data() + done, l.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // One response: a single line, or "ok" + lines + "." for the multi-line requests.
    std::string Receive(bool multi, double ms = 5000)
    {
        // What the last call left over is the starting text. If "ok 0\nok 50\n" came in one read,
        // the first call returns "ok 0\n" and the second returns "ok 50\n" without reading the
        // socket.
        buf_ = ReadUntil(
            fd_, ms,
            [multi](const std::string& b) {
                if (b.find('\n') == std::string::npos)
                    return false;
                // An error answer is a single line even for a multi-line request, so the closing
                // "." is awaited only after a bare "ok" line. Otherwise an "err ..." answer would
                // run into the timeout.
                if (!multi || b.compare(0, 3, "ok\n") != 0)
                    return true;
                return b.find("\n.\n") != std::string::npos;
            },
            buf_);
        size_t end = buf_.find('\n');
        // The first line's own newline may be the one before the dot. For the empty list "ok\n.\n"
        // the match is at 2, `end` becomes 4, the last newline, and all 5 characters are returned.
        if (multi && buf_.compare(0, 3, "ok\n") == 0)
            end = buf_.find("\n.\n") + 2;
        // No complete line came in time. The partial text stays in `buf_`, so a later Receive can
        // still complete it.
        if (end == std::string::npos)
            return "";
        std::string r = buf_.substr(0, end + 1);
        buf_.erase(0, end + 1);
        return r;
    }
    // Fits only when no earlier reply is outstanding; otherwise it returns the answer to the older
    // request. Tests that overlap requests use Send and Receive separately.
    std::string Ask(const std::string& line, bool multi = false)
    {
        Send(line);
        return Receive(multi);
    }
    bool connected = false;

  private:
    int fd_ = -1;
    std::string buf_;
};

// The host's end of the robot link, opened on the pseudo-terminal the program announced. A failed
// open shows as a negative fd().
class Line
{
  public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK is
    // what lets Drain stop: on an empty line read fails at once instead of blocking.
    explicit Line(const std::string& path) { fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
    ~Line()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }
    void Drain()
    {
        char tmp[256];
        while (read(fd_, tmp, sizeof tmp) > 0)
        {
        }
    }
    // Writes the text one byte per call, as the driver does.
    void Write(const std::string& text)
    {
        // ASSERT_EQ leaves only this function, not the calling test, and it compiles here because
        // Write returns void. After a failed write the caller goes on and sees a missing or wrong
        // reply.
        for (char c : text)
            ASSERT_EQ(write(fd_, &c, 1), 1);
    }
    // A status inquiry: drain, "_SI", read until a "$" closes 11 bytes.
    std::string Inquire(double* latencyMs = nullptr)
    {
        // Bytes left from an earlier reply would be taken for the start of this frame.
        Drain();
        Write("_SI");
        // The clock starts after the last byte is written, so the latency covers the program's
        // answer and not the three write calls.
        double sent = NowMs();
        // Both conditions count: the tenth byte is a checksum and may happen to be "$", so the
        // ending alone could stop the read one byte short. After 500 ms whatever came is returned,
        // possibly nothing.
        std::string r =
            ReadUntil(fd_, 500, [](const std::string& b) { return b.size() >= 11 && b.back() == '$'; });
        if (latencyMs)
            *latencyMs = NowMs() - sent;
        return r;
    }

  private:
    int fd_ = -1;
};

} // namespace

// Each signal gets a fresh process, with a serial client and a control client still attached, and
// must lead to a normal exit with status 0 rather than death by the signal. The `quit` request
// must end the program in the same way.
TEST(Program, AnnouncesItselfAndEndsCleanlyOnSignals)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
    {
        Program p;
        EXPECT_TRUE(std::regex_match(p.line1, std::regex("pty: /dev/pts/[0-9]+"))) << p.line1;
        EXPECT_TRUE(std::regex_match(p.line2, std::regex("control: 127\\.0\\.0\\.1:[0-9]+"))) << p.line2;
        ASSERT_FALSE(p.pty.empty());
        {
            Line line(p.pty); // a client attached while the signal comes
            Client c(p.port);
            ASSERT_TRUE(c.connected);
            EXPECT_EQ(c.Ask("check"), "ok\n");
            kill(p.pid(), sig);
            int status = p.Wait(5000);
            ASSERT_NE(status, -1) << "still running after signal " << sig;
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // The process has been collected by now, so the pipe is at its end and a message printed
        // during shutdown would show up here.
        EXPECT_EQ(p.RestOfStdout(), "") << "stdout holds only the two lines";
    }
    Program p;
    Client c(p.port);
    EXPECT_EQ(c.Ask("quit"), "ok\n");
    int status = p.Wait(5000);
    // This also covers a program that is still running: Wait then returns -1, whose low seven bits
    // are not 0, so WIFEXITED is false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Forks by hand because Program waits for two start lines and keeps no other output. Help must
// exit with 0 and an unknown option with 2; a 127 would mean that the exec itself failed.
TEST(Program, HelpListsEveryOption)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        execl(AUTOLOADER_SIM, AUTOLOADER_SIM, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string help = ReadUntil(out[0], 5000, [](const std::string&) { return false; });
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The space after "--printer " is needed: without it "--printer-pos" or "--printer-config"
    // would satisfy the search even if the plain option were missing from the text.
    for (const char* opt :
         {"--drives",        "--units",     "--extra-units",  "--serial",       "--bin",
          "--home",          "--extra",     "--version-type", "--firmware",     "--version-letter",
          "--version-text",  "--printer ",  "--no-printer",   "--printer-pos",  "--printer-config",
          "--ink-per-print", "--laminator", "--lam-counter",  "--lam-firmware", "--no-designer",
          "--speed",         "--set",       "--script",       "--control-port", "--link",
          "--quiet",         "--view",      "--help"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    pid = fork();
    if (pid == 0)
    {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(AUTOLOADER_SIM, AUTOLOADER_SIM, "--frobnicate", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

TEST(Program, SpeaksOverThePtyAsTheDriverWould)
{
    // Moves and picks are cut to 200 ms, so the sleeps of 300 ms below outlast them. Raising these
    // values means raising the sleeps too.
    Program p({"--set", "move-ms=200", "--set", "pick-ms=200", "--quiet"});
    ASSERT_FALSE(p.pty.empty());
    Line line(p.pty);
    ASSERT_GE(line.fd(), 0);
    // The host's port settings: 8 data bits, no parity, 1 stop bit, no flow control.
    termios tio;
    ASSERT_EQ(tcgetattr(line.fd(), &tio), 0);
    cfmakeraw(&tio);
    // CSIZE is a mask over several bits, so it is cleared before CS8 is set. cfmakeraw does not
    // touch the stop bits or hardware flow control, so they are cleared here; the `port` request
    // further down is expected to report exactly these settings.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    ASSERT_EQ(tcsetattr(line.fd(), TCSANOW, &tio), 0);

    std::vector<double> latencies;
    for (int i = 0; i < 60; ++i)
    {
        double ms = 0;
        std::string r = line.Inquire(&ms);
        rig::Frame f = rig::DecodeFrame(r);
        ASSERT_TRUE(f.valid) << sim::ToHex(r);
        EXPECT_EQ(r.size(), 11u);
        EXPECT_EQ(f.state, 'I');
        latencies.push_back(ms);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("inquiry answered after the last byte: median %.3f ms, worst %.3f ms\n",
                latencies[latencies.size() / 2], latencies.back());
    // The limit applies to the median, so a few inquiries delayed by a busy test machine do not
    // fail the test. The worst time is only printed.
    EXPECT_LT(latencies[latencies.size() / 2], 2.0);

    line.Drain();
    line.Write("_SV");
    // Every line of the version text ends in CR LF, so that ending alone would stop after the
    // first line, "STACKTON CONTROLLER". Asking for "ION:" as well holds on until the version line
    // has begun.
    std::string v = ReadUntil(line.fd(), 1500, [](const std::string& b) {
        return b.find("ION:") != std::string::npos && b.size() > 4 && b.compare(b.size() - 2, 2, "\r\n") == 0;
    });
    EXPECT_NE(v.find("VERSION:R 1.13 D\r\n"), std::string::npos) << v;

    // A move: busy first, then idle at the new position.
    line.Write("_MOVE:4");
    // This inquiry has to arrive within the 200 ms of the move, so nothing slow may come between
    // it and the command above.
    EXPECT_EQ(rig::DecodeFrame(line.Inquire()).state, 'B');
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rig::Frame f = rig::DecodeFrame(line.Inquire());
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.position, '4');
    line.Write("_PICK");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig::DecodeFrame(line.Inquire()).picker, 'O');

    Client c(p.port);
    std::string port = c.Ask("port");
    EXPECT_NE(
        port.find(
            "ispeed=9600 ospeed=9600 csize=8 parity=none stop=1 crtscts=0 ixon=0 ixoff=0 icanon=0 echo=0"),
        std::string::npos)
        << port;
    // The program must have noticed the tcsetattr call above as a change, not merely report
    // settings that happen to match.
    EXPECT_EQ(port.find("changes=0"), std::string::npos) << port;
    std::string t = c.Ask("transcript", true);
    // The host writes single bytes, so one command may be spread over several " in " entries.
    // Joining their hex makes the search independent of how the bytes were grouped. The text
    // sought is the last of the 60 inquiries, the version request, the move and the inquiry that
    // found the robot busy.
    std::string in;
    std::istringstream lines(t);
    for (std::string l; std::getline(lines, l);)
    {
        size_t at = l.find(" in ");
        if (at != std::string::npos)
            in += l.substr(at + 4);
    }
    EXPECT_NE(in.find(sim::ToHex("_SI_SV_MOVE:4_SI")), std::string::npos) << in;
    EXPECT_NE(t.find(" out 530a"), std::string::npos);
    EXPECT_EQ(c.Ask("where d50"), "ok picker\n");
    EXPECT_EQ(c.Ask("check"), "ok\n");
}

// A slow request must hold up its own connection and no other. The tray takes 400 ms: client b has
// to be answered in under 300 ms, while client a's reply may not come before 350 ms, which leaves
// 50 ms of tolerance.
TEST(Program, ControlChannelServesSeveralClients)
{
    Program p({"--set", "recorder-tray-ms=400", "--quiet"});
    Client a(p.port), b(p.port);
    ASSERT_TRUE(a.connected && b.connected);
    double start = NowMs();
    a.Send("tray 0 open");
    EXPECT_EQ(b.Ask("count bin4"), "ok 50\n");
    EXPECT_LT(NowMs() - start, 300) << "another client waits while a tray moves";
    EXPECT_EQ(a.Receive(false), "ok\n");
    EXPECT_GE(NowMs() - start, 350);
    EXPECT_NE(b.Ask("world", true).find("recorder A discs= unit=0 tray=open"), std::string::npos);
    // A big raw document in one line, and several requests in one write.
    std::string big(512 * 1024, 'a');
    // Send adds the last newline, which makes three requests in one text. The three replies must
    // come back separately and in the order asked.
    a.Send("document office big.prn " + big + "\ncount bin4\njobs office");
    EXPECT_EQ(a.Receive(false), "ok 0\n");
    EXPECT_EQ(a.Receive(false), "ok 50\n");
    EXPECT_EQ(a.Receive(false), "ok 0\n");
    EXPECT_NE(a.Ask("documents office", true).find(" done 262144 big.prn\n"), std::string::npos);
    std::string info = b.Ask("info", true);
    // Only the first 32 characters are compared. The closing "pr" belongs to the next line and
    // proves that the printer name ends where expected.
    EXPECT_EQ(info.compare(0, 32, "ok\nprinter=Tavlo Imager Elite\npr"), 0) << info;
    for (int i = 0; i < 20; ++i)
    {
        Client c(p.port); // one connection per call, as the stand-ins may do
        EXPECT_EQ(c.Ask("designer-installed"), "ok 1\n");
    }
}

// The serial line and the control client stay attached during the measurement, so the program
// idles with its descriptors in use. The pause before the first reading keeps start-up work out of
// the count. With the usual 100 ticks a second, one tick in 2 s is about half a percent of a CPU.
TEST(Program, IdleUsesNoCpu)
{
    Program p({"--view"}); // the default machine, live view on
    Line line(p.pty);
    Client c(p.port);
    EXPECT_EQ(c.Ask("check"), "ok\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = p.CpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    long used = p.CpuTicks() - before;
    std::printf("idle simulator: %ld clock ticks of CPU in 2 s\n", used);
    EXPECT_LE(used, 1);
}

TEST(Program, RunsAScriptAndConfiguresTheMachine)
{
    // mkstemp overwrites the six X's with the name it picks, so the path must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/autoloader-script-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string script =
        "# faults for the test\nload bin1 3\n\nat 200 fault error E\non _PICK fault mispick\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    Program p({"--script", path, "--drives", "2", "--units", "5,3", "--laminator", "--printer",
               "Tavlo Optical", "--bin", "4=7", "--serial", "B=-", "--quiet"});
    Client c(p.port);
    EXPECT_EQ(
        c.Ask("info", true),
        "ok\nprinter=Tavlo Optical\nprinter-pos=I\nlaminator=1\nlaminator-name=Tavlo Laminator\ndrives=2\n"
        "units=5,3\nextra-units=\ndesigner=1\nversion=VERSION:R 1.13 B\n"
        "printer-port=LPT1:\nsecond-printer=\n.\n");
    EXPECT_EQ(c.Ask("count 1"), "ok 3\n");
    EXPECT_EQ(c.Ask("count 4"), "ok 7\n");
    // Unit 3 is the second entry of "--units 5,3", hence recorder B, and "B=-" gave that one no
    // serial: the answer is a bare "ok".
    EXPECT_EQ(c.Ask("drive-serial 3"), "ok\n");
    // The script gave no count for the `on` rule; the listing shows it with the count 1 filled in.
    EXPECT_NE(c.Ask("rules", true).find("\non _PICK 1 fault mispick\n"), std::string::npos);
    // Long enough for the script's `at 200` rule to have fired.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_NE(c.Ask("status").find("error=E"), std::string::npos);
    // reset: the command line's machine again, and the script's rules again.
    c.Ask("take bin4");
    EXPECT_EQ(c.Ask("reset"), "ok\n");
    // Still 3 and not 6: reset rebuilds the bins before the script's `load bin1 3` runs again. Bin
    // 4 is likewise back at 7 after the disc taken above.
    EXPECT_EQ(c.Ask("count 1"), "ok 3\n");
    EXPECT_EQ(c.Ask("count 4"), "ok 7\n");
    std::string rules = c.Ask("rules", true);
    // The pattern accepts any number as the time of the `at` rule but fixes everything else, so
    // both rules must be listed once, in the script's order, with nothing added.
    EXPECT_TRUE(
        std::regex_match(rules, std::regex("ok\nat [0-9.]+ fault error E\non _PICK 1 fault mispick\n\\.\n")))
        << rules;
    unlink(path);
}

TEST(Program, WaitBlocksOnlyItsOwnConnectionUntilTheEvent)
{
    Program p({"--profile", "fast", "--quiet"});
    Client a(p.port), b(p.port);
    ASSERT_TRUE(a.connected && b.connected);
    double start = NowMs();
    // The quotes make the event text one word; unquoted, its second word would stand where the
    // timeout belongs.
    a.Send("wait \"unit 0 tray opening\" 5000");
    EXPECT_EQ(b.Ask("count bin4"), "ok 50\n");
    EXPECT_EQ(b.Ask("tray 0 open"), "ok\n"); // answered once the tray has moved
    std::string got = a.Receive(false);
    // Far below the 5000 ms timeout, so the reply must have been set off by the event itself.
    EXPECT_LT(NowMs() - start, 2000);
    EXPECT_TRUE(std::regex_match(got, std::regex("ok [0-9]+ [0-9]+\\.[0-9]{3} unit 0 tray opening\n")))
        << got;
    // A timeout, measured in real time.
    start = NowMs();
    EXPECT_EQ(a.Ask("wait never-happens 300"), "err timeout\n");
    // 10 ms of tolerance below the requested 300 ms.
    EXPECT_GE(NowMs() - start, 290);
    EXPECT_LT(NowMs() - start, 2000);
    // since <n>: an event that is already there, its own number included.
    std::string m = b.Ask("mark lined up");
    ASSERT_EQ(m.compare(0, 3, "ok "), 0);
    // Cuts the number out of "ok <n>\n": for "ok 17\n", 6 characters long, this is substr(3, 2),
    // "17". The comparison below covers "ok 17 ", which is 4 + 2 characters.
    std::string n = m.substr(3, m.size() - 4);
    // With a timeout of 0 there is no time for a new event, so only one already recorded can
    // answer.
    std::string r = a.Ask("wait \"lined up\" 0 since " + n);
    EXPECT_EQ(r.compare(0, 4 + n.size(), "ok " + n + " "), 0) << r;
    // A connection closed while it waits is no trouble.
    {
        Client c(p.port);
        c.Send("wait nothing 60000");
    }
    EXPECT_EQ(b.Ask("check"), "ok\n");
}

TEST(Program, LinksThePtyForWineAndRemovesTheLinkAtExit)
{
    char dir[] = "/tmp/autoloader-link-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/com1";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0); // a stale link is replaced
    {
        Program p({"--link", link, "--quiet"});
        ASSERT_FALSE(p.pty.empty());
        char target[256] = {};
        // readlink writes no terminating zero. The zeroed array and the size reduced by one supply
        // it.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(p.pty, target);
        kill(p.pid(), SIGTERM);
        // A wait status of 0 means a normal exit with code 0, so no macros are needed.
        EXPECT_EQ(p.Wait(5000), 0);
        struct stat st;
        // lstat looks at the link itself. stat would follow it and also fail for a link left
        // dangling after its terminal has gone, which would hide the very leftover this looks for.
        EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    }
    // A file in the way is not touched: the program refuses to start.
    std::ofstream(link) << "keep me";
    Program p({"--link", link, "--quiet"});
    EXPECT_TRUE(p.pty.empty());
    int status = p.Wait(5000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream in(link);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    unlink(link.c_str());
    rmdir(dir);
}

TEST(Program, LiveViewOnStandardErrorAndOnRequest)
{
    char dir[] = "/tmp/autoloader-view-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string err = std::string(dir) + "/err", png = std::string(dir) + "/machine.png";
    // Opens the file anew on each call and so returns all that has been written up to that moment.
    auto readErr = [&err] {
        std::ifstream f(err, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    {
        // Standard error is a file: no view unless forced.
        Program quiet({"--profile", "fast"}, err);
        ASSERT_GT(quiet.port, 0);
        Client c(quiet.port);
        EXPECT_EQ(c.Ask("load bin1 3"), "ok d51-d53\n");
        EXPECT_EQ(readErr(), "");
    }
    Program p({"--view", "--profile", "fast"}, err);
    ASSERT_GT(p.port, 0);
    Client c(p.port);
    EXPECT_EQ(c.Ask("load bin1 3"), "ok d51-d53\n");
    std::string text;
    // The picture is drawn independently of the reply to `load`, so the file is polled, up to 100
    // times at 20 ms, about 2 s.
    for (int i = 0; i < 100 && text.find("1:3 ") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = readErr();
    }
    EXPECT_EQ(text.compare(0, 7, "\x1b[1;7mA"), 0) << text; // the first picture, title first
    EXPECT_NE(text.find("\r\x1b["), std::string::npos);     // the next one drawn over it
    EXPECT_NE(text.find("Bins       1:3 "), std::string::npos) << text;

    std::string view = c.Ask("view", true);
    const std::string top = "ok\nAUTOLOADER  4 recorders, profile fast\nRobot      idle";
    EXPECT_EQ(view.compare(0, top.size(), top), 0) << view;
    EXPECT_NE(view.find("\nBins       1:3    2:0    3:0    4:50   5:0 "), std::string::npos) << view;
    // The requested view is plain text: no escape sequences, unlike the one on standard error.
    EXPECT_EQ(view.find('\x1b'), std::string::npos);

    std::string answer = c.Ask("snapshot " + png);
    EXPECT_TRUE(std::regex_match(answer, std::regex("ok [0-9]+x[0-9]+\n"))) << answer;
    std::ifstream f(png, std::ios::binary);
    std::string head(8, '\0');
    f.read(&head[0], 8);
    // The eight-byte signature that opens a PNG file. A short or missing file leaves zero bytes in
    // `head`, and the comparison fails.
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(c.Ask("snapshot /nonexistent-folder/x.png").compare(0, 18, "err cannot write /"), 0);
    unlink(err.c_str());
    unlink(png.c_str());
    rmdir(dir);
}

// Every request is dispatched by its name, some also by their word count or
// second word; each row is one request and its answer, byte for byte, on the
// default machine (50 discs in bin 4, no laminator, no second printer).
TEST(Program, EachRequestAnswersItsOwnUsageAndErrors)
{
    struct Case
    {
        const char* request;
        const char* answer;
    };
    // The rows run from top to bottom on one connection and one machine, so their order is part of
    // the test. The document made by "document office a.txt 4142" is gone when "document-data
    // office 0" is asked, because a `reset` row lies between them; the fault and rule rows
    // likewise set something, list it and clear it. A new row must leave the state that later rows
    // expect.
    static const Case kCases[] = {
        // No such request, or a known name in a form it does not take.
        {"frobnicate", "err unknown-command\n"},
        {"RESET", "err unknown-command\n"},
        {"reset now", "err unknown-command\n"},
        {"audit all", "err unknown-command\n"},
        {"printer status", "err unknown-command\n"},
        {"laminator status", "err unknown-command\n"},
        {"view all", "err unknown-command\n"},
        {"unrule all", "err unknown-command\n"},
        // For the Windows stand-ins.
        {"printer-data printer", "err usage: printer-data printer|laminator|printer2 <hex>\n"},
        {"printer-data scanner 00", "err usage: printer-data printer|laminator|printer2 <hex>\n"},
        {"printer-data printer 00", "ok 001e02"
                                    "0000000000000000000000000000000000000000000000000000000000\n"},
        {"printer-data printer 01", "err bad-request\n"},
        {"printer-data laminator 00", "err no-answer\n"},
        {"printer-data printer2 00", "err no-answer\n"},
        {"document office", "err usage: document printer|laminator|office|file <docname> <hex>\n"},
        {"document office a.txt zz", "err usage: document printer|laminator|office|file <docname> <hex>\n"},
        {"document office a.txt 4142", "ok 0\n"},
        {"jobs", "err usage: jobs <queue>\n"},
        {"jobs printer", "ok 0\n"},
        {"delete-jobs", "err usage: delete-jobs <queue>\n"},
        {"delete-jobs nowhere", "err usage: delete-jobs <queue>\n"},
        {"delete-jobs printer", "ok\n"},
        {"delete-job", "err usage: delete-job <queue> <n>\n"},
        {"delete-job printer x", "err usage: delete-job <queue> <n>\n"},
        {"delete-job printer 7", "err no-such-document\n"},
        {"tray 0", "err usage: tray <unit> open|close\n"},
        {"tray 0 ajar", "err usage: tray <unit> open|close\n"},
        {"tray 9 open", "err no-such-unit\n"},
        {"drive-serial", "err usage: drive-serial <unit>\n"},
        {"drive-serial 9", "err no-such-unit\n"},
        {"designer", "err usage: designer <event> <args...>\n"},
        {"designer print x", "err usage: designer print <printer> <copies> <number> <design path>\n"},
        {"designer-installed", "ok 1\n"},
        // Lining tests up with the world.
        {"mark", "err usage: mark <text...>\n"},
        {"wait", "err usage: wait <event text part> <timeout-ms> [since <n>]\n"},
        {"wait x 1 after 2", "err usage: wait <event text part> <timeout-ms> [since <n>]\n"},
        {"wait no-such-event 0", "err timeout\n"},
        {"note spooler", "err usage: note <source> <text...>\n"},
        {"note spooler open printer", "ok\n"},
        {"record", "err usage: record <unit>\n"},
        {"record 9", "err no-such-unit\n"},
        {"record 0", "err no-disc\n"},
        {"put", "err usage: put <disc> <place>\n"},
        {"put d1 nowhere", "err usage: put <disc> <place>\n"},
        {"put d999 G", "err no-such-disc\n"},
        {"reset", "ok\n"},
        {"audit", "ok\nresult=clean\n.\n"},
        // Reading the world.
        {"disc", "err usage: disc <disc id>\n"},
        {"disc d999", "err no-such-disc\n"},
        {"where", "err usage: where <disc id>\n"},
        {"where x1", "err usage: where <disc id>\n"},
        {"where d1", "ok bin4\n"},
        {"count", "err usage: count <place>\n"},
        {"count nowhere", "err usage: count <place>\n"},
        {"count 4", "ok 50\n"},
        {"events since", "err usage: events [since <n>]\n"},
        {"transcript all", "err usage: transcript [since <n>]\n"},
        {"incidents since x", "err usage: incidents [since <n>]\n"},
        {"incidents", "ok\n.\n"},
        {"check", "ok\n"},
        {"clear", "err usage: clear incidents|events|transcript\n"},
        {"clear everything", "err usage: clear incidents|events|transcript\n"},
        {"clear transcript", "ok\n"},
        {"documents", "err usage: documents <queue>\n"},
        {"documents printer", "ok\n.\n"},
        {"document-data nowhere 0", "err usage: document-data <queue>\n"},
        {"document-data office 0", "err no-such-document\n"},
        {"designer-events", "ok\n.\n"},
        {"get", "err usage: get <name>\n"},
        {"get nothing", "err unknown setting nothing\n"},
        {"get move-ms", "ok 1500\n"},
        {"mechanics all", "err usage: mechanics [clear]\n"},
        {"mechanics clear", "ok\n"},
        {"snapshot", "err usage: snapshot <path.png>\n"},
        // Configuring.
        {"set", "err usage: set <name> <value>\n"},
        {"set speed 0", "err usage: set speed <factor>\n"},
        {"set colour red", "err unknown setting colour\n"},
        {"load", "err usage: load <place> <n>\n"},
        {"load G 0", "err usage: load <place> <n>\n"},
        {"take", "err usage: take <place>\n"},
        {"take G", "ok\n"},
        {"wire", "err usage: wire <position> <value>\n"},
        {"wire A x", "err usage: wire <A-D> <unit>\n"},
        {"serial", "err usage: serial <position> <value>\n"},
        {"serial Z x", "err usage: serial <A-D> <text|->\n"},
        {"burn", "err usage: burn <unit>\n"},
        {"burn 9", "err no-such-unit\n"},
        {"button", "err usage: button pick|pause|pause+pick\n"},
        {"button stop", "err usage: button pick|pause|pause+pick\n"},
        {"printer-button", "err usage: printer-button tray\n"},
        {"printer-cartridge up", "err usage: printer-cartridge left|right\n"},
        // Fault injection.
        {"fault",
         "err usage: fault silence|garbage|checksum|length|state|field|delay|error|move-error|mispick|"
         "drop-disc|printer-offline|printer-cable|printer-silent|printer-error|printer-reply|"
         "printer-tray-jam|printer-no-eject|laminator-error|laminator-cover|laminator-silent|"
         "laminator-drop|laminator-reply|laminator-lose|spooler|designer|tray-jam|tray-lie|clear ...\n"},
        {"fault mispick 2", "ok\n"},
        {"faults", "ok\nmispick 2\n.\n"},
        {"fault clear", "ok\n"},
        {"faults", "ok\n.\n"},
        // Scripts.
        {"at", "err usage: at <ms> <command...>\n"},
        {"at soon status", "err usage: at <ms> <command...>\n"},
        {"on", "err usage: on <robot command> [<n>] <command...>\n"},
        {"on _PICK 0 status", "err usage: on <robot command> [<n>] <command...>\n"},
        {"on call", "err usage: on call <source> <part> [<n>] <command...>\n"},
        {"on call spooler open 0 status", "err usage: on call <source> <part> [<n>] <command...>\n"},
        {"on _PICK 2 status", "ok\n"},
        {"on call spooler \"open printer\" 3 check", "ok\n"},
        {"rules", "ok\non _PICK 2 status\non call spooler \"open printer\" 3 check\n.\n"},
        {"rules clear", "ok\n"},
        {"rules", "ok\n.\n"},
        {"on _PICK status", "ok\n"},
        {"unrule", "ok\n"},
        {"rules", "ok\n.\n"},
    };
    Program p({"--quiet"});
    Client c(p.port);
    ASSERT_TRUE(c.connected);
    for (const Case& k : kCases)
    {
        std::string want = k.answer;
        // The expected answer decides how to read the reply. A bare "ok\n" is exactly 3 characters
        // and complete; "ok\n" with more after it is a list ending in ".". Treating the bare one
        // as a list would wait 5 s for a dot that does not come.
        bool multi = want.size() > 3 && want.compare(0, 3, "ok\n") == 0;
        // EXPECT and not ASSERT, so one wrong row does not hide the others; the request is printed
        // to identify it.
        EXPECT_EQ(c.Ask(k.request, multi), want) << k.request;
    }
    EXPECT_EQ(c.Ask("quit"), "ok\n");
    int status = p.Wait(5000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
