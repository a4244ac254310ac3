/*
 * Each call reads the whole log file afresh into a string and leaves splitting it into lines or
 * texts to debug_log.
 */
#include <windows.h>

#include "debug_log_file.h"

#include "debug_log_reader.h"
#include "scratch_files.h"

namespace support
{

std::vector<std::string> DebugLogLines(const std::string& strPath)
{
    std::string raw;
    ReadWholeFile(strPath, &raw);
    return debug_log::Lines(raw);
}

std::vector<std::string> DebugLogTexts(const std::string& strPath)
{
    std::string raw;
    ReadWholeFile(strPath, &raw);
    return debug_log::Texts(raw);
}

} // namespace support
