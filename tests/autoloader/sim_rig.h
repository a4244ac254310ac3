// Test rig for the simulated world: a hand-driven clock, the serial line as
// bytes, and a frame decoder written from the wire format alone (it shares
// nothing with the simulator's encoder).
#pragma once

#include <memory>
#include <string>

#include "control.h"
#include "world.h"

namespace rig
{

struct Frame
{
    bool valid = false;
    char state = 0, position = 0, extra = 0, error = 0, printerState = 0, printerTray = 0, picker = 0;
};

// Scans received bytes as the host does: every "$" with at least 11 bytes
// before it closes an 11-byte window; the window is a frame when it starts
// with "S", its length byte is below 11, its state letter is I, B, W or P,
// and the sum of its first (length - 1) bytes equals byte 9. The first frame
// that passes wins.
inline Frame DecodeFrame(const std::string& bytes)
{
    Frame f;
    for (size_t end = 10; end < bytes.size(); ++end)
    {
        if (bytes[end] != '$')
            continue;
        const auto* w = reinterpret_cast<const unsigned char*>(bytes.data() + end - 10);
        if (w[0] != 'S' || w[1] >= 11)
            continue;
        if (w[2] != 'I' && w[2] != 'B' && w[2] != 'W' && w[2] != 'P')
            continue;
        unsigned sum = 0;
        for (int i = 0; i + 1 < w[1]; ++i)
            sum += w[i];
        if ((sum & 0xFF) != w[9])
            continue;
        f.valid = true;
        f.state = static_cast<char>(w[2]);
        f.position = static_cast<char>(w[3]);
        f.extra = static_cast<char>(w[4]);
        f.error = static_cast<char>(w[5]);
        f.printerState = static_cast<char>(w[6]);
        f.printerTray = static_cast<char>(w[7]);
        f.picker = static_cast<char>(w[8]);
        return f;
    }
    return f;
}

class Sim
{
  public:
    explicit Sim(sim::Config cfg = sim::Config())
    {
        cfg.timing.speed = 1.0;
        world = std::make_unique<sim::Machine>(cfg, now);
        control = std::make_unique<sim::Control>(*world);
    }

    std::string Send(const std::string& bytes)
    {
        world->SerialInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
        return world->TakeSerialOutput(now);
    }
    Frame Status() { return DecodeFrame(Send("_SI")); }
    void Wait(double ms)
    {
        now += static_cast<sim::Micros>(ms * 1000);
        world->Advance(now);
    }
    // Sends a command and lets time run until the robot is idle (or 120 s passed).
    Frame Do(const std::string& cmd)
    {
        Send(cmd);
        Frame f = Status();
        for (int i = 0; i < 1200 && f.state != 'I'; ++i)
        {
            Wait(100);
            f = Status();
        }
        return f;
    }
    std::string Ctl(const std::string& line)
    {
        sim::Reply r = control->Handle(line, now);
        return r.text;
    }
    std::string Place(const std::string& p) const
    {
        std::string s;
        for (int id : world->DiscsAt(p))
            s += (s.empty() ? "d" : ",d") + std::to_string(id);
        return s;
    }

    sim::Micros now = 1000000;
    std::unique_ptr<sim::Machine> world;
    std::unique_ptr<sim::Control> control;
};

} // namespace rig
