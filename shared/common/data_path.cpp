/*
 * Finds the folder for a host's files and builds file names in it. ChooseDataFolder drives the
 * search: GetDataPath reads the registry, CanWriteFile then probes the Windows folder, and
 * AddFolder builds the application data path last. The caller gets the folder text and a code,
 * which JoinDataFileName and DataFolderText turn into a file name and a log text. Nothing is kept
 * between calls, and an empty folder text means bare names.
 */
#include "data_path.h"

#include <shlobj.h>
#include <string.h>

int GetDataPath(const char* pszHostKey, char* pszPath, DWORD cbPath)
{
    if (!pszPath || cbPath == 0)
        return 0;
    // Emptied before the other checks, so that the early returns below leave a valid empty string.
    pszPath[0] = '\0';
    if (!pszHostKey)
        return 0;

    char szKey[128];
    size_t cchPrefix = sizeof(DATA_PATH_KEY) - 1;
    size_t cchHost = strlen(pszHostKey);
    // The prefix has 17 characters, so a host key of up to 110 fits with its terminator (17 + 110
    // = 127); one of 111 is refused rather than cut to a different key.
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
    // Stops at the first zero byte or at the end of the data. 249 bytes without a zero still pass,
    // since a terminator is added below; 250 without one are refused.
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
        // Expands into a separate buffer because source and destination must not overlap. The
        // returned count includes the terminator, so it is compared with cbPath directly and the
        // copy below brings the terminator along.
        DWORD cchExpanded = ExpandEnvironmentStringsA(pszPath, szExpanded, sizeof(szExpanded));
        if (cchExpanded == 0 || cchExpanded > sizeof(szExpanded) || cchExpanded > cbPath)
        {
            // The unexpanded text is already in pszPath and must not be left there on failure.
            pszPath[0] = '\0';
            return 0;
        }
        memcpy(pszPath, szExpanded, cchExpanded);
    }
    return 1;
}

int JoinDataFileName(const char* pszFolder, const char* pszName, char* pszOut, DWORD cbOut)
{
    if (!pszOut || cbOut == 0)
        return 0;
    pszOut[0] = '\0';
    if (!pszName)
        return 0;
    size_t cchName = strlen(pszName);
    size_t cchFolder = pszFolder ? strlen(pszFolder) : 0;
    // The strict comparison keeps one byte for the terminator: with cbOut 10, a folder of 4 and a
    // name of 5 fit, a name of 6 falls back to the bare name.
    if (cchFolder > 0 && cchFolder + cchName < cbOut)
    {
        memcpy(pszOut, pszFolder, cchFolder);
        memcpy(pszOut + cchFolder, pszName, cchName + 1);
        return 1;
    }
    // Returns 0 whether the bare name was written or was itself too long; in the latter case
    // pszOut stays empty.
    if (cchName < cbOut)
        memcpy(pszOut, pszName, cchName + 1);
    return 0;
}

namespace
{

// Whether the file can be written: an existing one opened for writing, a
// missing one created (and removed again at once).
bool CanWriteFile(const char* pszFile)
{
    HANDLE h = CreateFileA(pszFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    // Only a missing file leads to the creation attempt; another error, such as denied access,
    // means not writable. CREATE_NEW fails if the file has appeared meanwhile, so delete-on-close
    // can only remove the file made here.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
        h = CreateFileA(pszFile, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                        NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Appends pszPart and a backslash to the folder in pszFolder and makes that
// folder when it is missing. False when it does not fit or cannot be made.
bool AddFolder(char* pszFolder, DWORD cbFolder, const char* pszPart)
{
    size_t cch = strlen(pszFolder);
    size_t cchPart = strlen(pszPart);
    // The 2 covers the backslash and the terminator.
    if (cch + cchPart + 2 > cbFolder)
        return false;
    memcpy(pszFolder + cch, pszPart, cchPart);
    pszFolder[cch + cchPart] = '\0';
    // CreateDirectoryA makes only the last level of a path, so the parent must exist already. On
    // failure the part stays appended without its backslash; the caller empties the buffer.
    if (!CreateDirectoryA(pszFolder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    pszFolder[cch + cchPart] = '\\';
    pszFolder[cch + cchPart + 1] = '\0';
    return true;
}

} // namespace

int ChooseDataFolder(const char* pszHostKey, const char* pszSettingsName, char* pszFolder, DWORD cbFolder)
{
    if (!pszFolder || cbFolder == 0)
        return DATA_FOLDER_NONE;
    pszFolder[0] = '\0';
    if (GetDataPath(pszHostKey, pszFolder, cbFolder))
        return DATA_FOLDER_PATH;
    pszFolder[0] = '\0';
    if (!pszHostKey || !pszSettingsName)
        return DATA_FOLDER_NONE;

    char szWindows[MAX_PATH];
    UINT cchWindows = GetWindowsDirectoryA(szWindows, sizeof(szWindows));
    // On success the length excludes the terminator; a value of the buffer size or more means the
    // path did not fit.
    if (cchWindows > 0 && cchWindows < sizeof(szWindows))
    {
        char szFile[MAX_PATH + 64];
        size_t cchName = strlen(pszSettingsName);
        // A Windows folder that is a drive root already ends in a backslash; a second one is
        // avoided.
        bool fSlash = szWindows[cchWindows - 1] == '\\';
        if (cchWindows + 1 + cchName < sizeof(szFile))
        {
            memcpy(szFile, szWindows, cchWindows);
            size_t at = cchWindows;
            if (!fSlash)
                szFile[at++] = '\\';
            memcpy(szFile + at, pszSettingsName, cchName + 1);
            // pszFolder is still empty here, which is how the bare names are reported.
            if (CanWriteFile(szFile))
                return DATA_FOLDER_WINDOWS;
        }
    }

    char szAppData[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_APPDATA | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, szAppData)))
    {
        size_t cch = strlen(szAppData);
        if (cch > 0 && cch + 2 < cbFolder)
        {
            memcpy(pszFolder, szAppData, cch + 1);
            if (pszFolder[cch - 1] != '\\')
            {
                pszFolder[cch] = '\\';
                pszFolder[cch + 1] = '\0';
            }
            // The order matters: the host's folder is made inside the first one, and && stops when
            // that fails.
            if (AddFolder(pszFolder, cbFolder, "Quorvan") && AddFolder(pszFolder, cbFolder, pszHostKey))
                return DATA_FOLDER_APPDATA;
        }
    }
    // Drops a path that AddFolder may have left half built.
    pszFolder[0] = '\0';
    return DATA_FOLDER_NONE;
}

// The texts are string literals, not to be freed. DATA_FOLDER_NONE and unknown codes share the
// default text.
const char* DataFolderText(int nFolder)
{
    switch (nFolder)
    {
    case DATA_FOLDER_PATH:
        return "Data folder: DataPath";
    case DATA_FOLDER_WINDOWS:
        return "Data folder: no DataPath - the Windows folder";
    case DATA_FOLDER_APPDATA:
        return "Data folder: no DataPath, the Windows folder cannot be written - the user's application data";
    default:
        return "Data folder: no DataPath, no folder can be written - bare file names";
    }
}
