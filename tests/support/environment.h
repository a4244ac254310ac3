// The environment a test program is started with.
#pragma once

#include <string>

namespace support
{

// An environment variable's value ("" when it is not set or too long).
std::string Env(const char* pszName);
// The test program's folder (ending in '\\') and its file name.
std::string ProgramFolder();
std::string ProgramName();

} // namespace support
