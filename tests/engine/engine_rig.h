// Running queued command sequences through the send-queue thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>


namespace rig
{

// One queued command: queue 'G' (global) or 'P' (print), text, parameter.
struct Cmd
{
    char cQueue;
    const char* pszText;
    char cParam;
};

void Queue(const std::vector<Cmd>& cmds);

// Starts the send-queue thread (as the exports do) and waits until it has
// ended; false on time-out.
bool RunToEnd(DWORD dwTimeoutMs);

// A raw print file of cb bytes in the temp folder; its Windows path.
std::string MakePrintFile(const char* pszName, size_t cb);

// Print-job record n with that file, from/to positions (0 = none).
void SetPrintJob(int n, const std::string& strFile, char cFrom, char cTo);

// The sequences of one disc.
std::vector<Cmd> LoadRecorder(char cPos, int nUnit);              // bin -> recorder
std::vector<Cmd> UnloadRecorder(char cPos, int nUnit, char cBin); // recorder -> bin
std::vector<Cmd> PrintFromBin(bool fLaminate);                    // bin -> printer -> (laminator) -> output

} // namespace rig
