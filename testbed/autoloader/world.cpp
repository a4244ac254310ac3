// Machine bookkeeping: discs and places, logs, recorders, spooler queues.
#include "world.h"

#include <algorithm>
#include <cstdio>

namespace sim
{

namespace
{
// Push applies this limit to each log it fills; the oldest lines go first.
constexpr size_t kMaxLog = 200000;

// The counter is raised before the line is stored, so it equals the number of the newest line.
// Trimming at the front leaves the remaining numbers consecutive, and FindEvent computes an index
// from that.
void Push(std::deque<LogLine>& log, uint64_t& seq, Micros at, const std::string& text)
{
    log.push_back(LogLine{++seq, at, text});
    while (log.size() > kMaxLog)
        log.pop_front();
}
} // namespace

// Takes microseconds and prints milliseconds with three decimals: 1234567 gives "1234.567" and 5
// gives "0.005". A negative time prints as "0.000".
std::string FormatTime(Micros t)
{
    char buf[40];
    if (t < 0)
        t = 0;
    std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(t / 1000),
                  static_cast<long long>(t % 1000));
    return buf;
}

// Sets the device times of a named profile. An unknown name returns false and leaves *t untouched.
bool ApplyProfile(const std::string& name, Timing* t)
{
    // Kept aside because "standard" replaces the whole struct; the speed is chosen separately and
    // has to survive a change of profile.
    double speed = t->speed;
    if (name == "standard")
    {
        *t = Timing();
    }
    else if (name == "fast")
    {
        // Small device times for tests; the order of magnitude of each stays
        // (a print still outlasts a move, a lamination outlasts a print).
        t->moveMs = 150;
        t->pickMs = 120;
        t->resetMs = 50;
        t->printerTrayMs = 150;
        t->printMs = 800;
        t->lamTrayMs = 150;
        t->laminateMs = 1000;
        t->heatMs = 500;
        t->recorderTrayMs = 100;
        t->recorderSettleMs = 300;
    }
    else if (name == "realistic")
    {
        // What a desktop autoloader takes: a label print of tens of seconds, a
        // lamination of half a minute, a heater that needs a minute.
        t->moveMs = 1800;
        t->pickMs = 1500;
        t->resetMs = 1000;
        t->printerTrayMs = 2000;
        t->printMs = 20000;
        t->lamTrayMs = 2000;
        t->laminateMs = 25000;
        t->heatMs = 60000;
        t->recorderTrayMs = 2500;
        t->recorderSettleMs = 3000;
    }
    else
    {
        return false;
    }
    t->speed = speed;
    return true;
}

Machine::Machine(const Config& cfg, Micros now) : cfg_(cfg), start_(now)
{
    // Two and four recorders are the sizes supported; another number becomes four.
    if (cfg_.drives != 2)
        cfg_.drives = 4;
    // A valid letter in the configuration wins. Otherwise the printer's name decides: the rfind at
    // position 0 is a prefix test, and "Tavlo Optical" stands at I, other printers at S.
    if (cfg_.printerPos == 'S' || cfg_.printerPos == 'I')
        printerPos_ = cfg_.printerPos;
    else
        printerPos_ = cfg_.printerName.rfind("Tavlo Optical", 0) == 0 ? 'I' : 'S';
    position_ = cfg_.home;
    moveFrom_ = cfg_.home;
    // The counter is 24 bits wide, so 0x1000005 starts as 5.
    counter_ = cfg_.lamCounter & 0xFFFFFF;
    // Naming the key is enough to create an empty list, so these places exist before a disc has
    // been there.
    for (const char* p :
         {"bin1", "bin2", "bin3", "bin4", "bin5", "G", "H", "picker", "printer", "laminator", "floor"})
        places_[p];
    for (int i = 0; i < cfg_.drives; ++i)
    {
        Recorder r;
        r.pos = static_cast<char>('A' + i);
        // Lists shorter than the number of recorders are filled up: the unit number becomes the
        // index, the serial number an empty one that counts as present.
        r.unit = i < static_cast<int>(cfg_.units.size()) ? cfg_.units[i] : i;
        r.serial = i < static_cast<int>(cfg_.serials.size()) ? cfg_.serials[i] : "";
        r.hasSerial = i < static_cast<int>(cfg_.hasSerial.size()) ? cfg_.hasSerial[i] : true;
        recorders_.push_back(r);
        places_[std::string(1, r.pos)];
    }
    // These units are found by number like the others but get no position letter and no place, so
    // they can't hold a disc.
    for (int u : cfg_.extraUnits)
    {
        Recorder r;
        r.unit = u;
        r.serial = "SIMX" + std::to_string(u);
        recorders_.push_back(r);
    }
    // The same five names as in ValidQueue; keep the two lists in step.
    for (const char* q : {"printer", "laminator", "office", "file", "printer2"})
        docs_[q];
    for (int b = 0; b < 5; ++b)
        for (int k = 0; k < cfg_.bins[b]; ++k)
            NewDisc("bin" + std::to_string(b + 1), now);
    Event(now, "simulator started");
}

