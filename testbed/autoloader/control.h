// The control channel's command interpreter: one request line in, one
// response out. Also holds the scripted rules ("at" and "on").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "world.h"

namespace sim
{

struct Reply
{
    std::string text;  // complete response, every line ended by "\n"
    Micros at = 0;     // not before this time (0: at once)
    bool quit = false; // the simulator is to end after sending it
};

class Control
{
  public:
    explicit Control(World& world);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Reply Handle(const std::string& line, Micros now);
    void Advance(Micros now);
    Micros NextDeadline() const;
    // Runs a script file; false with a message when it cannot be read or a
    // line is refused.
    bool RunScript(const std::string& path, Micros now, std::string* message);

    // Answers the "port" request (the serial settings in force).
    std::function<std::string()> portInfo;

  private:
    struct AtRule
    {
        Micros at;
        std::string command;
    };
    struct OnRule
    {
        std::string robotCommand;
        int remaining;
        std::string command;
    };

    void OnRobotCommand(const std::string& cmd, Micros now);
    Reply Fault(const std::vector<std::string>& t, Micros now);
    Reply Set(const std::string& name, const std::string& value);
    std::vector<std::string> Settings() const;
    std::string NormalizePlace(const std::string& p) const;

    World& w_;
    std::vector<AtRule> at_;
    std::vector<OnRule> on_;
    std::vector<std::string> designerEvents_;
    int depth_ = 0;
};

// Splits a request into words; double quotes group words with spaces.
// starts receives the offset of each word in the line.
std::vector<std::string> SplitWords(const std::string& line, std::vector<size_t>* starts = nullptr);

} // namespace sim
