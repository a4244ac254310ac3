/*
 * Keeps the DataPath registry values and the data folders they point to, so that a test can save
 * the values, redirect them to an empty folder and put them back. The list from DataPathKeys
 * drives saving, setting and restoring, and a saved set is matched to it by index.
 * MakeFreshDataFolder ties the parts together: it checks the name, clears the old folder, creates
 * the new one and then writes the registry. Failures come back as false, with a message where the
 * caller passes pError.
 */
#include "data_folder.h"

#include <windows.h>

#include <cstring>

namespace host
{

namespace
{

const char kValueName[] = "DataPath";
const char kDataRoot[] = "C:\\Testbed\\Data\\";

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The keys of DataPathKeys() name both registry views from the 64-bit one
// ("Software\Wow6432Node\..." is the 32-bit view): a 32-bit host opens them
// in the 64-bit view so that they mean the same as in a 64-bit one.
const REGSAM kBothViews = KEY_WOW64_64KEY;

// Reads a REG_SZ value of HKLM (in the view samView asks for, 0: the
// process's own); false when missing or not a text.
bool ReadValue(const std::string& strKey, std::string* pValue, REGSAM samView)
{
    pValue->clear();
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_QUERY_VALUE | samView, &hKey) != ERROR_SUCCESS)
        return false;
    char szValue[1024] = {};
    DWORD dwType = 0;
    // One byte is held back for the terminator set below, because a REG_SZ value may be stored
    // without one. Data longer than these 1023 bytes makes the query fail and so reads as missing.
    DWORD cb = sizeof(szValue) - 1;
    LONG lResult =
        RegQueryValueExA(hKey, kValueName, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cb);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS || dwType != REG_SZ)
        return false;
    szValue[cb < sizeof(szValue) ? cb : sizeof(szValue) - 1] = '\0';
    pValue->assign(szValue);
    return true;
}

bool WriteValue(const std::string& strKey, const std::string& strValue)
{
    HKEY hKey;
    // Creates the key when it does not exist yet, so values can be set on a machine where the
    // hosts were not installed. Writing under HKLM normally needs administrator rights.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | kBothViews, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminating NUL, as REG_SZ expects: a path of 20 characters is stored as
    // 21 bytes.
    LONG lResult =
        RegSetValueExA(hKey, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()),
                       static_cast<DWORD>(strValue.size() + 1));
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS;
}

bool DeleteValue(const std::string& strKey)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_SET_VALUE | kBothViews, &hKey) != ERROR_SUCCESS)
        return true; // no key, no value
    LONG lResult = RegDeleteValueA(hKey, kValueName);
    RegCloseKey(hKey);
    // A value that is already absent counts as deleted, so restoring twice gives the same result.
    return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
}

} // namespace

const std::vector<std::string>& DataPathKeys()
{
    // SavedDataPaths holds no key names, so the order here is what links a saved value to its key.
    static const std::vector<std::string> keys = {
        "Software\\Quorvan\\Tandemark",
        "Software\\Quorvan\\Burnwell",
        "Software\\Wow6432Node\\Quorvan\\Tandemark",
        "Software\\Wow6432Node\\Quorvan\\Burnwell",
    };
    return keys;
}

std::string ReadDataPath(const char* pszHostKey)
{
    // The result of ReadValue can be ignored because it clears the text first: a failed read
    // leaves it empty. With view 0 a 32-bit process is redirected to Wow6432Node.
    std::string value;
    // The view the driver of this host's architecture reads.
    ReadValue(std::string("Software\\Quorvan\\") + pszHostKey, &value, 0);
    return value;
}

std::string DebugLogPath(const char* pszHostKey)
{
    // Plain joining, so the stored path must end in a backslash: "C:\Testbed\Data\run1\" gives
    // "C:\Testbed\Data\run1\Zantro_ZX.dbg".
    return ReadDataPath(pszHostKey) + "Zantro_ZX.dbg";
}

