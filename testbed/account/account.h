// The exact account of every disc: from what the host asked of each job
// (loads, recordings and their results, prints with their documents,
// unloads, rejects, copies, the laminator on or off), from how each job
// ended (completed, or aborted with the windows that told the operator) and
// from what a person took away, the expected end of every disc (where it
// lies, how often it was recorded, printed with which document and
// laminated, in which order), compared with the simulator's discs and their
// histories. One code for every whole-job verdict: the demo, the fault
// matrix, the soak, the recording host's suite, the jobs through the
// exports, the engine's journeys, the print utility's autoloader jobs.
// Plain C++.
#ifndef TESTBED_ACCOUNT_ACCOUNT_H
#define TESTBED_ACCOUNT_ACCOUNT_H

#include <set>
#include <string>
#include <vector>

namespace account
{

// ---- the simulator's world

struct Event
{
    double dTime = 0; // seconds of the simulator's clock
    std::string strWhat;
};

// One disc: its line of the simulator's "discs" and its history ("disc <id>").
struct Disc
{
    std::string strId;    // "d12"
    std::string strPlace; // "bin4", "A", "G", "picker", "printer", "laminator", "floor", "gone"
    bool fRecorded = false;
    int nRecords = 0;
    int nPrinted = 0;
    int nLaminated = 0;
    bool fDamaged = false;
    std::vector<Event> history;
};

struct Records
{
    std::vector<Disc> discs;
    std::vector<std::string> audit; // the "audit" lines, "result=..." last
};

// "<id> place=... recorded=... printed=... laminated=... damaged=... records=..."
bool ParseDiscLine(const std::string& strLine, Disc* pDisc);
// "<time> <what>" lines of one disc's history.
void ParseHistory(const std::vector<std::string>& lines, Disc* pDisc);
// A folder saved from the simulator: discs.txt, histories.txt ("disc <id>"
// then its history lines, for every disc), audit.txt.
bool ReadRecordsFolder(const std::string& strDir, Records* pWorld, std::string* pError);

// ---- what the host asked

enum class Finish
{
    Output, // unloaded, or printed, onto the output bin paired with its input bin
    Reject, // put at a reject position (G or H)
    Left,   // left in its recorder (the host asked for no unload)
};

// One disc the host asked for: a recorder's load (with what followed it) or
// a copy of the print utility (taken from an input bin, printed). A copy
// without a document is a disc carried from an input bin to its output bin
// without a print, laminated on the way when fLaminateOnly (the laminator's
// own job, and the plain carries of a queued journey).
struct Ask
{
    bool fCopy = false;
    bool fLaminateOnly = false; // a copy without a document: laminated once
    int nUnit = -1;          // the recorder unit it was loaded into (0 = A ... 3 = D)
    bool fRecorded = false;  // the host's recording of it succeeded
    std::string strDocument; // printed with this document ("": not printed)
    Finish finish = Finish::Output;
    bool fDone = true; // the host was told that its last move (or copy) was done
};

struct Job
{
    std::string strName;
    bool fLaminate = false; // the laminator was used: every printed disc laminated once
    std::vector<Ask> asks;  // in the order the host asked
    bool fAborted = false;  // the job ended aborted: the asks not done are discs in work
    // Places that a window told the operator of (see TellsOf): a disc in
    // work of an aborted job may lie there.
    std::set<std::string> told;
    // When it began, on the simulator's clock (its events' times; < 0:
    // unknown). With every job's begin known, a disc belongs to the job in
    // whose time it went into a recorder or reached the printer.
    double dBegin = -1;
};

// What may differ from the jobs alone.
struct Allowances
{
    bool fFalls = false;       // a fault let discs fall, at any time (the simulator's fall incidents)
    // The times (the simulator's clock) within which a fault let discs fall:
    // a fall is excused only within one of them (or anywhere with fFalls).
    std::vector<std::pair<double, double>> fallsWithin;
    std::set<std::string> taken; // places whose discs a person took away because a window asked
    // Discs that lay in the picker, the printer or the laminator at a job's
    // begin: the driver's clearing puts each at a reject position.
    std::set<std::string> cleared;
};

// ---- the verdict

struct Judged
{
    std::vector<std::string> findings; // empty: every disc as expected
    std::vector<std::string> table;    // one line per disc the jobs worked, and the others in sum
};

Judged Judge(const Records& world, const std::vector<Job>& jobs, const Allowances& allow);

// ---- the windows that tell

// The places a window of the driver tells the operator of, from its text.
// A window tells when its text says the job stopped or asks the operator to
// act on a disc (whatever the answer), or when the operator ended the job
// at it (fAbortAnswer: Cancel, or the error dialog's abort), having read
// where it stopped; a window answered so that the job goes on (Retry) and
// saying no more tells nothing. Empty: it tells of no disc.
std::set<std::string> TellsOf(const std::string& strText, bool fAbortAnswer);
// A window's text with blanks for its line breaks, one blank for a run of
// them: how a dialog's text is compared with the string table's.
std::string Squeezed(const std::string& strText);
// The driver's texts that can tell, with the places each names.
struct TellingText
{
    const char* pszText;   // a part of the window's text
    const char* pszPlaces; // places, separated by blanks
    bool fAlways;          // it says the job stopped or asks to act on a disc
};
const std::vector<TellingText>& TellingTexts();

// ---- a job description as text (for the tools that judge saved worlds)
//
//   job <name> [laminate=0|1] [aborted=0|1] [told=PLACE,PLACE...] [begin=<simulator time>]
//   copy [done=0|1] [laminate-only=0|1] [doc=<document, to the end of the line>]
//   disc unit=<n> recorded=0|1 finish=output|reject|left [done=0|1] [doc=<document, to the end>]
//   falls 0|1
//   falls-within <from> <to>     (simulator times; may repeat)
//   taken PLACE,PLACE...
//   cleared DISC,DISC...
// Blank lines and lines starting with '#' are skipped.
bool ParseJobs(const std::string& strText, std::vector<Job>* pJobs, Allowances* pAllow, std::string* pError);
std::string FormatJobs(const std::vector<Job>& jobs, const Allowances& allow);

} // namespace account

#endif
