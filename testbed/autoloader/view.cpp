/*
 * Turns the machine's state and its event log into styled rows of text, and paints such rows in
 * place on a terminal. Rows first lets Update read the events numbered above seen_, which feeds
 * the last error and the short event list, and then adds the state as it stands. Lines gives the
 * same rows without their style. Tick builds the rows on each call, compares them with the picture
 * last written and sends a frame through write_ when they differ and the interval allows. The
 * world is read through a const reference, so a picture changes the view's own memory but not the
 * machine.
 */
#include "view.h"

#include <algorithm>
#include <cstdio>

namespace sim
{

namespace
{

// A text shorter than the prefix compares as different, so callers need no length check of their
// own.
bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Texts from hosts (document names, invalid commands) may hold anything:
// the picture keeps printable ASCII only.
std::string Printable(const std::string& s, size_t max)
{
    // The limit counts bytes, and a byte outside 0x20 to 0x7E becomes one '?', so a two-byte UTF-8
    // character shows as two. Bytes from 0x80 up fail the test whether char is signed or not.
    std::string out;
    for (char c : s)
    {
        if (out.size() >= max)
            break;
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// Pads to a column (at least one blank).
std::string Pad(std::string s, size_t col)
{
    // The blank goes on before the width is checked, so a text that is already too long still
    // stays apart from what follows. "tray closed" with column 14 is 11 characters, then 12, then
    // filled to 14.
    s += ' ';
    if (s.size() < col)
        s.append(col - s.size(), ' ');
    return s;
}

const char* RobotErrorMeaning(char e)
{
    switch (e)
    {
    case 'A':
        return "input bin empty";
    case 'B':
        return "printer error";
    case 'C':
        return "position movement error";
    case 'D':
        return "invalid command";
    case 'E':
        return "system error";
    case 'F':
        return "disc not picked";
    }
    return "unknown error";
}

// Joins the ids as "d3,d7". An empty place gives an empty string, which callers test to choose
// their own wording.
std::string Holding(const Machine& w, const std::string& place)
{
    std::string s;
    for (int id : w.DiscsAt(place))
        s += (s.empty() ? "d" : ",d") + std::to_string(id);
    return s;
}

// Names every disc on the place, but the words in brackets describe just the last of the list, the
// one put there most recently, as in "d4 (recorded, printed)".
std::string DiscText(const Machine& w, const std::string& place)
{
    const auto& ids = w.DiscsAt(place);
    if (ids.empty())
        return "empty";
    std::string s = Holding(w, place);
    const Disc* d = w.FindDisc(ids.back());
    if (d)
    {
        std::string what = d->recorded ? "recorded" : "blank";
        if (d->printed)
            what += ", printed";
        if (d->laminated)
            what += ", laminated";
        s += " (" + what + ")";
    }
    return s;
}

// An event the list of last events leaves out: the host's status polls and
// the stand-ins' reports of their calls come several times a second.
bool Chatter(const std::string& text)
{
    // Update asks this after IsError, so a text dropped here can still become the last error.
    return StartsWith(text, "command _SI") || StartsWith(text, "command _SV") ||
           StartsWith(text, "spooler: ") || StartsWith(text, "engine: ") || StartsWith(text, "designer: ") ||
           StartsWith(text, "serial settings now");
}

// Recognises errors by the wording of the event texts, so a message reworded in world.cpp must be
// changed here too. The last two are searched for inside the text because they follow "unit N".
bool IsError(const std::string& text)
{
    return StartsWith(text, "error ") || StartsWith(text, "INCIDENT ") || StartsWith(text, "fault: ") ||
           StartsWith(text, "invalid command") || StartsWith(text, "nothing picked") ||
           StartsWith(text, "nothing to pick") || StartsWith(text, "arm stopped") ||
           StartsWith(text, "laminator refuses") || StartsWith(text, "laminator: ") ||
           StartsWith(text, "printer does not answer") || text.find(" tray jammed") != std::string::npos ||
           text.find(" record refused") != std::string::npos;
}

std::string Percent(uint32_t used, double capacity)
{
    // The product is formed in double, so a large 32-bit count can't overflow. The cast below
    // drops the fraction: 350000000 of 700000000 gives 50%, while a single unit used already shows
    // 99%.
    double left = 100.0 - 100.0 * used / capacity;
    if (left < 0)
        left = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(left));
    return buf;
}

} // namespace

void LiveView::Update()
{
    // Event numbers rise along the log, so walking back from the end touches just the new lines.
    // Machine::Reset empties the log but lets the numbers run on, which keeps seen_ valid across a
    // reset.
    const auto& ev = w_.Events();
    // New events are at the back; find the first one not read yet.
    size_t i = ev.size();
    while (i > 0 && ev[i - 1].seq > seen_)
        --i;
    for (; i < ev.size(); ++i)
    {
        const LogLine& l = ev[i];
        seen_ = l.seq;
        // An event's time is already counted from the simulator's start, in
        // milliseconds as the event list gives it.
        std::string when = FormatTime(l.at) + " ms";
        // A reset forgets the last error, while the recent events stay in the list.
        if (l.text == "simulator reset")
            lastError_.clear();
        if (IsError(l.text))
        {
            std::string text = l.text;
            // "error " has six characters, so a length of seven means one letter follows at index
            // 6: "error A" becomes "robot error A: input bin empty". Longer texts are kept as they
            // are.
            if (text.size() == 7 && StartsWith(text, "error "))
                text = std::string("robot error ") + text[6] + ": " + RobotErrorMeaning(text[6]);
            lastError_ = when + "  " + text;
        }
        if (Chatter(l.text))
            continue;
        recent_.push_back(Pad(when, 13) + l.text);
        while (recent_.size() > kEvents)
            recent_.pop_front();
    }
}

std::vector<ViewRow> LiveView::Rows(Micros now)
{
    // Has to come first, so that the last error and the event list belong to the same moment as
    // the state read below.
    Update();
    const Machine& w = w_;
    const Config& cfg = w.config();
    std::vector<ViewRow> rows;
    auto add = [&rows](const std::string& label, const std::string& text,
                       ViewStyle style = ViewStyle::Normal) {
        // Printable also turns a line break inside a text into '?', which keeps one row on one
        // screen line. ViewPainter::Frame counts on that when it moves the cursor back. The limit
        // includes the label column.
        rows.push_back({Printable(Pad(label, 11) + text, kViewColumns), style});
    };

    std::string title = "AUTOLOADER  " + std::to_string(cfg.drives) + " recorders, profile " + cfg.profile;
    if (cfg.timing.speed != 1.0)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, ", speed x%g", cfg.timing.speed);
        title += buf;
    }
    rows.push_back({title, ViewStyle::Title});

