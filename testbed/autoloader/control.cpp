// Control channel commands: see README.md for the protocol.
#include "control.h"

#include "picture.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>

namespace sim
{

namespace
{

// Builds the one-line success answer. Empty data gives a bare "ok" with no space after it, so a
// reader can't tell "no value" from "an empty value". The data goes out as it is, so it must hold
// no line break; anything of several lines goes through Multi.
Reply Ok(const std::string& data = "")
{
    return Reply{data.empty() ? "ok\n" : "ok " + data + "\n"};
}
// Every refusal starts with "err", and RunScript relies on that: it compares the first three
// characters of the answer to decide whether a script line failed.
Reply Err(const std::string& reason)
{
    return Reply{"err " + reason + "\n"};
}

// Builds the answer of several lines: "ok", the data lines, then a line holding a single dot. The
// dot is the only end mark, so an empty list is still sent as "ok" followed by the dot, and a
// reader has to read on until it.
Reply Multi(const std::vector<std::string>& lines)
{
    std::string out = "ok\n";
    for (const auto& l : lines)
    {
        // A data line that starts with a dot gets a second one, so it can't be taken for the end
        // mark: ".x" goes out as "..x", and a reader takes one leading dot off again.
        if (!l.empty() && l[0] == '.')
            out += '.';
        // A data line never holds a line break of its own.
        for (char c : l)
            out += (c == '\n' || c == '\r') ? ' ' : c;
        out += '\n';
    }
    out += ".\n";
    return Reply{out};
}

// Reads a whole decimal number within lo..hi. *v is written only on success, so callers can set a
// default first and keep it after a refusal. Because strtoll does the reading, leading blanks and
// a sign are accepted: "+3" gives 3, while "3x" is refused.
bool ParseInt(const std::string& s, long long lo, long long hi, long long* v)
{
    // strtoll would stop at once on an empty text and leave *end at the terminator, which the test
    // below would take for a good 0.
    if (s.empty())
        return false;
    // strtoll sets errno when a number overflows but doesn't clear it on success, so a value left
    // by an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || x < lo || x > hi)
        return false;
    *v = x;
    return true;
}

// The same contract as ParseInt for a decimal fraction: the whole text must be used, and *v stays
// as it was on a refusal. Set passes pointers to live timing fields and counts on this, since a
// bad value must leave the old timing in place.
bool ParseDouble(const std::string& s, double lo, double hi, double* v)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    double x = std::strtod(s.c_str(), &end);
    // The range is tested as "not inside" rather than "below or above" because strtod also reads
    // "nan", and every comparison with NaN is false. Written the other way round, NaN would pass
    // as a value in range.
    if (errno || *end || !(x >= lo && x <= hi))
        return false;
    *v = x;
    return true;
}

// Stricter than ParseInt: no sign, no blank, and an empty text is no number. It is used to decide
// whether a word is an optional count or already part of what follows, so "on X 3 pause" has a
// count, whereas in "on X +3 pause" the command itself starts at "+3".
bool AllDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Reads a switch word, including the open and closed pair used for the laminator cover. It returns
// whether the word was understood, not the state; the state goes to *v, which is untouched when
// the word is unknown.
bool OnOff(const std::string& s, bool* v)
{
    if (s == "on" || s == "1" || s == "open")
        return *v = true, true;
    if (s == "off" || s == "0" || s == "closed" || s == "close")
        return *v = false, true;
    return false;
}

// Turns the two-character forms \r, \n and \t into the control characters, so that a setting
// holding line breaks can be given on one request line. A backslash before any other character
// yields that character, so a doubled one gives a single backslash; a lone backslash at the very
// end is kept.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '\\' && i + 1 < s.size())
        {
            char c = s[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        else
        {
            out += s[i];
        }
    }
    return out;
}

// Joins words from..to-1 with single blanks; to may lie past the end, and an empty range gives an
// empty text. Quotes and runs of blanks are already lost in the words, so where the exact text
// matters the handlers cut it out of the request line by its offset instead.
std::string Join(const std::vector<std::string>& t, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to && i < t.size(); ++i)
        out += (i > from ? " " : "") + t[i];
    return out;
}

// A held stand-in call is answered at the latest after this long: the
// stand-ins wait 60 s for any answer.
const long long kSpoolerHoldMs = 55000;

const char* const kHelp[] = {
    "info | status | world | discs | disc <id> | where <id> | count <place>",
    "printer | laminator | events [since <n>] | transcript [since <n>] | incidents | check",
    "clear incidents|events|transcript | port | documents <queue> | document-data <queue> <n>",
    "mechanics [clear] | view | snapshot <path.png>",
    "printer-data printer|laminator <hex> | document <queue> <docname> <hex> | jobs <queue>",
    "delete-jobs <queue> | delete-job <queue> <n> | tray <unit> open|close | drive-serial <unit>",
    "designer <event> <args...> | designer-installed | designer-events",
    "set <name> <value> | get <name> | settings | load <place> <n> | take <place>",
    "wire <position> <unit> | serial <position> <text|-> | burn <unit>",
    "button pick|pause|pause+pick | printer-button tray | printer-cartridge left|right",
    "fault ... | faults | fault clear | at <ms> <command> | on <robot command> [<n>] <command>",
    "on call <source> <part> [<n>] <command> | rules | rules clear | unrule | help | quit",
    "reset | mark <text> | wait <part> <timeout-ms> [since <n>] | note <source> <text>",
    "record <unit> | audit | put <disc> <place>",
};

// The kinds of fault "fault <kind> ..." arms, one row each: the words that
// arm it, its lines in "faults" and what "fault clear" puts back. A kind
// that is a count ("<kind> [count|forever]") or a switch ("<kind> on|off")
// of the world names its member; the others have functions of their own.
// The answer to words no row takes names every kind, in this order.
struct FaultKind;
using Words = std::vector<std::string>;
// Fits(): armed; NoFit(): the words are none of this kind's (the general
// usage answers); Refused(reason): this kind's own answer.
struct Arming
{
    // False only for NoFit. A refusal also has this true, because the words did belong to the
    // kind; whether the fault was armed shows in strReason being empty. Control::Fault therefore
    // tests fFits first and the reason second.
    bool fFits;
    std::string strReason;
};
Arming Fits()
{
    return Arming{true, ""};
}
Arming NoFit()
{
    return Arming{false, ""};
}
Arming Refused(const std::string& reason)
{
    return Arming{true, reason};
}

// A row must be complete in one of three ways: a count member, a switch member, or functions of
// its own. ArmKind, ListKind and ClearKind try the functions, then the count, and take the switch
// for whatever is left, so a row with none of them would go through a null member pointer. Count,
// Switch and Own each fill in one full set.
struct FaultKind
{
    const char* pszName;
    int Machine::*pCount = nullptr;
    bool Machine::*pSwitch = nullptr;
    Arming (*Arm)(Machine& w, const Words& t, Micros now) = nullptr;
    void (*List)(const Machine& w, Micros now, std::vector<std::string>* pLines) = nullptr;
    void (*Clear)(Machine& w) = nullptr;
};

// The count member holds how many times the fault is still to strike: 0 is disarmed and a negative
// value means forever. The pointer names a member, not an object, so the table can be constant and
// be applied to whichever Machine is passed in.
FaultKind Count(const char* pszName, int Machine::*pCount)
{
    FaultKind k{pszName};
    k.pCount = pCount;
    return k;
}
FaultKind Switch(const char* pszName, bool Machine::*pSwitch)
{
    FaultKind k{pszName};
    k.pSwitch = pSwitch;
    return k;
}
// For kinds whose state isn't a single count or switch. All three functions are needed together:
// one left null would send its step on to the count and switch branches, where this row has
// nothing set. They are plain function pointers, so the lambdas in the table can't capture and
// must take all they need from their arguments.
FaultKind Own(const char* pszName, Arming (*arm)(Machine&, const Words&, Micros),
              void (*list)(const Machine&, Micros, std::vector<std::string>*), void (*clear)(Machine&))
{
    FaultKind k{pszName};
    k.Arm = arm;
    k.List = list;
    k.Clear = clear;
    return k;
}

// An optional count at word i: a number of times (1 when there is none), or
// "forever" (-1).
bool CountAt(const Words& t, size_t i, long long* n)
{
    *n = 1;
    // The count has to be the last word, so anything after it is refused here rather than ignored.
    // "fault checksum 2" has three words and i = 2, which passes; "fault checksum 2 x" has four
    // and fails.
    if (t.size() > i + 1)
        return false;
    if (t.size() > i && t[i] == "forever")
        return *n = -1, true;
    // A count of 0 is out of range, so this way can't be used to disarm a fault; that is what
    // "fault clear" is for. No word at all leaves the default of 1 set above.
    return t.size() <= i || ParseInt(t[i], 1, 1000000, n);
}

std::string Times(int k)
{
    return k < 0 ? std::string("forever") : std::to_string(k);
}

// "<what> <times>" while k is not 0.
void ListCount(std::vector<std::string>* pLines, const std::string& what, int k)
{
    // 0 means disarmed, so such a fault puts no line in "faults". A count is shown as it stands at
    // this moment: one armed with 5 and struck twice reads 3 if each strike takes one off.
    if (k)
        pLines->push_back(what + " " + Times(k));
}

