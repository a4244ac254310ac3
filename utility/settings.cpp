// The utility's settings file "TANDEMARK.INI" (section "PORTS": the printer,
// the autoloader's use, the five recent print files) and the data folder of
// it and of the debug log.
#include "tandemark.h"

#include <string.h>

#include "data_path.h"
#include "resources/resource.h"

namespace
{

const char s_szSection[] = "PORTS";

} // namespace

// The settings file and the log in the utility's data folder, by the rule
// the library follows too: "DataPath"; without it the bare names where the
// Windows folder takes the settings file; else the user's application data
// folder. A name too long for the path buffer is used bare. The folder
// chosen is logged.
void BuildDataPaths()
{
    char szFolder[MAX_PATH];
    int nFolder = ChooseDataFolder(HOST_KEY_UTILITY, "TANDEMARK.INI", szFolder, sizeof szFolder);
    JoinDataFileName(szFolder, "TANDEMARK.INI", g_szIniPath, sizeof g_szIniPath);
    JoinDataFileName(szFolder, "Tandemark.dbg", g_szLogPath, sizeof g_szLogPath);
    LogLine(DataFolderText(nFolder));
}

int ReadPrinterName(char* pszOut, int cb)
{
    return (int)GetPrivateProfileStringA(s_szSection, "Printer", "", pszOut, (DWORD)cb, g_szIniPath);
}

void WritePrinterName(const char* pszPrinter)
{
    if (!WritePrivateProfileStringA(s_szSection, "Printer", pszPrinter, g_szIniPath))
        ShowResMessage(IDS_SETTINGS_WRITE_FAILED, MB_OK | MB_ICONINFORMATION);
}

// "UseRobotics": 1 prints through the autoloader; anything else (missing, 0,
// garbage, another number) prints directly.
int ReadUseRobotics()
{
    char szValue[16] = "";
    GetPrivateProfileStringA(s_szSection, "UseRobotics", "0", szValue, sizeof szValue, g_szIniPath);
    return strcmp(szValue, "1") == 0 ? 1 : 0;
}

void WriteUseRobotics(bool fUse)
{
    WritePrivateProfileStringA(s_szSection, "UseRobotics", fUse ? "1" : "0", g_szIniPath);
}

const char* RecentKeyName(int nPosition)
{
    static const char* const s_keys[RECENT_COUNT] = {"File1", "File2", "File3", "File4", "File5"};
    if (nPosition < 1 || nPosition > RECENT_COUNT)
        return nullptr;
    return s_keys[nPosition - 1];
}

// An entry longer than the list holds (a hand-edited file) reads as empty,
// so that a cut path is never used.
int ReadRecentEntry(char* pszOut, int cb, int nPosition)
{
    if (cb <= 0)
        return 0;
    pszOut[0] = '\0';
    const char* pszKey = RecentKeyName(nPosition);
    if (!pszKey)
        return 0;
    char szValue[RECENT_MAX_CHARS + 8];
    DWORD cch = GetPrivateProfileStringA(s_szSection, pszKey, "", szValue, sizeof szValue, g_szIniPath);
    if (cch == 0 || cch > (DWORD)RECENT_MAX_CHARS || cch >= (DWORD)cb)
        return 0;
    memcpy(pszOut, szValue, cch + 1);
    return (int)cch;
}

int WriteRecentEntry(int nPosition, const char* pszText)
{
    const char* pszKey = RecentKeyName(nPosition);
    if (!pszKey)
        return 0;
    if (!WritePrivateProfileStringA(s_szSection, pszKey, pszText, g_szIniPath))
    {
        ShowResMessage(IDS_SETTINGS_WRITE_FAILED, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return 1;
}

int ClearRecentEntry(int nPosition)
{
    return WriteRecentEntry(nPosition, "");
}

int FindRecentEntry(const char* pszPath)
{
    char szEntry[TANDEMARK_PATH_SIZE];
    for (int p = 1; p <= RECENT_COUNT; ++p)
        if (ReadRecentEntry(szEntry, sizeof szEntry, p) && strcmp(szEntry, pszPath) == 0)
            return p;
    return 0;
}

// The chosen path goes to the top; the others keep their order behind it and
// the oldest of five drops out. Empty places (a hand-edited file) are closed
// up on the way, so that no entry is lost or doubled by the shift.
int AddRecentFile(const char* pszPath)
{
    if (FindRecentEntry(pszPath) == 1)
        return 1;
    char entries[RECENT_COUNT][TANDEMARK_PATH_SIZE];
    int n = 0;
    for (int p = 1; p <= RECENT_COUNT && n < RECENT_COUNT - 1; ++p)
        if (ReadRecentEntry(entries[n], sizeof entries[n], p) && strcmp(entries[n], pszPath) != 0)
            ++n;
    if (!WriteRecentEntry(1, pszPath))
        return 0;
    for (int p = 2; p <= RECENT_COUNT; ++p)
        if (!WriteRecentEntry(p, p - 2 < n ? entries[p - 2] : ""))
            return 0;
    return 1;
}
