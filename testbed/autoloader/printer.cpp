// The disc printer: its tray, the print engine, ink counters and the reply to
// the one-byte status exchange.
#include <algorithm>

#include "world.h"

namespace sim
{

namespace
{
// Simulates a disc printer: a tray with travel time, a print cycle fed from a document queue, six
// ink counters and the status reply. PrinterStep is called with the current time, ends what is
// due, and starts the first waiting document once tray and engine are at rest. Tray moves by
// command and by the print cycle share one moving flag, and the print stage tells them apart.
// Finished prints add to the ink counters, from which the reply derives its low-ink bits and error
// byte.
uint32_t Be3(const unsigned char* p)
{
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Writes over four bytes that must already exist, high byte first: 700000000 is 0x29B92700 and is
// stored as 29 B9 27 00.
void PutBe32(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}
} // namespace

int Machine::PrinterConfig() const
{
    // A configured value of 0 or more wins over the default for the model and is cut to one byte.
    if (cfg_.printerConfig >= 0)
        return cfg_.printerConfig & 0xFF;
    return PrinterHexa() ? 3 : 2;
}

// Only notes the target and the end time. ptrayOut_ keeps the old position until PrinterStep finds
// the move done.
void Machine::StartPrinterTray(bool out, Micros now)
{
    ptrayMoving_ = true;
    ptrayTarget_ = out;
    ptrayEnd_ = Busy(now, cfg_.timing.printerTrayMs);
    ptrayByRobot_ = true;
    Event(now, std::string("printer tray moving ") + (out ? "out" : "in"));
}

std::string Machine::PrinterStage() const
{
    switch (pstage_)
    {
    case PStage::Idle:
        return "idle";
    case PStage::PullIn:
        return "pulling-in";
    case PStage::Printing:
        return "printing";
    case PStage::PushOut:
        return "pushing-out";
    }
    return "?";
}

// The order matters: due moves and stages are ended first, then a held command gets its turn, and
// new documents come last.
void Machine::PrinterStep(Micros now)
{
    // The moving flag is also set while a print pulls the tray in or pushes it out. Without the
    // Idle test, such a move would be ended by ptrayEnd_, which belongs to the other kind.
    if (ptrayMoving_ && pstage_ == PStage::Idle && now >= ptrayEnd_)
    {
        ptrayMoving_ = false;
        ptrayOut_ = ptrayTarget_;
        ptrayByRobot_ = false;
        Event(now, std::string("printer tray ") + (ptrayOut_ ? "out" : "in"));
        // The command that was waiting for this tray is over. act_ is cleared before StartNext so
        // that the next one does not find it still busy.
        if (act_ == Act::PrinterTray)
        {
            act_ = Act::None;
            StartNext(now);
        }
    }
    auto& docs = Queue("printer");
    if (pstage_ == PStage::PullIn && now >= pstageEnd_)
    {
        ptrayMoving_ = false;
        ptrayOut_ = false;
        pstage_ = PStage::Printing;
        pstageEnd_ = Busy(now, cfg_.timing.printMs);
        Event(now, "printer tray in, printing");
    }
    if (pstage_ == PStage::Printing && now >= pstageEnd_)
    {
        // printing_ is used as a position in the queue, so a document's index must match its place
        // there.
        Document& doc = docs[printing_];
        auto& tray = places_["printer"];
        // An empty tray is reported, but the print still uses ink, counts and completes the
        // document. With several discs on the tray all are marked as printed, and the event names
        // the last one.
        if (tray.empty())
        {
            Incident(now, "print", "printed " + doc.name + " on an empty printer tray");
        }
        else
        {
            for (int id : tray)
            {
                ++discs_[id].printed;
                History(id, now, "printed with " + doc.name);
            }
            Event(now, "printed " + doc.name + " on d" + std::to_string(tray.back()));
        }
        ConsumeInk(doc.bytes);
        ++prints_;
        doc.state = "done";
        // The fault skips PushOut and leaves the tray in. The code below still runs in this call,
        // so another waiting document can start printing at once.
        if (TakeOne(printerNoEject))
        {
            // The tray stays in; the printer is idle again.
            pstage_ = PStage::Idle;
            printing_ = -1;
            Event(now, "fault: print done, printer tray stuck in");
        }
        else
        {
            pstage_ = PStage::PushOut;
            ptrayMoving_ = true;
            ptrayTarget_ = true;
            pstageEnd_ = Busy(now, cfg_.timing.printerTrayMs);
        }
    }
    if (pstage_ == PStage::PushOut && now >= pstageEnd_)
    {
        ptrayMoving_ = false;
        ptrayOut_ = true;
        pstage_ = PStage::Idle;
        printing_ = -1;
        Event(now, "print done, printer tray out");
    }
    // Nothing new may start while the tray or the engine is busy.
    if (pstage_ != PStage::Idle || ptrayMoving_)
        return;
    // A command held back by the print goes before the next document. If it sets the tray moving,
    // the step ends here, or a document could claim the same tray.
    if (act_ == Act::WaitPrinter)
    {
        act_ = Act::None;
        Start(actCmd_, now);
        if (ptrayMoving_)
            return;
    }
    // These conditions only keep new documents waiting. A print already under way runs to its end.
    if (!PrinterFitted() || printerOffline || printerError)
        return;
    for (auto& d : docs)
    {
        if (d.state != "waiting")
            continue;
        d.state = "printing";
        printing_ = d.index;
        // A tray that is already in needs no PullIn stage, and printing starts directly.
        if (ptrayOut_)
        {
            pstage_ = PStage::PullIn;
            ptrayMoving_ = true;
            ptrayTarget_ = false;
            pstageEnd_ = Busy(now, cfg_.timing.printerTrayMs);
            Event(now, "print " + d.name + ": printer tray moving in");
        }
        else
        {
            pstage_ = PStage::Printing;
            pstageEnd_ = Busy(now, cfg_.timing.printMs);
            Event(now, "printing " + d.name);
        }
        break;
    }
}

// Adds the ink of one print to the six counters. The amounts come from the document when its
// header matches a known layout, else from the configured amount per print. Amounts of zero in a
// matching document count as given and do not bring in the default.
void Machine::ConsumeInk(const std::string& doc)
{
    const auto* h = reinterpret_cast<const unsigned char*>(doc.data());
    size_t n = doc.size();
    uint32_t add[6] = {0, 0, 0, 0, 0, 0};
    bool found = false;
    // Raw print files carry the ink that one print takes per channel.
    if (n >= 32 && h[0] == 0x1B)
    {
        if (h[1] == 0x00 && h[2] == 0xFF && h[8] == 0x1B && h[9] == 0x00 && h[10] == 0xFE)
        {
            // This layout carries either channel 3 alone or channels 0 to 2. With another value in
            // byte 4 nothing is read and the default applies.
            if (h[4] == 0)
            {
                add[3] = Be3(h + 11);
                found = true;
            }
            else if (h[4] == 1)
            {
                add[0] = Be3(h + 11);
                add[1] = Be3(h + 14);
                add[2] = Be3(h + 17);
                found = true;
            }
        }
        else if (h[1] == 0x03 && h[2] == 0xFF && h[8] == 0x1B && h[9] == 0x03 && h[10] == 0xFE)
        {
            add[0] = Be3(h + 11);
            add[1] = Be3(h + 14);
            add[2] = Be3(h + 17);
            add[3] = Be3(h + 24);
            found = true;
        }
        else if (h[1] == 0x08 && h[2] == 0x0E && n >= 56)
        {
            const unsigned char* t = h + n - 24;
            if (t[0] == 0x1B && t[1] == 0x08)
            {
                for (int i = 0; i < 6; ++i)
                    add[i] = Be3(t + 4 + 3 * i);
                found = true;
            }
        }
    }
    if (!found)
    {
        // The configuration number picks the channels, and it means different things per model: 2
        // is channel 3 alone on a hexa printer, but channels 0 to 3 on the others.
        int c = PrinterConfig();
        std::vector<int> channels;
        if (PrinterHexa())
            channels = c == 1   ? std::vector<int>{0, 1, 2}
                       : c == 2 ? std::vector<int>{3}
                       : c == 4 ? std::vector<int>{0, 1, 2, 3, 4, 5}
                                : std::vector<int>{0, 1, 2, 3};
        else
            channels = c == 0   ? std::vector<int>{3}
                       : c == 1 ? std::vector<int>{0, 1, 2}
                                : std::vector<int>{0, 1, 2, 3};
        for (int ch : channels)
            add[ch] = cfg_.inkPerPrint;
    }
    for (int i = 0; i < 6; ++i)
    {
        // The sum is made in 64 bits and held at the 32-bit maximum, so a full counter does not
        // wrap round to look like a fresh cartridge.
        uint64_t v = uint64_t{ink_[i]} + add[i];
        ink_[i] = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }
}

// Bit 0 stands for the left cartridge, bit 1 for the right. A cartridge is low once its most used
// channel reaches 90% of capacity, about 630,000,000 for colour at a capacity of 700,000,000.
uint8_t Machine::InkLowBits() const
{
    bool quad = cfg_.printerName == "Tavlo Imager Quad";
    double colour = quad ? 405000000.0 : 700000000.0;
    double black = quad ? 515000000.0 : 610000000.0;
    double photo = 335000000.0;
    auto low = [](uint32_t used, double cap) { return used >= 0.9 * cap; };
    bool left = low(std::max({ink_[0], ink_[1], ink_[2]}), colour);
    bool right;
    // In this configuration channels 3 to 5 are measured against the colour capacity. Otherwise
    // channel 3 counts as black, and channels 4 and 5 matter only on a hexa printer.
    if (PrinterConfig() == 4 && PrinterHexa())
        right = low(std::max({ink_[3], ink_[4], ink_[5]}), colour);
    else
        right = low(ink_[3], black) || (PrinterHexa() && low(std::max(ink_[4], ink_[5]), photo));
    return static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0));
}