// "<kind> checksum|short [count]" of a printer-data reply.
Arming ArmReply(ReplyFault* pReply, const Words& t)
{
    // Words that name neither form are NoFit and get the general usage, while a bad count after a
    // valid form gets this kind's own usage. The size is tested first so that t[2] is there to be
    // read.
    if (t.size() < 3 || (t[2] != "checksum" && t[2] != "short"))
        return NoFit();
    long long n = 1;
    if (!CountAt(t, 3, &n))
        return Refused("usage: fault " + t[1] + " checksum|short [count]");
    (t[2] == "checksum" ? pReply->checksumCount : pReply->shortCount) = static_cast<int>(n);
    return Fits();
}
void ListReply(std::vector<std::string>* pLines, const std::string& what, const ReplyFault& reply)
{
    // The two counts are armed separately, and arming one leaves the other alone, so a device can
    // show both lines at once.
    ListCount(pLines, what + " checksum", reply.checksumCount);
    ListCount(pLines, what + " short", reply.shortCount);
}

const FaultKind kFaultKinds[] = {
    Own(
        "silence",
        [](Machine& w, const Words& t, Micros now) {
            long long ms = 0;
            if (t.size() != 3 || !ParseInt(t[2], 0, 3600000, &ms))
                return NoFit();
            // The world's clock counts in microseconds: 500 ms at now gives now + 500000. A time
            // of 0 ms ends a silence early instead of starting an empty one. Once the moment has
            // passed nothing has to be put back, since the listing compares it with now.
            w.silentUntil = ms ? now + ms * 1000 : 0;
            return Fits();
        },
        [](const Machine& w, Micros now, std::vector<std::string>* p) {
            if (w.silentUntil > now)
                p->push_back("silence " + FormatTime(w.silentUntil - now));
        },
        [](Machine& w) { w.silentUntil = 0; }),
    Own(
        "garbage",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 4 || (t[2] != "before" && t[2] != "after"))
                return NoFit();
            std::string bytes;
            long long n = 1;
            if (!FromHex(t[3], &bytes) || !CountAt(t, 4, &n))
                return Refused("usage: fault garbage before|after <hex> [count]");
            // Bytes before and bytes after a frame are kept and counted apart, so both can be
            // armed at the same time; arming one side again replaces only that side's bytes and
            // count.
            FrameFaults& ff = w.frameFaults;
            (t[2] == "before" ? ff.garbageBefore : ff.garbageAfter) = bytes;
            (t[2] == "before" ? ff.garbageBeforeCount : ff.garbageAfterCount) = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            const FrameFaults& ff = w.frameFaults;
            ListCount(p, "garbage before " + ToHex(ff.garbageBefore), ff.garbageBeforeCount);
            ListCount(p, "garbage after " + ToHex(ff.garbageAfter), ff.garbageAfterCount);
        },
        [](Machine& w) {
            FrameFaults& ff = w.frameFaults;
            ff.garbageBefore.clear();
            ff.garbageAfter.clear();
            ff.garbageBeforeCount = ff.garbageAfterCount = 0;
        }),
    Own(
        "checksum",
        [](Machine& w, const Words& t, Micros) {
            long long n = 1;
            if (!CountAt(t, 2, &n))
                return NoFit();
            w.frameFaults.checksumCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListCount(p, "checksum", w.frameFaults.checksumCount);
        },
        [](Machine& w) { w.frameFaults.checksumCount = 0; }),
    Own(
        "length",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 3)
                return NoFit();
            long long len = 0, n = 1;
            // Both numbers are read into locals before the world is touched, so a refused request
            // leaves a fault armed earlier exactly as it was. The other kinds with several values
            // work the same way.
            if (!ParseInt(t[2], 0, 255, &len) || !CountAt(t, 3, &n))
                return Refused("usage: fault length <0..255> [count]");
            w.frameFaults.lengthValue = static_cast<int>(len);
            w.frameFaults.lengthCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListCount(p, "length " + std::to_string(w.frameFaults.lengthValue), w.frameFaults.lengthCount);
        },
        [](Machine& w) { w.frameFaults.lengthValue = w.frameFaults.lengthCount = 0; }),
    Own(
        "state",
        [](Machine& w, const Words& t, Micros) {
            long long n = 1;
            if (t.size() < 3 || t[2].size() != 1 || !CountAt(t, 3, &n))
                return NoFit();
            w.frameFaults.stateLetter = t[2][0];
            w.frameFaults.stateCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListCount(p, std::string("state ") + w.frameFaults.stateLetter, w.frameFaults.stateCount);
        },
        [](Machine& w) {
            w.frameFaults.stateLetter = 0;
            w.frameFaults.stateCount = 0;
        }),
    Own(
        "field",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 4)
                return NoFit();
            long long index = 0, n = 1;
            if (!ParseInt(t[2], 0, 10, &index) || t[3].size() != 1 || !CountAt(t, 4, &n))
                return Refused("usage: fault field <byte index 0..10> <letter> [count]");
            w.frameFaults.fieldIndex = static_cast<int>(index);
            w.frameFaults.fieldLetter = t[3][0];
            w.frameFaults.fieldCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            const FrameFaults& ff = w.frameFaults;
            ListCount(p, "field " + std::to_string(ff.fieldIndex) + " " + std::string(1, ff.fieldLetter),
                      ff.fieldCount);
        },
        [](Machine& w) {
            w.frameFaults.fieldIndex = w.frameFaults.fieldCount = 0;
            w.frameFaults.fieldLetter = 0;
        }),
    Own(
        "delay",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 3)
                return NoFit();
            long long ms = 0, n = 1;
            if (!ParseInt(t[2], 0, 600000, &ms) || !CountAt(t, 3, &n))
                return Refused("usage: fault delay <ms> [count]");
            w.delayMs = static_cast<int>(ms);
            w.delayCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListCount(p, "delay " + std::to_string(w.delayMs), w.delayCount);
        },
        [](Machine& w) { w.delayMs = w.delayCount = 0; }),
    // At once: the robot's error state, which its own reset clears.
    Own(
        "error",
        [](Machine& w, const Words& t, Micros now) {
            if (t.size() != 3 || t[2].size() != 1 || t[2][0] < 'A' || t[2][0] > 'F')
                return NoFit();
            // Unlike its neighbours this acts at once and leaves nothing armed. That is why its
            // list function adds no line and its clear function has nothing to undo: "fault clear"
            // doesn't end an error state set here.
            w.InjectError(t[2][0], now);
            return Fits();
        },
        [](const Machine&, Micros, std::vector<std::string>*) {}, [](Machine&) {}),
    Count("move-error", &Machine::moveErrors),
    Count("mispick", &Machine::mispicks),
    Own(
        "drop-disc",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() != 2)
                return NoFit();
            w.dropDisc = true;
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            if (w.dropDisc)
                p->push_back("drop-disc");
        },
        [](Machine& w) { w.dropDisc = false; }),
    Switch("printer-offline", &Machine::printerOffline),
    Switch("printer-cable", &Machine::printerCable),
    Switch("printer-silent", &Machine::printerSilent),
    Switch("printer-error", &Machine::printerError),
    Own(
        "printer-reply", [](Machine& w, const Words& t, Micros) { return ArmReply(&w.printerReply, t); },
        [](const Machine& w, Micros, std::vector<std::string>* p) { ListReply(p, "printer-reply", w.printerReply); },
        [](Machine& w) { w.printerReply = ReplyFault(); }),
    Count("printer-tray-jam", &Machine::printerTrayJam),
    Count("printer-no-eject", &Machine::printerNoEject),
    Own(
        "laminator-error",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() != 3)
                return NoFit();
            std::string b;
            // A single digit is padded to a whole byte, so "5" and "05" both set 0x05. A value of
            // 0 is the same as no error, since the listing shows the fault only when the byte
            // isn't 0.
            std::string hex = t[2].size() == 1 ? "0" + t[2] : t[2];
            if (!FromHex(hex, &b) || b.size() != 1)
                return Refused("usage: fault laminator-error <hex byte>");
            w.lamError = static_cast<uint8_t>(b[0]);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            char b[8];
            std::snprintf(b, sizeof b, "%02x", w.lamError & 0xFFu);
            if (w.lamError)
                p->push_back(std::string("laminator-error ") + b);
        },
        [](Machine& w) { w.lamError = 0; }),
    Own(
        "laminator-cover",
        [](Machine& w, const Words& t, Micros now) {
            bool on = false;
            if (t.size() != 3 || !OnOff(t[2], &on))
                return NoFit();
            w.SetLaminatorCover(on, now);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            if (w.lamCover)
                p->push_back("laminator-cover open");
        },
        [](Machine& w) { w.lamCover = false; }),
    Switch("laminator-silent", &Machine::laminatorSilent),
    Own(
        "laminator-drop",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() != 2)
                return NoFit();
            w.laminatorDrop = true;
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            if (w.laminatorDrop)
                p->push_back("laminator-drop");
        },
        [](Machine& w) { w.laminatorDrop = false; }),
    Own(
        "laminator-reply", [](Machine& w, const Words& t, Micros) { return ArmReply(&w.laminatorReply, t); },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListReply(p, "laminator-reply", w.laminatorReply);
        },
        [](Machine& w) { w.laminatorReply = ReplyFault(); }),
    Count("laminator-lose", &Machine::laminatorLose),
    // A call of the spooler stand-in that fails ("spooler open|start|write
    // <queue> [count]"), or that is held until an event
    // ("spooler hold open|start|write|enddoc <queue> <event text>").
    Own(
        "spooler",
        [](Machine& w, const Words& t, Micros) {
            auto queue = [](const std::string& q) { return q == "printer" || q == "laminator"; };
            // The event text has to be one word, so a text with blanks needs quotes: fault spooler
            // hold open printer "tray out" stores "tray out" under the key "open printer". Words
            // after "hold" that fit nothing here fall to the next test, where "hold" is no call
            // name, and end as NoFit.
            if (t.size() == 6 && t[2] == "hold" &&
                (t[3] == "open" || t[3] == "start" || t[3] == "write" || t[3] == "enddoc") && queue(t[4]) &&
                !t[5].empty())
            {
                // The key is the call and the queue with one blank between them. Control::Note
                // builds its key from the reported call in the same way, so the two must change
                // together. Arming the same call again replaces the text.
                w.spoolerHolds[t[3] + " " + t[4]] = t[5];
                return Fits();
            }
            if (t.size() < 4 || (t[2] != "open" && t[2] != "start" && t[2] != "write") || !queue(t[3]))
                return NoFit();
            long long n = 1;
            if (!CountAt(t, 4, &n))
                return Refused("usage: fault spooler open|start|write printer|laminator [count]");
            // Fails and holds are kept in two maps under the same kind of key, so one call can
            // have both armed. Note looks at the fails first, and a hold is reached only when no
            // failure was taken.
            w.spoolerFaults[t[2] + " " + t[3]] = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            for (const auto& [call, k] : w.spoolerFaults)
                ListCount(p, "spooler " + call, k);
            for (const auto& [call, part] : w.spoolerHolds)
                p->push_back("spooler hold " + call + " " + part);
        },
        [](Machine& w) {
            w.spoolerFaults.clear();
            w.spoolerHolds.clear();
        }),
    Own(
        "designer",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 3 || t[2] != "fail-print")
                return NoFit();
            long long n = 1;
            if (!CountAt(t, 3, &n))
                return Refused("usage: fault designer fail-print [count]");
            w.designerFailPrints = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            ListCount(p, "designer fail-print", w.designerFailPrints);
        },
        [](Machine& w) { w.designerFailPrints = 0; }),
    Own(
        "tray-jam",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 4)
                return NoFit();
            // The error number is optional and stays 5 when left out. "fault tray-jam 3 2" jams
            // unit 3 twice with error 5; "fault tray-jam 3 2 21" does the same with error 21. Here
            // the count is required, and unlike in CountAt it may be 0, which disarms just this
            // unit.
            long long unit = 0, times = 0, err = 5;
            bool forever = t[3] == "forever";
            if (!ParseInt(t[2], -1000000, 1000000, &unit) || (!forever && !ParseInt(t[3], 0, 1000000, &times)) ||
                t.size() > 5 || (t.size() > 4 && !ParseInt(t[4], -2147483647LL, 2147483647LL, &err)))
                return Refused("usage: fault tray-jam <unit> <count|forever> [error number]");
            // The unit is looked up only after all the words are read, so bad words are answered
            // with the usage even when the unit doesn't exist either.
            Recorder* r = w.FindUnit(static_cast<int>(unit));
            if (!r)
                return Refused("no-such-unit");
            r->jamCount = forever ? -1 : static_cast<int>(times);
            r->jamError = static_cast<int>(err);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            for (const auto& r : w.Recorders())
                if (r.jamCount)
                    p->push_back("tray-jam " + std::to_string(r.unit) + " " + Times(r.jamCount) + " " +
                                 std::to_string(r.jamError));
        },
        [](Machine& w) {
            // Only the count is put back. The error number stays in the recorder but has no effect
            // on the listing while the count is 0, and the next arming sets both again.
            for (const auto& r : w.Recorders())
                w.FindUnit(r.unit)->jamCount = 0;
        }),
    Own(
        "tray-lie",
        [](Machine& w, const Words& t, Micros) {
            if (t.size() < 3)
                return NoFit();
            long long unit = 0, n = 1;
            if (!ParseInt(t[2], -1000000, 1000000, &unit) || !CountAt(t, 3, &n))
                return Refused("usage: fault tray-lie <unit> [count|forever]");
            Recorder* r = w.FindUnit(static_cast<int>(unit));
            if (!r)
                return Refused("no-such-unit");
            r->lieCount = static_cast<int>(n);
            return Fits();
        },
        [](const Machine& w, Micros, std::vector<std::string>* p) {
            for (const auto& r : w.Recorders())
                ListCount(p, "tray-lie " + std::to_string(r.unit), r.lieCount);
        },
        [](Machine& w) {
            for (const auto& r : w.Recorders())
                w.FindUnit(r.unit)->lieCount = 0;
        }),
};

