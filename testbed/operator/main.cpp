// operator.exe: watches the desktop while a program runs (or until told to
// stop), answers its dialogs by rule and writes the transcript.
#include "operator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns the command line into options and rules, then runs one watcher around an optional child
// process. Options, rules and the child's process id are all gathered before the watcher starts,
// since it is given its options when it is built. The watcher polls on its own thread, so the main
// thread only waits for the child's end, the time limit or the stop file. Shutdown keeps an order:
// release the child's handle, close windows if asked, pause, then stop the watcher.
const char kUsage[] =
    "usage: operator.exe [options] [-- PROGRAM [ARGS...]]\n"
    "  --transcript FILE  write the transcript here (default operator.jsonl)\n"
    "  --append           append to the transcript instead of starting it anew\n"
    "  --rule SPEC        add a rule, e.g. \"caption=ZANTRO;text=overflow;press=OK\"\n"
    "                     steps before the answer: select=ID:TEXT type=ID:TEXT click=ID\n"
    "                     key=escape|enter sysmenu=TEXT file=PATH spin=ID:+N hover=ID\n"
    "  --rules FILE       add the rules of a file, one per line ('#' starts a comment)\n"
    "  --all-windows      record every visible top-level window, not only dialogs\n"
    "  --pictures DIR     a PNG of each window as first seen, in DIR\n"
    "  --poll MS          watch interval (default 25)\n"
    "  --timeout MS       stop after this long; a PROGRAM still running is ended (exit 124)\n"
    "  --stop-file FILE   stop when this file exists\n"
    "  --ready-file FILE  create this file once the watcher runs\n"
    "  --close-at-end     close the windows still open when stopping\n"
    "  --program-only     watch only the windows of PROGRAM's process\n"
    "With a PROGRAM: runs it, watches until it ends, exits with its exit code.\n"
    "Without: watches until --stop-file or --timeout, exits 0.\n";

// Quotes one argument for a Windows command line.
std::string QuoteArg(const std::string& s)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
    std::string r = "\"";
    size_t nSlash = 0;
    for (char c : s) {
        // Backslashes are only counted here, because how many to write depends on whether a quote
        // follows them.
        if (c == '\\') { ++nSlash; continue; }
        // Before a quote, each backslash is doubled and one more escapes the quote itself: a\"b
        // has one, so 1 * 2 + 1 = 3 are written before the quote.
        if (c == '"') r.append(nSlash * 2 + 1, '\\');
        else r.append(nSlash, '\\');
        nSlash = 0;
        r += c;
    }
    r.append(nSlash * 2, '\\');
    return r + "\"";
}

