// The simulated autoloader: robot controller, bins, picker, recorders, disc
// printer and laminator. No I/O here: the caller hands in the time (in
// microseconds on any monotonic clock) and the serial bytes, and takes the
// bytes to send back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../hex/hex.h"

namespace sim
{

using Micros = int64_t;

constexpr size_t kRejectCapacity = 25; // discs a reject position (G, H) holds

// Counts of armed faults: n > 0 the next n times, -1 for ever. True when the
// fault strikes this time (and counts it down).
inline bool TakeOne(int& count)
{
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}

struct Timing
{
    double moveMs = 1500;
    double pickMs = 1200;
    double resetMs = 300;
    double printerTrayMs = 1500;
    double printMs = 8000;
    double lamTrayMs = 1500;
    double laminateMs = 10000;
    double heatMs = 5000;
    double recorderTrayMs = 1000;
    double recorderSettleMs = 3000; // a recorder tray shakes this long after it stopped
    double speed = 1.0;             // every time is divided by it
};

// Named sets of device times: "standard" (the defaults above), "fast" (tests),
// "realistic" (demonstrations: prints of tens of seconds). false: unknown name.
bool ApplyProfile(const std::string& name, Timing* t);

struct Config
{
    int drives = 4;                        // 2 or 4
    std::vector<int> units = {0, 1, 2, 3}; // engine unit wired to A, B, C, D
    std::vector<int> extraUnits;           // engine units outside the autoloader
    std::vector<std::string> serials = {"SIM0000A", "SIM0000B", "SIM0000C", "SIM0000D"};
    std::vector<bool> hasSerial = {true, true, true, true};
    std::string printerName = "Tavlo Imager Elite"; // empty: no disc printer
    std::string printerPort = "LPT1:";              // spooler port of the disc printer
    std::string secondPrinter;                      // another disc printer, not in the autoloader
    char printerPos = 0;                            // 'S' or 'I'; 0: from the name
    int printerConfig = -1;                         // configuration byte; -1: by model
    bool laminator = false;
    int bins[5] = {0, 0, 0, 50, 0}; // blank discs in bins 1 to 5
    char versionType = 'R';
    std::string firmware = "1.13";
    char versionLetter = 0;  // 0: 'D' for four drives, 'B' for two
    std::string versionText; // whole reply; empty: built
    char extra = '0';
    bool designerInstalled = true;
    uint32_t inkPerPrint = 3500000;
    uint32_t lamCounter = 675000;
    std::string profile = "standard"; // name of the device times in force
    bool strictPacing = false;        // a motion command while the robot is busy is an incident
    std::string lamFirmware = "LAM FW 1.05";
    char home = '5';
    Timing timing;
};

struct LogLine
{
    uint64_t seq;
    Micros at;
    std::string text;
};

struct Document
{
    int index;
    Micros at;
    std::string name;
    std::string bytes;
    std::string state; // waiting, printing, done, deleted
};

struct Disc
{
    int id;
    std::string place;
    bool recorded = false;
    int printed = 0;
    int laminated = 0;
    int records = 0; // times the engine recorded it
    bool damaged = false;
    std::vector<std::pair<Micros, std::string>> history;
};

enum class TrayState
{
    Closed,
    Open,
    Opening,
    Closing
};

struct Recorder
{
    char pos = 0; // 'A'..'D', 0 for a recorder outside the autoloader
    int unit = 0;
    std::string serial;
    bool hasSerial = true;
    TrayState tray = TrayState::Closed;
    Micros trayEnd = 0;
    Micros settledAt = 0; // the tray stands still from then on
    int jamCount = 0;     // -1: jammed for ever
    int jamError = 5;
    int lieCount = 0; // tray calls that report success without moving
};

struct FrameFaults
{
    std::string garbageBefore;
    int garbageBeforeCount = 0;
    std::string garbageAfter;
    int garbageAfterCount = 0;
    int checksumCount = 0;
    int lengthValue = 0;
    int lengthCount = 0;
    char stateLetter = 0;
    int stateCount = 0;
    int fieldIndex = 0;
    char fieldLetter = 0;
    int fieldCount = 0;
};

// A corrupted reply of the printer-data exchange.
struct ReplyFault
{
    int checksumCount = 0; // wrong length byte (printer) or checksum (laminator)
    int shortCount = 0;    // one byte missing at the end
};

class Machine
{
  public:
    explicit Machine(const Config& cfg, Micros now = 0);
    // Back to the state a new world of cfg has; the clock's origin, the log
    // numbering and the command hook stay.
    void Reset(const Config& cfg, Micros now);

