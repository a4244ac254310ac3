/*
 * Looks up a host's data folder in the registry and joins file names to it. BuildDataFileName asks
 * GetDataPath for the folder and falls back to the bare name when it gets none or the two do not
 * fit. Both put an empty string in the output buffer before the later checks, so an early return
 * still leaves it terminated.
 */
#include "data_path.h"

#include <string.h>

int GetDataPath(const char* pszHostKey, char* pszPath, DWORD cbPath)
{
    if (!pszPath || cbPath == 0)
        return 0;
    pszPath[0] = '\0';
    if (!pszHostKey)
        return 0;

    char szKey[128];
    size_t cchPrefix = sizeof(DATA_PATH_KEY) - 1;
    size_t cchHost = strlen(pszHostKey);
    // The >= leaves room for the terminator that the second copy brings along: prefix and host key
    // together may hold at most 127 characters.
    if (cchPrefix + cchHost >= sizeof(szKey))
        return 0;
    memcpy(szKey, DATA_PATH_KEY, cchPrefix);
    memcpy(szKey + cchPrefix, pszHostKey, cchHost + 1);

    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return 0;

    BYTE bValue[DATA_PATH_SIZE];
    DWORD dwType = 0;
    DWORD cbValue = sizeof(bValue);
    LONG lResult = RegQueryValueExA(hKey, DATA_PATH_VALUE, NULL, &dwType, bValue, &cbValue);
    RegCloseKey(hKey);

    if (lResult != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ) || cbValue > sizeof(bValue))
        return 0;

    // The registry does not promise a terminator; the value must hold one
    // within its 250 bytes, or be short enough to be given one.
    size_t cch = 0;
    while (cch < cbValue && bValue[cch] != 0)
        cch++;
    if (cch >= sizeof(bValue))
        return 0;
    if (cch >= cbPath)
        return 0;
    memcpy(pszPath, bValue, cch);
    pszPath[cch] = '\0';
    if (dwType == REG_EXPAND_SZ)
    {
        // As installers often write it: "%ProgramData%\...". Expanded, it
        // must still fit, or it counts as missing.
        char szExpanded[DATA_PATH_SIZE];
        DWORD cchExpanded = ExpandEnvironmentStringsA(pszPath, szExpanded, sizeof(szExpanded));
        // ExpandEnvironmentStringsA counts the terminator, hence > against both sizes here, and
        // the copy below brings the terminator with it.
        if (cchExpanded == 0 || cchExpanded > sizeof(szExpanded) || cchExpanded > cbPath)
        {
            pszPath[0] = '\0';
            return 0;
        }
        memcpy(pszPath, szExpanded, cchExpanded);
    }
    return 1;
}

int BuildDataFileName(const char* pszHostKey, const char* pszFileName, char* pszOut, DWORD cbOut)
{
    if (!pszOut || cbOut == 0)
        return 0;
    pszOut[0] = '\0';
    if (!pszFileName)
        return 0;

    size_t cchName = strlen(pszFileName);
    char szPath[DATA_PATH_SIZE];
    if (GetDataPath(pszHostKey, szPath, sizeof(szPath)))
    {
        size_t cchPath = strlen(szPath);
        if (cchPath + cchName < cbOut)
        {
            memcpy(pszOut, szPath, cchPath);
            memcpy(pszOut + cchPath, pszFileName, cchName + 1);
            return 1;
        }
    }
    // With cbOut 10, a 9-character name fits with its terminator; a 10-character name does not,
    // and pszOut stays empty.
    if (cchName < cbOut)
        memcpy(pszOut, pszFileName, cchName + 1);
    return 0;
}
