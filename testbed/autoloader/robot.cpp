// The robot controller: splitting the serial byte stream into commands, the
// arm and the picker, the status frame and the version reply.
#include <cstdio>
#include <cstring>

#include "world.h"

namespace sim
{

namespace
{
// ParseByte runs a command the moment the buffer equals one of these, with no terminator. So no
// entry may be the beginning of another, or the longer one could never be reached.
const char* const kCommands[] = {"_SI", "_SV", "_RESET", "_KILL", "_PICK", "_PTO", "_PTI", "_TRAY"};
// sizeof kMove is 7 because it counts the closing NUL. That is also the length of a full move
// command, six characters plus the position letter, and ParseByte relies on it.
const char kMove[] = "_MOVE:";

// Checks the letter only, not whether a device is fitted there. PlaceOfPosition settles that
// later, when a pick is resolved.
bool IsPositionLetter(char c)
{
    return (c >= '1' && c <= '5') || (c >= 'A' && c <= 'E') || c == 'G' || c == 'H' || c == 'I' || c == 'S';
}

// Bytes outside 0x20 to 0x7E become a four-character escape, so a carriage return shows as \x0d.
// The loop variable is unsigned so that bytes from 0x80 up do not turn negative in the range test
// or in the hex output.
std::string Printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7F)
        {
            out += static_cast<char>(c);
        }
        else
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}
} // namespace

void Machine::SerialInput(const uint8_t* data, size_t n, Micros now)
{
    if (n == 0)
        return;
    // The machine is brought up to now before the new bytes act on it, and again after they have
    // been parsed.
    Advance(now);
    transcript_.push_back(LogLine{++transcriptSeq_, Since(now),
                                  "in " + ToHex(std::string(reinterpret_cast<const char*>(data), n))});
    while (transcript_.size() > 200000)
        transcript_.pop_front();
    // While silent, the bytes still appear in the transcript but never reach ParseByte. A partial
    // command already in cmdBuf_ stays there.
    if (now < silentUntil)
    {
        Event(now, "silent: ignored " + std::to_string(n) + " byte(s)");
        return;
    }
    for (size_t i = 0; i < n; ++i)
        ParseByte(data[i], now);
    Advance(now);
}

std::string Machine::TakeSerialOutput(Micros now)
{
    std::string out;
    // The swap empties serialOut_, so each reply byte is handed out once and the caller must keep
    // what it cannot write yet.
    out.swap(serialOut_);
    if (!out.empty())
    {
        transcript_.push_back(LogLine{++transcriptSeq_, Since(now), "out " + ToHex(out)});
        while (transcript_.size() > 200000)
            transcript_.pop_front();
    }
    return out;
}

// Collects bytes until they form a command, could still become one, or cannot any more. A stray
// byte outside a command is reported on its own at once, since a command has to begin with an
// underscore.
void Machine::ParseByte(uint8_t b, Micros now)
{
    if (cmdBuf_.empty() && b != '_')
    {
        InvalidCommand(std::string(1, static_cast<char>(b)), now);
        return;
    }
    cmdBuf_ += static_cast<char>(b);
    cmdBufAt_ = now;
    if (cmdBuf_.size() == sizeof kMove && cmdBuf_.compare(0, sizeof kMove - 1, kMove) == 0)
    {
        if (b == '_')
        {
            // "_MOVE:" without its letter: the next command has begun.
            cmdBuf_ = "_";
            InvalidCommand(kMove, now);
            return;
        }
        std::string cmd;
        cmd.swap(cmdBuf_);
        Command(cmd, now);
        return;
    }
    // Tells whether the buffer is still the beginning of a move command. The loop below asks the
    // same of the fixed commands, so "_P" waits because _PICK, _PTO and _PTI are all still
    // possible.
    bool prefix = std::strncmp(cmdBuf_.c_str(), kMove, cmdBuf_.size()) == 0;
    for (const char* c : kCommands)
    {
        if (cmdBuf_ == c)
        {
            std::string cmd;
            cmd.swap(cmdBuf_);
            Command(cmd, now);
            return;
        }
        if (cmdBuf_.size() < std::strlen(c) && std::strncmp(cmdBuf_.c_str(), c, cmdBuf_.size()) == 0)
            prefix = true;
    }
    if (prefix)
        return;
    std::string bad;
    // An underscore that breaks a command begins the next one: "_RE_" reports "_RE" and keeps "_"
    // in the buffer. With another byte, as in "_SX", the whole buffer is reported and parsing
    // starts afresh.
    if (b == '_')
    {
        bad = cmdBuf_.substr(0, cmdBuf_.size() - 1);
        cmdBuf_ = "_";
    }
    else
    {
        bad.swap(cmdBuf_);
    }
    InvalidCommand(bad, now);
}

