// Helpers of the frame tests: file writes and sizes, and HKLM data-path
// values that are removed again (scratch folders, whole-file reads and the
// driver's log: tests/support).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/driver_state.h"
#include "debug_log_file.h"
#include "debug_log_reader.h"
#include "operator.h"
#include "scratch_files.h"

namespace frame
{

bool WriteFileBytes(const std::string& strPath, const std::string& data);
bool FileExists(const std::string& strPath);
long long FileSize(const std::string& strPath);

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
