// The control channel's command interpreter: one request line in, one
// response out. Also holds the scripted rules ("at" and "on").
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "view.h"
#include "world.h"

namespace sim
{

struct Reply
{
    Reply() = default;
    explicit Reply(std::string t) : text(std::move(t)) {}
    std::string text;  // complete response, every line ended by "\n"
    Micros at = 0;     // not before this time (0: at once)
    bool quit = false; // the simulator is to end after sending it
    // "wait": the answer is the first event from number waitFrom on whose text
    // holds waitFor, or "err timeout" at waitUntil.
    bool wait = false;
    std::string answer; // a held stand-in call: answered with this text (at the event or the timeout)
    std::string waitFor;
    uint64_t waitFrom = 0;
    Micros waitUntil = 0;
};

class Control
{
  public:
    explicit Control(Machine& world);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Reply Handle(const std::string& line, Micros now);
    void Advance(Micros now);
    Micros NextDeadline() const;
    // Runs a script file; false with a message when it cannot be read or a
    // line is refused.
    bool RunScript(const std::string& path, Micros now, std::string* message);
    // What "reset" goes back to: the machine as the command line made it, and
    // the script that ran at start.
    void SetStart(const Config& cfg, const std::string& script);
    // The answer to a "wait" once its event is there, or to a held
    // stand-in call (nullopt-like: false).
    bool WaitAnswer(const Reply& r, Micros now, std::string* text) const;

    // The picture of the machine ("view", "snapshot", the live view).
    LiveView& View() { return view_; }

    // Answers the "port" request (the serial settings in force).
    std::function<std::string()> portInfo;

  private:
    // The request handlers (control.cpp): one function per request.
    friend struct Requests;

    struct AtRule
    {
        Micros at;
        std::string command;
    };
    struct OnRule
    {
        std::string robotCommand; // robot command text, or "" for a stand-in's call
        int remaining;
        std::string command;
        std::string source; // call rules: the stand-in and a part of its call's text
        std::string part;
    };

    void OnRobotCommand(const std::string& cmd, Micros now);
    void OnCall(const std::string& source, const std::string& text, Micros now);
    void RunDue(const std::vector<std::string>& due, const std::string& why, Micros now);
    Reply Note(const std::vector<std::string>& t, const std::string& text, Micros now);
    Reply Reset(Micros now);
    std::vector<std::string> FaultList(Micros now) const;
    Reply Fault(const std::vector<std::string>& t, Micros now);
    Reply Set(const std::string& name, const std::string& value, Micros now);
    std::vector<std::string> Settings() const;
    std::string NormalizePlace(const std::string& p) const;

    Machine& w_;
    std::vector<AtRule> at_;
    std::vector<OnRule> on_;
    std::vector<std::string> designerEvents_;
    int depth_ = 0;
    Config startCfg_;
    bool haveStart_ = false;
    std::string script_;
    LiveView view_;
};

// Splits a request into words; double quotes group words with spaces.
// starts receives the offset of each word in the line.
std::vector<std::string> SplitWords(const std::string& line, std::vector<size_t>* starts = nullptr);

} // namespace sim
