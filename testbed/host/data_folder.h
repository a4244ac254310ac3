// The hosts' data folders on the simulated workstation: the "DataPath" values
// under HKLM\Software\Quorvan\<host key> (and the same under Wow6432Node),
// and fresh, empty data folders for tests.
#ifndef TESTBED_HOST_DATA_FOLDER_H
#define TESTBED_HOST_DATA_FOLDER_H

#include <string>
#include <vector>

namespace host
{

// The four registry keys that hold a "DataPath" value.
const std::vector<std::string>& DataPathKeys();

// "DataPath" of a host key ("Burnwell" or "Tandemark"); empty when missing.
std::string ReadDataPath(const char* pszHostKey);

// The driver's debug log of that host: data path + "Zantro_ZX.dbg", or the
// bare name when there is no data path (as the driver builds it).
std::string DebugLogPath(const char* pszHostKey);

// The values of the four keys as found (fPresent false: no value), to put
// them back after a test.
struct SavedDataPaths
{
    std::vector<std::string> values;
    std::vector<bool> present;
};
bool SaveDataPaths(SavedDataPaths* pSaved);
bool RestoreDataPaths(const SavedDataPaths& saved);

// Points all four "DataPath" values at strWinPath (which ends in '\').
bool SetDataPaths(const std::string& strWinPath);

// Makes C:\Testbed\Data\<strName>\ new and empty (an old folder of that name
// is removed first) and points the four values at it. strName: letters,
// digits, '-', '_' and '.', at most 64 characters. *pWinPath gets the
// folder's path with its trailing backslash.
bool MakeFreshDataFolder(const std::string& strName, std::string* pWinPath, std::string* pError);

// Removes a folder and everything in it. True when it is gone.
bool RemoveFolderTree(const std::string& strPath);

// Reads a text file into lines (CR LF or LF); false when it cannot be read.
bool ReadLines(const std::string& strPath, std::vector<std::string>* pLines);

} // namespace host

#endif