void Machine::InvalidCommand(const std::string& bytes, Micros now)
{
    Event(now, "invalid command \"" + Printable(bytes) + "\"");
    SetError('D', now);
}

// The first error sticks: a later one does not replace the letter, but the queue is dropped either
// way. A movement already under way is left alone.
void Machine::SetError(char e, Micros now)
{
    if (error_ == '.')
    {
        error_ = e;
        Event(now, std::string("error ") + e);
    }
    if (!queue_.empty())
    {
        Event(now, "queued commands dropped");
        queue_.clear();
    }
}

// Unlike SetError, this overwrites an error that is already pending.
void Machine::InjectError(char letter, Micros now)
{
    error_ = letter;
    queue_.clear();
    Event(now, std::string("fault: error ") + letter);
}

void Machine::Command(const std::string& cmd, Micros now)
{
    Event(now, "command " + Printable(cmd));
    if (commandHook)
        commandHook(cmd, now);
    // Inquiries are answered whatever the error, pause or movement, so a host can go on polling.
    // HoldBack returns true when it has taken charge of the reply.
    if (cmd == "_SI" || cmd == "_SV")
    {
        if (!HoldBack(cmd, now))
            Answer(cmd, now);
        return;
    }
    // Only the error goes; a movement under way carries on, because StartNext does nothing while
    // act_ is set.
    if (cmd == "_KILL")
    {
        if (error_ != '.')
            Event(now, "error cleared");
        error_ = '.';
        StartNext(now);
        return;
    }
    if (cmd == "_RESET")
    {
        // Queued commands go; a move, pick or tray movement under way is finished
        // first (a reset never lets a disc fall mid-air), then the reset runs.
        queue_.clear();
        error_ = '.';
        // A reset also lifts a pause. A frozen movement gets its remaining time back, counted from
        // now, so that it can finish before the reset starts.
        if (paused_)
        {
            paused_ = false;
            if (act_ == Act::Move || act_ == Act::Pick || act_ == Act::Reset)
                actEnd_ = now + pausedRemaining_;
        }
        // Waiting for the printer moves nothing, so it is given up at once and does not hold up
        // the reset.
        if (act_ == Act::WaitPrinter)
            act_ = Act::None;
        resetPending_ = true;
        StartNext(now);
        return;
    }
    // ParseByte accepts whatever follows "_MOVE:" apart from an underscore, so the letter is
    // checked here. "_MOVE:F" ends as an invalid command with error D.
    if (cmd.compare(0, 6, kMove) == 0 && !IsPositionLetter(cmd[6]))
    {
        InvalidCommand(cmd, now);
        return;
    }
    // Motion commands.
    if (cfg_.strictPacing && (act_ != Act::None || paused_ || !queue_.empty()))
        Incident(now, "pacing", Printable(cmd) + " sent while the robot is busy");
    // With an error pending, motion commands are discarded, not queued, so clearing the error does
    // not set off old movements.
    if (error_ != '.')
    {
        Event(now, "ignored while error " + std::string(1, error_) + " is pending: " + Printable(cmd));
        return;
    }
    if (act_ != Act::None || paused_ || !queue_.empty())
    {
        // At most eight commands wait. One more counts as invalid, and as InvalidCommand goes
        // through SetError, the eight waiting ones are dropped with it.
        if (queue_.size() >= 8)
        {
            InvalidCommand(cmd, now);
            return;
        }
        queue_.push_back(cmd);
        Event(now, "queued " + cmd);
        return;
    }
    Start(cmd, now);
}

void Machine::StartNext(Micros now)
{
    // A pending reset goes ahead of the queue. The error is cleared again here because a pick that
    // finished in the meantime may have set a new one.
    if (act_ == Act::None && resetPending_)
    {
        resetPending_ = false;
        error_ = '.';
        act_ = Act::Reset;
        actCmd_ = "_RESET";
        actEnd_ = Busy(now, cfg_.timing.resetMs);
        return;
    }
    // This is a loop because Start can return with act_ still None, for example when the printer
    // does not answer. The next queued command then has to start at once, as no movement will end
    // to trigger it.
    while (act_ == Act::None && !paused_ && error_ == '.' && !queue_.empty())
    {
        std::string cmd = queue_.front();
        queue_.pop_front();
        Start(cmd, now);
    }
}

