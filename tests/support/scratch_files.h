// Scratch files and folders of the Windows tests, in the system's temporary
// folder.
#pragma once

#include <string>

namespace support
{

// The temporary folder, ending in '\\' (C:\ when there is none).
std::string TempFolder();
// A path in the temporary folder.
std::string ScratchPath(const std::string& strName);
// A path in the temporary folder that is this process's own
// ("zantro-test-<process id>-<name>").
std::string ProcessScratchPath(const std::string& strName);
// Writes a file of that name and content in the temporary folder; its path.
std::string WriteScratchFile(const std::string& strName, const std::string& strBytes);
// Reads a whole file (shared with a writer that still has it open).
bool ReadWholeFile(const std::string& strPath, std::string* pData);

// A file in the temporary folder, removed at the end of its scope.
class ScratchFile
{
  public:
    ScratchFile(const std::string& strName, const std::string& strBytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& Path() const { return m_strPath; }

  private:
    std::string m_strPath;
};

// A fresh folder "<prefix>-<process id>-<n>\" in the temporary folder,
// removed with everything in it at the end of its scope (as the recording
// host's worlds remove their data folders: host::RemoveFolderTree).
class ScratchFolder
{
  public:
    explicit ScratchFolder(const std::string& strPrefix = "zantro-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_strPath; } // ends in '\\'
    std::string File(const std::string& strName) const { return m_strPath + strName; }

  private:
    std::string m_strPath;
};

} // namespace support
