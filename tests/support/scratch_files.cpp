/*
 * Gives tests files and folders under the system's temporary folder. The path functions build on
 * one another, and the two classes tie a file or a folder to a scope: the constructor creates it,
 * the destructor deletes it.
 */
#include <windows.h>

#include "scratch_files.h"

#include "data_folder.h"

namespace support
{

std::string TempFolder()
{
    char szTemp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof(szTemp), szTemp);
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small.
    if (n == 0 || n >= sizeof(szTemp))
        return "C:\\";
    return std::string(szTemp, n);
}

std::string ScratchPath(const std::string& strName)
{
    return TempFolder() + strName;
}

std::string ProcessScratchPath(const std::string& strName)
{
    return ScratchPath("zantro-test-" + std::to_string(GetCurrentProcessId()) + "-" + strName);
}

std::string WriteScratchFile(const std::string& strName, const std::string& strBytes)
{
    std::string path = ScratchPath(strName);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
    {
        DWORD dw = 0;
        WriteFile(h, strBytes.data(), (DWORD)strBytes.size(), &dw, nullptr);
        CloseHandle(h);
    }
    return path;
}

bool ReadWholeFile(const std::string& strPath, std::string* pData)
{
    pData->clear();
    // Sharing for writing is needed here: without it the open fails while a writer still holds the
    // file.
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char buf[65536];
    DWORD dwRead = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
    while (ReadFile(h, buf, sizeof(buf), &dwRead, nullptr) && dwRead > 0)
        pData->append(buf, dwRead);
    CloseHandle(h);
    return true;
}

ScratchFile::ScratchFile(const std::string& strName, const std::string& strBytes)
    : m_strPath(WriteScratchFile(strName, strBytes))
{
}

ScratchFile::~ScratchFile()
{
    DeleteFileA(m_strPath.c_str());
}

ScratchFolder::ScratchFolder(const std::string& strPrefix)
{
    static LONG s_nCounter = 0;
    // Process id and counter keep names apart, also between threads: process 4120 gets
    // "zantro-test-4120-1\", then "-2\".
    m_strPath = ScratchPath(strPrefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&s_nCounter)) + "\\");
    // Process ids are reused, so a folder left by an earlier run may bear this name.
    host::RemoveFolderTree(m_strPath);
    CreateDirectoryA(m_strPath.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    host::RemoveFolderTree(m_strPath);
}

} // namespace support