// Reserves time for a movement and returns its end. mechanicsBusy sums the time in which something
// moves, counting overlapping movements once.
Micros Machine::Busy(Micros now, double ms)
{
    Micros end = now + Duration(ms);
    if (end > mechanicsUntil)
    {
        // Adds just the part beyond the time already counted. With mechanicsUntil at 5000000, a
        // movement from 3000000 to 7000000 adds 2000000.
        mechanicsBusy += end - (now > mechanicsUntil ? now : mechanicsUntil);
        mechanicsUntil = end;
    }
    return end;
}

// Converts device milliseconds to microseconds of the clock: 1500 ms at speed 10 gives 150000. A
// speed of zero or less counts as 1, which also avoids the division by zero.
Micros Machine::Duration(double ms) const
{
    double speed = cfg_.timing.speed > 0 ? cfg_.timing.speed : 1.0;
    double us = ms * 1000.0 / speed;
    if (us < 0)
        us = 0;
    return static_cast<Micros>(us);
}

// Returns the number of the new line, which can serve as the starting point for FindEvent.
uint64_t Machine::Event(Micros now, const std::string& text)
{
    Push(events_, eventSeq_, Since(now), text);
    return eventSeq_;
}

// Returns the first line from number `from` on, that one included, whose text contains `part`, or
// null. The pointer lives as long as its line: it ends when the line is trimmed or Reset clears
// the log.
const LogLine* Machine::FindEvent(const std::string& part, uint64_t from) const
{
    if (events_.empty())
        return nullptr;
    uint64_t first = events_.front().seq;
    // Numbers are consecutive, so the difference is the index: with 101 as the oldest, 105 is at
    // index 4. A number already trimmed starts at the oldest line, one beyond the end finds
    // nothing.
    size_t i = from > first ? static_cast<size_t>(from - first) : 0;
    for (; i < events_.size(); ++i)
        if (events_[i].text.find(part) != std::string::npos)
            return &events_[i];
    return nullptr;
}

// Rebuilds the machine inside the same object, so references held elsewhere, such as the live
// view's, stay valid. What must outlast the reset is saved first, because the assignment
// overwrites it.
void Machine::Reset(const Config& cfg, Micros now)
{
    auto hook = commandHook;
    Micros start = start_;
    uint64_t events = eventSeq_, transcript = transcriptSeq_, incidents = incidentSeq_;
    *this = Machine(cfg, now);
    commandHook = hook;
    // Time goes on counting from the first start. This has to precede the calls of Since below.
    start_ = start;
    // The constructor stamped these entries relative to its own start time, so they get the time
    // on the restored scale.
    for (auto& [id, d] : discs_)
        for (auto& h : d.history)
            h.first = Since(now);
    // Drops the constructor's own start message. With the old counter back, the reset message gets
    // the next number and readers see no gap or repeat.
    events_.clear();
    eventSeq_ = events;
    transcriptSeq_ = transcript;
    incidentSeq_ = incidents;
    Event(now, "simulator reset");
}

// Goes into two logs: the incident list, and the event list with the prefix "INCIDENT ", by which
// the live view knows an error.
void Machine::Incident(Micros now, const std::string& kind, const std::string& text)
{
    Push(incidents_, incidentSeq_, Since(now), kind + " " + text);
    Event(now, "INCIDENT " + kind + ": " + text);
}

void Machine::History(int id, Micros now, const std::string& text)
{
    auto it = discs_.find(id);
    if (it != discs_.end())
        it->second.history.emplace_back(Since(now), text);
}

