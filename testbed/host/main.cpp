// recording-host.exe: a disc-recording host that drives the autoloader
// through Zantro.dll by a job script (see script.h and README.md).
#include "runner.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const char kUsage[] = "usage: recording-host.exe [options] [SCRIPT] [-e LINE]...\n"
                      "  SCRIPT             job script file, one call per line\n"
                      "  -e LINE            one more script line (after the file's lines)\n"
                      "  --log FILE         also write every logged line to FILE\n"
                      "  --dll PATH         the driver to load (default Zantro.dll)\n"
                      "  --transcript FILE  operator transcript that marks are added to\n"
                      "  --timeout MS       end with exit code 3 when the run takes longer (default 900000)\n"
                      "  --quiet            nothing on standard output\n"
                      "  --asked FILE       what the threads and held steps asked, as account jobs\n"
                      "Exit code: 0 every expect held, 1 an expect failed, 2 bad arguments or script,\n"
                      "or the driver did not load, 3 the run timed out.\n";

// Shared by main and the watchdog thread, so it lives at namespace scope; HostLog's own lock keeps
// their lines apart.
host::HostLog g_log;

// Sleeps through the time limit on its own thread. If the process is still there afterwards, it
// logs the reason and ends it with exit code 3, which works even while main is blocked inside a
// driver call. The limit travels as the pointer value itself, so no memory has to outlive the
// thread's start.
DWORD WINAPI Watchdog(LPVOID pv)
{
    DWORD dwMs = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pv));
    Sleep(dwMs);
    g_log.Line("host: the run did not end within " + std::to_string(dwMs) + " ms");
    fflush(stdout);
    ExitProcess(host::kExitTimedOut);
    return 0;
}

// Writes to stderr rather than g_log, because most arguments are rejected before the log is set
// up. It returns the exit code so that main can return the call's result directly.
int Usage(const std::string& strWhy)
{
    std::fprintf(stderr, "recording-host: %s\n%s", strWhy.c_str(), kUsage);
    return host::kExitSetupFailed;
}

// Reads in binary, so CR LF arrives unchanged and the script parser strips the CR. False when the
// file cannot be opened or grows past 1u << 20 = 1048576 bytes; pText may then hold part of it.
bool ReadFileText(const std::string& strPath, std::string* pText)
{
    FILE* f = fopen(strPath.c_str(), "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    {
        pText->append(buf, n);
        if (pText->size() > (1u << 20))
        {
            fclose(f);
            return false; // no job script is that long
        }
    }
    fclose(f);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    host::RunOptions opts;
    std::string strScriptFile, strLogFile, strText;
    std::vector<std::string> lines;
    DWORD dwTimeout = 900000;
    bool fQuiet = false;

    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        bool fHasValue = i + 1 < argc;
        if (a == "-e" && fHasValue)
            lines.push_back(argv[++i]);
        else if (a == "--log" && fHasValue)
            strLogFile = argv[++i];
        else if (a == "--dll" && fHasValue)
            opts.strZantroPath = argv[++i];
        else if (a == "--transcript" && fHasValue)
            opts.strTranscript = argv[++i];
        else if (a == "--timeout" && fHasValue)
        {
            uint32_t dw = 0;
            if (!host::ParseNumber(argv[++i], &dw) || dw == 0)
                return Usage("bad --timeout");
            dwTimeout = dw;
        }
        else if (a == "--asked" && fHasValue)
            opts.strAskedFile = argv[++i];
        else if (a == "--quiet")
            fQuiet = true;
        else if (a == "--help" || a == "-h")
        {
            std::fputs(kUsage, stdout);
            return host::kExitOk;
        }
        else if (!a.empty() && a[0] != '-' && strScriptFile.empty())
            strScriptFile = a;
        else
            return Usage("bad argument " + a);
    }
    if (strScriptFile.empty() && lines.empty())
        return Usage("no script");

    g_log.SetEcho(!fQuiet);
    if (!strLogFile.empty() && !g_log.Open(strLogFile))
        return Usage("cannot create " + strLogFile);

    if (!strScriptFile.empty() && !ReadFileText(strScriptFile, &strText))
    {
        g_log.Line("host: cannot read " + strScriptFile);
        return host::kExitSetupFailed;
    }
    if (!strText.empty() && strText.back() != '\n')
        strText += '\n';
    for (const std::string& line : lines)
        strText += line + "\n";

    std::vector<host::Step> steps;
    host::ParseError err;
    if (!host::ParseScript(strText, &steps, &err))
    {
        g_log.Line(std::to_string(err.nLine) + ": script error: " + err.strMessage);
        return host::kExitSetupFailed;
    }

    HANDLE hWatchdog = CreateThread(nullptr, 0, Watchdog,
                                    reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(dwTimeout)), 0, nullptr);
    if (hWatchdog)
        CloseHandle(hWatchdog);

    host::Runner runner(opts, &g_log);
    if (!runner.Start())
    {
        g_log.Line("host: cannot create the host window");
        return host::kExitSetupFailed;
    }
    int nExit = runner.Run(steps);
    g_log.Line("host: exit " + std::to_string(nExit));
    fflush(stdout);
    // Driver threads may still run: end the process without waiting for them.
    ExitProcess(static_cast<UINT>(nExit));
}
