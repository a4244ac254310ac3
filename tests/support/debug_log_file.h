// The driver's debug log as the tests read it: the texts of a log file
// (testbed/debug_log: one rule for every line), and the driver's own log
// pointed at a scratch file for a test program that links the driver.
#pragma once

#include <string>
#include <vector>

namespace support
{

// The lines of a log file, and their texts (none when it cannot be read).
std::vector<std::string> DebugLogLines(const std::string& strPath);
std::vector<std::string> DebugLogTexts(const std::string& strPath);

// The driver's debug log (g_Driver.g_szLogFile) in a scratch file of this
// process, emptied at the start and removed at the end.
class ScratchDriverLog
{
  public:
    ScratchDriverLog();
    ~ScratchDriverLog();
    ScratchDriverLog(const ScratchDriverLog&) = delete;
    ScratchDriverLog& operator=(const ScratchDriverLog&) = delete;
    void Clear();
    const std::string& Path() const { return m_strPath; }
    std::string Raw() const;                     // the whole file
    std::vector<std::string> Texts() const;      // line texts after the time stamp
    int Count(const std::string& strText) const; // lines whose text is exactly this

  private:
    std::string m_strPath;
};

} // namespace support