// Creates a disc without asking whether the place has room; Load checks that beforehand. The disc
// must be in discs_ before History is called, which ignores unknown ids.
int Machine::NewDisc(const std::string& place, Micros now)
{
    int id = nextDisc_++;
    Disc d;
    d.id = id;
    d.place = place;
    discs_[id] = d;
    places_[place].push_back(id);
    ++discsIn_;
    History(id, now, "created in " + place);
    return id;
}

// Keeps the two records of a disc's whereabouts in step: the list of the place and the disc's own
// place field. It doesn't touch discsIn_, so callers that move a disc to or from "gone" adjust
// that count themselves.
void Machine::MoveDisc(int id, const std::string& to)
{
    auto it = discs_.find(id);
    if (it == discs_.end())
        return;
    auto& from = places_[it->second.place];
    auto pos = std::find(from.begin(), from.end(), id);
    if (pos != from.end())
        from.erase(pos);
    it->second.place = to;
    // "gone" has no list. The disc leaves the machine but stays in discs_ with its history, so Put
    // can bring it back. Elsewhere it joins the end of the list, which makes the last entry the
    // newest.
    if (to != "gone")
        places_[to].push_back(id);
}

// Checks that each listed disc exists, agrees about its place and is listed once, and that the
// number of listed discs equals discsIn_. Returns an empty text when this holds; of several
// problems the last one found is reported.
std::string Machine::InvariantProblem() const
{
    std::string problem;
    size_t total = 0;
    std::map<int, int> seen;
    for (const auto& [name, ids] : places_)
    {
        total += ids.size();
        for (int id : ids)
        {
            ++seen[id];
            auto it = discs_.find(id);
            if (it == discs_.end())
                problem = "disc d" + std::to_string(id) + " in " + name + " does not exist";
            else if (it->second.place != name)
                problem = "disc d" + std::to_string(id) + " is listed in " + name + " but thinks it is in " +
                          it->second.place;
        }
    }
    for (const auto& [id, n] : seen)
        if (n != 1)
            problem = "disc d" + std::to_string(id) + " is in " + std::to_string(n) + " places";
    // Compared just when nothing else was found, since a disc listed twice would upset the total
    // as well and its own message says more.
    if (problem.empty() && total != static_cast<size_t>(discsIn_))
        problem = std::to_string(total) + " discs in the machine, " + std::to_string(discsIn_) + " expected";
    return problem;
}

// The flag makes a lasting problem one incident instead of one per call. It is cleared once the
// check passes, so a later break is reported again.
void Machine::CheckInvariant(Micros now)
{
    std::string problem = InvariantProblem();
    if (problem.empty())
    {
        invariantBroken_ = false;
    }
    else if (!invariantBroken_)
    {
        invariantBroken_ = true;
        Incident(now, "invariant", problem);
    }
}

std::vector<std::string> Machine::Places() const
{
    std::vector<std::string> out = {"bin1", "bin2", "bin3", "bin4", "bin5", "G", "H", "picker"};
    for (const auto& r : recorders_)
        if (r.pos)
            out.push_back(std::string(1, r.pos));
    out.push_back("printer");
    out.push_back("laminator");
    out.push_back("floor");
    return out;
}

// An unknown place gives a shared empty list and isn't added to the map. The result refers to the
// live list, so copy it before moving discs, as Take does.
const std::vector<int>& Machine::DiscsAt(const std::string& place) const
{
    static const std::vector<int> kNone;
    auto it = places_.find(place);
    return it == places_.end() ? kNone : it->second;
}

const Disc* Machine::FindDisc(int id) const
{
    auto it = discs_.find(id);
    return it == discs_.end() ? nullptr : &it->second;
}

// Creates n discs on a place or none at all. A refused load returns an empty list and leaves no
// event.
std::vector<int> Machine::Load(const std::string& place, int n, Micros now)
{
    std::vector<int> ids;
    if (!IsPlace(place) || n <= 0)
        return ids;
    // The picker, both device trays and the recorders A to D hold one disc. G and H are single
    // letters too but lie outside that range.
    bool single = place == "picker" || place == "printer" || place == "laminator" ||
                  (place.size() == 1 && place[0] >= 'A' && place[0] <= 'D');
    if (single && places_[place].size() + n > 1)
        return ids;
    for (int k = 0; k < n; ++k)
        ids.push_back(NewDisc(place, now));
    Event(now, "operator loaded " + std::to_string(n) + " disc(s) on " + place);
    CheckInvariant(now);
    return ids;
}

