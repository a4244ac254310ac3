// Helpers of the frame tests: a scratch folder per test, whole-file reads,
// HKLM data-path values that are removed again, and the driver's log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/driver_state.h"
#include "operator.h"

namespace frame
{

// A fresh folder under the Windows temp folder, removed with its files.
class ScratchDir
{
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return m_strPath; } // ends in '\\'
    std::string File(const std::string& strName) const { return m_strPath + strName; }

  private:
    std::string m_strPath;
};

bool ReadFileBytes(const std::string& strPath, std::string* pData);
bool WriteFileBytes(const std::string& strPath, const std::string& data);
bool FileExists(const std::string& strPath);
long long FileSize(const std::string& strPath);

// Splits a log file into its lines (CR LF removed).
std::vector<std::string> LogLines(const std::string& strPath);
// The text of a log line after its 20-character time stamp.
std::string LogText(const std::string& strLine);

// Writes "DataPath" under HKLM\Software\Quorvan\<host key>; the destructor
// deletes the key again.
class DataPathValue
{
  public:
    explicit DataPathValue(const std::string& strHostKey);
    ~DataPathValue();
    bool SetString(const std::string& strValue);
    bool SetRaw(DWORD dwType, const void* pData, DWORD cbData);

  private:
    std::string m_strHostKey;
    bool m_fSaved = false;
    DWORD m_dwSavedType = 0;
    std::vector<BYTE> m_saved;
};

// Operator options that watch only the windows of this test process.
inline op::Options OwnWindows()
{
    op::Options opts;
    opts.dwPid = GetCurrentProcessId();
    return opts;
}

// Copies a text into a fixed buffer of the driver state.
template <size_t N> void SetText(char (&buf)[N], const std::string& str)
{
    size_t n = str.size() < N - 1 ? str.size() : N - 1;
    memcpy(buf, str.data(), n);
    buf[n] = '\0';
}

} // namespace frame