    // Serial line.
    void SerialInput(const uint8_t* data, size_t n, Micros now);
    std::string TakeSerialOutput(Micros now);
    bool HasSerialOutput() const { return !serialOut_.empty(); }

    // Time.
    void Advance(Micros now);
    Micros NextDeadline() const; // -1: nothing scheduled

    // Called with every robot command text as it is recognised, before it acts.
    std::function<void(const std::string&, Micros)> commandHook;

    // Robot.
    std::string StatusFrame() const; // the clean frame for the present state
    std::string VersionReply() const;
    char StateLetter() const;
    char ErrorLetter() const;
    char PrinterStateLetter() const;
    char PrinterTrayLetter() const;
    char PickerLetter() const;
    char Position() const { return position_; }
    bool Paused() const { return paused_; }
    Micros BusyRemaining(Micros now) const;
    size_t QueuedCommands() const { return queue_.size(); }
    // The motion command under way ("_MOVE:A", "_PICK", ...); "" when none.
    std::string RunningCommand() const { return act_ == Act::None ? std::string() : actCmd_; }
    void PressPick(Micros now);
    void PressPause(Micros now);
    void PressPauseAndPick(Micros now);
    void InjectError(char letter, Micros now);

    // Printer.
    bool PrinterFitted() const { return !cfg_.printerName.empty(); }
    bool PrinterHexa() const { return cfg_.printerName == "Tavlo Duo Hexa"; }
    char PrinterPos() const { return printerPos_; }
    // One-byte status exchange; false: no answer. Counts down reply faults.
    bool PrinterData(const std::string& request, std::string* reply);
    std::string PrinterReply() const; // the clean reply
    // The second disc printer (not in the autoloader) answers as an idle one.
    bool SecondPrinterData(std::string* reply) const;
    void PrinterTrayButton(Micros now);
    void PrinterCartridge(bool left, Micros now);
    uint8_t InkLowBits() const;
    uint32_t Ink(int i) const { return ink_[i]; }
    int PrinterConfig() const;

    // Laminator.
    bool LaminatorFitted() const { return cfg_.laminator; }
    bool LaminatorData(const std::string& request, std::string* reply);
    std::string LaminatorRecord() const;
    void SetLaminatorCover(bool open, Micros now);
    void SetLaminatorCounter(uint32_t counter, Micros now);

    // Spooler queues: printer, laminator, office, file.
    static bool ValidQueue(const std::string& q);
    // Returns the document's number in its queue.
    int SubmitDocument(const std::string& queue, const std::string& name, const std::string& bytes,
                       Micros now);
    int JobsWaiting(const std::string& queue) const;
    void DeleteJobs(const std::string& queue, Micros now);
    // Deletes document n of the queue while it waits; the state it had
    // ("waiting", "printing", which finishes, ...), empty when there is none.
    std::string DeleteJob(const std::string& queue, int n, Micros now);
    const std::vector<Document>& Documents(const std::string& queue) const;

    // Recording engine.
    Recorder* FindUnit(int unit);
    // Starts a tray move; returns the time at which it is done (now when there is
    // nothing to move), or -1 with *error set while a jam is armed.
    Micros MoveRecorderTray(int unit, bool open, Micros now, int* error);
    void Burn(int unit, Micros now);
    // Strict recording: "" when recorded, else the reason (no-disc, tray-open).
    std::string Record(int unit, Micros now);
    const std::vector<Recorder>& Recorders() const { return recorders_; }
    bool Wire(char pos, int unit);
    bool SetSerial(char pos, const std::string& serial);