std::vector<int> Machine::Take(const std::string& place, Micros now)
{
    std::vector<int> ids;
    if (!IsPlace(place))
        return ids;
    // A copy, because MoveDisc below erases from the very list that would be walked.
    ids = places_[place];
    for (int id : ids)
    {
        MoveDisc(id, "gone");
        History(id, now, "taken away from " + place + " by the operator");
        --discsIn_;
    }
    Event(now, "operator took " + std::to_string(ids.size()) + " disc(s) from " + place);
    CheckInvariant(now);
    return ids;
}

// Returns an empty text on success and a reason otherwise. The checks come before the first
// change, so a refusal leaves everything as it was. A disc already on the place is a success
// without an event.
std::string Machine::Put(int id, const std::string& place, Micros now)
{
    auto it = discs_.find(id);
    if (it == discs_.end())
        return "no-such-disc";
    if (!IsPlace(place))
        return "no-such-place";
    Disc& d = it->second;
    if (d.place == place)
        return "";
    bool single = place == "picker" || place == "printer" || place == "laminator" ||
                  (place.size() == 1 && place[0] >= 'A' && place[0] <= 'D');
    if (single && !places_[place].empty())
        return "occupied";
    if ((place == "G" || place == "H") && places_[place].size() >= kRejectCapacity)
        return "full";
    // Must be a copy: MoveDisc overwrites d.place, and the messages below name the old place.
    std::string from = d.place;
    // A disc coming back into the machine counts again, the reverse of Take. Without this
    // CheckInvariant would report one disc too many.
    if (from == "gone")
        ++discsIn_;
    MoveDisc(id, place);
    History(id, now, "put on " + place + " by the operator (was " + from + ")");
    Event(now, "operator put d" + std::to_string(id) + " from " + from + " on " + place);
    CheckInvariant(now);
    return "";
}

// Gives one line per finding, its first word naming the kind; an empty result means nothing was
// found. Discs on the floor, in the picker, in a recorder, the printer or the laminator are listed
// just for being there, those in bins and on G or H aren't.
std::vector<std::string> Machine::Audit() const
{
    std::vector<std::string> out;
    auto name = [](int id) { return "d" + std::to_string(id); };
    for (int id : DiscsAt("floor"))
        out.push_back("floor " + name(id));
    // Walks all known discs, so those already taken away are still reported, with "gone" as their
    // place when damaged.
    for (const auto& [id, d] : discs_)
    {
        if (d.damaged)
            out.push_back("damaged " + name(id) + " place=" + d.place);
        if (d.printed > 1)
            out.push_back("printed " + name(id) + " times=" + std::to_string(d.printed));
        if (d.records > 1)
            out.push_back("recorded " + name(id) + " times=" + std::to_string(d.records));
        if (d.laminated > 1)
            out.push_back("laminated " + name(id) + " times=" + std::to_string(d.laminated));
    }
    for (int id : DiscsAt("picker"))
        out.push_back("picker " + name(id));
    for (const auto& r : recorders_)
        if (r.pos)
            for (int id : DiscsAt(std::string(1, r.pos)))
                out.push_back(std::string("recorder ") + r.pos + " " + name(id));
    for (int id : DiscsAt("printer"))
        out.push_back("printer " + name(id));
    for (int id : DiscsAt("laminator"))
        out.push_back("laminator " + name(id));
    for (const auto& l : incidents_)
        out.push_back("incident " + std::to_string(l.seq) + " " + FormatTime(l.at) + " " + l.text);
    std::string problem = InvariantProblem();
    if (!problem.empty())
        out.push_back("invariant " + problem);
    return out;
}

namespace
{
const char* TrayName(TrayState t)
{
    switch (t)
    {
    case TrayState::Closed:
        return "closed";
    case TrayState::Open:
        return "open";
    case TrayState::Opening:
        return "opening";
    case TrayState::Closing:
        return "closing";
    }
    return "?";
}
} // namespace