    // Robot and arm.
    char state = w.StateLetter();
    // A state letter without a wording here is shown as the bare letter.
    std::string robot = state == 'I'   ? "idle"
                        : state == 'B' ? "busy"
                        : state == 'W' ? "waiting for the printer"
                        : state == 'P' ? "paused"
                                       : std::string("state ") + state;
    char err = w.ErrorLetter();
    if (err == '.')
        robot += ", no error";
    else
        robot += std::string(", ERROR ") + err + ": " + RobotErrorMeaning(err);
    if (w.QueuedCommands())
        robot += ", " + std::to_string(w.QueuedCommands()) + " queued";
    add("Robot", robot, err == '.' ? ViewStyle::Normal : ViewStyle::Alert);

    std::string arm = std::string("at ") + w.Position();
    std::string cmd = w.RunningCommand();
    // "_MOVE:" is six characters, so at length seven the target letter is cmd[6]. For "_PICK" the
    // picker's present content decides between picking up and releasing.
    if (StartsWith(cmd, "_MOVE:") && cmd.size() == 7)
        arm += std::string(", moving to ") + cmd[6];
    else if (cmd == "_PICK")
        arm += w.DiscsAt("picker").empty() ? ", picking up" : ", releasing";
    else if (cmd == "_PTO" || cmd == "_PTI" || cmd == "_TRAY")
        arm += ", printer tray command " + cmd;
    else if (cmd == "_RESET")
        arm += ", resetting";
    std::string held = Holding(w, "picker");
    arm += held.empty() ? ", picker empty" : ", holds " + held;
    add("Arm", arm);

