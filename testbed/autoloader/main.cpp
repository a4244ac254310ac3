// autoloader-sim: runs the simulated autoloader on a pseudo-terminal with a
// control channel on a loopback TCP port. See README.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "server.h"
#include "world.h"

namespace
{

// Turns the command line into a machine configuration and server options, then builds the machine,
// its control interpreter and the server, and runs until the server ends. Options that are really
// control settings are collected while parsing and sent through the interpreter's "set" request
// once the machine exists. The resulting configuration is then stored for "reset", the server is
// opened, the start script is run, and only then are the pty and port printed. A bad option or
// setting ends with status 2, a failure to open the server or run the script with status 1.
const char kUsage[] =
    "usage: autoloader-sim [options]\n"
    "\n"
    "Runs a simulated disc autoloader. Prints 'pty: <slave path>' and\n"
    "'control: 127.0.0.1:<port>' on standard output, then serves the robot's\n"
    "serial line on the pty and the control channel on the port until SIGTERM,\n"
    "SIGINT or the control command 'quit'. The live view goes to standard error\n"
    "when it is a terminal (or with --view).\n"
    "\n"
    "Machine:\n"
    "  --drives 2|4              recorder drives (default 4)\n"
    "  --units LIST              engine unit numbers wired to A,B[,C,D] (default 0,1,2,3)\n"
    "  --extra-units LIST        engine units that are not in the autoloader\n"
    "  --serial POS=TEXT         serial number of recorder POS (A-D); '-' = none reported\n"
    "  --bin N=COUNT             blank discs in bin N (1-5; default bin 4 holds 50)\n"
    "  --home POS                position of the arm at start (default 5)\n"
    "  --extra CHAR              extra byte of the status frame (default 0)\n"
    "Version reply:\n"
    "  --version-type CHAR       R supported type (default), N or Q older types\n"
    "  --firmware TEXT           firmware version text (default 1.13)\n"
    "  --version-letter CHAR     letter before CR LF (default D for 4 drives, B for 2)\n"
    "  --version-text TEXT       the whole reply, \\r and \\n escapes allowed\n"
    "Printer:\n"
    "  --printer NAME            spooler name of the disc printer (default Tavlo Imager Elite)\n"
    "  --no-printer              no disc printer\n"
    "  --printer-pos S|I         robot position of the printer (default I for Tavlo Optical, else S)\n"
    "  --printer-port PORT       spooler port of the disc printer (default LPT1:; e.g. USB001)\n"
    "  --second-printer NAME     another disc printer on the spooler (LPT3:), not in the autoloader\n"
    "  --printer-config N        configuration byte of the status reply\n"
    "  --ink-per-print N         ink units per channel and print when the document gives none\n"
    "Laminator:\n"
    "  --laminator               fit the laminator at position E\n"
    "  --lam-counter N           lamination counter (default 675000 = 100 laminations)\n"
    "  --lam-firmware TEXT       laminator firmware text\n"
    "Label designer:\n"
    "  --no-designer             designer-installed answers 0\n"
    "Timing:\n"
    "  --profile NAME            device times: standard (default), fast (tests) or realistic (demo)\n"
    "  --speed F                 divide every time by F\n"
    "  --set NAME=VALUE          any setting of the control command 'set'\n"
    "                            (move-ms, pick-ms, reset-ms, printer-tray-ms, print-ms,\n"
    "                             lam-tray-ms, laminate-ms, heat-ms, recorder-tray-ms,\n"
    "                             recorder-settle-ms, strict-pacing, ...)\n"
    "Program:\n"
    "  --script FILE             run control commands from FILE (at/on rules, faults)\n"
    "  --control-port N          TCP port of the control channel (default: any free port)\n"
    "  --link PATH               make PATH a symbolic link to the pty (e.g. a Wine\n"
    "                            prefix's dosdevices/com1); removed at exit\n"
    "  --quiet                   no live view on standard error\n"
    "  --view                    the live view on standard error even when it is not a\n"
    "                            terminal (ANSI escapes; --quiet wins)\n"
    "  --help                    this text\n";

// Splits at commas and reads each part as a decimal number. An empty string gives an empty list
// and counts as valid, but an empty part does not: "1,,2" and "0,1," are refused. After a failure
// the list holds the parts read so far.
bool ParseList(const std::string& s, std::vector<int>* out)
{
    out->clear();
    size_t i = 0;
    // The index may equal the length, so that the empty part behind a trailing comma is still
    // looked at and refused.
    while (i <= s.size() && !s.empty())
    {
        size_t j = s.find(',', i);
        std::string part = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old value would make a good
        // number look bad.
        errno = 0;
        long v = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end || errno || v < -1000000 || v > 1000000)
            return false;
        out->push_back(static_cast<int>(v));
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    return true;
}

// Accepts a decimal number from lo to hi, both included, and leaves *v alone on failure. The whole
// text must be used up, so "12x" is refused; the empty text needs its own test because strtol
// reports no leftover for it.
bool ParseNumber(const std::string& s, long lo, long hi, long* v)
{
    char* end = nullptr;
    errno = 0;
    long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || x < lo || x > hi)
        return false;
    *v = x;
    return true;
}

