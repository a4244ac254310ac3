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

// Builds the full name of a file of the host's data folder: the data path
// followed directly by pszFileName. Without a usable data path, or when the
// data path and the name together do not fit cbOut bytes, the bare file name
// is used, so a long path is never cut into a different one. Returns 1 when
// the data path was used, 0 for the bare name.
int BuildDataFileName(const char* pszHostKey, const char* pszFileName, char* pszOut, DWORD cbOut);

#endif