// Expects act_ to be None. Moves and picks only get their end time here; their effect on the arm
// and the discs comes in Finish, which reads the command back from actCmd_.
void Machine::Start(const std::string& cmd, Micros now)
{
    actCmd_ = cmd;
    if (cmd.compare(0, 6, kMove) == 0)
    {
        act_ = Act::Move;
        moveFrom_ = position_;
        actEnd_ = Busy(now, cfg_.timing.moveMs);
        collision_ = false;
        char target = cmd[6];
        // A tray still on its way out counts as out. The collision is judged when the move starts
        // and takes effect in Finish, where the arm stops with error C.
        if (target >= 'A' && target <= 'D' && PrinterFitted() &&
            (ptrayOut_ || (ptrayMoving_ && ptrayTarget_)))
        {
            // The printer tray out stands in the arm's way to the recorders.
            collision_ = true;
            Incident(now, "collision",
                     std::string("arm moving to ") + target + " hits the printer tray, which is out");
        }
        return;
    }
    if (cmd == "_PICK")
    {
        act_ = Act::Pick;
        actEnd_ = Busy(now, cfg_.timing.pickMs);
        return;
    }
    // Printer tray commands travel over the auxiliary cable.
    act_ = Act::None;
    if (!PrinterAnswersRobot())
    {
        Event(now, "printer does not answer: " + cmd + " has no effect");
        return;
    }
    // The robot waits if the printer is working or something other than the robot is moving the
    // tray. actCmd_ keeps the command meanwhile, and the status shows W.
    if (PrinterBusy() || (ptrayMoving_ && !ptrayByRobot_))
    {
        act_ = Act::WaitPrinter;
        Event(now, "waiting for the printer");
        return;
    }
    if (TakeOne(printerTrayJam))
    {
        Event(now, "fault: printer tray jammed, " + cmd + " does not move it");
        return;
    }
    // For a moving tray, its destination counts as the current state. With the tray on its way
    // out, _TRAY therefore means in, while _PTO finds it already right and only waits for the
    // running movement to end.
    bool current = ptrayMoving_ ? ptrayTarget_ : ptrayOut_;
    bool out = cmd == "_PTO" ? true : cmd == "_PTI" ? false : !current;
    if (out == current)
    {
        Event(now, std::string("printer tray already ") + (out ? "out" : "in"));
        if (ptrayMoving_)
            act_ = Act::PrinterTray;
        return;
    }
    StartPrinterTray(out, now);
    act_ = Act::PrinterTray;
}

void Machine::Finish(Micros now)
{
    Act act = act_;
    // Cleared before the outcome is worked out, so that StartNext at the end finds the robot idle.
    act_ = Act::None;
    if (act == Act::Move)
    {
        char target = actCmd_[6];
        auto& picker = places_["picker"];
        // The fault stays armed until a move ends with a disc in the picker; moves with an empty
        // picker do not use it up.
        if (dropDisc && !picker.empty())
        {
            int id = picker.back();
            MoveDisc(id, "floor");
            History(id, now, std::string("fell from the picker between ") + moveFrom_ + " and " + target);
            Incident(now, "fall",
                     "disc d" + std::to_string(id) + " fell from the picker between " + moveFrom_ + " and " +
                         target);
            dropDisc = false;
        }
        // Returns before position_ changes, so the status frame goes on naming the place the arm
        // left. A collision also comes ahead of moveErrors and does not use up one of those
        // faults.
        if (collision_)
        {
            collision_ = false;
            Event(now, std::string("arm stopped by the printer tray before ") + target);
            SetError('C', now);
            return;
        }
        if (TakeOne(moveErrors))
        {
            Event(now, std::string("fault: move to ") + target + " failed");
            SetError('C', now);
            return;
        }
        position_ = target;
        Event(now, std::string("arm at ") + target);
    }
    else if (act == Act::Pick)
    {
        ResolvePick(now);
    }
    else if (act == Act::Reset)
    {
        Event(now, "reset done");
    }
    StartNext(now);
}