// Builds one line such as "bin1 discs=d1,d2". Recorders, printer and laminator get a leading word
// and their tray state in addition.
std::string Machine::PlaceDetails(const std::string& place) const
{
    std::string line = place + " discs=";
    const auto& ids = DiscsAt(place);
    for (size_t i = 0; i < ids.size(); ++i)
        line += (i ? ",d" : "d") + std::to_string(ids[i]);
    if (place.size() == 1 && place[0] >= 'A' && place[0] <= 'D')
    {
        // A letter without a recorder, such as C on a machine with two, keeps the plain line. "-"
        // stands for no serial number, as in SetSerial.
        for (const auto& r : recorders_)
            if (r.pos == place[0])
                line = "recorder " + line + " unit=" + std::to_string(r.unit) + " tray=" + TrayName(r.tray) +
                       " serial=" + (r.hasSerial ? r.serial : "-");
    }
    else if (place == "printer")
    {
        line = "printer-tray " + line + " fitted=" + (PrinterFitted() ? "1" : "0") +
               " position=" + std::string(1, printerPos_) + " tray=" +
               (ptrayMoving_ ? "moving"
                : ptrayOut_  ? "out"
                             : "in");
    }
    else if (place == "laminator")
    {
        line = "laminator-tray " + line + " fitted=" + (LaminatorFitted() ? "1" : "0") + " tray=" +
               (ltrayMoving_ ? "moving"
                : ltrayOut_  ? "out"
                             : "in");
    }
    return line;
}

// The first match wins, and the autoloader's own recorders come before the extra units in the
// list.
Recorder* Machine::FindUnit(int unit)
{
    for (auto& r : recorders_)
        if (r.unit == unit)
            return &r;
    return nullptr;
}

// Starts a tray movement and returns when it ends, or `now` when there is nothing to wait for. -1
// means an unknown unit or a jam; *error is written for the jam alone. Step completes the movement
// once trayEnd is reached.
Micros Machine::MoveRecorderTray(int unit, bool open, Micros now, int* error)
{
    Recorder* r = FindUnit(unit);
    if (!r)
        return -1;
    std::string who = "unit " + std::to_string(unit);
    // The faults are looked at before the tray's state, so a jam is reported even if the tray
    // already stands where it should go.
    if (TakeOne(r->jamCount))
    {
        *error = r->jamError;
        Event(now, who + " tray jammed (error " + std::to_string(r->jamError) + ")");
        return -1;
    }
    // The caller gets the same answer as for a finished movement, while r->tray keeps its old
    // state.
    if (TakeOne(r->lieCount))
    {
        Event(now, who + " tray reports " + (open ? "opened" : "closed") + " without moving");
        return now;
    }
    TrayState done = open ? TrayState::Open : TrayState::Closed;
    TrayState moving = open ? TrayState::Opening : TrayState::Closing;
    if (r->tray == done)
        return now;
    // A repeated request joins the running movement and doesn't restart its time. A request for
    // the opposite direction goes on below and takes the full time from now.
    if (r->tray == moving)
        return r->trayEnd;
    r->tray = moving;
    r->trayEnd = Busy(now, cfg_.timing.recorderTrayMs);
    Event(now, who + (open ? " tray opening" : " tray closing"));
    return r->trayEnd;
}

// Marks the disc in the unit as recorded, at once and without taking simulated time. Returns an
// empty text on success, otherwise the reason, which is also logged unless the unit is unknown.
std::string Machine::Record(int unit, Micros now)
{
    Recorder* r = FindUnit(unit);
    if (!r)
        return "no-such-unit";
    std::string who = "unit " + std::to_string(unit);
    if (!r->pos)
    {
        Event(now, who + " record refused: no disc (not in the autoloader)");
        return "no-disc";
    }
    // A tray still opening or closing is refused like an open one.
    if (r->tray != TrayState::Closed)
    {
        Event(now, who + " record refused: tray open");
        return "tray-open";
    }
    auto& ids = places_[std::string(1, r->pos)];
    if (ids.empty())
    {
        Event(now, who + " record refused: no disc");
        return "no-disc";
    }
    for (int id : ids)
    {
        Disc& d = discs_[id];
        d.recorded = true;
        ++d.records;
        History(id, now, "recorded in unit " + std::to_string(unit));
        Event(now, who + " recorded d" + std::to_string(id) +
                       (d.records > 1 ? " (" + std::to_string(d.records) + " times)" : ""));
    }
    return "";
}