// A missing value is no failure. It is noted as an empty text with present false, which keeps both
// vectors at one entry per key.
bool SaveDataPaths(SavedDataPaths* pSaved)
{
    pSaved->values.clear();
    pSaved->present.clear();
    for (const std::string& key : DataPathKeys())
    {
        std::string value;
        bool fPresent = ReadValue(key, &value, kBothViews);
        pSaved->values.push_back(value);
        pSaved->present.push_back(fPresent);
    }
    return true;
}

bool RestoreDataPaths(const SavedDataPaths& saved)
{
    const std::vector<std::string>& keys = DataPathKeys();
    // A structure that SaveDataPaths has not filled has 0 entries against 4 keys and is refused
    // before the registry is touched.
    if (saved.values.size() != keys.size() || saved.present.size() != keys.size())
        return false;
    bool fOk = true;
    // The call stands left of && so that it runs even after an earlier key failed; the other way
    // round, the first failure would skip the remaining keys.
    for (size_t i = 0; i < keys.size(); i++)
        fOk = (saved.present[i] ? WriteValue(keys[i], saved.values[i]) : DeleteValue(keys[i])) && fOk;
    return fOk;
}

bool SetDataPaths(const std::string& strWinPath)
{
    bool fOk = true;
    for (const std::string& key : DataPathKeys())
        fOk = WriteValue(key, strWinPath) && fOk;
    return fOk;
}

bool RemoveFolderTree(const std::string& strPath)
{
    std::string dir = strPath;
    // Trailing separators go because "\*" and child names are appended below. A path of separators
    // alone ends up empty and is refused, as its search pattern would otherwise name the root of
    // the current drive.
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    if (dir.empty())
        return false;
    DWORD dwAttr = GetFileAttributesA(dir.c_str());
    // Nothing there counts as removed, which lets MakeFreshDataFolder call this for a name not
    // used before.
    if (dwAttr == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(dwAttr & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            // The search also returns the folder itself and its parent; following them would
            // recurse without end or delete outside the tree.
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
                continue;
            std::string child = dir + "\\" + fd.cFileName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolderTree(child);
            else
            {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(hFind, &fd));
        // An open search handle keeps the folder in use, so it must be closed before
        // RemoveDirectoryA.
        FindClose(hFind);
    }
    RemoveDirectoryA(dir.c_str());
    // Results of the single deletions are not checked; whatever stays behind keeps the folder in
    // existence, and this test reports it.
    return GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool MakeFreshDataFolder(const std::string& strName, std::string* pWinPath, std::string* pError)
{
    // "." and ".." pass the character test below but name the data root and its parent, which
    // would then be emptied.
    if (strName.empty() || strName.size() > 64 || strName == "." || strName == "..")
    {
        *pError = "bad data folder name \"" + strName + "\"";
        return false;
    }
    for (char c : strName)
    {
        if (!IsNameChar(c))
        {
            *pError = "bad data folder name \"" + strName + "\"";
            return false;
        }
    }
    std::string path = std::string(kDataRoot) + strName + "\\";
    // CreateDirectoryA makes one level at a time. Failure is ignored here since the folders
    // usually exist; a real problem shows when the last level is created.
    CreateDirectoryA("C:\\Testbed", nullptr);
    CreateDirectoryA("C:\\Testbed\\Data", nullptr);
    if (!RemoveFolderTree(path))
    {
        *pError = "cannot empty " + path;
        return false;
    }
    if (!CreateDirectoryA(path.c_str(), nullptr))
    {
        *pError = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Comes last, so that the values are not redirected to a folder that could not be made.
    if (!SetDataPaths(path))
    {
        *pError = "cannot write the DataPath values";
        return false;
    }
    *pWinPath = path;
    return true;
}

bool ReadLines(const std::string& strPath, std::vector<std::string>* pLines)
{
    pLines->clear();
    // Full sharing lets a file be read while another process still has it open for writing.
    HANDLE h =
        CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
        text.append(buf, got);
    CloseHandle(h);
    size_t pos = 0;
    while (pos < text.size())
    {
        // "a\r\n\nb" gives "a", "" and "b". A newline at the very end adds no empty line, and an
        // empty file gives no lines but still true.
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pLines->push_back(line);
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return true;
}

} // namespace host
