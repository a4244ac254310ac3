// The data folder of a host: the string value "DataPath" under
// HKEY_LOCAL_MACHINE\Software\Quorvan\<host key>, and the file names built
// from it. Used by the driver (settings file and debug log) and the utility.
#ifndef ZANTRO_COMMON_DATA_PATH_H
#define ZANTRO_COMMON_DATA_PATH_H

#include <windows.h>

#define DATA_PATH_KEY "Software\\Quorvan\\"
#define DATA_PATH_VALUE "DataPath"
#define DATA_PATH_SIZE 250 // the value with its terminator, at most
#define HOST_KEY_UTILITY "Tandemark"
#define HOST_KEY_RECORDER "Burnwell"

// Reads "DataPath" for the host key into pszPath (cbPath bytes, at least
// DATA_PATH_SIZE for every valid value). Returns 1 with the value, or 0 when
// the key or the value is missing, cannot be read, is not a string, or does
// not fit DATA_PATH_SIZE bytes with its terminator (pszPath is then empty).
int GetDataPath(const char* pszHostKey, char* pszPath, DWORD cbPath);

// Where a host's settings file and debug log live, one rule for the library
// and the utility (both of a host keep their files in one folder):
// "DataPath" first; without it the bare names (the profile functions then
// use the Windows folder, the log the current folder) when the settings
// file can be written in the Windows folder; else the user's application
// data folder, "<application data>\Quorvan\<host key>\" (made when
// missing); else, as a last resort, the bare names.
enum DataFolder
{
    DATA_FOLDER_PATH = 1,    // the value "DataPath"
    DATA_FOLDER_WINDOWS = 2, // bare names: the Windows folder for the settings
    DATA_FOLDER_APPDATA = 3, // the user's application data folder
    DATA_FOLDER_NONE = 4     // bare names, though the Windows folder cannot be written
};

// Chooses the folder for the host key by that rule, judged by the settings
// file pszSettingsName; writes it to pszFolder: "DataPath" as stored, the
// application data folder with a backslash at its end, or empty for the
// bare names. Returns the DataFolder chosen.
int ChooseDataFolder(const char* pszHostKey, const char* pszSettingsName, char* pszFolder, DWORD cbFolder);

// pszFolder followed directly by pszName into pszOut (the folder as stored:
// a "DataPath" ends in a backslash); the bare name when there is no folder
// or they do not fit cbOut bytes together, so a long path is never cut into
// a different one. 1 when the folder was used.
int JoinDataFileName(const char* pszFolder, const char* pszName, char* pszOut, DWORD cbOut);

// The line that says which folder was chosen, for the debug log.
const char* DataFolderText(int nFolder);

#endif