// Unlike Record, this neither checks the tray nor raises the count of recordings nor logs an
// event, so Audit doesn't see it as a repeated recording.
void Machine::Burn(int unit, Micros now)
{
    Recorder* r = FindUnit(unit);
    if (!r || !r->pos)
        return;
    for (int id : places_[std::string(1, r->pos)])
    {
        discs_[id].recorded = true;
        History(id, now, "recorded in unit " + std::to_string(unit));
    }
}

// Changes just the unit number that answers at a position. The tray, the serial number and the
// disc stay with the position.
bool Machine::Wire(char pos, int unit)
{
    for (auto& r : recorders_)
        if (r.pos == pos)
        {
            r.unit = unit;
            return true;
        }
    return false;
}

bool Machine::SetSerial(char pos, const std::string& serial)
{
    for (auto& r : recorders_)
        if (r.pos == pos)
        {
            // "-" removes the serial number. An empty text is different: it counts as a serial
            // number that is present but empty.
            r.hasSerial = serial != "-";
            r.serial = r.hasSerial ? serial : "";
            return true;
        }
    return false;
}

bool Machine::ValidQueue(const std::string& q)
{
    return q == "printer" || q == "laminator" || q == "office" || q == "file" || q == "printer2";
}

// An unknown name would create a new queue here; ValidQueue tells beforehand whether a name is one
// of the five.
std::vector<Document>& Machine::Queue(const std::string& q)
{
    return docs_[q];
}

const std::vector<Document>& Machine::Documents(const std::string& queue) const
{
    static const std::vector<Document> kNone;
    auto it = docs_.find(queue);
    return it == docs_.end() ? kNone : it->second;
}

int Machine::SubmitDocument(const std::string& queue, const std::string& name, const std::string& bytes,
                          Micros now)
{
    auto& docs = Queue(queue);
    Document d;
    // The index is the position in the queue. Deleting a document changes its state and leaves the
    // entry in place, so the index stays valid for DeleteJob.
    d.index = static_cast<int>(docs.size());
    d.at = Since(now);
    d.name = name;
    d.bytes = bytes;
    // Three of the queues have no device behind them and are finished on arrival. Documents for
    // the printer and the laminator start as waiting.
    d.state = (queue == "office" || queue == "file" || queue == "printer2") ? "done" : "waiting";
    docs.push_back(d);
    Event(now, "document " + std::to_string(d.index) + " for " + queue + ": " + name + " (" +
                   std::to_string(bytes.size()) + " bytes)");
    // For the laminator the bytes are a command, carried out at once. The document counts as done
    // even if the command is lost; with no laminator fitted it stays waiting. The stored entry is
    // changed, since d is just a copy.
    if (queue == "laminator" && LaminatorFitted())
    {
        docs.back().state = "done";
        if (TakeOne(laminatorLose))
        {
            Event(now, "fault: laminator command " + ToHex(bytes) + " lost");
        }
        else
        {
            LaminatorCommand(bytes, now);
        }
    }
    Advance(now);
    return d.index;
}

// The document being printed counts too, so zero means that the queue has nothing left to do.
int Machine::JobsWaiting(const std::string& queue) const
{
    int n = 0;
    for (const auto& d : Documents(queue))
        if (d.state == "waiting" || d.state == "printing")
            ++n;
    return n;
}

// Marks waiting documents and leaves the one being printed alone. The entries stay, so indexes
// don't shift.
void Machine::DeleteJobs(const std::string& queue, Micros now)
{
    for (auto& d : Queue(queue))
        if (d.state == "waiting")
            d.state = "deleted";
    Event(now, "waiting documents of " + queue + " deleted");
}

// Returns the state the document had before the call, or an empty text if there is no such
// document. Any answer other than "waiting" means that nothing was changed.
std::string Machine::DeleteJob(const std::string& queue, int n, Micros now)
{
    auto& docs = Queue(queue);
    if (n < 0 || static_cast<size_t>(n) >= docs.size())
        return "";
    Document& d = docs[static_cast<size_t>(n)];
    std::string was = d.state;
    if (d.state == "waiting")
    {
        d.state = "deleted";
        Event(now, "document " + std::to_string(n) + " of " + queue + " deleted");
    }
    return was;
}