// Arms one kind from the request's words. A count kind takes the word after its name as an
// optional count, so "fault mispick" arms one; a switch kind needs exactly three words, so "fault
// printer-silent" without on or off is NoFit and gets the general usage.
Arming ArmKind(const FaultKind& k, Machine& w, const Words& t, Micros now)
{
    if (k.Arm)
        return k.Arm(w, t, now);
    if (k.pCount)
    {
        long long n = 1;
        if (!CountAt(t, 2, &n))
            return NoFit();
        w.*k.pCount = static_cast<int>(n);
        return Fits();
    }
    bool on = false;
    if (t.size() != 3 || !OnOff(t[2], &on))
        return NoFit();
    w.*k.pSwitch = on;
    return Fits();
}

void ListKind(const FaultKind& k, const Machine& w, Micros now, std::vector<std::string>* pLines)
{
    if (k.List)
        k.List(w, now, pLines);
    else if (k.pCount)
        ListCount(pLines, k.pszName, w.*k.pCount);
    else if (w.*k.pSwitch)
        pLines->push_back(std::string(k.pszName) + " on");
}

// Puts one kind back to its unarmed state. "fault clear" runs this over the whole table, so a new
// row is covered as soon as it has a count, a switch or a clear function.
void ClearKind(const FaultKind& k, Machine& w)
{
    if (k.Clear)
        k.Clear(w);
    else if (k.pCount)
        w.*k.pCount = 0;
    else
        w.*k.pSwitch = false;
}

} // namespace

