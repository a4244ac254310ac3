// The laminator at position E: 8-byte commands, tray, heater, lamination
// counter and its 80-byte status record.
#include <cstdio>

#include "world.h"

namespace sim
{

namespace
{
// Models a laminator as a timed state machine driven by 8-byte commands. LaminatorCommand checks
// the bytes and then refuses, queues or starts the command; LaminatorStart sets the first stage
// and its end time, and LaminatorStep, called with the current time, carries the stages on and
// takes the next queued command when idle. The error bits, tray flags, heater letter and counter
// are shared by all of these, and Laminator and LaminatorRecord read them for the status reply.
// Each lamination takes 6750 off the counter, so 675000 lasts for 100.
constexpr uint32_t kPerLamination = 6750;

std::string CodeName(uint8_t code)
{
    switch (code)
    {
    case 0x80:
        return "tray in";
    case 0x81:
        return "tray out";
    case 0x82:
        return "laminate";
    case 0x83:
        return "heater on";
    }
    return "?";
}
} // namespace

// A malformed command only raises an incident and changes no laminator state. A good one gets one
// of four fates: refused, done at once (heater), queued, or started.
void Machine::LaminatorCommand(const std::string& bytes, Micros now)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string problem;
    if (bytes.size() != 8)
    {
        problem = "length " + std::to_string(bytes.size());
    }
    else
    {
        // Byte 7 must be the low 8 bits of the sum of bytes 0 to 6. For "tray in", 0x1B + 0x04 +
        // 0x80 gives 0x9F. The checks form a chain, so only the first problem found is reported.
        unsigned sum = 0;
        for (int i = 0; i < 7; ++i)
            sum += b[i];
        if (b[0] != 0x1B || b[1] != 0x04)
            problem = "bad header";
        else if (b[3] || b[4] || b[5] || b[6])
            problem = "bytes 3 to 6 not zero";
        else if ((sum & 0xFF) != b[7])
            problem = "bad checksum";
        else if (b[2] < 0x80 || b[2] > 0x83)
            problem = "unknown code";
    }
    if (!problem.empty())
    {
        Incident(now, "laminator-command", "malformed laminator command " + ToHex(bytes) + ": " + problem);
        return;
    }
    uint8_t code = b[2];
    Event(now, "laminator command " + CodeName(code));
    // A refused command is dropped, not queued, and lastCmd_ keeps its old value. An open cover or
    // a pending error therefore has to be cleared before the command is sent again.
    if (lamCover || lamError)
    {
        Event(now, "laminator refuses " + CodeName(code) + (lamCover ? " (cover open)" : " (error)"));
        return;
    }
    // The heater has its own end time, so this command is taken even while the tray moves or a
    // disc is laminated. Sent again while heating or ready, it leaves heatEnd_ alone and does not
    // restart the warm-up.
    if (code == 0x83)
    {
        if (heater_ == 'X')
        {
            heater_ = 'H';
            heatEnd_ = Busy(now, cfg_.timing.heatMs);
        }
        lastCmd_ = 0x83;
        return;
    }
    if (lstage_ != LStage::Idle)
    {
        lamQueue_.push_back(code);
        return;
    }
    LaminatorStart(code, now);
}

// Expects an idle laminator, since it overwrites the stage without looking at it. lstageCode_
// keeps the code so that LaminatorStep can copy it to lastCmd_ when a tray move ends.
void Machine::LaminatorStart(uint8_t code, Micros now)
{
    lstageCode_ = code;
    if (code == 0x80 || code == 0x81)
    {
        bool out = code == 0x81;
        // Nothing has to move, so the command counts as finished now and the stage stays Idle.
        if (ltrayOut_ == out)
        {
            lastCmd_ = code;
            Event(now, std::string("laminator tray already ") + (out ? "out" : "in"));
            return;
        }
        lstage_ = LStage::Tray;
        ltrayMoving_ = true;
        ltrayTarget_ = out;
        lstageEnd_ = Busy(now, cfg_.timing.lamTrayMs);
        return;
    }
    // Laminate.
    if (places_["laminator"].empty())
    {
        // Both failures leave the stage Idle and set a bit that blocks further commands until the
        // cover is closed. A counter of exactly 6750 still allows one lamination, 6749 does not.
        lamError |= 0x01;
        Event(now, "laminator: no disc to laminate (disk out)");
        return;
    }
    if (counter_ < kPerLamination)
    {
        lamError |= 0x02;
        Event(now, "laminator: ribbon out");
        return;
    }
    if (ltrayOut_)
    {
        lstage_ = LStage::PullIn;
        ltrayMoving_ = true;
        ltrayTarget_ = false;
        lstageEnd_ = Busy(now, cfg_.timing.lamTrayMs);
    }
    else
    {
        lstage_ = LStage::Heat;
    }
}