    // Discs and places.
    std::vector<std::string> Places() const;
    bool IsPlace(const std::string& p) const { return places_.count(p) != 0; }
    const std::vector<int>& DiscsAt(const std::string& place) const;
    const Disc* FindDisc(int id) const;
    const std::map<int, Disc>& Discs() const { return discs_; }
    // Operator: puts n blank discs on a place; returns the new ids.
    std::vector<int> Load(const std::string& place, int n, Micros now);
    std::vector<int> Take(const std::string& place, Micros now);
    // Operator: puts an existing disc (from the floor or anywhere) on a place.
    // "" when done, else the reason.
    std::string Put(int id, const std::string& place, Micros now);
    // Audit lines (findings), without the result line.
    std::vector<std::string> Audit() const;
    std::string InvariantProblem() const; // "" when every disc is in exactly one place
    std::string PlaceDetails(const std::string& place) const;

    // Logs.
    const std::deque<LogLine>& Events() const { return events_; }
    // First event from number `from` on whose text holds `part`; nullptr: none yet.
    const LogLine* FindEvent(const std::string& part, uint64_t from) const;
    const std::deque<LogLine>& Transcript() const { return transcript_; }
    const std::deque<LogLine>& Incidents() const { return incidents_; }
    size_t IncidentCount() const { return incidents_.size(); }
    void ClearEvents() { events_.clear(); }
    void ClearTranscript() { transcript_.clear(); }
    void ClearIncidents() { incidents_.clear(); }
    uint64_t Event(Micros now, const std::string& text); // returns the event's number
    uint64_t LastEventSeq() const { return eventSeq_; }
    void Incident(Micros now, const std::string& kind, const std::string& text);

    // Faults armed on the control channel (control.cpp's table of fault
    // kinds arms, lists and clears them) and the devices' own faults.
    FrameFaults frameFaults;
    Micros silentUntil = 0;
    int moveErrors = 0;
    int mispicks = 0;
    bool dropDisc = false;
    bool printerOffline = false;
    bool printerCable = false;
    bool printerSilent = false;
    bool printerError = false;
    bool laminatorSilent = false;
    bool laminatorDrop = false;
    uint8_t lamError = 0;
    bool lamCover = false;
    int laminatorLose = 0;  // laminator commands that never arrive
    int printerTrayJam = 0; // robot printer tray commands that do not move it
    int printerNoEject = 0; // prints after which the tray stays in
    ReplyFault printerReply, laminatorReply;
    std::map<std::string, int> spoolerFaults; // "<call> <queue>" -> count
    // "<call> <queue>" -> the event text part that releases the next such call
    std::map<std::string, std::string> spoolerHolds;
    int designerFailPrints = 0; // designer prints answered with a failure
    int delayMs = 0;                          // replies held back that long
    int delayCount = 0;
    Config& config() { return cfg_; }
    const Config& config() const { return cfg_; }
    Micros Duration(double ms) const;
    Micros Since(Micros now) const { return now - start_; }
    // A device activity that starts now and lasts ms: its end. The time in
    // which any device was busy (the union of the activities) is kept for
    // the "mechanics" request.
    Micros Busy(Micros now, double ms);
    Micros mechanicsBusy = 0;  // union of device activity, since start or "mechanics clear"
    Micros mechanicsUntil = 0; // end of the latest activity counted

    // Laminator state, read by the control channel.
    struct LamView
    {
        char state, tray, heater;
        uint8_t lastCmd;
        uint32_t counter;
        int laminations;
        bool moving;
    };
    LamView Laminator() const;
    std::string PrinterStage() const;
    bool PrinterTrayOut() const { return ptrayOut_; }
    bool PrinterTrayMoving() const { return ptrayMoving_; }
    bool LamTrayOut() const { return ltrayOut_; }
    bool LamTrayMoving() const { return ltrayMoving_; }
    int Prints() const { return prints_; }

  private:
    enum class Act
    {
        None,
        Move,
        Pick,
        PrinterTray,
        WaitPrinter,
        Reset
    };
    enum class PStage
    {
        Idle,
        PullIn,
        Printing,
        PushOut
    };
    enum class LStage
    {
        Idle,
        Tray,
        PullIn,
        Heat,
        Laminating,
        PushOut
    };