// Translates a position letter into a key of places_, so '3' gives "bin3". An empty string means
// nothing is fitted there; ResolvePick must test for it before using the key.
std::string Machine::PlaceOfPosition(char pos) const
{
    if (pos >= '1' && pos <= '5')
        return std::string("bin") + pos;
    if (pos == 'G' || pos == 'H')
        return std::string(1, pos);
    if (pos >= 'A' && pos <= 'D')
    {
        for (const auto& r : recorders_)
            if (r.pos == pos)
                return std::string(1, pos);
        return "";
    }
    if (pos == 'E')
        return LaminatorFitted() ? "laminator" : "";
    if (PrinterFitted() && pos == printerPos_)
        return "printer";
    return "";
}

// One command serves both ways: with an empty picker it takes a disc, otherwise it lets go of the
// one it holds. The obstacles are worked out first because both cases need them, but they lead to
// different results.
void Machine::ResolvePick(Micros now)
{
    auto& picker = places_["picker"];
    char pos = position_;
    std::string at(1, pos);
    std::string place = PlaceOfPosition(pos);
    // Why the tray at this position cannot take or give a disc now.
    std::string blocked;
    // Marks places that hold a single disc. Bins and the reject positions are stacks, so a disc
    // already there does not stop a drop.
    bool tray = false;
    if (place.empty())
    {
        blocked = "nothing is fitted at " + at;
    }
    else if (pos >= 'A' && pos <= 'D')
    {
        tray = true;
        for (const auto& r : recorders_)
            if (r.pos == pos)
            {
                if (r.tray == TrayState::Closed)
                    blocked = "the tray of recorder " + at + " is closed";
                if (r.tray == TrayState::Opening || r.tray == TrayState::Closing)
                    blocked = "the tray of recorder " + at + " is moving";
            }
    }
    else if (place == "laminator")
    {
        tray = true;
        if (ltrayMoving_)
            blocked = "the laminator tray is moving";
        else if (!ltrayOut_)
            blocked = "the laminator tray is in";
    }
    else if (place == "printer")
    {
        tray = true;
        if (ptrayMoving_)
            blocked = "the printer tray is moving";
        else if (!ptrayOut_)
            blocked = "the printer tray is in";
    }

    // Kept apart from blocked because a pick from an unsettled tray is an incident, while a pick
    // from a closed or moving tray is only an event. Both end in error F.
    std::string unsettled;
    if (blocked.empty() && pos >= 'A' && pos <= 'D')
        RecorderSettled(pos, now, &unsettled);

    if (picker.empty())
    {
        if (TakeOne(mispicks))
        {
            Event(now, "fault: pick at " + at + " failed");
            SetError('F', now);
            return;
        }
        if (!blocked.empty())
        {
            Event(now, "nothing picked at " + at + ": " + blocked);
            SetError('F', now);
            return;
        }
        if (!unsettled.empty())
        {
            Incident(now, "settle", "pick at " + at + ": " + unsettled);
            SetError('F', now);
            return;
        }
        auto& stack = places_[place];
        if (stack.empty())
        {
            Event(now, "nothing to pick at " + at);
            // An empty bin gives A and any other empty place gives F, so the host can tell a
            // used-up stack from a failed pick.
            SetError(pos >= '1' && pos <= '5' ? 'A' : 'F', now);
            return;
        }
        int id = stack.back();
        MoveDisc(id, "picker");
        History(id, now, "picked from " + at);
        Event(now, "picked d" + std::to_string(id) + " at " + at);
        return;
    }

    int id = picker.back();
    // The reasons are tried in order and the first one found is kept, because each test runs only
    // while blocked is still empty.
    if (blocked.empty() && tray && !places_[place].empty())
        blocked = "the tray at " + at + " already holds a disc";
    if (blocked.empty())
        blocked = unsettled;
    if (blocked.empty() && (place == "G" || place == "H") && places_[place].size() >= kRejectCapacity)
        blocked = "the reject position " + at + " is full (" + std::to_string(kRejectCapacity) + " discs)";
    // The disc is released even though it has nowhere to go, so it lands on the floor damaged. No
    // error letter is set: the host sees only an empty picker.
    if (!blocked.empty())
    {
        MoveDisc(id, "floor");
        discs_[id].damaged = true;
        History(id, now, "dropped at " + at + " where " + blocked + ": damaged, on the floor");
        Incident(now, "drop", "disc d" + std::to_string(id) + " dropped at " + at + ": " + blocked);
        return;
    }
    MoveDisc(id, place);
    History(id, now, "dropped at " + at);
    Event(now, "dropped d" + std::to_string(id) + " at " + at);
}