// The stages are tested in the order they follow each other, so one call can pass through several.
// Each new end time counts from now, not from the end of the stage before.
void Machine::LaminatorStep(Micros now)
{
    if (heater_ == 'H' && now >= heatEnd_)
    {
        heater_ = 'R';
        Event(now, "laminator heater ready");
    }
    if (lstage_ == LStage::Tray && now >= lstageEnd_)
    {
        ltrayMoving_ = false;
        ltrayOut_ = ltrayTarget_;
        lastCmd_ = lstageCode_;
        lstage_ = LStage::Idle;
        Event(now, std::string("laminator tray ") + (ltrayOut_ ? "out" : "in"));
    }
    if (lstage_ == LStage::PullIn && now >= lstageEnd_)
    {
        ltrayMoving_ = false;
        ltrayOut_ = false;
        lstage_ = LStage::Heat;
        Event(now, "laminator tray in for laminating");
    }
    // Heat has no end time of its own; it lasts as long as the heater letter is 'H'. A cold heater
    // is switched on here, which makes the second test fail until a later call finds it ready.
    if (lstage_ == LStage::Heat)
    {
        if (heater_ == 'X')
        {
            heater_ = 'H';
            heatEnd_ = Busy(now, cfg_.timing.heatMs);
            Event(now, "laminator heating before laminating");
        }
        if (heater_ != 'H')
        {
            lstage_ = LStage::Laminating;
            lstageEnd_ = Busy(now, cfg_.timing.laminateMs);
            Event(now, "laminating");
        }
    }
    if (lstage_ == LStage::Laminating && now >= lstageEnd_)
    {
        counter_ -= kPerLamination;
        ++laminations_;
        for (int id : places_["laminator"])
        {
            ++discs_[id].laminated;
            History(id, now, "laminated");
        }
        // The tray is pushed out even when the lamination began with the tray already in.
        lstage_ = LStage::PushOut;
        ltrayMoving_ = true;
        ltrayTarget_ = true;
        lstageEnd_ = Busy(now, cfg_.timing.lamTrayMs);
    }
    if (lstage_ == LStage::PushOut && now >= lstageEnd_)
    {
        ltrayMoving_ = false;
        ltrayOut_ = true;
        lastCmd_ = 0x82;
        lstage_ = LStage::Idle;
        auto& tray = places_["laminator"];
        // The flag is cleared only when a disc really falls, so it stays armed through a
        // lamination that ends with an empty tray.
        if (laminatorDrop && !tray.empty())
        {
            int id = tray.back();
            MoveDisc(id, "floor");
            History(id, now, "fell off the laminator tray");
            Incident(now, "fall", "disc d" + std::to_string(id) + " fell off the laminator tray");
            laminatorDrop = false;
        }
        Event(now, "lamination done, laminator tray out");
    }
    // Takes at most one queued command per call. After an error the rest stay queued, and go on
    // once the cover has been closed.
    if (lstage_ == LStage::Idle && !lamQueue_.empty() && !lamCover && !lamError)
    {
        uint8_t code = lamQueue_.front();
        lamQueue_.pop_front();
        LaminatorStart(code, now);
        Event(now, "laminator starts queued " + CodeName(code));
    }
}

// Closing the cover is what clears the error bits; opening it leaves them set. A stage already
// running is not stopped by an open cover.
void Machine::SetLaminatorCover(bool open, Micros now)
{
    lamCover = open;
    if (!open)
        lamError = 0;
    Event(now, std::string("laminator cover ") + (open ? "opened" : "closed"));
}

Machine::LamView Machine::Laminator() const
{
    LamView v;
    // An open cover outranks busy, and commands still queued count as busy even when no stage
    // runs.
    v.state = lamCover ? 'C' : (lstage_ != LStage::Idle || !lamQueue_.empty()) ? 'B' : 'I';
    bool disc = !places_.at("laminator").empty();
    // The letter combines tray and disc: out is 'W' with a disc and 'O' without, in is 'D' with
    // and 'I' without. During a move it still shows the old side, because ltrayOut_ changes at the
    // end.
    v.tray = ltrayOut_ ? (disc ? 'W' : 'O') : (disc ? 'D' : 'I');
    v.heater = heater_;
    v.lastCmd = lastCmd_;
    v.counter = counter_;
    v.laminations = laminations_;
    v.moving = ltrayMoving_;
    return v;
}

std::string Machine::LaminatorRecord() const
{
    std::string r(80, '\0');
    LamView v = Laminator();
    r[0] = 0x01;
    r[1] = 78;
    // The firmware text fills bytes 9 to 23: longer text is cut at 15 characters, shorter text
    // padded with spaces.
    for (size_t i = 0; i < 15; ++i)
        r[9 + i] = i < cfg_.lamFirmware.size() ? cfg_.lamFirmware[i] : ' ';
    r[27] = static_cast<char>(v.lastCmd);
    r[28] = static_cast<char>(lamError);
    r[29] = v.state;
    r[30] = v.tray;
    r[32] = v.heater;
    // Three bytes, high byte first: 675000 is 0x0A4CB8 and goes out as 0A 4C B8.
    r[41] = static_cast<char>(v.counter >> 16);
    r[42] = static_cast<char>(v.counter >> 8);
    r[43] = static_cast<char>(v.counter);
    // The sum covers bytes 1 to 77, leaving out the first byte, so every field must be filled in
    // before this point.
    unsigned sum = 0;
    for (int i = 1; i < 78; ++i)
        sum += static_cast<unsigned char>(r[i]);
    r[78] = static_cast<char>(sum & 0xFF);
    r[79] = 0x04;
    return r;
}

bool Machine::LaminatorData(const std::string& request, std::string* reply)
{
    (void)request;
    // The silent case returns before TakeOne is called, so it uses up none of the scripted reply
    // faults and leaves *reply untouched.
    if (!LaminatorFitted() || laminatorSilent)
        return false;
    std::string r = LaminatorRecord();
    // The checksum is spoiled after it was computed, and an XOR with a nonzero value always
    // changes it. Both faults can hit the same reply.
    if (TakeOne(laminatorReply.checksumCount))
        r[78] = static_cast<char>(r[78] ^ 0x5A);
    if (TakeOne(laminatorReply.shortCount))
        r.pop_back();
    *reply = r;
    return true;
}

void Machine::SetLaminatorCounter(uint32_t counter, Micros now)
{
    // Keeps the 24 bits that the status record has room for; 16777216 would become 0.
    counter_ = counter & 0xFFFFFF;
    Event(now, "laminator counter set to " + std::to_string(counter_));
}

} // namespace sim