void Machine::Advance(Micros now)
{
    // Events run in the order of their times, each at its own time, so that one
    // stage starts exactly when the one before it ended however far the clock jumped.
    for (int guard = 0; guard < 100000; ++guard)
    {
        // Asked anew each time, because a step can start something that also ends before `now`. If
        // one stage ends at 2 s and the next takes 3 s, a jump to 10 s runs steps at 2 s and at 5
        // s.
        Micros t = NextDeadline();
        if (t < 0 || t > now)
            break;
        Step(t);
    }
    // Runs even when no deadline was due, for work that has just been queued and can start now.
    Step(now);
    CheckInvariant(now);
}

// Brings everything up to one moment. It repeats until a pass changes nothing, because one part
// finishing can let another go on at the same time; the guard bounds the repeats.
void Machine::Step(Micros now)
{
    for (int guard = 0; guard < 1000; ++guard)
    {
        bool changed = false;
        // An unfinished command is given up one second after cmdBufAt_. The buffer is emptied
        // before InvalidCommand runs, or the next pass would find it again.
        if (!cmdBuf_.empty() && now - cmdBufAt_ >= 1000000)
        {
            std::string bad = cmdBuf_;
            cmdBuf_.clear();
            InvalidCommand(bad, now);
            changed = true;
        }
        // While paused the arm's action doesn't finish however late it is, and NextDeadline leaves
        // it out under the same condition.
        if (!paused_ && (act_ == Act::Move || act_ == Act::Pick || act_ == Act::Reset) && now >= actEnd_)
        {
            Finish(now);
            changed = true;
        }
        for (auto& r : recorders_)
        {
            if ((r.tray == TrayState::Opening || r.tray == TrayState::Closing) && now >= r.trayEnd)
            {
                bool opened = r.tray == TrayState::Opening;
                r.tray = opened ? TrayState::Open : TrayState::Closed;
                // Counted from the planned end of the movement, not from `now`, so a late call
                // doesn't lengthen the settling time.
                r.settledAt = r.trayEnd + Duration(cfg_.timing.recorderSettleMs);
                Event(now, "unit " + std::to_string(r.unit) + (opened ? " tray open" : " tray closed"));
                if (r.pos && !opened)
                    for (int id : places_[std::string(1, r.pos)])
                        History(id, now,
                                std::string("loaded in recorder ") + r.pos + " (unit " +
                                    std::to_string(r.unit) + ")");
                changed = true;
            }
        }
        // The two device steps return nothing here, so a new event number is the sign that they
        // did something. A change that logs no event doesn't cause another pass.
        uint64_t before = eventSeq_;
        PrinterStep(now);
        LaminatorStep(now);
        if (eventSeq_ != before)
            changed = true;
        if (!changed)
            break;
    }
    // Held-back inquiries due now are answered with the world as it is now.
    while (!delayed_.empty() && delayed_.front().first <= now)
    {
        // Copied and removed before it is answered, since pop_front destroys the stored text. Just
        // the front is looked at, so the queue has to be in order of time.
        std::string cmd = delayed_.front().second;
        delayed_.pop_front();
        Answer(cmd, now);
    }
}

// Returns the earliest time at which Step has something to do, or -1. Its conditions must match
// those in Step: a deadline that Step doesn't clear would come back at once and use up the guard
// in Advance.
Micros Machine::NextDeadline() const
{
    Micros next = -1;
    auto take = [&next](Micros t) {
        if (next < 0 || t < next)
            next = t;
    };
    if (!cmdBuf_.empty())
        take(cmdBufAt_ + 1000000);
    if (!delayed_.empty())
        take(delayed_.front().first);
    if (!paused_ && (act_ == Act::Move || act_ == Act::Pick || act_ == Act::Reset))
        take(actEnd_);
    for (const auto& r : recorders_)
        if (r.tray == TrayState::Opening || r.tray == TrayState::Closing)
            take(r.trayEnd);
    if (pstage_ != PStage::Idle)
        take(pstageEnd_);
    // During a printer stage pstageEnd_ is the deadline instead, so the tray's own end counts just
    // while the stage is idle.
    if (ptrayMoving_ && pstage_ == PStage::Idle)
        take(ptrayEnd_); // a move the robot asked for
    // The Heat stage has no end of its own here; the heater's deadline below covers the wait.
    if (lstage_ != LStage::Idle && lstage_ != LStage::Heat)
        take(lstageEnd_);
    if (heater_ == 'H')
        take(heatEnd_);
    return next;
}

} // namespace sim
