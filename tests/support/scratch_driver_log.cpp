/*
 * Points the global driver state's log path at a scratch file named after this process, and reads
 * that file back for the tests. Count works on Texts and Texts on Raw, so each call loads the
 * whole file afresh.
 */
#include <windows.h>

#include "debug_log_file.h"

#include <string.h>

#include "core/driver_state.h"
#include "debug_log_reader.h"
#include "scratch_files.h"

namespace support
{

ScratchDriverLog::ScratchDriverLog()
    : m_strPath(ScratchPath("zantro-test-" + std::to_string(GetCurrentProcessId()) + ".dbg"))
{
    // A path too long for the driver's buffer is cut, keeping one byte for the terminator.
    size_t cch = m_strPath.size() < sizeof(g_Driver.g_szLogFile) - 1 ? m_strPath.size()
                                                                     : sizeof(g_Driver.g_szLogFile) - 1;
    memcpy(g_Driver.g_szLogFile, m_strPath.data(), cch);
    g_Driver.g_szLogFile[cch] = '\0';
    Clear();
}

ScratchDriverLog::~ScratchDriverLog()
{
    DeleteFileA(m_strPath.c_str());
}

void ScratchDriverLog::Clear()
{
    DeleteFileA(m_strPath.c_str());
}

std::string ScratchDriverLog::Raw() const
{
    std::string data;
    ReadWholeFile(m_strPath, &data);
    return data;
}

std::vector<std::string> ScratchDriverLog::Texts() const
{
    return debug_log::Texts(Raw());
}

int ScratchDriverLog::Count(const std::string& strText) const
{
    return debug_log::Count(Texts(), strText);
}

} // namespace support