void Machine::PressPick(Micros now)
{
    if (paused_)
    {
        Event(now, "button Pick ignored while paused");
        return;
    }
    // A and F are the letters a failed pick leaves behind, so the button clears them and tries
    // again. Other errors need _KILL, a reset or both buttons together.
    if (error_ == 'A' || error_ == 'F')
    {
        Event(now, "button Pick: error cleared, picking again");
        error_ = '.';
    }
    else if (error_ != '.' || act_ != Act::None || !queue_.empty())
    {
        Event(now, "button Pick ignored");
        return;
    }
    else
    {
        Event(now, "button Pick");
    }
    Start("_PICK", now);
}

void Machine::PressPause(Micros now)
{
    bool timed = act_ == Act::Move || act_ == Act::Pick || act_ == Act::Reset;
    if (!paused_)
    {
        paused_ = true;
        // Keeps the time left so that resuming can set a new end. With an end at 900 and a pause
        // at 600, 300 remain; resuming at 2000 moves the end to 2300. The printer tray is not
        // among the timed actions, so its end time is not shifted.
        if (timed)
            pausedRemaining_ = actEnd_ > now ? actEnd_ - now : 0;
        Event(now, "button Pause: paused");
    }
    else
    {
        paused_ = false;
        if (timed)
            actEnd_ = now + pausedRemaining_;
        Event(now, "button Pause: running");
        StartNext(now);
    }
}

void Machine::PressPauseAndPick(Micros now)
{
    Event(now, std::string("buttons Pause and Pick: error ") + error_ + " cleared");
    error_ = '.';
    StartNext(now);
}

// Only an open tray can be unsettled. A closed or moving one returns true, because ResolvePick has
// already reported it as blocked. The why pointer is written without a check and must not be null.
bool Machine::RecorderSettled(char pos, Micros now, std::string* why) const
{
    for (const auto& r : recorders_)
        if (r.pos == pos && r.tray == TrayState::Open && now < r.settledAt)
        {
            *why = "the tray of recorder " + std::string(1, pos) + " has not settled (" +
                   FormatTime(r.settledAt - now) + " ms to go)";
            return false;
        }
    return true;
}

char Machine::StateLetter() const
{
    if (paused_)
        return 'P';
    if (act_ == Act::WaitPrinter)
        return 'W';
    if (act_ != Act::None || !queue_.empty())
        return 'B';
    return 'I';
}

char Machine::ErrorLetter() const
{
    // The robot's own error hides a printer error. The printer's B is never stored in error_, so
    // it does not stop motion commands.
    if (error_ != '.')
        return error_;
    if (printerError && PrinterFitted())
        return 'B';
    return '.';
}

bool Machine::PrinterAnswersRobot() const
{
    return PrinterFitted() && !printerOffline && !printerCable;
}

char Machine::PrinterStateLetter() const
{
    // A printer that does not answer looks busy here; the X from PrinterTrayLetter is what tells
    // the two apart.
    if (!PrinterAnswersRobot())
        return 'B';
    return PrinterBusy() ? 'B' : 'I';
}

char Machine::PrinterTrayLetter() const
{
    if (!PrinterAnswersRobot())
        return 'X';
    if (ptrayOut_)
        return 'O';
    return places_.at("printer").empty() ? 'I' : 'D';
}

char Machine::PickerLetter() const
{
    return places_.at("picker").empty() ? 'X' : 'O';
}

// Covers the current action only. Queued commands add nothing, and waiting for the printer gives 0
// because its end is not known here.
Micros Machine::BusyRemaining(Micros now) const
{
    if (act_ == Act::Move || act_ == Act::Pick || act_ == Act::Reset)
        return paused_ ? pausedRemaining_ : (actEnd_ > now ? actEnd_ - now : 0);
    if (act_ == Act::PrinterTray && ptrayMoving_)
        return ptrayEnd_ > now ? ptrayEnd_ - now : 0;
    return 0;
}

std::string Machine::StatusFrame() const
{
    std::string f(11, '\0');
    f[0] = 'S';
    f[1] = 10;
    f[2] = StateLetter();
    f[3] = position_;
    f[4] = cfg_.extra;
    f[5] = ErrorLetter();
    f[6] = PrinterStateLetter();
    f[7] = PrinterTrayLetter();
    f[8] = PickerLetter();
    unsigned sum = 0;
    // The checksum is the sum of bytes 0 to 8, cut to eight bits: a sum of 600 is stored as 88. It
    // can happen to equal '$', so a reader has to go by the length and not search for the end
    // mark.
    for (int i = 0; i < 9; ++i)
        sum += static_cast<unsigned char>(f[i]);
    f[9] = static_cast<char>(sum & 0xFF);
    f[10] = '$';
    return f;
}