    void History(int id, Micros now, const std::string& text);
    int NewDisc(const std::string& place, Micros now);
    void MoveDisc(int id, const std::string& to);
    void CheckInvariant(Micros now);
    void Step(Micros now);
    std::string PlaceOfPosition(char pos) const;

    void ParseByte(uint8_t b, Micros now);
    void InvalidCommand(const std::string& bytes, Micros now);
    void Command(const std::string& cmd, Micros now);
    void StartNext(Micros now);
    void Start(const std::string& cmd, Micros now);
    void Finish(Micros now);
    void ResolvePick(Micros now);
    void SetError(char e, Micros now);
    void SendFrame(Micros now);
    void Reply(const std::string& bytes, Micros now);
    bool HoldBack(const std::string& cmd, Micros now); // true: answered later (fault delay)
    void Answer(const std::string& cmd, Micros now);   // the reply to "_SI" or "_SV", now
    bool RecorderSettled(char pos, Micros now, std::string* why) const;
    bool PrinterAnswersRobot() const;
    bool PrinterBusy() const { return pstage_ != PStage::Idle; }
    void StartPrinterTray(bool out, Micros now);
    void PrinterStep(Micros now);
    void ConsumeInk(const std::string& doc);
    void LaminatorCommand(const std::string& bytes, Micros now);
    void LaminatorStep(Micros now);
    void LaminatorStart(uint8_t code, Micros now);
    std::vector<Document>& Queue(const std::string& q);

    Config cfg_;
    Micros start_ = 0;
    char printerPos_ = 'S';

    // Discs.
    std::map<int, Disc> discs_;
    std::map<std::string, std::vector<int>> places_;
    int nextDisc_ = 1;
    int discsIn_ = 0; // created minus taken away

    // Serial.
    std::string cmdBuf_;
    Micros cmdBufAt_ = 0;
    std::string serialOut_;
    std::deque<std::pair<Micros, std::string>> delayed_; // inquiries answered later (fault delay), in order

    // Robot.
    char position_ = '5';
    char error_ = '.';
    bool paused_ = false;
    Act act_ = Act::None;
    std::string actCmd_;
    Micros actEnd_ = 0;
    Micros pausedRemaining_ = 0;
    char moveFrom_ = '5';
    bool collision_ = false; // the move under way hit the printer tray
    std::deque<std::string> queue_;
    bool resetPending_ = false;

    // Printer.
    PStage pstage_ = PStage::Idle;
    Micros pstageEnd_ = 0;
    int printing_ = -1;
    bool ptrayOut_ = false;
    bool ptrayMoving_ = false;
    bool ptrayTarget_ = false;
    Micros ptrayEnd_ = 0;
    bool ptrayByRobot_ = false;
    uint32_t ink_[6] = {0, 0, 0, 0, 0, 0};
    uint8_t inkAcked_ = 0;
    int prints_ = 0;

    // Laminator.
    LStage lstage_ = LStage::Idle;
    Micros lstageEnd_ = 0;
    uint8_t lstageCode_ = 0;
    bool ltrayOut_ = false;
    bool ltrayMoving_ = false;
    bool ltrayTarget_ = false;
    uint8_t lastCmd_ = 0;
    char heater_ = 'X';
    Micros heatEnd_ = 0;
    uint32_t counter_ = 0;
    int laminations_ = 0;
    std::deque<uint8_t> lamQueue_;

    // Recorders.
    std::vector<Recorder> recorders_;

    // Spooler.
    std::map<std::string, std::vector<Document>> docs_;

    // Logs.
    std::deque<LogLine> events_;
    std::deque<LogLine> transcript_;
    std::deque<LogLine> incidents_;
    uint64_t eventSeq_ = 0;
    uint64_t transcriptSeq_ = 0;
    uint64_t incidentSeq_ = 0;
    bool invariantBroken_ = false;
};

using hex::FromHex;
using hex::ToHex;
std::string FormatTime(Micros t);

} // namespace sim