    std::string bins;
    // Five cells of 7 make 35 characters, and the Pad to 36 below adds one blank, so the reject
    // counts keep their column while a bin holds at most four digits.
    for (int b = 1; b <= 5; ++b)
        bins += Pad(std::to_string(b) + ":" + std::to_string(w.DiscsAt("bin" + std::to_string(b)).size()), 7);
    add("Bins", Pad(bins, 36) + "Reject G:" + std::to_string(w.DiscsAt("G").size()) +
                    "  H:" + std::to_string(w.DiscsAt("H").size()));

    // Printer.
    if (!w.PrinterFitted())
    {
        add("Printer", "none");
    }
    else
    {
        std::string stage = w.PrinterStage();
        std::string p = cfg.printerName + " at " + w.PrinterPos() + ": " + stage;
        int waiting = 0;
        for (const auto& d : w.Documents("printer"))
        {
            // Adds 1 for a waiting document and 0 otherwise. The one being printed is named in the
            // row instead of being counted.
            waiting += d.state == "waiting";
            if (d.state != "printing")
                continue;
            std::string name = d.name;
            // Cuts a path down to its last part, with either kind of slash. A name that ends in a
            // slash is kept whole, since nothing would be left of it.
            size_t slash = name.find_last_of("\\/");
            if (slash != std::string::npos && slash + 1 < name.size())
                name = name.substr(slash + 1);
            p += " " + Printable(name, 40);
        }
        if (waiting)
            p += ", " + std::to_string(waiting) + " waiting";
        bool bad = w.printerOffline || w.printerCable || w.printerError || w.printerSilent;
        if (w.printerOffline)
            p += ", OFFLINE";
        if (w.printerCable)
            p += ", CABLE UNPLUGGED";
        if (w.printerError)
            p += ", IN ERROR";
        if (w.printerSilent)
            p += ", SILENT";
        add("Printer", p, bad ? ViewStyle::Alert : ViewStyle::Normal);

        std::string tray = w.PrinterTrayMoving() ? "moving" : w.PrinterTrayOut() ? "out" : "in";
        bool quad = cfg.printerName == "Tavlo Imager Quad";
        double colour = quad ? 405000000.0 : 700000000.0;
        double black = quad ? 515000000.0 : 610000000.0;
        // The counters hold ink used, so the largest of the three belongs to the colour that runs
        // out first, and its remainder is the one shown.
        uint32_t c = std::max({w.Ink(0), w.Ink(1), w.Ink(2)});
        std::string ink = "colour " + Percent(c, colour);
        if (w.PrinterHexa())
            ink += ", second " + Percent(std::max({w.Ink(3), w.Ink(4), w.Ink(5)}), colour);
        else
            ink += ", black " + Percent(w.Ink(3), black);
        if (w.InkLowBits())
            ink += " (LOW)";
        // The empty label still fills the label column, so this reads as a second line of the
        // Printer row.
        add("", "tray " + tray + ", " + DiscText(w, "printer") + "; " + std::to_string(w.Prints()) +
                    " prints; ink left " + ink);
    }