// Builds one of two layouts: 64 bytes with six counters from byte 5, or 32 bytes with four
// counters from byte 4. Byte 1 holds the total length less two.
std::string Machine::PrinterReply() const
{
    std::string r;
    if (PrinterHexa())
    {
        r.assign(64, '\0');
        r[1] = 62;
        r[3] = static_cast<char>(PrinterConfig());
        uint8_t bits = InkLowBits();
        r[4] = static_cast<char>(bits);
        for (int i = 0; i < 6; ++i)
            PutBe32(r, 5 + 4 * i, ink_[i]);
        uint8_t err = 0;
        // Warns only about bits not yet acknowledged. With both cartridges low (3) and the left
        // one acknowledged (1), bit 2 remains and the warning stays on.
        if (bits & ~inkAcked_)
            err |= 0x10;
        if (printerError)
            err |= 0x01;
        r[62] = static_cast<char>(err);
    }
    else
    {
        r.assign(32, '\0');
        r[1] = 30;
        r[2] = static_cast<char>(PrinterConfig());
        for (int i = 0; i < 4; ++i)
            PutBe32(r, 4 + 4 * i, ink_[i]);
    }
    return r;
}

bool Machine::PrinterData(const std::string& request, std::string* reply)
{
    (void)request;
    // Tested before the scripted faults, so a printer that does not answer uses none of them up.
    if (!PrinterFitted() || printerOffline || printerSilent)
        return false;
    std::string r = PrinterReply();
    // The reply carries no checksum of its own: its length byte is what the
    // host checks, so a corrupted reply has a wrong one.
    if (TakeOne(printerReply.checksumCount))
        r[1] = static_cast<char>(r[1] ^ 0x41);
    // Drops the last byte but leaves the length byte as it was, so the two no longer agree.
    if (TakeOne(printerReply.shortCount))
        r.pop_back();
    *reply = r;
    return true;
}