// A held-back inquiry is answered late, as a controller that does not
// service its port for a while answers it: when the delay ends, with what it
// would say then (the reply is made at that moment, not at the inquiry), and
// the inquiries that came meanwhile are answered after it, in the order
// asked (a controller answers its inquiries in turn).
bool Machine::HoldBack(const std::string& cmd, Micros now)
{
    if (TakeOne(delayCount))
    {
        Micros due = now + static_cast<Micros>(delayMs) * 1000;
        // A reply may not overtake an earlier one. If the last one is due at 500000 and this one
        // would be due at 300000, it is moved to 500000.
        if (!delayed_.empty() && delayed_.back().first > due)
            due = delayed_.back().first;
        if (delayed_.size() < 10000) // a host polling into a long delay does not fill the memory
            delayed_.emplace_back(due, cmd);
        Event(now, "fault: reply held back " + std::to_string(delayMs) + " ms");
        return true;
    }
    if (delayed_.empty())
        return false;
    // Without a delay of its own, the inquiry joins the end of the line at the same due time. If
    // the line is full it gets no reply, yet true is still returned so that it is not answered out
    // of turn.
    if (delayed_.size() < 10000)
        delayed_.emplace_back(delayed_.back().first, cmd);
    return true;
}

void Machine::Answer(const std::string& cmd, Micros now)
{
    if (cmd == "_SI")
        SendFrame(now);
    else
        Reply(VersionReply(), now);
}

// Only adds to the buffer; the bytes leave when TakeSerialOutput is called.
void Machine::Reply(const std::string& bytes, Micros)
{
    serialOut_ += bytes;
}

// Each fault works on the frame as the one before left it. Garbage comes last because it shifts
// the bytes and the fixed indexes would no longer fit.
void Machine::SendFrame(Micros now)
{
    std::string f = StatusFrame();
    FrameFaults& ff = frameFaults;
    if (TakeOne(ff.fieldCount))
    {
        f[ff.fieldIndex] = ff.fieldLetter;
        // The checksum is made to match again, so the host sees a valid frame with a changed
        // field. Index 9 is the checksum itself and keeps the letter put there.
        if (ff.fieldIndex != 9)
        {
            unsigned sum = 0;
            for (int i = 0; i < 9; ++i)
                sum += static_cast<unsigned char>(f[i]);
            f[9] = static_cast<char>(sum & 0xFF);
        }
    }
    if (TakeOne(ff.stateCount))
    {
        f[2] = ff.stateLetter;
        unsigned sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += static_cast<unsigned char>(f[i]);
        f[9] = static_cast<char>(sum & 0xFF);
    }
    if (TakeOne(ff.lengthCount))
    {
        int len = ff.lengthValue & 0xFF;
        f[1] = static_cast<char>(len);
        // Sums as many bytes as the false length claims to cover, so a length of 8 sums bytes 0 to
        // 6. Above 10 the nine real bytes are summed, and a length of 0 sums none.
        int cover = len <= 10 ? len - 1 : 9;
        unsigned sum = 0;
        for (int i = 0; i < cover; ++i)
            sum += static_cast<unsigned char>(f[i]);
        f[9] = static_cast<char>(sum & 0xFF);
    }
    if (TakeOne(ff.checksumCount))
    {
        // XOR with a nonzero value is sure to change the byte, for instance 0x58 to 0x02. It has
        // to follow the faults above, since they recompute the checksum.
        f[9] = static_cast<char>(static_cast<unsigned char>(f[9]) ^ 0x5A);
    }
    if (TakeOne(ff.garbageBeforeCount))
    {
        f = ff.garbageBefore + f;
    }
    if (TakeOne(ff.garbageAfterCount))
    {
        f += ff.garbageAfter;
    }
    Reply(f, now);
}

std::string Machine::VersionReply() const
{
    // A configured text replaces the whole reply, line ends included. Otherwise the letter follows
    // the number of drives, D for four and B for other counts, unless one is set.
    if (!cfg_.versionText.empty())
        return cfg_.versionText;
    char letter = cfg_.versionLetter ? cfg_.versionLetter : (cfg_.drives == 4 ? 'D' : 'B');
    return std::string("STACKTON CONTROLLER\r\nVERSION:") + cfg_.versionType + " " + cfg_.firmware + " " +
           letter + "\r\n";
}

} // namespace sim