    // Laminator.
    if (!w.LaminatorFitted())
    {
        add("Laminator", "none");
    }
    else
    {
        Machine::LamView v = w.Laminator();
        std::string l = v.state == 'B' ? "busy" : v.state == 'C' ? "COVER OPEN" : "idle";
        l += std::string(", heater ") + (v.heater == 'H' ? "heating" : v.heater == 'R' ? "ready" : "off");
        l += std::string(", tray ") + (v.moving ? "moving" : (v.tray == 'O' || v.tray == 'W') ? "out" : "in");
        l += ", " + DiscText(w, "laminator");
        // Rounds down: a counter of 20000 shows 2, and one below 6750 shows 0.
        l += "; " + std::to_string(v.counter / 6750) + " laminations left";
        if (w.lamError)
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%02X", w.lamError);
            l += std::string(", ERROR ") + hex;
        }
        add("Laminator", l, (w.lamError || v.state == 'C') ? ViewStyle::Alert : ViewStyle::Normal);
    }

    // Recorders.
    for (const auto& r : w.Recorders())
    {
        // Units outside the autoloader have no position letter, and so no place whose disc could
        // be shown.
        if (!r.pos)
            continue;
        const char* tray = r.tray == TrayState::Closed    ? "closed"
                           : r.tray == TrayState::Open    ? "open"
                           : r.tray == TrayState::Opening ? "opening"
                                                          : "closing";
        add(std::string("Recorder ") + r.pos, Pad("unit " + std::to_string(r.unit), 8) +
                                                  Pad(std::string("tray ") + tray, 14) +
                                                  DiscText(w, std::string(1, r.pos)));
    }

    std::string floor = Holding(w, "floor");
    add("Floor", floor.empty() ? "empty" : floor, floor.empty() ? ViewStyle::Normal : ViewStyle::Alert);
    if (w.IncidentCount())
        add("Incidents", std::to_string(w.IncidentCount()) + ", the last: " + w.Incidents().back().text,
            ViewStyle::Alert);
    add("Last error", lastError_.empty() ? "none" : lastError_,
        lastError_.empty() ? ViewStyle::Normal : ViewStyle::Alert);
    // Just the first event row carries the label; the others leave that column blank. The picture
    // grows by a row per event until recent_ is full.
    bool first = true;
    for (const auto& e : recent_)
    {
        rows.push_back({Printable(Pad(first ? "Events" : "", 11) + e, kViewColumns), ViewStyle::Dim});
        first = false;
    }
    (void)now;
    return rows;
}

// Goes through Rows, so it also takes in new events, and a later picture from the same view still
// has them in recent_.
std::vector<std::string> LiveView::Lines(Micros now)
{
    std::vector<std::string> lines;
    for (const auto& r : Rows(now))
        lines.push_back(r.text);
    return lines;
}

std::string ViewPainter::Frame(const std::vector<ViewRow>& rows, size_t previous, int width)
{
    std::string out;
    // Each row ends in a line feed, so the cursor rests one line below the picture and goes up by
    // exactly the number of rows drawn before. With 0 the picture starts where the cursor is.
    if (previous)
        out += "\r\x1b[" + std::to_string(previous) + "A"; // back to the picture's first line
    // One column is left free, so 80 gives rows of 79 characters. A width of 10 or less is not
    // used, and 79 applies.
    size_t w = width > 10 ? static_cast<size_t>(width - 1) : 79;
    for (const auto& r : rows)
    {
        // The text is cut before these sequences are added, so they don't count towards the width.
        // A normal row has none and needs no closing reset either.
        const char* on = r.style == ViewStyle::Title   ? "\x1b[1;7m"
                         : r.style == ViewStyle::Alert ? "\x1b[1;31m"
                         : r.style == ViewStyle::Dim   ? "\x1b[2m"
                                                       : "";
        // A line never wraps, so that the cursor goes back exactly.
        out += on + r.text.substr(0, w) + (*on ? "\x1b[0m" : "") + "\x1b[K\n";
    }
    out += "\x1b[J"; // a picture shorter than the last one leaves nothing behind
    return out;
}

Micros ViewPainter::Tick(Micros now, bool force)
{
    std::vector<ViewRow> rows = view_.Rows(now);
    // The sizes are compared first because std::equal gets just the start of shown_ and would read
    // past its end if rows were longer.
    bool changed =
        !drawn_ || rows.size() != shown_.size() ||
        !std::equal(rows.begin(), rows.end(), shown_.begin(), [](const ViewRow& a, const ViewRow& b) {
            return a.text == b.text && a.style == b.style;
        });
    if (!changed)
        return -1;
    // With a picture drawn at 1000000 and a change at 1030000 this returns 1100000. If the rows
    // change back before then, the next call finds nothing to draw.
    if (!force && drawn_ && now - drawnAt_ < kInterval)
        return drawnAt_ + kInterval;
    // After a failed write shown_ and drawn_ stay as they were, so the next call still sees the
    // change, and the cursor still goes back by the height of the picture last accepted.
    if (!write_(Frame(rows, drawn_ ? shown_.size() : 0, width_)))
        return now + kInterval;
    shown_ = std::move(rows);
    drawn_ = true;
    drawnAt_ = now;
    ++frames_;
    return -1;
}

} // namespace sim