// Splits a request into words at blanks and tabs. A word that starts with a quote runs to the next
// quote, may hold blanks and may be empty; there is no escape inside it, and one left open runs to
// the end of the line. A quote in the middle of a word is an ordinary character.
std::vector<std::string> SplitWords(const std::string& line, std::vector<size_t>* starts)
{
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (i < n)
    {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        // The offset is noted before the quote is skipped, so cutting the line there keeps the
        // quotes: in at 500 note x "a b" word 2 starts at 7, and the rest can be split again later
        // with the same result. Offsets and words stay in step, one for one.
        if (starts)
            starts->push_back(i);
        std::string w;
        if (line[i] == '"')
        {
            ++i;
            while (i < n && line[i] != '"')
                w += line[i++];
            // Steps over the closing quote if there is one. What follows it directly starts a new
            // word even without a blank, so "a"b gives the two words a and b.
            if (i < n)
                ++i;
        }
        else
        {
            while (i < n && line[i] != ' ' && line[i] != '\t')
                w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

Control::Control(Machine& world) : w_(world), view_(world)
{
    // The hook keeps a plain pointer to this object, so the Control must stay where it is and live
    // as long as the machine can call the hook.
    w_.commandHook = [this](const std::string& cmd, Micros now) { OnRobotCommand(cmd, now); };
}

// Counts down the rules waiting for a robot command and runs those that reach zero. Rules with a
// source belong to OnCall and are passed over here; both sorts share the one list.
void Control::OnRobotCommand(const std::string& cmd, Micros now)
{
    std::vector<std::string> due;
    for (auto it = on_.begin(); it != on_.end();)
    {
        // The order of the tests matters: the count is lowered only when the command matches. A
        // rule set with 3 goes 3, 2, 1 and fires at the third match; it is then taken off the
        // list, so each rule fires once.
        if (it->source.empty() && it->robotCommand == cmd && --it->remaining <= 0)
        {
            due.push_back(it->command);
            it = on_.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // The commands are run only after the walk is over, and from copies. A command can itself add
    // rules, clear them or reset everything, which would pull the list away from under the
    // iterator.
    RunDue(due, cmd, now);
}

void Control::RunDue(const std::vector<std::string>& due, const std::string& why, Micros now)
{
    for (const auto& c : due)
    {
        // Nobody is waiting for a rule's answer, so its first line goes into the event log
        // instead. That is the place to see that a rule's command was refused, as a refusal
        // doesn't stop the rules after it.
        Reply r = Handle(c, now);
        w_.Event(now, "rule on " + why + ": " + c + " -> " + r.text.substr(0, r.text.find('\n')));
    }
}

void Control::OnCall(const std::string& source, const std::string& text, Micros now)
{
    std::vector<std::string> due;
    for (auto it = on_.begin(); it != on_.end();)
    {
        if (!it->source.empty() && it->source == source && text.find(it->part) != std::string::npos &&
            --it->remaining <= 0)
        {
            due.push_back(it->command);
            it = on_.erase(it);
        }
        else
        {
            ++it;
        }
    }
    RunDue(due, "call " + source, now);
}

void Control::SetStart(const Config& cfg, const std::string& script)
{
    startCfg_ = cfg;
    haveStart_ = true;
    script_ = script;
}

// Brings the world back to its start. The start settings are a copy apart from the live ones that
// Set changes, so a reset drops those changes. The old rules go first; the script runs last, so
// the rules and faults it sets are there afterwards. A failing script is reported, but the reset
// itself has been done by then.
Reply Control::Reset(Micros now)
{
    at_.clear();
    on_.clear();
    designerEvents_.clear();
    w_.Reset(haveStart_ ? startCfg_ : Config(), now);
    if (!script_.empty())
    {
        std::string message;
        if (!RunScript(script_, now, &message))
            return Err("script: " + message);
    }
    return Ok();
}

// Decides whether a waiting reply can be answered now, and returns false while it has to go on
// waiting. It changes nothing itself, so it can be asked again and again with a later now.
bool Control::WaitAnswer(const Reply& r, Micros now, std::string* text) const
{
    // The event is looked for before the time is checked, so one that is there at the deadline
    // still counts. A reply with an answer of its own, such as a spooler hold, gives that answer
    // both when the event comes and when the time runs out.
    if (const LogLine* l = w_.FindEvent(r.waitFor, r.waitFrom))
    {
        *text = !r.answer.empty() ? r.answer
                                  : "ok " + std::to_string(l->seq) + " " + FormatTime(l->at) + " " + l->text + "\n";
        return true;
    }
    if (now >= r.waitUntil)
    {
        *text = !r.answer.empty() ? r.answer : "err timeout\n";
        return true;
    }
    return false;
}

// A stand-in reports a call it got: "note <source> <text...>". The rules on
// that call run first; then a spooler fault armed for it answers "ok fail",
// a spooler hold answers "ok" only once its event is there (the stand-in's
// call waits that long, at most kSpoolerHoldMs), and a designer fault on its
// print answers "ok fail".
Reply Control::Note(const std::vector<std::string>& t, const std::string& text, Micros now)
{
    if (t.size() < 3)
        return Err("usage: note <source> <text...>");
    // The call is logged and its rules run before any fault is looked up. A rule on this call can
    // therefore arm a fault or a hold that already applies to this same call.
    w_.Event(now, t[1] + ": " + text);
    OnCall(t[1], text, now);
    // "enddoc" isn't in this list because only open, start and write can be armed to fail; it can
    // still be held, which the second block handles.
    if (t[1] == "spooler" && t.size() >= 4 && (t[2] == "open" || t[2] == "start" || t[2] == "write"))
    {
        auto it = w_.spoolerFaults.find(t[2] + " " + t[3]);
        if (it != w_.spoolerFaults.end() && TakeOne(it->second))
        {
            // An entry is dropped once its count is used up, so the map doesn't gather dead keys.
            // One armed forever holds -1 rather than 0 and stays until it is cleared.
            if (it->second == 0)
                w_.spoolerFaults.erase(it);
            w_.Event(now, "fault: spooler fails " + t[2] + " for " + t[3]);
            return Ok("fail");
        }
    }
    if (t[1] == "spooler" && t.size() >= 4)
    {
        auto it = w_.spoolerHolds.find(t[2] + " " + t[3]);
        if (it != w_.spoolerHolds.end())
        {
            Reply held;
            held.wait = true;
            held.answer = "ok\n";
            held.waitFor = it->second;
            // A hold is used once: it leaves the map as the call is held, and the next call of the
            // same kind is answered at once unless it is armed again. The text was copied into the
            // reply just before, since the iterator is gone after this.
            w_.spoolerHolds.erase(it);
            w_.Event(now, "fault: spooler holds " + t[2] + " for " + t[3] + " until \"" + held.waitFor + "\"");
            // This has to come after the event above. That event quotes the awaited text, so a
            // wait that started any earlier would find its own announcement and end at once.
            held.waitFrom = w_.LastEventSeq() + 1;
            held.waitUntil = now + static_cast<Micros>(kSpoolerHoldMs) * 1000;
            return held;
        }
    }
    if (t[1] == "designer" && t[2] == "slot9" && TakeOne(w_.designerFailPrints))
    {
        w_.Event(now, "fault: designer answers its print with a failure");
        return Ok("fail");
    }
    return Ok();
}

// Runs the "at" rules that are due. Each pass searches the list from the start because the command
// just run may have added or cleared rules. Among several due rules the first in the list is run
// first, not the one with the earliest time.
void Control::Advance(Micros now)
{
    // A command may add a rule that is due at once, such as "at 0 ...", and a start script can do
    // so again at every reset. The limit of 1000 rules per call makes the loop end in any case;
    // what is left is still in the list for the next call.
    for (size_t guard = 0; guard < 1000; ++guard)
    {
        auto it = at_.begin();
        for (; it != at_.end(); ++it)
            if (it->at <= now)
                break;
        if (it == at_.end())
            return;
        // The text is copied and the rule removed before the command runs. Handle takes its line
        // by reference, and the command may clear the very list the text came from.
        std::string c = it->command;
        at_.erase(it);
        Reply r = Handle(c, now);
        w_.Event(now, "rule at: " + c + " -> " + r.text.substr(0, r.text.find('\n')));
    }
}

// The earliest time among the "at" rules, or -1 when there are none. A caller has to test for -1
// before using it as a time. The list isn't kept sorted, hence the full search.
Micros Control::NextDeadline() const
{
    Micros next = -1;
    for (const auto& r : at_)
        if (next < 0 || r.at < next)
            next = r.at;
    return next;
}

// Runs a file of requests line by line, all at the same moment now: no time passes between two
// lines, so later steps have to be set with "at" or "on". Blank lines and lines starting with #
// are skipped but counted, so the number in the message is the line's place in the file.
bool Control::RunScript(const std::string& path, Micros now, std::string* message)
{
    std::ifstream in(path);
    if (!in)
    {
        *message = "cannot read script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Reply r = Handle(line, now);
        // The first refused line stops the script; the lines before it keep their effect. The
        // answer's closing line break is cut off, because the message is put into another one-line
        // answer.
        if (r.text.compare(0, 3, "err") == 0)
        {
            *message = path + ":" + std::to_string(number) + ": " + r.text.substr(0, r.text.size() - 1);
            return false;
        }
    }
    return true;
}

// Maps the robot's short names to the world's places: "3" becomes "bin3" and "E" the laminator.
// Full names pass only if the world knows them. An empty result means no such place, which the
// handlers treat as a usage error.
std::string Control::NormalizePlace(const std::string& p) const
{
    if (p.size() == 1 && p[0] >= '1' && p[0] <= '5')
        return "bin" + p;
    if (p == "E")
        return "laminator";
    // Only one of the two letters is the printer's position in a given world. If that is "S", then
    // "S" gives the printer and "I" gives nothing, although both are letters a printer can have.
    if (p == "S" || p == "I")
        return p[0] == w_.PrinterPos() ? "printer" : "";
    return w_.IsPlace(p) ? p : "";
}

std::vector<std::string> Control::Settings() const
{
    const Config& c = w_.config();
    const Timing& t = c.timing;
    auto num = [](double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    // Line breaks in the text are shown as \r and \n, the forms Unescape reads, so that the
    // setting stays on one line of the answer.
    std::string vt;
    for (char ch : c.versionText)
        vt += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    // Most values come from the config, but the printer config and the laminator counter are asked
    // of the machine, which holds their current state. The version letter shows the one in effect:
    // with none set it is D for four drives and B for any other number. Get searches these same
    // lines, so a setting missing here can't be read.
    return {
        "move-ms=" + num(t.moveMs),
        "pick-ms=" + num(t.pickMs),
        "reset-ms=" + num(t.resetMs),
        "printer-tray-ms=" + num(t.printerTrayMs),
        "print-ms=" + num(t.printMs),
        "lam-tray-ms=" + num(t.lamTrayMs),
        "laminate-ms=" + num(t.laminateMs),
        "heat-ms=" + num(t.heatMs),
        "recorder-tray-ms=" + num(t.recorderTrayMs),
        "recorder-settle-ms=" + num(t.recorderSettleMs),
        "speed=" + num(t.speed),
        "profile=" + c.profile,
        "strict-pacing=" + std::string(c.strictPacing ? "1" : "0"),
        "extra=" + std::string(1, c.extra),
        "version-type=" + std::string(1, c.versionType),
        "firmware=" + c.firmware,
        "version-letter=" + std::string(1, c.versionLetter ? c.versionLetter : (c.drives == 4 ? 'D' : 'B')),
        "version-text=" + vt,
        "designer=" + std::string(c.designerInstalled ? "1" : "0"),
        "printer-config=" + std::to_string(w_.PrinterConfig()),
        "ink-per-print=" + std::to_string(c.inkPerPrint),
        "lam-counter=" + std::to_string(w_.Laminator().counter),
        "lam-firmware=" + c.lamFirmware,
    };
}

// Changes one setting of the live world. The time settings share one path through a pointer to
// their field; the rest are checked one by one, each against its own range. A refused value leaves
// the setting as it was.
Reply Control::Set(const std::string& name, const std::string& value, Micros now)
{
    Config& c = w_.config();
    Timing& t = c.timing;
    double* ms = name == "move-ms"              ? &t.moveMs
                 : name == "pick-ms"            ? &t.pickMs
                 : name == "reset-ms"           ? &t.resetMs
                 : name == "printer-tray-ms"    ? &t.printerTrayMs
                 : name == "print-ms"           ? &t.printMs
                 : name == "lam-tray-ms"        ? &t.lamTrayMs
                 : name == "laminate-ms"        ? &t.laminateMs
                 : name == "heat-ms"            ? &t.heatMs
                 : name == "recorder-tray-ms"   ? &t.recorderTrayMs
                 : name == "recorder-settle-ms" ? &t.recorderSettleMs
                                                : nullptr;
    if (ms)
    {
        // The number goes straight into the field the pointer names. Changing a single time this
        // way doesn't touch the profile name, so "settings" may show a profile whose times have
        // since been altered.
        if (!ParseDouble(value, 0, 3600000, ms))
            return Err("usage: set " + name + " <0..3600000 ms>");
        return Ok();
    }
    long long v = 0;
    if (name == "speed")
    {
        if (!ParseDouble(value, 0.001, 100000, &t.speed))
            return Err("usage: set speed <factor>");
    }
    else if (name == "extra" || name == "version-type" || name == "version-letter")
    {
        if (value.size() != 1)
            return Err("usage: set " + name + " <one character>");
        (name == "extra" ? c.extra : name == "version-type" ? c.versionType : c.versionLetter) = value[0];
    }
    else if (name == "firmware")
    {
        c.firmware = value;
    }
    else if (name == "version-text")
    {
        c.versionText = Unescape(value);
    }
    else if (name == "designer")
    {
        bool on = false;
        if (!OnOff(value, &on))
            return Err("usage: set designer 0|1");
        c.designerInstalled = on;
    }
    else if (name == "printer-config")
    {
        if (!ParseInt(value, 0, 255, &v))
            return Err("usage: set printer-config <0..255>");
        c.printerConfig = static_cast<int>(v);
    }
    else if (name == "ink-per-print")
    {
        if (!ParseInt(value, 0, 0xFFFFFFFFLL, &v))
            return Err("usage: set ink-per-print <n>");
        c.inkPerPrint = static_cast<uint32_t>(v);
    }
    else if (name == "lam-counter")
    {
        if (!ParseInt(value, 0, 0xFFFFFF, &v))
            return Err("usage: set lam-counter <0..16777215>");
        w_.SetLaminatorCounter(static_cast<uint32_t>(v), now);
    }
    else if (name == "profile")
    {
        // The profile works on the live timing, and its name is stored only once it has been
        // accepted. Times set by hand should therefore be given after the profile, not before it.
        if (!ApplyProfile(value, &t))
            return Err("usage: set profile fast|standard|realistic");
        c.profile = value;
    }
    else if (name == "strict-pacing")
    {
        bool on = false;
        if (!OnOff(value, &on))
            return Err("usage: set strict-pacing 0|1");
        c.strictPacing = on;
    }
    else if (name == "lam-firmware")
    {
        c.lamFirmware = value;
    }
    else
    {
        return Err("unknown setting " + name);
    }
    return Ok();
}

// Arms a fault, or with exactly "fault clear" puts every kind back. The kind is found by its name
// and then judges the words itself; NoFit lets the search run out, which leads to the general
// usage built from the table.
Reply Control::Fault(const std::vector<std::string>& t, Micros now)
{
    const std::string what = t.size() > 1 ? t[1] : "";
    if (what == "clear" && t.size() == 2)
    {
        for (const FaultKind& k : kFaultKinds)
            ClearKind(k, w_);
        w_.Event(now, "faults cleared");
        return Ok();
    }
    for (const FaultKind& k : kFaultKinds)
    {
        if (what != k.pszName)
            continue;
        Arming a = ArmKind(k, w_, t, now);
        if (!a.fFits)
            continue;
        if (!a.strReason.empty())
            return Err(a.strReason);
        w_.Event(now, "fault armed: " + Join(t, 1, t.size()));
        // Lets the world act on the new fault at this same moment, so that the next request
        // already sees its effect.
        w_.Advance(now);
        return Ok();
    }
    std::string usage = "usage: fault ";
    for (const FaultKind& k : kFaultKinds)
        usage += std::string(k.pszName) + "|";
    return Err(usage + "clear ...");
}

std::vector<std::string> Control::FaultList(Micros now) const
{
    std::vector<std::string> lines;
    for (const FaultKind& k : kFaultKinds)
        ListKind(k, w_, now, &lines);
    return lines;
}

// One request as its handler sees it.
struct Request
{
    // The three references point into Control::Handle's own variables and are good only until the
    // handler returns. A handler that keeps some text for later, as the rules do, has to copy it.
    const std::string& line;           // the line as it came
    const std::vector<std::string>& t; // its words; t[0] names the request
    const std::vector<size_t>& starts; // offset of each word in line
    size_t n;                          // number of words
    Micros now;
};

// The handlers of the control requests, one function each (a few requests
// that share their checks share a helper). They are the Control's friend:
// they work on its world, its rules and its view.
struct Requests
{
    using Handler = Reply (*)(Control& c, const Request& r);

    // One row of the request table. The first row whose name, word count and
    // second word fit the request handles it.
    struct Row
    {
        const char* name;
        // A wrong number of words here makes the row not fit at all, so "reset now" is answered
        // with "unknown-command". Rows with 0 leave the checking to their handler, which can
        // answer with a usage line.
        size_t words;       // exactly this many words, or 0: any number
        const char* second; // the second word must be this, or nullptr: any
        Handler handler;
    };

    static Handler Find(const Request& r);

    // Lining tests up with the world.
    static Reply Reset(Control& c, const Request& r) { return c.Reset(r.now); }

    static Reply Mark(Control& c, const Request& r)
    {
        if (r.n < 2)
            return Err("usage: mark <text...>");
        // The answer is the number of the new event. If it is 42, "events since 42" lists just
        // what happened after the mark, since LogSince shows only higher numbers. The text is cut
        // from the line, so its blanks and quotes are kept.
        return Ok(std::to_string(c.w_.Event(r.now, "mark " + r.line.substr(r.starts[1]))));
    }

    // Waits for an event containing the given text. If it is already there the answer comes at
    // once; otherwise the reply is returned unanswered, with wait set and the terms that
    // WaitAnswer later checks. A timeout of 0 thus only asks whether the event is there.
    static Reply Wait(Control& c, const Request& r)
    {
        const auto& t = r.t;
        long long ms = 0, since = 0;
        bool hasSince = r.n == 5 && t[3] == "since" && ParseInt(t[4], 0, 1LL << 62, &since);
        // The word count is tested first, so that t[1] and t[2] are read only when they exist.
        // Five words whose last pair is no valid "since <n>" fail the same test.
        if ((r.n != 3 && !hasSince) || t[1].empty() || !ParseInt(t[2], 0, 3600000, &ms))
            return Err("usage: wait <event text part> <timeout-ms> [since <n>]");
        Reply w;
        w.wait = true;
        w.waitFor = t[1];
        // Without "since" only events from now on count. An event that came between two requests
        // would be missed, so a test that starts something and then waits should pass the number
        // from an earlier "mark".
        w.waitFrom = hasSince ? static_cast<uint64_t>(since) : c.w_.LastEventSeq() + 1;
        w.waitUntil = r.now + ms * 1000;
        std::string text;
        if (c.WaitAnswer(w, r.now, &text))
            return Reply{text};
        return w;
    }

    static Reply Note(Control& c, const Request& r)
    {
        // the text as it came, quotes and all
        return c.Note(r.t, r.n >= 3 ? r.line.substr(r.starts[2]) : "", r.now);
    }

    static Reply Record(Control& c, const Request& r)
    {
        long long unit = 0;
        if (r.n != 2 || !ParseInt(r.t[1], -2147483647LL, 2147483647LL, &unit))
            return Err("usage: record <unit>");
        std::string why = c.w_.Record(static_cast<int>(unit), r.now);
        return why.empty() ? Ok() : Err(why);
    }

    static Reply Audit(Control& c, const Request&)
    {
        std::vector<std::string> lines = c.w_.Audit();
        // The findings are counted before the result line is added, so that line isn't counted
        // itself. It comes last in either case, and a reader can judge the audit by it alone.
        size_t findings = lines.size();
        lines.push_back(findings ? "result=" + std::to_string(findings) + " findings" : "result=clean");
        return Multi(lines);
    }

    static Reply Put(Control& c, const Request& r)
    {
        long long id = 0;
        std::string d = r.n == 3 ? r.t[1] : "";
        if (!d.empty() && d[0] == 'd')
            d = d.substr(1);
        // The disc may be given as "d12" or "12". With a wrong number of words both texts stay
        // empty, and the one usage answer below covers that as well as an unknown place.
        std::string p = r.n == 3 ? c.NormalizePlace(r.t[2]) : "";
        if (p.empty() || !ParseInt(d, 1, 1LL << 30, &id))
            return Err("usage: put <disc> <place>");
        std::string why = c.w_.Put(static_cast<int>(id), p, r.now);
        return why.empty() ? Ok() : Err(why);
    }

    // For the Windows stand-ins.
    static Reply Info(Control& c, const Request&)
    {
        Machine& w = c.w_;
        std::string units, extra;
        for (const auto& rec : w.Recorders())
        {
            // Recorders with a position are listed as "units" and those without one as
            // "extra-units", so a reader can tell the drives the robot serves from the others.
            std::string& list = rec.pos ? units : extra;
            list += (list.empty() ? "" : ",") + std::to_string(rec.unit);
        }
        const Config& cfg = w.config();
        std::string last = w.VersionReply();
        // The reply may have several lines, of which only the last is wanted. The closing breaks
        // have to go first: "A\r\nB\r\n" becomes "A\r\nB", and cutting after the last break then
        // gives "B". Without this step the last line would be empty.
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
            last.pop_back();
        size_t cut = last.find_last_of("\r\n");
        if (cut != std::string::npos)
            last = last.substr(cut + 1);
        return Multi({"printer=" + cfg.printerName, "printer-pos=" + std::string(1, w.PrinterPos()),
                      std::string("laminator=") + (cfg.laminator ? "1" : "0"),
                      "laminator-name=Tavlo Laminator", "drives=" + std::to_string(cfg.drives),
                      "units=" + units, "extra-units=" + extra,
                      std::string("designer=") + (cfg.designerInstalled ? "1" : "0"), "version=" + last,
                      "printer-port=" + cfg.printerPort, "second-printer=" + cfg.secondPrinter});
    }

    static Reply PrinterData(Control& c, const Request& r)
    {
        const auto& t = r.t;
        std::string req, reply;
        if (r.n != 3 || (t[1] != "printer" && t[1] != "laminator" && t[1] != "printer2") ||
            !FromHex(t[2], &req))
            return Err("usage: printer-data printer|laminator|printer2 <hex>");
        bool answered = t[1] == "printer"    ? c.w_.PrinterData(req, &reply)
                        : t[1] == "printer2" ? c.w_.SecondPrinterData(&reply)
                                             : c.w_.LaminatorData(req, &reply);
        // A device that gives no answer is reported before the request bytes are judged, so
        // "no-answer" wins over "bad-request" when both apply.
        if (!answered)
            return Err("no-answer");
        if (req != std::string(1, '\0'))
            return Err("bad-request");
        return Ok(ToHex(reply));
    }

    static Reply Document(Control& c, const Request& r)
    {
        const auto& t = r.t;
        const size_t n = r.n;
        std::string bytes;
        if (n < 4 || !Machine::ValidQueue(t[1]) || !FromHex(t[n - 1], &bytes))
            return Err("usage: document printer|laminator|office|file <docname> <hex>");
        // The name may be several words without quotes: the last word is the data, and all between
        // the queue and it is the name. Runs of blanks in such a name shrink to one, so an exact
        // name needs quotes.
        return Ok(std::to_string(c.w_.SubmitDocument(t[1], n == 4 ? t[2] : Join(t, 2, n - 1), bytes, r.now)));
    }

    // jobs, delete-jobs, documents: the queue named by the second word.
    static bool NamedQueue(const Request& r, size_t words, Reply* refusal)
    {
        // With words given the count must match exactly; with 0 there must be at least the queue
        // name, and further words are the handler's affair. The count is tested before the queue
        // so that t[1] exists.
        if ((words ? r.n != words : r.n < 2) || !Machine::ValidQueue(r.t[1]))
        {
            *refusal = Err("usage: " + r.t[0] + " <queue>");
            return false;
        }
        return true;
    }

    static Reply Jobs(Control& c, const Request& r)
    {
        Reply refusal;
        if (!NamedQueue(r, 2, &refusal))
            return refusal;
        return Ok(std::to_string(c.w_.JobsWaiting(r.t[1])));
    }

    static Reply DeleteJobs(Control& c, const Request& r)
    {
        Reply refusal;
        if (!NamedQueue(r, 2, &refusal))
            return refusal;
        c.w_.DeleteJobs(r.t[1], r.now);
        return Ok();
    }

    static Reply DeleteJob(Control& c, const Request& r)
    {
        long long n = 0;
        if (r.n != 3 || !Machine::ValidQueue(r.t[1]) || !ParseInt(r.t[2], 0, 1LL << 30, &n))
            return Err("usage: delete-job <queue> <n>");
        std::string was = c.w_.DeleteJob(r.t[1], static_cast<int>(n), r.now);
        if (was.empty())
            return Err("no-such-document");
        return Ok(was);
    }

    static Reply Tray(Control& c, const Request& r)
    {
        const auto& t = r.t;
        long long unit = 0;
        if (r.n != 3 || !ParseInt(t[1], -2147483647LL, 2147483647LL, &unit) ||
            (t[2] != "open" && t[2] != "close"))
            return Err("usage: tray <unit> open|close");
        if (!c.w_.FindUnit(static_cast<int>(unit)))
            return Err("no-such-unit");
        int error = 0;
        Micros done = c.w_.MoveRecorderTray(static_cast<int>(unit), t[2] == "open", r.now, &error);
        // A negative time means the tray didn't move, and the error number becomes the whole
        // reason of the refusal. Otherwise it is the moment the move ends; if that lies ahead, it
        // is passed on in the reply's at field.
        if (done < 0)
            return Err(std::to_string(error));
        Reply reply = Ok();
        if (done > r.now)
            reply.at = done;
        return reply;
    }

    static Reply DriveSerial(Control& c, const Request& r)
    {
        long long unit = 0;
        if (r.n != 2 || !ParseInt(r.t[1], -2147483647LL, 2147483647LL, &unit))
            return Err("usage: drive-serial <unit>");
        Recorder* rec = c.w_.FindUnit(static_cast<int>(unit));
        if (!rec)
            return Err("no-such-unit");
        // A recorder without a serial is no error: the answer is a bare "ok", the same as for a
        // serial that is empty.
        return rec->hasSerial ? Ok(rec->serial) : Ok();
    }

    static Reply Designer(Control& c, const Request& r)
    {
        const auto& t = r.t;
        const size_t n = r.n;
        if (n < 2)
            return Err("usage: designer <event> <args...>");
        // The event is recorded before its words are checked, so a print that is then refused with
        // the usage still shows up in "designer-events" and in the event log.
        c.designerEvents_.push_back(FormatTime(c.w_.Since(r.now)) + " " + Join(t, 1, n));
        c.w_.Event(r.now, "designer " + Join(t, 1, n));
        if (t[1] == "print")
        {
            size_t i = 3;
            // The printer's name may be several words, so its end is found by the first two
            // neighbouring words that are both all digits. In "designer print Office Printer 2 7
            // x.lbl" the search stops at word 4: the name is "Office Printer", there are 2 copies,
            // and the path starts at word 6.
            while (i + 1 < n && !(AllDigits(t[i]) && AllDigits(t[i + 1])))
                ++i;
            long long copies = 0;
            if (i + 2 >= n || !ParseInt(t[i], 0, 1000, &copies))
                return Err("usage: designer print <printer> <copies> <number> <design path>");
            std::string printer = Join(t, 2, i);
            std::string path = n == i + 3 ? t[i + 2] : Join(t, i + 2, n);
            // A name that isn't exactly the world's disc printer sends the documents to the
            // "office" queue rather than failing. Each copy is a document of its own, so 0 copies
            // are accepted and submit nothing.
            std::string queue = printer == c.w_.config().printerName ? "printer" : "office";
            for (long long k = 0; k < copies; ++k)
                c.w_.SubmitDocument(queue, path, "LABEL DESIGN " + path + "\n", r.now);
        }
        return Ok();
    }

    static Reply DesignerInstalled(Control& c, const Request&)
    {
        return Ok(c.w_.config().designerInstalled ? "1" : "0");
    }

    // Reading the world.
    static Reply Status(Control& c, const Request& r)
    {
        const Machine& w = c.w_;
        std::string s = std::string("state=") + w.StateLetter() + " error=" + w.ErrorLetter() +
                        " position=" + w.Position() + " extra=" + w.config().extra +
                        " printer-state=" + w.PrinterStateLetter() +
                        " printer-tray=" + w.PrinterTrayLetter() + " picker=" + w.PickerLetter() +
                        " paused=" + (w.Paused() ? "1" : "0") +
                        " busy-ms=" + FormatTime(w.BusyRemaining(r.now)) +
                        " queued=" + std::to_string(w.QueuedCommands()) + " frame=" + ToHex(w.StatusFrame());
        return Ok(s);
    }

    static Reply WorldPlaces(Control& c, const Request&)
    {
        std::vector<std::string> lines;
        for (const auto& p : c.w_.Places())
            lines.push_back(c.w_.PlaceDetails(p));
        return Multi(lines);
    }

    static Reply Discs(Control& c, const Request&)
    {
        std::vector<std::string> lines;
        for (const auto& [id, d] : c.w_.Discs())
            lines.push_back(
                "d" + std::to_string(id) + " place=" + d.place + " recorded=" + (d.recorded ? "1" : "0") +
                " printed=" + std::to_string(d.printed) + " laminated=" + std::to_string(d.laminated) +
                " damaged=" + (d.damaged ? "1" : "0") + " records=" + std::to_string(d.records));
        return Multi(lines);
    }

    // disc, where: the disc named by the second word ("d<n>" or "<n>").
    static const Disc* NamedDisc(Control& c, const Request& r, Reply* refusal)
    {
        long long id = 0;
        std::string s = r.n == 2 ? r.t[1] : "";
        if (!s.empty() && s[0] == 'd')
            s = s.substr(1);
        if (!ParseInt(s, 1, 1LL << 40, &id))
        {
            *refusal = Err("usage: " + r.t[0] + " <disc id>");
            return nullptr;
        }
        const Disc* d = c.w_.FindDisc(static_cast<int>(id));
        if (!d)
            *refusal = Err("no-such-disc");
        return d;
    }

    static Reply DiscHistory(Control& c, const Request& r)
    {
        Reply refusal;
        const Disc* d = NamedDisc(c, r, &refusal);
        if (!d)
            return refusal;
        std::vector<std::string> lines;
        for (const auto& [at, text] : d->history)
            lines.push_back(FormatTime(at) + " " + text);
        return Multi(lines);
    }

    static Reply Where(Control& c, const Request& r)
    {
        Reply refusal;
        const Disc* d = NamedDisc(c, r, &refusal);
        if (!d)
            return refusal;
        return Ok(d->place);
    }

    static Reply Count(Control& c, const Request& r)
    {
        std::string p = r.n == 2 ? c.NormalizePlace(r.t[1]) : "";
        if (p.empty())
            return Err("usage: count <place>");
        return Ok(std::to_string(c.w_.DiscsAt(p).size()));
    }

    static Reply Printer(Control& c, const Request&)
    {
        const Machine& w = c.w_;
        const Config& cfg = w.config();
        std::vector<std::string> lines = {
            "name=" + cfg.printerName,
            std::string("fitted=") + (w.PrinterFitted() ? "1" : "0"),
            std::string("layout=") + (w.PrinterHexa() ? "hexa" : "standard"),
            "position=" + std::string(1, w.PrinterPos()),
            "state=" + w.PrinterStage(),
            std::string("tray=") + (w.PrinterTrayMoving() ? "moving"
                                    : w.PrinterTrayOut()  ? "out"
                                                          : "in"),
            "disc=" + std::string(w.DiscsAt("printer").empty() ? "0" : "1"),
            std::string("offline=") + (w.printerOffline ? "1" : "0"),
            std::string("cable=") + (w.printerCable ? "unplugged" : "ok"),
            std::string("silent=") + (w.printerSilent ? "1" : "0"),
            std::string("error=") + (w.printerError ? "1" : "0"),
            "config=" + std::to_string(w.PrinterConfig()),
        };
        for (int i = 0; i < 6; ++i)
            lines.push_back("ink" + std::to_string(i) + "=" + std::to_string(w.Ink(i)));
        lines.push_back("ink-low=" + std::to_string(w.InkLowBits()));
        lines.push_back("prints=" + std::to_string(w.Prints()));
        lines.push_back("jobs=" + std::to_string(w.JobsWaiting("printer")));
        return Multi(lines);
    }

    static Reply Laminator(Control& c, const Request&)
    {
        const Machine& w = c.w_;
        Machine::LamView v = w.Laminator();
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", v.lastCmd);
        char err[8];
        std::snprintf(err, sizeof err, "%02x", w.lamError);
        return Multi({std::string("fitted=") + (w.LaminatorFitted() ? "1" : "0"),
                      std::string("state=") + v.state, std::string("tray=") + v.tray,
                      std::string("moving=") + (v.moving ? "1" : "0"), std::string("heater=") + v.heater,
                      "counter=" + std::to_string(v.counter), std::string("last-cmd=") + hex,
                      std::string("error=") + err, std::string("cover=") + (w.lamCover ? "open" : "closed"),
                      std::string("silent=") + (w.laminatorSilent ? "1" : "0"),
                      "firmware=" + w.config().lamFirmware, "laminations=" + std::to_string(v.laminations)});
    }

    // events, transcript, incidents: "[since <n>]", then the lines after n.
    static Reply LogSince(const Request& r, const std::deque<LogLine>& log)
    {
        long long since = 0;
        if (!(r.n == 1 || (r.n == 3 && r.t[1] == "since" && ParseInt(r.t[2], 0, 1LL << 62, &since))))
            return Err("usage: " + r.t[0] + " [since <n>]");
        std::vector<std::string> lines;
        for (const auto& l : log)
            if (l.seq > static_cast<uint64_t>(since))
                lines.push_back(std::to_string(l.seq) + " " + FormatTime(l.at) + " " + l.text);
        return Multi(lines);
    }

    static Reply Events(Control& c, const Request& r) { return LogSince(r, c.w_.Events()); }
    static Reply Transcript(Control& c, const Request& r) { return LogSince(r, c.w_.Transcript()); }
    static Reply Incidents(Control& c, const Request& r) { return LogSince(r, c.w_.Incidents()); }

    // A one-line verdict for scripts: "ok" without incidents, otherwise a refusal with their
    // number and the first one's text. In a start script this makes the run stop, as any "err"
    // does.
    static Reply Check(Control& c, const Request&)
    {
        if (c.w_.IncidentCount() == 0)
            return Ok();
        return Err("incidents=" + std::to_string(c.w_.IncidentCount()) + " " + c.w_.Incidents().front().text);
    }

    static Reply Clear(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n == 2 && t[1] == "incidents")
            c.w_.ClearIncidents();
        else if (r.n == 2 && t[1] == "events")
            c.w_.ClearEvents();
        else if (r.n == 2 && t[1] == "transcript")
            c.w_.ClearTranscript();
        else
            return Err("usage: clear incidents|events|transcript");
        return Ok();
    }

    static Reply Documents(Control& c, const Request& r)
    {
        Reply refusal;
        if (!NamedQueue(r, 0, &refusal))
            return refusal;
        std::vector<std::string> lines;
        for (const auto& d : c.w_.Documents(r.t[1]))
            lines.push_back(std::to_string(d.index) + " " + FormatTime(d.at) + " " + d.state + " " +
                            std::to_string(d.bytes.size()) + " " + d.name);
        return Multi(lines);
    }

    static Reply DocumentData(Control& c, const Request& r)
    {
        Reply refusal;
        if (!NamedQueue(r, 0, &refusal))
            return refusal;
        const auto& docs = c.w_.Documents(r.t[1]);
        long long i = 0;
        // The index is the position in the queue's list, from 0. It is compared with the size
        // before it is used, and both an unreadable number and one past the end get the same
        // answer.
        if (r.n != 3 || !ParseInt(r.t[2], 0, 1LL << 40, &i) || i >= static_cast<long long>(docs.size()))
            return Err("no-such-document");
        return Ok(ToHex(docs[i].bytes));
    }

    static Reply DesignerEvents(Control& c, const Request&) { return Multi(c.designerEvents_); }

    static Reply Settings(Control& c, const Request&) { return Multi(c.Settings()); }

    static Reply Get(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n != 2)
            return Err("usage: get <name>");
        for (const auto& s : c.Settings())
            if (s.compare(0, t[1].size() + 1, t[1] + "=") == 0)
                return Ok(s.substr(t[1].size() + 1));
        return Err("unknown setting " + t[1]);
    }

    static Reply Mechanics(Control& c, const Request& r)
    {
        if (r.n == 2 && r.t[1] == "clear")
        {
            c.w_.mechanicsBusy = 0;
            return Ok();
        }
        if (r.n != 1)
            return Err("usage: mechanics [clear]");
        return Ok("busy-ms=" + std::to_string(c.w_.mechanicsBusy / 1000));
    }

    static Reply Port(Control& c, const Request&)
    {
        // The port's description comes through a function that whoever owns the port may set.
        // Without one there is nothing to ask, and calling an empty std::function would throw.
        if (!c.portInfo)
            return Err("no serial port");
        return Ok(c.portInfo());
    }

    static Reply View(Control& c, const Request& r) { return Multi(c.view_.Lines(r.now)); }

    static Reply Snapshot(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n != 2)
            return Err("usage: snapshot <path.png>");
        std::string why;
        Picture p;
        if (!WriteSnapshot(t[1], c.view_.Rows(r.now), 2, &why, &p))
            return Err("cannot write " + t[1] + ": " + why);
        return Ok(std::to_string(p.width) + "x" + std::to_string(p.height));
    }

    static Reply Help(Control&, const Request&)
    {
        return Multi(std::vector<std::string>(std::begin(kHelp), std::end(kHelp)));
    }

    // Configuring and operating.
    static Reply Set(Control& c, const Request& r)
    {
        if (r.n < 3)
            return Err("usage: set <name> <value>");
        // A value of several words is put together again, so a firmware text needs no quotes
        // unless its blanks matter. The world is then advanced at the same moment, whether or not
        // the value was accepted, so that a new time takes effect at once.
        Reply reply = c.Set(r.t[1], r.n == 3 ? r.t[2] : Join(r.t, 2, r.n), r.now);
        c.w_.Advance(r.now);
        return reply;
    }

    static Reply Load(Control& c, const Request& r)
    {
        long long k = 0;
        std::string p = r.n == 3 ? c.NormalizePlace(r.t[1]) : "";
        if (p.empty() || !ParseInt(r.t[2], 1, 10000, &k))
            return Err("usage: load <place> <n>");
        std::vector<int> ids = c.w_.Load(p, static_cast<int>(k), r.now);
        // Only an empty list counts as failure. The answer gives the first and last disc loaded,
        // such as "d5-d9"; for a single disc both are the same, "d5-d5".
        if (ids.empty())
            return Err("no room on " + p);
        return Ok("d" + std::to_string(ids.front()) + "-d" + std::to_string(ids.back()));
    }

    static Reply Take(Control& c, const Request& r)
    {
        std::string p = r.n == 2 ? c.NormalizePlace(r.t[1]) : "";
        if (p.empty())
            return Err("usage: take <place>");
        std::string ids;
        // The discs taken are answered as "d3,d4". Taking from an empty place isn't an error and
        // gives a bare "ok".
        for (int id : c.w_.Take(p, r.now))
            ids += (ids.empty() ? "d" : ",d") + std::to_string(id);
        return Ok(ids);
    }

    static Reply Wire(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n != 3 || t[1].size() != 1)
            return Err("usage: wire <position> <value>");
        long long unit = 0;
        // The position is checked twice: above for being a single letter, here by the world, which
        // knows the letters it has. That is why there are two usage texts.
        if (!ParseInt(t[2], -2147483647LL, 2147483647LL, &unit) ||
            !c.w_.Wire(t[1][0], static_cast<int>(unit)))
            return Err("usage: wire <A-D> <unit>");
        return Ok();
    }

    static Reply Serial(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n != 3 || t[1].size() != 1)
            return Err("usage: serial <position> <value>");
        if (!c.w_.SetSerial(t[1][0], t[2]))
            return Err("usage: serial <A-D> <text|->");
        return Ok();
    }

    static Reply Burn(Control& c, const Request& r)
    {
        long long unit = 0;
        if (r.n != 2 || !ParseInt(r.t[1], -2147483647LL, 2147483647LL, &unit))
            return Err("usage: burn <unit>");
        if (!c.w_.FindUnit(static_cast<int>(unit)))
            return Err("no-such-unit");
        c.w_.Burn(static_cast<int>(unit), r.now);
        return Ok();
    }

    static Reply Button(Control& c, const Request& r)
    {
        const auto& t = r.t;
        if (r.n == 2 && t[1] == "pick")
            c.w_.PressPick(r.now);
        else if (r.n == 2 && t[1] == "pause")
            c.w_.PressPause(r.now);
        else if (r.n == 2 && t[1] == "pause+pick")
            c.w_.PressPauseAndPick(r.now);
        else
            return Err("usage: button pick|pause|pause+pick");
        // A button changes what the machine may do next, so the world is advanced at once and the
        // following request sees the result.
        c.w_.Advance(r.now);
        return Ok();
    }

    static Reply PrinterButton(Control& c, const Request& r)
    {
        if (r.n != 2 || r.t[1] != "tray")
            return Err("usage: printer-button tray");
        c.w_.PrinterTrayButton(r.now);
        return Ok();
    }

    static Reply PrinterCartridge(Control& c, const Request& r)
    {
        if (r.n != 2 || (r.t[1] != "left" && r.t[1] != "right"))
            return Err("usage: printer-cartridge left|right");
        c.w_.PrinterCartridge(r.t[1] == "left", r.now);
        return Ok();
    }

    static Reply Quit(Control&, const Request&)
    {
        Reply reply = Ok();
        reply.quit = true;
        return reply;
    }

    // Fault injection.
    static Reply Fault(Control& c, const Request& r) { return c.Fault(r.t, r.now); }
    static Reply Faults(Control& c, const Request& r) { return Multi(c.FaultList(r.now)); }

    // Scripts.
    static Reply At(Control& c, const Request& r)
    {
        long long ms = 0;
        if (r.n < 3 || !ParseInt(r.t[1], 0, 1LL << 40, &ms))
            return Err("usage: at <ms> <command...>");
        // The command is kept as the raw rest of the line, quotes included, and is split only when
        // it runs. It isn't checked now: a misspelt command is accepted here, and its refusal
        // appears later in the event log.
        c.at_.push_back(Control::AtRule{r.now + ms * 1000, r.line.substr(r.starts[2])});
        return Ok();
    }

    // on call <source> <part> [<n>] <command...>
    static Reply OnCall(Control& c, const Request& r)
    {
        const auto& t = r.t;
        long long k = 1;
        size_t first = 4;
        // Word 4 is a count only if a command is left after it. In "on call spooler open 2 mark x"
        // the rule fires at the second matching call and runs "mark x"; without the number the
        // command would start at word 4 and fire at the first.
        if (r.n > 5 && AllDigits(t[4]))
        {
            if (!ParseInt(t[4], 1, 1000000, &k))
                return Err("usage: on call <source> <part> [<n>] <command...>");
            first = 5;
        }
        if (r.n <= first)
            return Err("usage: on call <source> <part> [<n>] <command...>");
        c.on_.push_back(Control::OnRule{"", static_cast<int>(k), r.line.substr(r.starts[first]), t[2], t[3]});
        return Ok();
    }

    // on <robot command> [<n>] <command...>
    static Reply On(Control& c, const Request& r)
    {
        const auto& t = r.t;
        long long k = 1;
        size_t first = 2;
        // The same rule one step earlier: a number counts as a count only when something follows
        // it. A command that begins with a number can't be told from a count, so it would need a
        // count of its own before it.
        if (r.n > 3 && AllDigits(t[2]))
        {
            if (!ParseInt(t[2], 1, 1000000, &k))
                return Err("usage: on <robot command> [<n>] <command...>");
            first = 3;
        }
        if (r.n <= first)
            return Err("usage: on <robot command> [<n>] <command...>");
        // The empty source marks this as a rule on a robot command, which is how OnRobotCommand
        // and OnCall tell their rules apart in the one list.
        c.on_.push_back(Control::OnRule{t[1], static_cast<int>(k), r.line.substr(r.starts[first]), "", ""});
        return Ok();
    }

    static Reply Rules(Control& c, const Request&)
    {
        std::vector<std::string> lines;
        for (const auto& rule : c.at_)
            lines.push_back("at " + FormatTime(c.w_.Since(rule.at)) + " " + rule.command);
        // The number shown is what is left, not what was asked: a rule set with 3 that has matched
        // once shows 2.
        for (const auto& rule : c.on_)
            lines.push_back(rule.source.empty() ? "on " + rule.robotCommand + " " +
                                                      std::to_string(rule.remaining) + " " + rule.command
                                                : "on call " + rule.source + " \"" + rule.part + "\" " +
                                                      std::to_string(rule.remaining) + " " + rule.command);
        return Multi(lines);
    }

    // Removes the rules only. Armed faults and the state of the world stay, unlike after a reset;
    // a command already picked to run still does, since RunDue works on copies.
    static Reply ClearRules(Control& c, const Request& r)
    {
        c.at_.clear();
        c.on_.clear();
        c.w_.Event(r.now, "rules cleared");
        return Ok();
    }
};

namespace
{

// Every control request, grouped as README.md lists them. Rows of the same
// name: the more particular one first.
const Requests::Row kRequests[] = {
    // For the Windows stand-ins ("note" and "record" are theirs too; they are
    // with the requests that line tests up).
    {"info", 0, nullptr, Requests::Info},
    {"printer-data", 0, nullptr, Requests::PrinterData},
    {"document", 0, nullptr, Requests::Document},
    {"jobs", 0, nullptr, Requests::Jobs},
    {"delete-jobs", 0, nullptr, Requests::DeleteJobs},
    {"delete-job", 0, nullptr, Requests::DeleteJob},
    {"tray", 0, nullptr, Requests::Tray},
    {"drive-serial", 0, nullptr, Requests::DriveSerial},
    {"designer", 0, nullptr, Requests::Designer},
    {"designer-installed", 0, nullptr, Requests::DesignerInstalled},

    // Lining tests up with the world.
    {"reset", 1, nullptr, Requests::Reset},
    {"mark", 0, nullptr, Requests::Mark},
    {"wait", 0, nullptr, Requests::Wait},
    {"note", 0, nullptr, Requests::Note},
    {"record", 0, nullptr, Requests::Record},
    {"audit", 1, nullptr, Requests::Audit},
    {"put", 0, nullptr, Requests::Put},

    // Reading the world.
    {"status", 0, nullptr, Requests::Status},
    {"world", 0, nullptr, Requests::WorldPlaces},
    {"discs", 0, nullptr, Requests::Discs},
    {"disc", 0, nullptr, Requests::DiscHistory},
    {"where", 0, nullptr, Requests::Where},
    {"count", 0, nullptr, Requests::Count},
    {"printer", 1, nullptr, Requests::Printer},
    {"laminator", 1, nullptr, Requests::Laminator},
    {"events", 0, nullptr, Requests::Events},
    {"transcript", 0, nullptr, Requests::Transcript},
    {"incidents", 0, nullptr, Requests::Incidents},
    {"check", 0, nullptr, Requests::Check},
    {"clear", 0, nullptr, Requests::Clear},
    {"mechanics", 0, nullptr, Requests::Mechanics},
    {"port", 0, nullptr, Requests::Port},
    {"documents", 0, nullptr, Requests::Documents},
    {"document-data", 0, nullptr, Requests::DocumentData},
    {"designer-events", 0, nullptr, Requests::DesignerEvents},
    {"settings", 0, nullptr, Requests::Settings},
    {"get", 0, nullptr, Requests::Get},
    {"view", 1, nullptr, Requests::View},
    {"snapshot", 0, nullptr, Requests::Snapshot},
    {"help", 0, nullptr, Requests::Help},

    // Configuring and operating.
    {"set", 0, nullptr, Requests::Set},
    {"load", 0, nullptr, Requests::Load},
    {"take", 0, nullptr, Requests::Take},
    {"wire", 0, nullptr, Requests::Wire},
    {"serial", 0, nullptr, Requests::Serial},
    {"burn", 0, nullptr, Requests::Burn},
    {"button", 0, nullptr, Requests::Button},
    {"printer-button", 0, nullptr, Requests::PrinterButton},
    {"printer-cartridge", 0, nullptr, Requests::PrinterCartridge},
    {"quit", 0, nullptr, Requests::Quit},

    // Fault injection.
    {"fault", 0, nullptr, Requests::Fault},
    {"faults", 0, nullptr, Requests::Faults},

    // Scripts.
    {"at", 0, nullptr, Requests::At},
    {"on", 0, "call", Requests::OnCall},
    {"on", 0, nullptr, Requests::On},
    {"rules", 2, "clear", Requests::ClearRules},
    {"unrule", 1, nullptr, Requests::ClearRules},
    {"rules", 0, nullptr, Requests::Rules},
};

} // namespace

// Picks the first row that fits, so the order of the table decides: "on call ..." must come before
// the general "on", and "rules clear" before "rules". Since "call" as second word goes to OnCall,
// a robot command of that name can't have a rule of its own. Null means no row fits.
Requests::Handler Requests::Find(const Request& r)
{
    for (const Row& row : kRequests)
        if (r.t[0] == row.name && (row.words == 0 || r.n == row.words) &&
            (!row.second || (r.n > 1 && r.t[1] == row.second)))
            return row.handler;
    return nullptr;
}

// The one way in for all requests: those from outside, script lines, and the commands of rules. It
// may be entered again from within, because a handler can move the world, which can fire rules,
// which come back here with their commands.
Reply Control::Handle(const std::string& line, Micros now)
{
    // Rules can set each other off without end, so nesting is limited. The depth is 0 on the first
    // entry and values up to 8 pass, which allows nine levels at once; the tenth is refused, and
    // that answer ends in the event log.
    if (depth_ > 8)
        return Err("rules nest too deeply");
    struct Depth
    {
        // Lowers the count again when Handle is left, whichever return is taken. A path that
        // missed it would use up one level for good, and in the end all requests would be refused.
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);

    std::vector<size_t> starts;
    std::vector<std::string> t = SplitWords(line, &starts);
    if (t.empty())
        return Err("empty request");
    // The world is brought up to now before the handler looks at it, so an answer describes this
    // moment and not that of the last request. An empty request is refused earlier and doesn't
    // move the world.
    w_.Advance(now);

    const Request request{line, t, starts, t.size(), now};
    Requests::Handler handler = Requests::Find(request);
    if (!handler)
        return Err("unknown-command");
    return handler(*this, request);
}

} // namespace sim