// The second printer has no state: its ink reads zero, its configuration is fixed at 3 or 2, and
// the faults of the first printer do not touch it.
bool Machine::SecondPrinterData(std::string* reply) const
{
    if (cfg_.secondPrinter.empty())
        return false;
    bool hexa = cfg_.secondPrinter == "Tavlo Duo Hexa";
    std::string r(hexa ? 64 : 32, '\0');
    r[1] = static_cast<char>(r.size() - 2);
    r[hexa ? 3 : 2] = static_cast<char>(hexa ? 3 : 2);
    *reply = r;
    return true;
}

void Machine::PrinterTrayButton(Micros now)
{
    // Stores just the bits that are low now, so a cartridge that runs low later still raises the
    // warning.
    inkAcked_ = InkLowBits();
    Event(now, "printer button Tray: ink-low warning acknowledged");
}

// Zeroes the three counters of that side and drops its acknowledgement, or the next time it ran
// low would pass without a warning. The other side keeps both.
void Machine::PrinterCartridge(bool left, Micros now)
{
    if (left)
    {
        ink_[0] = ink_[1] = ink_[2] = 0;
        inkAcked_ &= static_cast<uint8_t>(~1u);
    }
    else
    {
        ink_[3] = ink_[4] = ink_[5] = 0;
        inkAcked_ &= static_cast<uint8_t>(~2u);
    }
    Event(now, std::string("printer: fresh ") + (left ? "left" : "right") + " cartridge");
}

} // namespace sim