// Gives back the exit status, so that main can print the problem and leave in one return
// statement.
int Usage(const std::string& problem)
{
    std::fprintf(stderr, "autoloader-sim: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sim::Config cfg;
    sim::ServerOptions opt;
    std::vector<std::string> sets;
    std::string script;
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        // Acts as soon as it is reached: options after it are not looked at, while a bad one
        // before it has already ended the program.
        if (a == "--help" || a == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options without a value are handled first, each ending in continue. Whatever gets past
        // them is taken to need a value.
        auto flag = [&](const char* name) { return a == name; };
        if (flag("--no-printer"))
        {
            cfg.printerName.clear();
            continue;
        }
        if (flag("--laminator"))
        {
            cfg.laminator = true;
            continue;
        }
        if (flag("--no-designer"))
        {
            cfg.designerInstalled = false;
            continue;
        }
        if (flag("--quiet"))
        {
            opt.quiet = true;
            continue;
        }
        if (flag("--view"))
        {
            opt.view = true;
            continue;
        }
        // An unknown option at the end of the line also lands here, which is why the message names
        // both cases.
        if (i + 1 >= argc)
            return Usage("unknown option or missing value: " + a);
        // The next argument is taken as the value whatever it looks like, so "--script --quiet"
        // names a script called "--quiet". Moving i on keeps the loop from reading it as an
        // option.
        std::string v = argv[++i];
        long n = 0;
        if (a == "--drives")
        {
            // The range lets 3 through, so it is excluded separately.
            if (!ParseNumber(v, 2, 4, &n) || n == 3)
                return Usage("--drives takes 2 or 4");
            cfg.drives = static_cast<int>(n);
        }
        else if (a == "--units")
        {
            if (!ParseList(v, &cfg.units))
                return Usage("--units takes a comma list of numbers");
        }
        else if (a == "--extra-units")
        {
            if (!ParseList(v, &cfg.extraUnits))
                return Usage("--extra-units takes a comma list of numbers");
        }
        else if (a == "--serial")
        {
            if (v.size() < 2 || v[0] < 'A' || v[0] > 'D' || v[1] != '=')
                return Usage("--serial takes POS=TEXT");
            size_t k = static_cast<size_t>(v[0] - 'A');
            // "B=123" gives recorder index 1 the serial "123". A lone "-" marks it as reporting
            // none, while "B=" reports an empty text.
            cfg.hasSerial[k] = v.substr(2) != "-";
            cfg.serials[k] = cfg.hasSerial[k] ? v.substr(2) : "";
        }
        else if (a == "--bin")
        {
            // The length test comes first, so the characters are there when they are read, and
            // ParseNumber fills n as part of the condition. "4=50" puts 50 discs at index 3.
            if (v.size() < 3 || v[0] < '1' || v[0] > '5' || v[1] != '=' ||
                !ParseNumber(v.substr(2), 0, 10000, &n))
                return Usage("--bin takes N=COUNT");
            cfg.bins[v[0] - '1'] = static_cast<int>(n);
        }
        else if (a == "--home")
        {
            if (v.size() != 1)
                return Usage("--home takes one position letter");
            cfg.home = v[0];
        }
        else if (a == "--extra" || a == "--version-type" || a == "--version-letter")
        {
            // One character is needed because the three options share the assignment below, where
            // the conditional picks the field that receives it.
            if (v.size() != 1)
                return Usage(a + " takes one character");
            (a == "--extra" ? cfg.extra : a == "--version-type" ? cfg.versionType : cfg.versionLetter) = v[0];
        }
        else if (a == "--firmware")
        {
            cfg.firmware = v;
        }
        else if (a == "--version-text")
        {
            // Kept for later, since "set" needs a machine to act on.
            sets.push_back("version-text " + v);
        }
        else if (a == "--printer")
        {
            // The name "none" has the same effect as --no-printer: an empty printer name.
            cfg.printerName = v == "none" ? "" : v;
        }
        else if (a == "--printer-port")
        {
            if (v.empty() || v.size() > 60)
                return Usage("--printer-port takes a port name");
            cfg.printerPort = v;
        }
        else if (a == "--second-printer")
        {
            if (v.size() > 200)
                return Usage("--second-printer takes a printer name");
            cfg.secondPrinter = v;
        }
        else if (a == "--profile")
        {
            // Works on the configuration before the machine is built, whereas --set and --speed
            // are applied after the loop. A setting therefore wins over the profile even if it
            // stands before it on the command line.
            if (!sim::ApplyProfile(v, &cfg.timing))
                return Usage("--profile takes fast, standard or realistic");
            cfg.profile = v;
        }
        else if (a == "--printer-pos")
        {
            if (v != "S" && v != "I")
                return Usage("--printer-pos takes S or I");
            cfg.printerPos = v[0];
        }
        else if (a == "--printer-config")
        {
            if (!ParseNumber(v, 0, 255, &n))
                return Usage("--printer-config takes 0 to 255");
            cfg.printerConfig = static_cast<int>(n);
        }
        else if (a == "--ink-per-print")
        {
            // The upper limit is the largest value that fits where long has 32 bits.
            if (!ParseNumber(v, 0, 0x7FFFFFFF, &n))
                return Usage("--ink-per-print takes a number");
            cfg.inkPerPrint = static_cast<uint32_t>(n);
        }
        else if (a == "--lam-counter")
        {
            // The limit is 24 bits, the width of the counter in the laminator's status record.
            if (!ParseNumber(v, 0, 0xFFFFFF, &n))
                return Usage("--lam-counter takes 0 to 16777215");
            cfg.lamCounter = static_cast<uint32_t>(n);
        }
        else if (a == "--lam-firmware")
        {
            cfg.lamFirmware = v;
        }
        else if (a == "--speed")
        {
            sets.push_back("speed " + v);
        }
        else if (a == "--set")
        {
            size_t eq = v.find('=');
            // Only the first '=' separates, so the value may hold more of them. "print-ms=500" is
            // stored as "print-ms 500".
            if (eq == std::string::npos)
                return Usage("--set takes NAME=VALUE");
            sets.push_back(v.substr(0, eq) + " " + v.substr(eq + 1));
        }
        else if (a == "--script")
        {
            script = v;
        }
        else if (a == "--control-port")
        {
            if (!ParseNumber(v, 0, 65535, &n))
                return Usage("--control-port takes 0 to 65535");
            opt.controlPort = static_cast<int>(n);
        }
        else if (a == "--link")
        {
            opt.link = v;
        }
        else
        {
            // Reached only when another argument followed; without one, the missing value test
            // above has already answered.
            return Usage("unknown option: " + a);
        }
    }

    sim::Micros now = sim::MonotonicMicros();
    // control and server work on this machine and are declared after it, so they are destroyed
    // before it. Keep this order, as control holds a reference to it.
    sim::Machine world(cfg, now);
    sim::Control control(world);
    // The settings run in the order given on the command line, and the first one refused ends the
    // program before a pty or port is opened.
    for (const auto& s : sets)
    {
        // The value goes in as one word, spaces and all.
        size_t sp = s.find(' ');
        std::string name = s.substr(0, sp), value = s.substr(sp + 1);
        // Quotes keep a value with spaces together as one word. A value that holds a quote itself
        // is passed bare, because the request splitter would take that quote as grouping.
        std::string quoted = "\"" + value + "\"";
        sim::Reply r = control.Handle(
            "set " + name + " " + (value.find('"') == std::string::npos ? quoted : value), now);
        // The message skips the first four characters, the "err " of a refusal, so the reply must
        // be at least that long. Values from --speed and --version-text are reported as --set too.
        if (r.text.compare(0, 2, "ok") != 0)
            return Usage("--set " + name + ": " + r.text.substr(4));
    }
    // Takes the machine's own configuration after the settings have run, not cfg, which was filled
    // before them.
    control.SetStart(world.config(), script);
    sim::Server server(world, control, opt);
    std::string error;
    if (!server.Open(&error))
    {
        std::fprintf(stderr, "autoloader-sim: %s\n", error.c_str());
        return 1;
    }
    // The clock is read again because opening the server took time. The script runs before the
    // addresses are printed, so its rules are in place when a client learns where to connect.
    if (!script.empty() && !control.RunScript(script, sim::MonotonicMicros(), &error))
    {
        std::fprintf(stderr, "autoloader-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("pty: %s\ncontrol: 127.0.0.1:%d\n", server.SlavePath().c_str(), server.Port());
    // Standard output is buffered when it goes to a pipe, and Run returns only at the end. Without
    // the flush, a program waiting for these two lines would not see them in time.
    std::fflush(stdout);
    return server.Run();
}
