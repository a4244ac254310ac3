// The old names of the shared test support (robot::SimControl, ScratchLog,
// Env, ToHex), kept only for tests/faults until it uses sim_control.h,
// environment.h and debug_log_file.h itself; then this file and the
// robot_sim_link target go.
#pragma once

#include "debug_log_file.h"
#include "environment.h"
#include "sim_control.h"

namespace robot
{

class SimControl : public sim_control::Connection
{
  public:
    static std::string Field(const std::string& strAnswer, const std::string& strKey)
    {
        return sim_control::Field(strAnswer, strKey);
    }
};
using ScratchLog = support::ScratchDriverLog;
inline std::string Env(const char* pszName)
{
    return support::Env(pszName);
}
inline std::string ToHex(const std::string& bytes)
{
    return sim_control::ToHex(bytes);
}

} // namespace robot