// Also true for a directory, as only the attributes are queried.
bool FileExists(const std::string& s)
{
    return GetFileAttributesA(s.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns 2 so that main can report and exit in a single statement.
int Fail(const std::string& s)
{
    std::fprintf(stderr, "operator: %s\n%s", s.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    op::Options opts;
    opts.strTranscript = "operator.jsonl";
    std::vector<op::Rule> rules;
    DWORD dwTimeout = INFINITE;
    std::string strStopFile, strReadyFile;
    bool fCloseAtEnd = false;
    bool fProgramOnly = false;
    std::vector<std::string> program;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value and moves i past it. With no value left it returns false, so
        // the else-if chain runs on to the "bad argument" failure.
        auto Next = [&](std::string* pOut) {
            if (i + 1 >= argc) return false;
            *pOut = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--") {
            // Uses up the remaining arguments, so options after "--" belong to the program and the
            // outer loop ends too.
            for (++i; i < argc; ++i) program.push_back(argv[i]);
        } else if (a == "--transcript" && Next(&v)) {
            opts.strTranscript = v;
        } else if (a == "--append") {
            opts.fAppend = true;
        } else if (a == "--rule" && Next(&v)) {
            op::Rule r;
            std::string err;
            if (!op::ParseRule(v, &r, &err)) return Fail(err);
            // Order matters: for each window the watcher takes the first rule that matches and is
            // due, so earlier rules win.
            rules.push_back(r);
        } else if (a == "--rules" && Next(&v)) {
            std::ifstream in(v);
            if (!in) return Fail("cannot read " + v);
            std::string line;
            while (std::getline(in, line)) {
                // A carriage return left at the end would become part of the rule, and would keep
                // a blank line from being skipped.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '#') continue;
                op::Rule r;
                std::string err;
                if (!op::ParseRule(line, &r, &err)) return Fail(v + ": " + err);
                rules.push_back(r);
            }
        } else if (a == "--pictures" && Next(&v)) {
            opts.strPictureDir = v;
        } else if (a == "--all-windows") {
            opts.fAllWindows = true;
        } else if (a == "--poll" && Next(&v)) {
            // 0, or text that is not a number, gives 0, which the watcher thread replaces with 25.
            opts.dwPollMs = static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--timeout" && Next(&v)) {
            dwTimeout = static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--stop-file" && Next(&v)) {
            strStopFile = v;
        } else if (a == "--ready-file" && Next(&v)) {
            strReadyFile = v;
        } else if (a == "--close-at-end") {
            fCloseAtEnd = true;
        } else if (a == "--program-only") {
            fProgramOnly = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return Fail("bad argument " + a);
        }
    }

    if (fProgramOnly && program.empty()) return Fail("--program-only needs a PROGRAM");

    // The program starts suspended, so that the watcher (which may need its
    // process id) runs before its first window.
    HANDLE hProcess = nullptr, hThread = nullptr;
    if (!program.empty()) {
        std::string cmd;
        for (const std::string& s : program) cmd += (cmd.empty() ? "" : " ") + QuoteArg(s);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        // CreateProcess is given a writable, null-terminated copy of the command line, as it takes
        // a non-const buffer.
        std::vector<char> buf(cmd.begin(), cmd.end());
        buf.push_back('\0');
        if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                            &si, &pi)) {
            std::fprintf(stderr, "operator: cannot start %s (error %lu)\n", cmd.c_str(), GetLastError());
            return 2;
        }
        hProcess = pi.hProcess;
        hThread = pi.hThread;
        // Must be set before the Operator is built, because its constructor copies the options.
        if (fProgramOnly) opts.dwPid = pi.dwProcessId;
    }

    op::Operator oper(opts);
    // Rules go in before Start, so the first poll already knows them.
    for (const op::Rule& r : rules) oper.AddRule(r);
    if (!oper.Start()) {
        if (hProcess) {
            // The child is still suspended and would stay so forever if it were not ended here.
            TerminateProcess(hProcess, 2);
            CloseHandle(hProcess);
            CloseHandle(hThread);
        }
        return Fail("cannot write " + opts.strTranscript);
    }
    if (!strReadyFile.empty()) {
        FILE* f = std::fopen(strReadyFile.c_str(), "wb");
        if (f) std::fclose(f);
    }
    if (hThread) {
        ResumeThread(hThread);
        CloseHandle(hThread);
    }

    int nExit = 0;
    DWORD dwStart = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms.
        DWORD dwGone = GetTickCount() - dwStart;
        if (dwTimeout != INFINITE && dwGone >= dwTimeout) {
            if (hProcess) {
                TerminateProcess(hProcess, 124);
                // TerminateProcess returns before the process is gone, so wait for it, but for 5
                // seconds at most.
                WaitForSingleObject(hProcess, 5000);
            }
            nExit = 124;
            break;
        }
        if (hProcess) {
            // The wait also paces the loop: it returns at once when the program ends, else after
            // 50 ms to check the limits again.
            if (WaitForSingleObject(hProcess, 50) == WAIT_OBJECT_0) {
                DWORD dw = 0;
                GetExitCodeProcess(hProcess, &dw);
                nExit = static_cast<int>(dw);
                break;
            }
        } else {
            Sleep(50);
        }
        // Leaves the exit code at 0 and does not end a program that is still running.
        if (!strStopFile.empty() && FileExists(strStopFile)) break;
    }
    if (hProcess) CloseHandle(hProcess);
    // Needs the watcher still running, since its polls keep the list of open windows and record
    // their closing.
    if (fCloseAtEnd) oper.CloseAll(2000);
    Sleep(150);  // let the watcher note the windows that went with the program
    // Joins the watcher thread; the transcript is closed when oper is destroyed on return.
    oper.Stop();
    return nExit;
}
