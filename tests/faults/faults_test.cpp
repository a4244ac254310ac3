// The fault matrix: a short recording-host job and a short print-utility job
// through the exports, with one fault injected per run at one phase of the
// job, answered once as a person who mends it (Retry) and once as one who
// gives up (Cancel). Each cell's verdict comes from the simulator and from
// the host's side: every export returned within its bound, the job ended
// within its bound (completed, or aborted with a window that said so), the
// audit accounts for every disc, and the next job on the same library runs
// clean. One result line per cell goes to the results file; the report
// (docs/fault-matrix.md) is written from those lines.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account.h"
#include "core/driver_state.h"
#include "driver_world.h"
#include "jobdialogs/job_dialogs.h"
#include "host_calls.h"
#include "job_account.h"
#include "environment.h"
#include "sim_control.h"
#include "zantro.h"

using SimControl = sim_control::Connection;
using namespace harness;

namespace
{

::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new jobs::HostEnvironment);

// ---- the matrix ----

enum JobKind
{
    RECORDING = 1, // the recording host's job
    PRINTING = 2,  // the print utility's job (two copies, laminated)
    BOTH = 3,
};

// A phase of a job and where a fault is placed in it: "now" (just before the
// export that opens or closes the job), or a simulator trigger ("on _PICK 3",
// "on call spooler \"start printer\"") run before that command takes effect.
struct Phase
{
    const char* pszName;
    const char* pszRecording; // trigger in the recording job, nullptr: no such phase
    const char* pszPrinting;  // trigger in the print job
    int nUnit;                // the recorder unit the phase works with (tray faults)
    // The recording job's trigger for faults on what the phase opens before
    // its own trigger comes (Fault::fEarly): the reject moves C's tray at
    // the pick out of it, before the move to G; a print or a lamination
    // opens its printer before it starts the document. nullptr: the
    // phase's trigger.
    const char* pszEarly = nullptr;
};

// The recording job's robot commands in order: _PICK 1 and 2 load A (bin,
// drop at A), 3 and 4 load B, 5 and 6 load C; unload B (_MOVE:B 2, _PICK 7
// at B, 8 on the output bin); reject C (_MOVE:C 2, _PICK 9 at C, _MOVE:G 1, _PICK 10);
// print A (_PICK 11 at A, _TRAY 1 out, _MOVE:S 1, _PICK 12 into the printer
// tray, the print, _PICK 13 out of it, the laminator). The print job: _PICK 1
// at the input bin, _TRAY 1, _MOVE:S 1, _PICK 2 into the printer tray. The
// laminator gets a document at every job begin (heater on), then one for
// its tray out and one to laminate: the third "start laminator" is the
// lamination itself.
const Phase kPhases[] = {
    {"begin", "now", "now", 0},
    {"load", "on _PICK 1", "on _PICK 1", 0},
    {"pick", "on _PICK 11", nullptr, 0},
    {"move", "on _MOVE:S 1", "on _MOVE:S 1", 0},
    {"drop", "on _PICK 12", "on _PICK 2", 0},
    {"tray", "on _TRAY 1", "on _TRAY 1", 0},
    {"submit", "on call spooler \"start printer\"", "on call spooler \"start printer\"", 0, "on _PICK 12"},
    {"wait", "on call spooler \"enddoc printer\"", "on call spooler \"enddoc printer\"", 0},
    {"laminate", "on call spooler \"start laminator\" 3", "on call spooler \"start laminator\" 3", 0,
     "on call spooler \"start laminator\" 2"},
    {"unload", "on _MOVE:B 2", nullptr, 1},
    {"reject", "on _MOVE:G 1", nullptr, 2, "on _MOVE:C 2"},
    {"end", "now", "now", 0},
};

// Phase sets.
const char* const kRobotPhases = "begin load pick move drop tray unload reject end";
const char* const kMotionPhases = "load pick move drop tray unload reject";
const char* const kMovePhases = "load move unload reject";
const char* const kPickPhases = "load pick unload reject";
const char* const kRecorderPhases = "load pick unload reject";
const char* const kPrinterPhases = "begin tray submit wait";

// A kind of fault: the simulator commands that arm it ("%u" is the phase's
// recorder unit, "%q" the queue the phase prints to), the phases where it
// means something, and what a person does to mend it before answering
// Retry (besides disarming it, clearing the robot's error with its buttons
// and putting back a fallen disc).
struct Fault
{
    const char* pszName;
    const char* pszArm; // commands separated by ';'
    const char* pszPhases;
    int nJobs;
    const char* pszMend; // commands separated by ';', may be ""
    bool fArmNow;        // armed before the job starts, whatever the phase's trigger
    bool fEarly = false; // acts on what the phase opens first: armed at Phase::pszEarly
    // Full reject positions: the library decides where a reject goes when the
    // host posts it, so the fault is made just before the host's reject of C
    // (no simulator command): G filled with blank discs up to its 25, and the
    // library's count of discs put there since it was last emptied at 25, as
    // after 25 rejects of earlier jobs.
    bool fRejectsFull = false;
};

const Fault kFaults[] = {
    {"silence", "fault silence 4000", kRobotPhases, BOTH, "", false},
    {"garbage", "fault garbage before 5a5a 3", kRobotPhases, BOTH, "", false},
    {"checksum", "fault checksum 3", kRobotPhases, BOTH, "", false},
    {"length", "fault length 9 3", kRobotPhases, BOTH, "", false},
    {"delay", "fault delay 1500 3", kRobotPhases, BOTH, "", false},
    {"state", "fault state Q 3", kRobotPhases, BOTH, "", false},
    {"field", "fault field 3 Z 3", kRobotPhases, BOTH, "", false},
    {"move-error", "fault move-error", kMovePhases, BOTH, "", false},
    {"error-A", "fault error A", kMotionPhases, BOTH, "", false},
    {"error-B", "fault error B", kMotionPhases, BOTH, "", false},
    {"error-C", "fault error C", kMotionPhases, BOTH, "", false},
    {"error-D", "fault error D", kMotionPhases, BOTH, "", false},
    {"error-E", "fault error E", kMotionPhases, BOTH, "", false},
    {"error-F", "fault error F", kMotionPhases, BOTH, "", false},
    {"mispick", "fault mispick", kPickPhases, BOTH, "", false},
    {"disc-falls", "fault drop-disc", kMovePhases, BOTH, "", false},
    {"disc-in-picker", "load picker 1", "begin load", BOTH, "take picker", false},
    {"tray-jam", "fault tray-jam %u 1", kRecorderPhases, RECORDING, "", false, true},
    {"tray-lie", "fault tray-lie %u", kRecorderPhases, RECORDING, "", false, true},
    {"printer-tray-jam", "fault printer-tray-jam", "tray drop", BOTH, "", false},
    {"printer-offline", "fault printer-offline on", kPrinterPhases, BOTH, "", false},
    {"printer-error", "fault printer-error on", kPrinterPhases, BOTH, "", false},
    {"cable-off", "fault printer-cable on", kPrinterPhases, BOTH, "", false},
    {"ink-out", "set ink-per-print 700000000", "submit wait", BOTH, "printer-cartridge left;printer-cartridge right",
     false},
    {"laminator-silent", "fault laminator-silent on", "begin laminate", BOTH, "", false},
    {"laminator-error", "fault laminator-error 04", "laminate", BOTH, "", false},
    {"laminator-disk-out", "fault laminator-error 01", "laminate", BOTH, "", false},
    {"cover-open", "fault laminator-cover open", "begin laminate", BOTH, "", false},
    {"spooler-open", "fault spooler open %q", "submit laminate", BOTH, "", false, true},
    {"spooler-start", "fault spooler start %q", "submit laminate", BOTH, "", false},
    {"spooler-write", "fault spooler write %q", "submit laminate", BOTH, "", false},
    {"designer-missing", "set designer 0", "submit", PRINTING, "set designer 1", true},
    {"rejects-full", "", "reject", RECORDING, "", false, false, true},
};

// The fast subset: one phase per fault kind (job, phase).
struct FastCell
{
    const char* pszFault;
    JobKind job;
    const char* pszPhase;
};

const FastCell kFast[] = {
    {"silence", RECORDING, "load"},         {"garbage", RECORDING, "move"},
    {"checksum", PRINTING, "drop"},         {"length", RECORDING, "pick"},
    {"delay", PRINTING, "load"},            {"state", RECORDING, "unload"},
    {"field", RECORDING, "reject"},         {"move-error", RECORDING, "move"},
    {"error-A", RECORDING, "load"},         {"error-B", PRINTING, "tray"},
    {"error-C", RECORDING, "unload"},       {"error-D", RECORDING, "drop"},
    {"error-E", PRINTING, "move"},          {"error-F", RECORDING, "pick"},
    {"mispick", PRINTING, "load"},          {"disc-falls", RECORDING, "move"},
    {"disc-in-picker", RECORDING, "begin"}, {"tray-jam", RECORDING, "load"},
    {"tray-lie", RECORDING, "unload"},      {"printer-tray-jam", PRINTING, "tray"},
    {"printer-offline", PRINTING, "begin"}, {"printer-error", RECORDING, "wait"},
    {"cable-off", PRINTING, "tray"},        {"ink-out", PRINTING, "wait"},
    {"laminator-silent", PRINTING, "laminate"}, {"laminator-error", RECORDING, "laminate"},
    {"laminator-disk-out", PRINTING, "laminate"},
    {"cover-open", PRINTING, "laminate"},   {"spooler-open", PRINTING, "submit"},
    {"spooler-start", RECORDING, "submit"}, {"spooler-write", PRINTING, "laminate"},
    {"designer-missing", PRINTING, "submit"}, {"rejects-full", RECORDING, "reject"},
};

bool HasWord(const char* pszList, const std::string& strWord)
{
    std::string s = std::string(" ") + pszList + " ";
    return s.find(" " + strWord + " ") != std::string::npos;
}

const Phase* FindPhase(const std::string& strName)
{
    for (const Phase& p : kPhases)
        if (strName == p.pszName)
            return &p;
    return nullptr;
}

const Fault* FindFault(const std::string& strName)
{
    for (const Fault& f : kFaults)
        if (strName == f.pszName)
            return &f;
    return nullptr;
}

// ---- what each row leads to ----

// The driver's boxes by their string ids, with their texts (the string
// table's, and the few texts the code holds): a window is known by the
// first entry whose text it shows (the longer texts that begin with another
// one come first), and the places it tells of are read from this text,
// not from the screen.
struct BoxText
{
    const char* pszId;
    const char* pszMatch; // the part of the window's text that identifies it
    const char* pszText;  // the box's text
};

const BoxText kBoxes[] = {
    {"106-handover", "The label could not be sent to the printer.",
     "There was a printer error.\nThe label could not be sent to the printer.\nClick 'Retry' to send it again or "
     "'Cancel' to abort the job."},
    {"105", "The input bin is empty.", "The input bin is empty.\nAdd more discs and push the Pick button."},
    {"106", "There was a printer error.", "There was a printer error."},
    {"107", "There was a fatal Duplicator system error.", "There was a fatal Duplicator system error."},
    {"108", "The disc was not picked.", "The disc was not picked.\nPush the Pick button to try again."},
    {"109", "The Duplicator is paused.",
     "The Duplicator is paused. \n Press the Duplicator's Pause button again to resume."},
    {"117", "The printer tray is not closing.",
     "The printer tray is not closing.\nMake sure the auxiliary cable to the printer is connected."},
    {"119", "The printer tray is not opening.",
     "The printer tray is not opening.\nMake sure the auxiliary cable to the printer is connected."},
    {"120", "The printer is not responding.",
     "The printer is not responding.   \nMake sure the auxiliary connector is connected and the printer is powered "
     "up.\nThen click Retry.\n\nIf you are not using a printer then click Cancel."},
    {"122", "Communications OK.  The input bin is empty.",
     "Communications OK.  The input bin is empty.\nPress both Pause & Pick buttons together to clear the error."},
    {"123", "Communications OK.  Printer error.", "Communications OK.  Printer error."},
    {"124", "Communications OK.  Invalid Command.",
     "Communications OK.  Invalid Command.\nPress both Pause & Pick buttons together to clear the error."},
    {"125", "Communications OK.  System Error.",
     "Communications OK.  System Error.\nPress both Pause & Pick buttons together to clear the error."},
    {"126", "Communications OK.  Disc not picked.",
     "Communications OK.  Disc not picked.\nPress both Pause & Pick buttons together to clear the error."},
    {"127", "Communications OK.  Robotics are busy.", "Communications OK.  Robotics are busy."},
    {"130", "No response.",
     "No response.\nMake sure the robotics are powered on and the \nserial cable is connected."},
    {"135", "Robotics are communicating but has ERRORS pending.",
     "Robotics are communicating but has ERRORS pending.\nPress both Pick and Pause buttons at the same time \nto try "
     "to clear the error.  Then select Retry."},
    {"136", "Robotics are communicating - But error in communication.",
     "Robotics are communicating - But error in communication. \nBe sure the 9-pin Serial cable is connected "
     "securely."},
    {"141", "disc was already detected in the picker",
     "The robotics are trying to pick up a disc\nbut a disc was already detected in the picker.\nRemove the disc by "
     "hand, then click Retry.\nOr click Cancel to abort the job."},
    {"142", "The disc was dropped after being picked.",
     "The disc was dropped after being picked.\nClick Retry to have the robotics go back and pick again from \nthe "
     "same location. Click Cancel to abort the job."},
    {"143", "There has been a position movement error.", "There has been a position movement error."},
    {"149", "Cannot print .STD file.",
     "Cannot print .STD file.\nMake sure SureThing version 3.12 (or higher) is installed."},
    {"151", "Error getting the PRINTER_INFO_2 structure",
     "Error getting the PRINTER_INFO_2 structure for the printer."},
    {"153", "tray movement error on the laminator", "There has been a tray movement error on the laminator."},
    {"154", "disk out condition on the laminator",
     "There was a disk out condition on the laminator. Manually load the disc into the laminator tray."},
    {"155", "roller lifter on the laminator",
     "There was a mechanical error with the roller lifter on the laminator.  Please open the cover, press the "
     "\"Laminate\" button, and close the cover to continue."},
    {"156", "The Laminator Ribbon is empty.",
     "The Laminator Ribbon is empty. Please open the cover, install a new ribbon, and close the cover to continue."},
    {"157", "moving the ribbon on the laminator",
     "There was a mechanical error moving the ribbon on the laminator.  Please open the cover, press the "
     "\"Laminate\" button to move the tray out, clear the error, and close the cover to continue."},
    {"158", "disk jam error on the laminator",
     "There was a disk jam error on the laminator.  Please open the cover, press the \"Laminate\" button to move "
     "the tray out, clear the jam, and close the cover to continue."},
    {"159", "heater control error on the laminator", "There was a heater control error on the laminator."},
    {"160", "not a valid ribbon type",
     "The ribbon installed on the laminator is not a valid ribbon type for this laminator.   Please open the "
     "cover, install a new ribbon, and close the cover to continue."},
    {"164", "The Laminator cover is OPEN.", "The Laminator cover is OPEN.  Please close the cover to continue."},
    {"144", "begin picking from the Initial input bin",
     "Do you want the Duplicator to begin picking from the Initial input bin?\nIf so, click YES.\nYou MUST remove "
     "any recorded discs and re-load the bins with blank discs\n(the center bin must be empty).\n\nClick NO if you "
     "just want to continue picking from the bin last used\n"},
    {"lam-comm", "Unable to communicate with the laminator.",
     "Unable to communicate with the laminator.\nPlease check that the laminator is powered on and connected.\nTo "
     "retry click \"Retry\" or to Cancel (aborts job if one is in process) click \"Cancel\""},
    {"lam-fell", "The disc must have fallen out of the laminator tray.",
     "The disc must have fallen out of the laminator tray.\nPut the disc back into the laminator tray and click "
     "'Retry'.\nOr click 'Cancel' to Abort the job"},
    {"lam-wait", "Wait for lamination timed out.",
     "Wait for lamination timed out.\nThe lamination may or may not have completed.\nClick 'Retry' to continue or "
     "'Cancel' to Abort"},
    {"print-wait", "Wait for printing timed out.",
     "Wait for printing timed out.\nThe print may or may not have completed.\nClick 'Retry' to continue or "
     "'Cancel' to Abort the job."},
    {"tray-box", "Unable to move the printer tray in/out.", "Unable to move the printer tray in/out."},
    {"rejects-full", "reject position is full.",
     "The reject position is full.\nClick Retry after clearing or Cancel to abort job."},
    {"rejects-full", "reject positions are full.",
     "The reject positions are full.\nClick Retry after clearing or Cancel to abort job."},
};

// The box a window's text shows (nullptr: none of the driver's).
const BoxText* FindBox(const std::string& strText)
{
    std::string t = account::Squeezed(strText);
    for (const BoxText& b : kBoxes)
        if (t.find(account::Squeezed(b.pszMatch)) != std::string::npos)
            return &b;
    return nullptr;
}

std::string BoxId(const std::string& strText)
{
    const BoxText* p = FindBox(strText);
    return p ? p->pszId : "?";
}

// What a fault row leads to when the person mends and answers Retry: the job
// completes with every ask done, or it ends aborted where the driver's
// rules end it there; the boxes it may show (each at most nFires times),
// and the rule the row follows (the words of the rule or box; "note:" where
// the row follows one of our noted mends). The first row of the fault whose
// phases name the cell's phase (nullptr: every phase) is the cell's.
struct Row
{
    const char* pszFault;
    const char* pszPhases;
    bool fRetryAborts;
    const char* pszBoxes; // box ids, separated by blanks
    const char* pszWhy;
    int nFires = 1;
};

const char* const kLinkWhy =
    "a failed status read does not end the thread: it keeps polling; a failed check is logged and retried";
const char* const kBeginWhy = "robot problems at job begin are shown with Retry/Cancel; Retry keeps waiting";

const Row kRows[] = {
    {"silence", "begin", false, "130 136", kBeginWhy},
    {"silence", nullptr, false, "", kLinkWhy},
    {"garbage", "begin", false, "130 136", kBeginWhy},
    {"garbage", nullptr, false, "", kLinkWhy},
    {"checksum", "begin", false, "130 136", kBeginWhy},
    {"checksum", nullptr, false, "", kLinkWhy},
    {"length", "begin", false, "130 136", kBeginWhy},
    {"length", nullptr, false, "", kLinkWhy},
    {"delay", "begin", false, "130 136", kBeginWhy},
    {"delay", nullptr, false, "", kLinkWhy},
    {"state", "begin", false, "130 136", kBeginWhy},
    {"state", nullptr, false, "", kLinkWhy},
    {"field", "begin", false, "130 136", kBeginWhy},
    {"field", nullptr, false, "", kLinkWhy},
    {"move-error", nullptr, false, "143", "Movement error | 143 | waits"},
    {"error-A", nullptr, false, "105 108",
     "Input empty, last bin | 105 | waits; arm not at the current bin | 108 | waits (or the recorder retry)"},
    {"error-B", nullptr, false, "106", "Printer error | 106 | waits"},
    {"error-C", nullptr, false, "143", "Movement error | 143 | waits"},
    {"error-D", nullptr, false, "",
     "note: an invalid command is cleared and repeated; only the third in a row aborts the job (driver/engine)"},
    {"error-E", nullptr, true, "107", "System error | 107 | aborts"},
    {"error-F", "pick", false, "",
     "Disc not picked at a recorder | the one retry: its tray closed and opened again, the pick repeated | no box"},
    {"error-F", nullptr, false, "108", "Disc not picked | 108 unless retried | waits, retries at a recorder"},
    {"mispick", "pick unload reject", false, "",
     "Disc not picked at a recorder | the one retry: its tray closed and opened again, the pick repeated | no box"},
    {"mispick", nullptr, false, "108", "Disc not picked | 108 unless retried | waits, retries at a recorder"},
    {"disc-falls", nullptr, false, "142",
     "a disc lost before a drop-off asks the user: Retry repeats from the last pick-up"},
    {"disc-in-picker", "begin", false, "",
     "job begin queues the removal of discs left in the picker, the printer or the laminator"},
    {"disc-in-picker", nullptr, false, "141",
     "a disc already in the picker before a pick-up asks the user: Retry repeats after the user has cleared the "
     "picker"},
    {"tray-jam", nullptr, false, "", "the tray is moved again until it reports the state asked"},
    {"tray-lie", nullptr, false, "",
     "a recording that fails is the host's: it rejects the disc (the tray cannot be seen to lie)"},
    {"printer-tray-jam", nullptr, false, "", "the printer tray is moved again until the robot reports it moved"},
    {"printer-offline", "begin", false, "117", "117 \"The printer tray is not closing.\", Retry waits"},
    {"printer-offline", "tray", false, "119", "119 \"The printer tray is not opening.\", Retry waits"},
    {"printer-offline", nullptr, false, "print-wait",
     "\"Wait for printing timed out. ... Click 'Retry' to continue\""},
    {"printer-error", "begin", false, "135", kBeginWhy},
    {"printer-error", nullptr, false, "106", "Printer error | 106 | waits"},
    {"cable-off", "begin", false, "117", "117 \"The printer tray is not closing.\", Retry waits"},
    {"cable-off", "tray", false, "119", "119 \"The printer tray is not opening.\", Retry waits"},
    {"cable-off", nullptr, false, "print-wait", "\"Wait for printing timed out. ... Click 'Retry' to continue\""},
    {"ink-out", nullptr, false, "", "printing is started all the same"},
    {"laminator-silent", nullptr, false, "lam-comm",
     "\"Unable to communicate with the laminator. ... To retry click \"Retry\"\""},
    {"laminator-error", nullptr, false, "157",
     "laminator errors are shown through the robot error dialog with auto-close"},
    {"laminator-disk-out", nullptr, false, "154",
     "154 \"There was a disk out condition on the laminator. Manually load the disc ...\": waits; Retry laminates"},
    {"cover-open", nullptr, false, "164", "164 \"The Laminator cover is OPEN.  Please close the cover to continue.\""},
    {"spooler-open", "submit", false, "151 106-handover",
     "note: a print not handed over asks Retry or Cancel (driver/printer, PrintNotHandedOver)"},
    {"spooler-open", nullptr, false, "", "laminator command submission failures are logged only; resent until done"},
    {"spooler-start", "submit", false, "106-handover",
     "note: a print not handed over asks Retry or Cancel (driver/printer, PrintNotHandedOver)"},
    {"spooler-start", nullptr, false, "",
     "laminator command submission failures are logged only; resent until done"},
    {"spooler-write", "submit", false, "106-handover",
     "note: a print not handed over asks Retry or Cancel (driver/printer, PrintNotHandedOver)"},
    {"spooler-write", nullptr, false, "",
     "laminator command submission failures are logged only; resent until done"},
    {"designer-missing", nullptr, true, "149",
     "a File1 whose name ends in .STD without the label designer: text 149, result 0, nothing queued"},
    {"rejects-full", nullptr, false, "rejects-full",
     "note: Retry rejects the disc into the emptied position (tests/faults/findings.md)"},
};

const Row* FindRow(const std::string& strFault, const std::string& strPhase)
{
    for (const Row& r : kRows)
        if (strFault == r.pszFault && (!r.pszPhases || HasWord(r.pszPhases, strPhase)))
            return &r;
    return nullptr;
}

const char* Trigger(const Phase& p, JobKind job)
{
    return job == RECORDING ? p.pszRecording : p.pszPrinting;
}

// Pairs of a fault's phases that the machine cannot produce in one job,
// with the reason (written beside them in the report).
struct NotApplicable
{
    const char* pszFault;
    JobKind job;
    const char* pszPhase;
    const char* pszReason;
};

const NotApplicable kNotApplicable[] = {
    {"error-A", PRINTING, "move",
     "the robot reports an empty input bin only at a pick from an input bin; at the move to the printer the picker "
     "already holds the copy"},
    {"error-A", PRINTING, "tray",
     "the robot reports an empty input bin only at a pick from an input bin; at the printer tray the picker already "
     "holds the copy"},
};

const NotApplicable* Excluded(const Fault& f, const Phase& p, JobKind job)
{
    for (const NotApplicable& n : kNotApplicable)
        if (n.job == job && strcmp(n.pszFault, f.pszName) == 0 && strcmp(n.pszPhase, p.pszName) == 0)
            return &n;
    return nullptr;
}

bool Applies(const Fault& f, const Phase& p, JobKind job)
{
    return (f.nJobs & job) && Trigger(p, job) && HasWord(f.pszPhases, p.pszName) && !Excluded(f, p, job);
}

// ---- one cell ----

struct Cell
{
    std::string strFault;
    JobKind job;
    std::string strPhase;
    bool fRetry;
    std::string Name() const
    {
        std::string s = std::string(job == RECORDING ? "recording" : "printing") + "_" + strFault + "_" + strPhase +
                        "_" + (fRetry ? "retry" : "cancel");
        for (char& c : s)
            if (c == '-')
                c = '_';
        return s;
    }
};

std::vector<Cell> AllCells()
{
    std::vector<Cell> cells;
    for (const Fault& f : kFaults)
        for (JobKind job : {RECORDING, PRINTING})
            for (const Phase& p : kPhases)
                if (Applies(f, p, job))
                    for (bool fRetry : {true, false})
                        cells.push_back({f.pszName, job, p.pszName, fRetry});
    return cells;
}

std::vector<Cell> FastCells()
{
    std::vector<Cell> cells;
    for (const FastCell& c : kFast)
        for (bool fRetry : {true, false})
            cells.push_back({c.pszFault, c.job, c.pszPhase, fRetry});
    return cells;
}

// Bounds (real time). The driver's own waits are never shortened: a modal
// box inside an export is answered by the person within seconds.
const DWORD kBoundBeginMs = 120000;  // Zantro_JobBeginsOrEnds(begin), boxes included
const DWORD kBoundEndMs = 180000;    // ... (end): waits for the robot to finish
const DWORD kBoundPostMs = 5000;     // Zantro_PostMoveDisc, Zantro_PostMoveAndPrint for a recorder
// Zantro_PostMoveAndPrint of a copy from the input bin first waits until the
// previous copy's robot work is done (its lamination and drop, at the
// simulator's speed 10 about 12 s), including the driver's own 60 s wait
// for a print that does not end before it asks the person.
const DWORD kBoundPostCopyMs = 120000;
const DWORD kBoundCheckMs = 5000;    // Zantro_CheckMoveDisc, Zantro_CheckPrinting
const DWORD kBoundJobMs = 300000;     // the whole job, from begin to its end
const DWORD kBoundMoveMs = 240000;   // one move's polls

std::string Replace(std::string s, const std::string& strFrom, const std::string& strTo)
{
    for (size_t p = s.find(strFrom); p != std::string::npos; p = s.find(strFrom, p + strTo.size()))
        s.replace(p, strFrom.size(), strTo);
    return s;
}

std::vector<std::string> Split(const std::string& s, char c)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p <= s.size())
    {
        size_t q = s.find(c, p);
        if (q == std::string::npos)
            q = s.size();
        if (q > p)
            out.push_back(s.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

// What the host saw: each export's slowest call and the job's outcome.
// More windows than this in one cell's job: the answers went round in a circle.
const size_t kMaxWindows = 20;

struct HostRecord
{
    std::atomic<bool> fDone{false};
    bool fCompleted = true;       // every call answered as in a job without faults
    std::string strAbortedAt;     // the first call that did not
    std::string strSlowCall;      // a call over its bound ("" none)
    std::string strRecordFailed;  // the first recorder whose recording failed ("" none)
    std::string strHung;          // a poll that never ended within its bound ("" none)
    std::vector<account::Ask> asks; // what the host asked of each disc, and whether it was done
    DWORD dwBeginAnswer = 0;        // what the job's begin answered
    std::atomic<bool> fInBegin{false}; // the host waits in the job's begin
    // Every 1 a move's poll answered: the unit, the move's action and the
    // simulator's mark made just before that poll (its event number).
    struct Done
    {
        DWORD dwUnit, dwAction;
        size_t nMark;
    };
    std::vector<Done> dones;
    DWORD dwMaxCallMs = 0;
    std::string strMaxCall;
    DWORD dwJobMs = 0;
};

typedef DWORD(WINAPI* RecordFn)(DWORD, DWORD);

BOOL CALLBACK AddOpenDialog(HWND h, LPARAM l)
{
    DWORD dwPid = 0;
    GetWindowThreadProcessId(h, &dwPid);
    char szClass[16] = "";
    GetClassNameA(h, szClass, sizeof(szClass));
    if (dwPid == GetCurrentProcessId() && IsWindowVisible(h) && strcmp(szClass, "#32770") == 0)
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// The dialogs and message boxes this process shows now.
std::vector<HWND> OpenDialogs()
{
    std::vector<HWND> out;
    EnumWindows(AddOpenDialog, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Before a host ends a job that stopped (which closes the driver's error
// dialog, the host then telling its user), the person has read what the
// driver shows: no error dialog is still on its way up (the driver starts it
// on a thread of its own just after it aborted the job), every open dialog
// of this process is in the operator's records, and none has come for a
// second. At most 10 s: an abort that no window tells of ends as untold as
// before.
void WindowsRead()
{
    const DWORD dwQuietMs = 1000, dwMostMs = 10000;
    DWORD dwStart = GetTickCount(), dwQuietSince = dwStart;
    size_t nRecords = Operator().Records().size();
    while (GetTickCount() - dwStart < dwMostMs)
    {
        std::vector<op::Record> recs = Operator().Records();
        bool fAllRead = !g_Driver.g_fErrorDlgStarting;
        for (HWND h : OpenDialogs())
            if (std::none_of(recs.begin(), recs.end(), [&](const op::Record& r) {
                    return !r.fClosed && r.hwnd == static_cast<std::uint64_t>(reinterpret_cast<uintptr_t>(h));
                }))
                fAllRead = false;
        if (recs.size() != nRecords || !fAllRead)
        {
            nRecords = recs.size();
            dwQuietSince = GetTickCount();
        }
        else if (GetTickCount() - dwQuietSince >= dwQuietMs)
            return;
        Sleep(25);
    }
}

class Host
{
  public:
    explicit Host(HostRecord* pRec, SimControl* pMarks = nullptr) : m_p(pRec), m_pMarks(pMarks) {}

    DWORD Call(const std::string& strName, DWORD dwBound, DWORD (*pfn)(DWORD, DWORD, DWORD), DWORD a, DWORD b,
               DWORD c)
    {
        DWORD t = GetTickCount();
        DWORD r = pfn(a, b, c);
        Took(strName, GetTickCount() - t, dwBound);
        return r;
    }
    void Took(const std::string& strName, DWORD dwMs, DWORD dwBound)
    {
        if (dwMs > m_p->dwMaxCallMs)
        {
            m_p->dwMaxCallMs = dwMs;
            m_p->strMaxCall = strName;
        }
        if (dwMs > dwBound && m_p->strSlowCall.empty())
            m_p->strSlowCall = strName + " took " + std::to_string(dwMs) + " ms";
    }
    bool Expect(bool fAsInAJob, const std::string& strWhat)
    {
        if (!fAsInAJob && m_p->fCompleted)
        {
            m_p->fCompleted = false;
            m_p->strAbortedAt = strWhat;
        }
        return fAsInAJob;
    }

    DWORD Begin(DWORD dwHowMany)
    {
        DWORD t = GetTickCount();
        m_p->fInBegin = true;
        DWORD r = Zantro_JobBeginsOrEnds(0, dwHowMany, ZANTRO_JOB_BEGINS);
        m_p->fInBegin = false;
        m_p->dwBeginAnswer = r;
        Took("JobBeginsOrEnds(begin)", GetTickCount() - t, kBoundBeginMs);
        return r;
    }
    DWORD End(DWORD dwCode)
    {
        if (m_beforeEnd)
            m_beforeEnd();
        // A job that stopped: the host's end closes the driver's windows, so
        // the person reads the screen first (WindowsRead).
        if (!m_p->fCompleted)
            WindowsRead();
        DWORD t = GetTickCount();
        DWORD r = Zantro_JobBeginsOrEnds(0, 1, dwCode);
        Took("JobBeginsOrEnds(end)", GetTickCount() - t, kBoundEndMs);
        return r;
    }
    DWORD PostMove(DWORD dwUnit, DWORD dwAction)
    {
        DWORD t = GetTickCount();
        DWORD r = Zantro_PostMoveDisc(dwUnit, dwAction, 0, 0);
        Took("PostMoveDisc", GetTickCount() - t, kBoundPostMs);
        return r;
    }
    DWORD PostPrint(DWORD dwUnit, DWORD dwAction, const std::string& strFile, const std::string& strPrinter,
                    DWORD dwNum)
    {
        DWORD t = GetTickCount();
        DWORD r = Zantro_PostMoveAndPrint(dwUnit, dwAction, 0, strFile.c_str(), strPrinter.c_str(), dwNum);
        Took("PostMoveAndPrint", GetTickCount() - t, dwAction == 1000 ? kBoundPostCopyMs : kBoundPostMs);
        return r;
    }
    // A host's poll every 500 ms (the utility's every 3000 ms) until not 2.
    // Before each poll of a move, a mark in the simulator's events: a 1 the
    // poll answers came after every event before that mark.
    DWORD Poll(DWORD dwUnit, bool fPrinting, DWORD dwAction = 0)
    {
        DWORD dwStart = GetTickCount();
        for (;;)
        {
            size_t nMark = 0;
            if (!fPrinting && m_pMarks)
            {
                std::string a = m_pMarks->Request("mark poll " + std::to_string(dwUnit));
                nMark = a.size() > 3 ? strtoul(a.c_str() + 3, nullptr, 10) : 0;
            }
            DWORD t = GetTickCount();
            DWORD r = fPrinting ? Zantro_CheckPrinting(0) : Zantro_CheckMoveDisc(dwUnit);
            Took(fPrinting ? "CheckPrinting" : "CheckMoveDisc", GetTickCount() - t, kBoundCheckMs);
            if (r == 1 && !fPrinting && m_pMarks)
                m_p->dones.push_back({dwUnit, dwAction, nMark});
            if (r != 2)
                return r;
            if (GetTickCount() - dwStart > kBoundMoveMs)
            {
                // A hang: the cell has failed, whatever follows (the host
                // ends the job only so that the next cell finds it ended).
                if (m_p->strHung.empty())
                    m_p->strHung = std::string(fPrinting ? "CheckPrinting" : "CheckMoveDisc(" + std::to_string(dwUnit) + ")") +
                                   " still 2 after " + std::to_string(kBoundMoveMs / 1000) + " s";
                return r;
            }
            Sleep(fPrinting ? 3000 : 500);
        }
    }
    DWORD Record(DWORD dwUnit)
    {
        RecordFn pfn = reinterpret_cast<RecordFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Norvex.dll"), "Norvex_Record")));
        return pfn ? pfn(g_Driver.g_dwNorvexHandle, dwUnit) : 0;
    }

    // The recording host: disc 1 loaded into A, recorded, printed (and
    // laminated) and put on the output bin; disc 2 loaded into B, recorded
    // and unloaded; disc 3 loaded into C, its recording failed, rejected.
    void RecordingJob(const std::string& strLabel)
    {
        if (!Expect(Begin(3) == 1, "begin"))
        {
            End(ZANTRO_JOB_ENDS);
            return;
        }
        bool fOn = true;
        auto step = [&](bool fOk, const std::string& strWhat) {
            if (fOn && !Expect(fOk, strWhat))
                fOn = false;
            return fOn;
        };
        auto move = [&](DWORD dwUnit, DWORD dwAction, const std::string& strWhat) {
            if (!fOn)
                return false;
            if (!step(PostMove(dwUnit, dwAction) == 1, "post " + strWhat))
                return false;
            return step(Poll(dwUnit, false, dwAction) == 1, strWhat);
        };
        // As a host with three recorders does: all three loaded, recorded
        // side by side, then each taken out; the printed disc is the last
        // one, so the host waits for it on the output bin (a print that
        // shares the robot with recorder moves would have its tray pulled in
        // under it and wait out the driver's 60 s print time-out).
        // A recording that fails is the host's to tell its user of: the
        // disc goes to a reject position, as C's does, and is not printed
        // (a recorder whose tray the engine was told had closed but stayed
        // open cannot record).
        // What the host asks of each disc, as it goes: A printed, B
        // unloaded, C rejected (a disc whose recording failed rejected).
        std::vector<account::Ask>& asks = m_p->asks;
        for (int u = 0; u < 3; u++)
        {
            account::Ask a;
            a.nUnit = u;
            a.fDone = false;
            a.finish = u == 2 ? account::Finish::Reject : account::Finish::Output;
            if (u == 0)
                a.strDocument = strLabel;
            asks.push_back(a);
        }
        move(0, 100, "load A");
        move(1, 100, "load B");
        move(2, 100, "load C");
        bool fRecorded[3] = {false, false, false};
        for (DWORD u = 0; u < 3; u++)
        {
            fRecorded[u] = fOn && Record(u) == 1;
            asks[u].fRecorded = fRecorded[u];
            if (!fRecorded[u])
            {
                asks[u].finish = account::Finish::Reject;
                asks[u].strDocument.clear();
            }
            if (fOn && !fRecorded[u] && m_p->strRecordFailed.empty())
                m_p->strRecordFailed = std::string(1, char('A' + u));
        }
        if (fRecorded[1])
            asks[1].fDone = move(1, 200, "unload B");
        else
            asks[1].fDone = move(1, 300, "reject B (its recording failed)");
        if (fOn && m_beforeReject)
            m_beforeReject();
        asks[2].fDone = move(2, 300, "reject C");
        if (!fRecorded[0])
            asks[0].fDone = move(0, 300, "reject A (its recording failed)");
        else if (fOn && step(PostPrint(0, 2000, strLabel, "", 3) == 1, "post print A"))
            asks[0].fDone = step(Poll(0, false, 2000) == 1, "print A");
        if (fOn)
            step(End(ZANTRO_JOB_ENDS) == 1, "end");
        else
            End(ZANTRO_JOB_ABORTED);
    }

    // The print utility: two copies through the autoloader, as its print
    // thread calls the exports.
    void PrintJob(const std::vector<std::string>& labels, const std::string& strPrinter)
    {
        if (!Expect(Begin(1) == 1, "begin"))
        {
            End(ZANTRO_JOB_ENDS);
            return;
        }
        for (DWORD i = 0; i < 2; i++)
        {
            account::Ask a;
            a.fCopy = true;
            a.fDone = false;
            a.strDocument = labels[i];
            m_p->asks.push_back(a);
            if (!Expect(PostPrint(0, 1000, labels[i], strPrinter, i) == 1, "post copy " + std::to_string(i + 1)))
            {
                End(ZANTRO_JOB_ENDS);
                return;
            }
            // (CheckPrinting's 1: the print handed over. The utility knows
            // a copy finished only when the next copy's print was handed
            // over, the robot having finished it first, or the job ended.)
            DWORD r = Poll(0, true);
            if (r == 1 && i > 0)
                m_p->asks[i - 1].fDone = true;
            if (!Expect(r == 1, "copy " + std::to_string(i + 1)))
            {
                if (r != 4)
                    End(ZANTRO_JOB_ABORTED);
                else
                    End(ZANTRO_JOB_ENDS);
                return;
            }
        }
        if (Expect(End(ZANTRO_JOB_ENDS) == 1, "end"))
            m_p->asks.back().fDone = true;
    }

    std::function<void()> m_beforeEnd;    // arms a fault of the end phase
    std::function<void()> m_beforeReject; // makes a fault of the reject's post (Fault::fRejectsFull)

  private:
    HostRecord* m_p;
    SimControl* m_pMarks; // the host's own link to the simulator, for its marks
};

// The boxes every job begin shows, answered as any user does.
void AddJobBeginRules()
{
    // "Be sure that the bins are loaded with blank discs. Make sure there are
    // no discs in the Reject area. ...": the person does so, then OK
    // (Matrix::AnswerReminders).
    Operator().AddRule(op::Rule::Leave().Text("Be sure that the bins are loaded").Name("reminder"));
    Operator().AddRule(op::Rule::Press("No").Text("pick from all 4 input bins").Name("three-bins"));
    Operator().AddRule(op::Rule::Press("Yes").Text("begin picking from the Initial input bin").Name("first-bin"));
}

bool IsRoutine(const op::Record& r)
{
    // Job end's "Waiting for the printing to finish..." tells of the robot's
    // last commands and closes by itself.
    return r.strRule == "reminder" || r.strRule == "three-bins" || r.strRule == "first-bin" ||
           r.strText.find("Waiting for the printing to finish") != std::string::npos;
}

bool IsErrorDialog(const op::Record& r)
{
    return !r.fMessageBox && r.HasButton(IDC_ERROR_ABORT);
}

std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '|')
            c = ' ';
    return s;
}

// "Done" only after the deed: every 1 that a move's poll answered came after
// the simulator's event for that move (its events are numbered; the host
// made a mark just before the poll). A load: the disc dropped into its
// recorder and that recorder's tray closed; an unload or a print from the
// recorder (the host's last): the disc picked from the recorder lying on an
// output bin; a reject: on G or H. (A tray that reports closed without
// moving, under its fault, counts as closed: the driver cannot see it.) Events before nFrom belong to earlier
// jobs. "": every done came after its deed.
std::string DoneBeforeDeed(const std::vector<std::string>& events, size_t nFrom,
                           const std::vector<HostRecord::Done>& dones)
{
    struct Ev
    {
        size_t n;
        std::string strWhat;
    };
    std::vector<Ev> evs;
    for (const std::string& l : events)
    {
        char* pEnd = nullptr;
        size_t n = strtoul(l.c_str(), &pEnd, 10);
        size_t sp1 = l.find(' ');
        size_t sp2 = sp1 == std::string::npos ? sp1 : l.find(' ', sp1 + 1);
        if (pEnd == l.c_str() || sp2 == std::string::npos || n <= nFrom)
            continue;
        evs.push_back({n, l.substr(sp2 + 1)});
    }
    auto discOf = [](const std::string& w, const char* pszVerb, std::string* pAt) {
        // "picked d12 at A" / "dropped d12 at 3"
        std::string v = std::string(pszVerb) + " d";
        if (w.compare(0, v.size(), v) != 0)
            return std::string();
        size_t at = w.find(" at ", v.size());
        if (at == std::string::npos)
            return std::string();
        *pAt = w.substr(at + 4);
        return w.substr(v.size() - 1, at - (v.size() - 1));
    };
    for (const HostRecord::Done& d : dones)
    {
        std::string L(1, char('A' + d.dwUnit));
        bool fLoad = d.dwAction == 100 || d.dwAction == 101;
        bool fReject = d.dwAction == 300 || d.dwAction == 301;
        bool fDeed = false;
        for (size_t i = 0; i < evs.size() && evs[i].n < d.nMark && !fDeed; i++)
        {
            std::string at;
            std::string disc = discOf(evs[i].strWhat, fLoad ? "dropped" : "picked", &at);
            if (disc.empty() || at != L)
                continue;
            for (size_t j = i + 1; j < evs.size() && evs[j].n < d.nMark && !fDeed; j++)
            {
                if (fLoad)
                    fDeed = evs[j].strWhat == "unit " + std::to_string(d.dwUnit) + " tray closed" ||
                            evs[j].strWhat == "unit " + std::to_string(d.dwUnit) + " tray reports closed without moving";
                else if (discOf(evs[j].strWhat, "dropped", &at) == disc)
                    fDeed = fReject ? (at == "G" || at == "H")
                                    : (at.size() == 1 && at[0] >= '1' && at[0] <= '5');
            }
        }
        if (!fDeed)
            return "CheckMoveDisc(" + std::to_string(d.dwUnit) + ") answered 1 for its " +
                   (fLoad ? "load" : fReject ? "reject" : d.dwAction == 2000 ? "print" : "unload") +
                   " before the simulator's event for it (" +
                   (fLoad ? "the disc dropped at " + L + " and its tray closed"
                          : "the disc picked from " + L + " dropped " + (fReject ? "at G or H" : "on an output bin")) +
                   ")";
    }
    return "";
}

// The simulator's world as every phase of a cell reads it (ReadWorld):
// every disc with its history and the audit, as the account reads them; the
// places' stacks ("world"); the robot's status; the trigger rules still
// pending, the faults still armed and the printer's state; and, where asked,
// the events since a mark.
struct World
{
    account::Records records;
    std::vector<std::string> places;
    std::string strStatus;
    std::vector<std::string> pending, armed, printer, events;

    // The discs at a place, as its stack lists them.
    std::vector<std::string> DiscsAt(const std::string& strPlace) const { return DiscsIn(places, strPlace); }
    const account::Disc* Find(const std::string& strId) const
    {
        for (const account::Disc& d : records.discs)
            if (d.strId == strId)
                return &d;
        return nullptr;
    }
    std::string Error() const { return sim_control::Field(strStatus, "error"); }
};

const long kNoEvents = -1;

// Reads the simulator's world through one of its links: the person's, or
// the host's own (a fault the host's thread makes as it goes).
World ReadWorld(SimControl& sim, long nEventsSince = kNoEvents)
{
    World w;
    ReadAccountWorld(sim, &w.records);
    w.places = sim.RequestLines("world");
    w.strStatus = sim.Request("status");
    w.pending = sim.RequestLines("rules");
    w.armed = sim.RequestLines("faults");
    w.printer = sim.RequestLines("printer");
    if (nEventsSince != kNoEvents)
        w.events = sim.RequestLines("events since " + std::to_string(nEventsSince));
    return w;
}

// One cell as it goes from phase to phase: what Arm prepared, what the job
// with the person left, what the evidence says, the next job, and the first
// reason it failed ("": none so far).
struct CellRun
{
    Cell cell;
    const Fault* pFault = nullptr;
    const Phase* pPhase = nullptr;
    const Row* pRow = nullptr;
    bool fStd = false;   // the labels are designs of the label designer (".STD")
    std::string strTag;  // every document of the cell begins with it
    std::string strLabel;                // the recording job's printed disc
    std::vector<std::string> copyLabels; // the print job's two copies
    size_t nSeen = 0;     // the operator's records before the cell
    size_t nMark = 0;     // the simulator's mark at the cell's begin
    double dCellBegin = -1;
    bool fAtEnd = false;  // a fault of the end phase: armed when the job's last call comes
    HostRecord rec;       // the cell's job, as the host saw it
    DWORD dwStart = 0;
    std::set<int> answered, reminded;
    // The evidence of the cell's job.
    World seen;           // the world once the job had ended, its events since nMark
    std::string strEvidence;
    bool fSilentMet = false;      // the robot ignored bytes while silent
    std::vector<std::string> armed; // faults still armed and untouched
    std::set<std::string> told;   // the places the windows told of
    bool fAnyWindow = false, fTold = false, fStopped = false;
    // The next job.
    HostRecord next;
    size_t nNextMark = 0;
    double dNextBegin = -1;
    std::string why;

    void Fail(const std::string& s)
    {
        if (why.empty())
            why = s;
    }
};

// What a cell ended in: its verdict ("held", "failed", "no-box"), why it
// failed, whether its job ended aborted, and its result line.
struct Outcome
{
    std::string strVerdict;
    std::string why;
    bool fAborted = false;
    std::string strLine;
};

class Matrix : public ::testing::TestWithParam<Cell>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Connect(support::Env("TESTBED_CONTROL")));
        ASSERT_TRUE(m_marks.Connect(support::Env("TESTBED_CONTROL")));
        ResetWorld(m_sim);
        ASSERT_EQ(m_sim.Request("set speed 10"), "ok");
        ASSERT_EQ(m_sim.Request("set strict-pacing 1"), "ok");
        ResetJobState();
        g_Driver.g_bRejectsG = g_Driver.g_bRejectsH = 0;
        Operator().ClearRules();
        AddJobBeginRules();
        std::string strInfo;
        for (const std::string& l : m_sim.RequestLines("info"))
            if (l.compare(0, 8, "printer=") == 0)
                m_strPrinter = l.substr(8);
    }
    void TearDown() override
    {
        Operator().ClearRules();
        Operator().CloseAll();
        CloseErrorDialog();
        m_sim.Request("rules clear");
        m_sim.Request("fault clear");
    }

    World Look(long nEventsSince = kNoEvents) { return ReadWorld(m_sim, nEventsSince); }

    // The person: mends what the fault broke as far as a person can (the
    // robot's buttons, a fallen disc put back where it was picked from, a
    // disc taken out of the picker, the fault's own mend), then answers.
    void Mend(const Fault& f)
    {
        m_sim.Request("fault clear");
        for (const std::string& c : Split(f.pszMend, ';'))
        {
            if (c.compare(0, 5, "take ") == 0)
                m_taken.insert(c.substr(5));
            m_sim.Request(c);
        }
        World w = Look();
        std::vector<std::string> fallen = w.DiscsAt("floor");
        for (const std::string& d : fallen)
        {
            std::string strFrom;
            if (const account::Disc* pd = w.Find(d))
                for (const account::Event& e : pd->history)
                {
                    size_t p = e.strWhat.find("picked from ");
                    if (p != std::string::npos)
                        strFrom = e.strWhat.substr(p + 12);
                }
            if (!strFrom.empty())
                m_sim.Request("put " + d + " " + (strFrom.size() == 1 && isdigit((unsigned char)strFrom[0])
                                                       ? "bin" + strFrom
                                                       : strFrom));
        }
        if (!fallen.empty())
            w = Look(); // (the robot's status after the discs were put back)
        // An empty input bin: discs put into the bin the arm stands at.
        if (w.Error() == "A")
        {
            std::string pos = sim_control::Field(w.strStatus, "position");
            if (pos.size() == 1 && pos[0] >= '1' && pos[0] <= '5')
                m_sim.Request("load bin" + pos + " 5");
        }
        if (w.Error() != ".")
            m_sim.Request("button pause+pick");
    }

    // The job begin's reminder: the person takes the discs off the reject
    // positions it asks to be empty, then presses OK.
    void AnswerReminders(std::set<int>* pDone)
    {
        for (const op::Record& r : Operator().Records())
        {
            if (r.strRule != "reminder" || r.fClosed || pDone->count(r.nSeq))
                continue;
            pDone->insert(r.nSeq);
            if (r.strText.find("no discs in the Reject area") != std::string::npos)
            {
                World w = Look();
                for (const char* place : {"G", "H"})
                    if (!w.DiscsAt(place).empty())
                    {
                        m_sim.Request(std::string("take ") + place);
                        m_taken.insert(place);
                    }
            }
            op::Operator::PressButton(reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd)), "OK");
        }
    }

    // Answers one window that asks: Retry (after mending) or Cancel.
    void Answer(const op::Record& r, const Fault& f, bool fRetry)
    {
        HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd));
        m_windows.push_back(OneLine(r.strCaption + ": " + r.strText));
        m_texts.push_back({r.strText, !fRetry});
        if (fRetry)
        {
            Mend(f);
            // "Remove the disc by hand, then click Retry."
            if (r.strText.find("already detected in the picker") != std::string::npos)
            {
                m_sim.Request("take picker");
                m_taken.insert("picker");
            }
            // "The reject position is full. Click Retry after clearing ..."
            if (r.strText.find("reject position") != std::string::npos && r.strText.find(" full") != std::string::npos)
                for (const char* place : {"G", "H"})
                {
                    m_sim.Request(std::string("take ") + place);
                    m_taken.insert(place);
                }
            if (IsErrorDialog(r))
            {
                // It closes by itself once the robot reports no error.
                for (int i = 0; i < 30 && IsWindow(h); i++)
                    Sleep(100);
                if (!IsWindow(h))
                    return;
                Mend(f);
                return;
            }
            for (const char* b : {"Retry", "Yes", "OK"})
                if (r.HasButton(b))
                {
                    op::Operator::PressButton(h, b);
                    return;
                }
            op::Operator::PressButton(h, IDCANCEL);
            return;
        }
        // (A box that closed by itself before the answer was not cancelled.)
        if (IsErrorDialog(r))
        {
            if (IsWindow(h))
                m_fCancelled = true;
            op::Operator::PressButton(h, IDC_ERROR_ABORT);
            return;
        }
        for (const char* b : {"Cancel", "No", "Abort", "OK"})
            if (r.HasButton(b))
            {
                // A box that offers Cancel: the answer that ends the job.
                if ((strcmp(b, "Cancel") == 0 || strcmp(b, "Abort") == 0) && IsWindow(h))
                {
                    m_fCancelled = true;
                    if (m_pRec && m_pRec->fInBegin)
                        m_fCancelledInBegin = true;
                }
                op::Operator::PressButton(h, b);
                return;
            }
    }

    // The simulator commands of a fault, at its phase's trigger (fNow: those
    // that take effect at once, the others as trigger rules).
    void ArmCommands(const Fault& f, const Phase& p, JobKind job, bool fNow)
    {
        std::string strTrigger = Trigger(p, job);
        if (p.pszEarly && job == RECORDING && f.fEarly)
            strTrigger = p.pszEarly;
        bool fAtOnce = f.fArmNow || strTrigger == "now";
        if (fAtOnce != fNow)
            return;
        std::string strQueue = std::string(p.pszName) == "laminate" ? "laminator" : "printer";
        for (std::string c : Split(f.pszArm, ';'))
        {
            c = Replace(Replace(c, "%u", std::to_string(p.nUnit)), "%q", strQueue);
            std::string a = m_sim.Request(fAtOnce ? c : strTrigger + " " + c);
            if (a.compare(0, 2, "ok") != 0 && m_strArmFailed.empty())
                m_strArmFailed = c + ": " + a;
        }
    }

    // Fault::fRejectsFull: G holds 25 discs and the library counts 25 there.
    // (On the host's thread, just before its reject: through the host's link.)
    void FillRejects()
    {
        World w = ReadWorld(m_marks);
        if (w.places.empty())
        {
            m_strArmFailed = "world: no answer";
            return;
        }
        int n = static_cast<int>(w.DiscsAt("G").size());
        if (n < REJECTS_FULL)
        {
            std::string a = m_marks.Request("load G " + std::to_string(REJECTS_FULL - n));
            if (a.compare(0, 3, "ok ") != 0 && m_strArmFailed.empty())
                m_strArmFailed = "load G: " + a;
        }
        g_Driver.g_bRejectsG = REJECTS_FULL;
        if (!g_Driver.g_fUseLaminator)
            g_Driver.g_bRejectsH = REJECTS_FULL; // (H is not used with the laminator)
        m_fRejectsFilled = true;
    }

    // The discs in the picker, the printer and the laminator now: a job
    // begun now clears them to a reject position.
    void NoteLeftInMachine(account::Allowances* pAllow)
    {
        World w = Look();
        for (const char* place : {"picker", "printer", "laminator"})
            for (const std::string& d : w.DiscsAt(place))
                pAllow->cleared.insert(d);
    }

    // A mark in the simulator's events; its time on the simulator's clock
    // (-1 when it cannot be read) and its number.
    double MarkTime(const std::string& strText, size_t* pnSeq = nullptr)
    {
        std::string a = m_sim.Request("mark " + strText);
        size_t n = a.size() > 3 ? strtoul(a.c_str() + 3, nullptr, 10) : 0;
        if (pnSeq)
            *pnSeq = n;
        if (n == 0)
            return -1;
        for (const std::string& l : m_sim.RequestLines("events since " + std::to_string(n - 1)))
            if (strtoul(l.c_str(), nullptr, 10) == n)
            {
                size_t sp = l.find(' ');
                return sp == std::string::npos ? -1 : strtod(l.c_str() + sp + 1, nullptr);
            }
        return -1;
    }

    // ---- the phases of a cell (RunCell) ----

    // Arm: the cell's job set up (the application the driver serves, a
    // document of its own for every disc), the cell marked in the
    // simulator's events, the fault armed at its phase, and what lies in
    // the machine noted (the job's begin clears it). false: no such cell.
    bool Arm(const Cell& cell, CellRun* pRun, account::Allowances* pAllow);
    // RunWithPerson: the host's job on a thread of its own, the person at
    // the screen answering every box that asks with the fault's mend and
    // Retry, or Cancel (pFault nullptr: only the job begin's reminders, as
    // for the next job, whose person sees no fault), until the job ended or
    // its bound ran out; then, while the driver finishes an abort, the boxes
    // that still come. false: the job did not end within its bound (its
    // thread is left running: nothing more can be judged in this process).
    bool RunWithPerson(HostRecord* pRec, const std::function<void(Host&)>& job, const Fault* pFault, bool fRetry,
                       size_t nSeen, CellRun* pRun);
    // Evidence: what the simulator saw of the fault (its trigger came, it
    // took effect, its first effect), the windows seen (also those that
    // closed by themselves) and the places they told of, the driver's
    // thread stopped.
    void Evidence(CellRun* pRun);
    // The verdict on the cell's job from its evidence and its row: the fault
    // fired, no hang, no call over its bound, an abort told, a failed
    // recording only on a faulted recorder, done only after the deed, the
    // boxes the row names, and where the answer ends the job.
    void JudgeJob(CellRun* pRun);
    // Tidy: what the person takes away after the job: the windows closed,
    // the fault cleared; after an abort, only what a window asks to be
    // taken by hand and what the host tells of its recorders' discs, and
    // the worked discs off the bins as the next job's begin asks.
    void Tidy(CellRun* pRun);
    // NextJob: the next job of the same kind from what the fault left,
    // judged as a job without trouble.
    void NextJob(CellRun* pRun, account::Allowances* pAllow);
    // Account: the exact account of both jobs (with the jobs before them).
    account::Judged Account(CellRun* pRun, std::vector<account::Job>* pJobs, account::Allowances* pAllow);
    // The cell's verdict and its result line.
    Outcome Report(const CellRun& run);

  public:
    // One cell: its job with the fault, answered by the person, then the
    // next job of the same kind from what the fault left, both judged by
    // the exact account together with the jobs before them (*pJobs, to
    // which both are added; *pAllow gathers what the person took and what
    // each job's begin found in the machine). *pJudged, when given, is the
    // account after the jobs before, and becomes the account after this
    // cell: a finding it already had is not this cell's. Writes the cell's
    // result line.
    Outcome RunCell(const Cell& cell, std::vector<account::Job>* pJobs, account::Allowances* pAllow,
                    account::Judged* pJudged = nullptr);

  protected:
    SimControl m_sim;
    std::string m_strPrinter;
    std::vector<std::string> m_windows;
    std::vector<std::pair<std::string, bool>> m_texts; // their texts, and whether the person ended the job there
    std::set<std::string> m_taken;      // places a person emptied because a window asked
    std::string m_strArmFailed;         // a fault command the simulator refused
    bool m_fRejectsFilled = false;      // FillRejects ran (the host came to its reject of C)
    bool m_fCancelled = false;          // the person answered Cancel (or ABORT Job) at a box that offers it
    bool m_fCancelledInBegin = false;   // ... while the host waited in the job's begin
    HostRecord* m_pRec = nullptr;       // the job the person answers for, as the host sees it
    SimControl m_marks;                 // the host's own link to the simulator
};

std::string ResultsPath()
{
    std::string s = support::Env("FAULTS_RESULTS");
    if (!s.empty())
        return s;
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    std::string dir(szExe);
    return dir.substr(0, dir.find_last_of('\\') + 1) + "faults-results.txt";
}

void WriteResult(const std::string& strLine)
{
    FILE* f = fopen(ResultsPath().c_str(), "ab");
    if (!f)
        return;
    fprintf(f, "%s\n", strLine.c_str());
    fclose(f);
}

TEST_P(Matrix, Cell)
{
    std::vector<account::Job> jobs;
    account::Allowances allow;
    Outcome o = RunCell(GetParam(), &jobs, &allow);
    EXPECT_TRUE(o.why.empty()) << o.why;
}

Outcome Matrix::RunCell(const Cell& cell, std::vector<account::Job>* pJobs, account::Allowances* pAllow,
                        account::Judged* pJudged)
{
    CellRun run;
    if (!Arm(cell, &run, pAllow))
    {
        Outcome o;
        o.strVerdict = "failed";
        o.why = "no such cell";
        return o;
    }
    auto job = [&](Host& h) {
        if (run.fAtEnd)
            h.m_beforeEnd = [&] { ArmCommands(*run.pFault, *run.pPhase, cell.job, true); };
        if (run.pFault->fRejectsFull)
            h.m_beforeReject = [&] { FillRejects(); };
        if (cell.job == RECORDING)
            h.RecordingJob(run.strLabel);
        else
            h.PrintJob(run.copyLabels, m_strPrinter);
    };
    if (!RunWithPerson(&run.rec, job, run.pFault, cell.fRetry, run.nSeen, &run))
    {
        std::string why = "job did not end within " + std::to_string(kBoundJobMs / 1000) + " s";
        // Nothing more can be judged in this process.
        WriteResult("cell " + cell.Name() + " failed job=hung job-ms=" + std::to_string(kBoundJobMs) + " why=" + why);
        ADD_FAILURE() << why;
        fflush(stdout);
        ExitProcess(3);
    }
    Evidence(&run);
    JudgeJob(&run);
    Tidy(&run);
    NextJob(&run, pAllow);
    account::Judged judged = Account(&run, pJobs, pAllow);
    // The findings this cell's account shares with the account of the
    // jobs before (*pJudged as it came) are theirs.
    std::vector<std::string> mine;
    for (const std::string& f : judged.findings)
        if (!pJudged || std::find(pJudged->findings.begin(), pJudged->findings.end(), f) == pJudged->findings.end())
            mine.push_back(f);
    if (pJudged)
        *pJudged = judged;
    if (!mine.empty())
        run.Fail("account: " + mine.front() + (mine.size() > 1 ? " (+" + std::to_string(mine.size() - 1) + ")" : ""));
    return Report(run);
}

bool Matrix::Arm(const Cell& cell, CellRun* pRun, account::Allowances* pAllow)
{
    CellRun& run = *pRun;
    run.cell = cell;
    run.pFault = FindFault(cell.strFault);
    run.pPhase = FindPhase(cell.strPhase);
    if (!run.pFault || !run.pPhase || !Applies(*run.pFault, *run.pPhase, cell.job))
        return false;
    run.pRow = FindRow(cell.strFault, cell.strPhase);
    m_windows.clear();
    m_texts.clear();
    m_strArmFailed.clear();
    m_fRejectsFilled = false;
    m_fCancelled = m_fCancelledInBegin = false;

    g_Driver.g_fPrintOnlyApp = cell.job == PRINTING;
    strcpy(g_Driver.g_szCaption, cell.job == PRINTING ? "Tandemark" : "Burnwell");
    run.fStd = cell.strFault == "designer-missing";
    g_Driver.g_fLabelDesigner = run.fStd ? 1 : 0;
    // Every disc its own document (a label put on the wrong disc is seen).
    static int s_nCell = 0;
    run.strTag = "faults-" + std::to_string(++s_nCell) + "-";
    auto label = [&](const std::string& strDisc) {
        return run.fStd ? jobs::TempFile((run.strTag + strDisc + ".std").c_str(),
                                         "STD design " + run.strTag + strDisc + " " + std::string(200, 'D'))
                        : jobs::TempFile((run.strTag + strDisc + ".prn").c_str(),
                                         run.strTag + strDisc + std::string(6000, 'L'));
    };
    run.strLabel = label("A");
    run.copyLabels = {label("copy1"), label("copy2")};

    run.nSeen = Operator().Records().size();
    run.dCellBegin = MarkTime("fault matrix: " + cell.Name(), &run.nMark);
    // A fault of the end phase is armed when the job's last call comes.
    run.fAtEnd = cell.strPhase == "end" && !run.pFault->fArmNow;
    if (!run.fAtEnd)
        ArmCommands(*run.pFault, *run.pPhase, cell.job, true);
    ArmCommands(*run.pFault, *run.pPhase, cell.job, false);
    // The library learns whether the label designer is installed when it
    // starts; this one starts on a machine where it is not.
    if (run.fStd)
        g_Driver.g_fLabelDesigner = m_sim.Request("designer-installed") == "ok 1";
    NoteLeftInMachine(pAllow);
    return true;
}

bool Matrix::RunWithPerson(HostRecord* pRec, const std::function<void(Host&)>& job, const Fault* pFault,
                           bool fRetry, size_t nSeen, CellRun* pRun)
{
    m_pRec = pRec;
    DWORD dwStart = GetTickCount();
    if (pRec == &pRun->rec)
        pRun->dwStart = dwStart;
    std::thread host([&, pRec, dwStart] {
        Host h(pRec, &m_marks);
        job(h);
        pRec->dwJobMs = GetTickCount() - dwStart;
        pRec->fDone = true;
    });
    // Every box that asks, answered once (the Printing and Laminating
    // dialogs tell, they do not ask).
    auto answerBoxes = [&] {
        for (const op::Record& r : Operator().Records())
        {
            if (r.nSeq <= (int)nSeen || r.fClosed || IsRoutine(r) || pRun->answered.count(r.nSeq))
                continue;
            if (!r.fMessageBox && !IsErrorDialog(r))
                continue;
            pRun->answered.insert(r.nSeq);
            Answer(r, *pFault, fRetry);
        }
    };
    // The person at the screen, until the job has ended or its bound ran out.
    while (!pRec->fDone && GetTickCount() - dwStart < kBoundJobMs)
    {
        AnswerReminders(&pRun->reminded);
        if (pFault)
            answerBoxes();
        Sleep(200);
    }
    // The driver may still be finishing the job's abort (a held disc taken
    // to G, the printer tray pulled in), and its boxes then are the
    // person's to answer too, until its thread stops (at most 60 s).
    if (pFault)
        for (DWORD dwEnd = GetTickCount();
             pRec->fDone && g_Driver.g_fSendQueueRunning && GetTickCount() - dwEnd < 60000;)
        {
            answerBoxes();
            Sleep(200);
        }
    if (!pRec->fDone)
    {
        host.detach();
        return false;
    }
    host.join();
    return true;
}

void Matrix::Evidence(CellRun* pRun)
{
    CellRun& run = *pRun;
    const HostRecord& rec = run.rec;
    // The fault must have fired: its trigger came (no rule left pending)
    // and, where the job went through untold, it touched the robot's
    // replies: it is no longer armed, or fewer of the replies it was armed
    // for are left (the job's last exchanges may be fewer than that, and a
    // driver that reads through a spoiled reply needs no second one).
    run.seen = Look(static_cast<long>(run.nMark));
    run.armed = run.seen.armed;
    // What the simulator saw of it: the first effect it logged ("fault: ..."),
    // else the arming itself; the ink a print took shows as ink-low bits.
    std::set<std::string> asArmed;
    for (const std::string& l : run.seen.events)
    {
        if (l.find(" silent: ignored ") != std::string::npos)
            run.fSilentMet = true;
        size_t p = l.find("fault armed: ");
        if (p != std::string::npos)
        {
            asArmed.insert(l.substr(p + 13));
            if (run.strEvidence.empty())
                run.strEvidence = l.substr(p);
        }
        else if ((p = l.find("fault: ")) != std::string::npos && run.strEvidence.compare(0, 7, "fault: ") != 0)
            run.strEvidence = l.substr(p);
    }
    // "<fault ...> <count>" listed with a count below the one it was armed with.
    auto fTouched = [&](const std::string& strLeft) {
        size_t k = strLeft.rfind(' ');
        if (k == std::string::npos)
            return false;
        for (const std::string& a : asArmed)
        {
            size_t j = a.rfind(' ');
            if (j != k || a.compare(0, j, strLeft, 0, k) != 0)
                continue;
            char* pEndLeft = nullptr;
            char* pEndArmed = nullptr;
            long nLeft = strtol(strLeft.c_str() + k + 1, &pEndLeft, 10);
            long nArmed = strtol(a.c_str() + j + 1, &pEndArmed, 10);
            if (*pEndLeft == '\0' && *pEndArmed == '\0' && pEndLeft != strLeft.c_str() + k + 1 &&
                pEndArmed != a.c_str() + j + 1 && nLeft < nArmed)
                return true;
        }
        return false;
    };
    run.armed.erase(std::remove_if(run.armed.begin(), run.armed.end(), fTouched), run.armed.end());
    if (run.pFault->fRejectsFull && m_fRejectsFilled)
        run.strEvidence = "G full (" + std::to_string(REJECTS_FULL) + " discs, counted)";
    if (run.cell.strFault == "ink-out")
        for (const std::string& l : run.seen.printer)
            if (l.compare(0, 8, "ink-low=") == 0)
            {
                run.strEvidence = "printer " + l;
                if (l == "ink-low=0" && rec.fCompleted && m_windows.empty())
                    run.armed.push_back("ink-out (no ink-low)");
            }
    // Windows that told of the fault (also those that closed by themselves).
    for (const op::Record& r : Operator().Records())
        if (r.nSeq > (int)run.nSeen && !IsRoutine(r) && (r.fMessageBox || IsErrorDialog(r)) &&
            !run.answered.count(r.nSeq))
        {
            m_windows.push_back(OneLine(r.strCaption + ": " + r.strText));
            m_texts.push_back({r.strText, false});
        }
    run.fAnyWindow = !m_windows.empty();
    // The windows that told: a box whose text says the job stopped or asks
    // the operator to act on a disc, and the places its text names (the
    // box's own text, known by its id: a window that is none of the
    // driver's boxes tells nothing).
    for (const auto& t : m_texts)
        if (const BoxText* pb = FindBox(t.first))
            for (const std::string& place : account::TellsOf(pb->pszText, t.second))
                run.told.insert(place);
    run.fTold = !run.told.empty();
    // The driver's thread has stopped by the cell's end (the robot idle).
    run.fStopped = WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 60000);
}

void Matrix::JudgeJob(CellRun* pRun)
{
    CellRun& run = *pRun;
    const Cell& cell = run.cell;
    const Fault* pFault = run.pFault;
    const HostRecord& rec = run.rec;
    std::string why;
    if (!m_strArmFailed.empty())
        why = "the fault could not be armed: " + m_strArmFailed;
    else if (!run.seen.pending.empty())
        why = "the fault never fired: " + run.seen.pending.front();
    else if (rec.fCompleted && !run.fAnyWindow && !run.armed.empty())
        why = "the fault never took effect: " + run.armed.front() + " still armed";
    else if (pFault->fRejectsFull && !m_fRejectsFilled)
        why = "the fault never fired: the host never came to its reject of C";
    else if (pFault->fRejectsFull && !run.fAnyWindow)
        why = "the fault never took effect: no window asked to clear the full reject position";
    else if (cell.strFault == "silence" && !run.fSilentMet)
        why = "not met: the robot's silence ignored nothing (no \"silent: ignored\" event)";
    if (why.empty() && !rec.strHung.empty())
        why = "hang: " + rec.strHung;
    if (why.empty() && !rec.strSlowCall.empty())
        why = rec.strSlowCall;
    if (why.empty() && !run.fStopped)
        why = "the driver's send-queue thread still ran 60 s after the job's end";
    // A window that keeps coming back after each answer means the person's
    // answer mended nothing: the job went round in a circle.
    if (why.empty() && m_windows.size() > kMaxWindows)
        why = std::to_string(m_windows.size()) + " windows: the answers did not get the job on (last: " +
              m_windows.back() + ")";
    if (why.empty() && !rec.fCompleted && !run.fTold)
        why = "aborted at " + rec.strAbortedAt +
              (run.fAnyWindow ? " with no window that told the job stopped (first: " + m_windows.front() + ")"
                              : " without a window");
    // A recording fails only under a fault on that recorder (its tray).
    bool fOnThatRecorder = (cell.strFault == "tray-lie" || cell.strFault == "tray-jam") &&
                           rec.strRecordFailed == std::string(1, char('A' + run.pPhase->nUnit));
    if (why.empty() && !rec.strRecordFailed.empty() && !fOnThatRecorder)
        why = "the recording at " + rec.strRecordFailed + " failed under a fault not on that recorder";
    // Every 1 a move's poll answered came after the simulator's deed.
    if (why.empty())
    {
        std::string strEarly = DoneBeforeDeed(run.seen.events, run.nMark, rec.dones);
        if (!strEarly.empty())
            why = "done before the deed: " + strEarly;
    }
    // What the row says the answer leads to: the boxes it may show (by id;
    // under Retry each at most as often as the fault fires; under Cancel the
    // abort's printer tray may ask too), and where the job ends.
    const Row* pRow = run.pRow;
    if (why.empty() && !pRow)
        why = "no row says what this fault leads to";
    if (why.empty())
    {
        std::set<std::string> allowed;
        for (const std::string& b : Split(pRow->pszBoxes, ' '))
            allowed.insert(b);
        if (!cell.fRetry)
            allowed.insert({"117", "119"});
        std::map<std::string, int> shown;
        std::map<std::string, std::string> texts;
        for (const auto& t : m_texts)
        {
            std::string id = BoxId(t.first);
            shown[id]++;
            texts[id] = t.first;
        }
        for (const auto& b : shown)
        {
            if (!why.empty())
                break;
            if (!allowed.count(b.first))
                why = "box " + b.first + " is none this row may show (" +
                      (*pRow->pszBoxes ? std::string(pRow->pszBoxes) : std::string("none")) +
                      "): " + OneLine(texts[b.first]).substr(0, 80);
            else if (cell.fRetry && b.second > pRow->nFires)
                why = "box " + b.first + " shown " + std::to_string(b.second) + " times, at most " +
                      std::to_string(pRow->nFires) + " (" + OneLine(texts[b.first]).substr(0, 60) + ")";
        }
        bool fAllDone = std::all_of(rec.asks.begin(), rec.asks.end(), [](const account::Ask& a) { return a.fDone; });
        if (!why.empty())
            ;
        else if (cell.fRetry && pRow->fRetryAborts && rec.fCompleted)
            why = "Retry completed the job, but the row ends it aborted (" + std::string(pRow->pszWhy) + ")";
        else if (cell.fRetry && !pRow->fRetryAborts && !(rec.fCompleted && fAllDone))
            why = "Retry did not complete the job (" +
                  (rec.fCompleted ? std::string("an ask not done") : "aborted at " + rec.strAbortedAt) +
                  "; the row: " + pRow->pszWhy + ")";
        else if (!cell.fRetry && m_fCancelled && rec.fCompleted)
            why = "Cancel at a Retry/Cancel box, yet the job completed";
        else if (!cell.fRetry && m_fCancelledInBegin && rec.dwBeginAnswer != 2)
            why = "Cancel at a box of the job's begin, yet the begin answered " + std::to_string(rec.dwBeginAnswer) +
                  ", not 2";
    }
    run.Fail(why);
}

void Matrix::Tidy(CellRun* pRun)
{
    CellRun& run = *pRun;
    const HostRecord& rec = run.rec;
    // The next job on the same library starts from what the fault left,
    // less what a person took away because a window asked: the places the
    // windows told of, and (the host having told its user that the job
    // stopped) the recorders of an aborted recording job; then the robot's
    // error cleared where a window reported one.
    Operator().CloseAll();
    CloseErrorDialog();
    m_sim.Request("rules clear");
    m_sim.Request("fault clear");
    m_sim.Request("set designer 1");
    // After an abort the person takes away only what a window asked to be
    // taken by hand (while answering) and, the host having told its user
    // that the job stopped, the discs of its recorders; what the next job's
    // begin must clear (the picker, the printer, the laminator) is left for
    // it, and a disc on the floor lies there (its fall excused in this cell
    // only).
    if (!rec.fCompleted && run.cell.job == RECORDING)
    {
        World w = Look();
        for (const char* place : {"A", "B", "C"})
            if (!w.DiscsAt(place).empty())
            {
                m_sim.Request(std::string("take ") + place);
                m_taken.insert(place);
            }
    }
    if (Look().Error() != "." && run.fTold)
        m_sim.Request("button pause+pick");
    m_sim.Request("clear incidents");
    // The next job's begin tells the person to take recorded discs out of
    // the bins and load them with blanks; after an aborted job the person
    // does (a finished disc may lie on a bin the driver gave up as empty
    // and used as an output bin).
    if (!rec.fCompleted)
    {
        std::map<std::string, int> worked, blanks;
        for (const account::Disc& d : Look().records.discs)
        {
            if (d.strPlace.compare(0, 3, "bin") != 0)
                continue;
            bool fWorked = d.fRecorded || d.nPrinted != 0 || d.nLaminated != 0;
            (fWorked ? worked : blanks)[d.strPlace]++;
        }
        for (const auto& w : worked)
        {
            m_sim.Request("take " + w.first);
            m_taken.insert(w.first);
            if (blanks[w.first] > 0)
                m_sim.Request("load " + w.first + " " + std::to_string(blanks[w.first]));
        }
        // That takes a person more than a few seconds: the next job begins
        // as a job of its own, not as a continuation of the aborted one (a
        // job begun within 5 s of the last one's end keeps the input bin in
        // use, which may be the bin a fault made the driver give up on).
        DWORD dwSinceEnd = GetTickCount() - (run.dwStart + rec.dwJobMs);
        if (dwSinceEnd < 6000)
            Sleep(6000 - dwSinceEnd);
    }
}

void Matrix::NextJob(CellRun* pRun, account::Allowances* pAllow)
{
    CellRun& run = *pRun;
    const Cell& cell = run.cell;
    account::Allowances& allow = *pAllow;
    NoteLeftInMachine(&allow);
    run.dNextBegin = MarkTime("fault matrix: the next job after " + cell.Name(), &run.nNextMark);
    if (cell.strFault == "disc-falls")
        allow.fallsWithin.push_back({run.dCellBegin, run.dNextBegin});
    // The next job, of the same kind: the recording host loads one disc,
    // records it and prints it from its recorder; the utility prints one
    // laminated copy (a print file that needs no label designer).
    std::string strNextLabel =
        jobs::TempFile((run.strTag + "next.prn").c_str(), run.strTag + "next" + std::string(6000, 'L'));
    HostRecord& next = run.next;
    size_t nNext = Operator().Records().size();
    auto job = [&](Host& h) {
        account::Ask a;
        a.fDone = false;
        a.strDocument = strNextLabel;
        if (cell.job == PRINTING)
        {
            a.fCopy = true;
            next.asks.push_back(a);
            if (h.Expect(h.Begin(1) == 1, "begin") &&
                h.Expect(h.PostPrint(0, 1000, strNextLabel, m_strPrinter, 0) == 1, "post copy") &&
                h.Expect(h.Poll(0, true) == 1, "copy"))
            {
                if (h.Expect(h.End(ZANTRO_JOB_ENDS) == 1, "end"))
                    next.asks.back().fDone = true;
            }
            else
                h.End(ZANTRO_JOB_ABORTED);
        }
        else
        {
            a.nUnit = 0;
            a.fRecorded = true;
            next.asks.push_back(a);
            if (h.Expect(h.Begin(1) == 1, "begin") && h.Expect(h.PostMove(0, 100) == 1, "post load") &&
                h.Expect(h.Poll(0, false, 100) == 1, "load") && h.Expect(h.Record(0) == 1, "record") &&
                h.Expect(h.PostPrint(0, 2000, strNextLabel, "", 1) == 1, "post print") &&
                h.Expect(h.Poll(0, false, 2000) == 1, "print"))
            {
                next.asks.back().fDone = true;
                h.Expect(h.End(ZANTRO_JOB_ENDS) == 1, "end");
            }
            else
                h.End(ZANTRO_JOB_ABORTED);
        }
    };
    if (!RunWithPerson(&next, job, nullptr, false, nNext, &run))
    {
        WriteResult("cell " + cell.Name() + " failed job=" + (run.rec.fCompleted ? "completed" : "aborted") +
                    " job-ms=" + std::to_string(run.rec.dwJobMs) + " why=next job did not end");
        ADD_FAILURE() << "next job did not end";
        ExitProcess(3);
    }
    std::vector<op::Record> recs = Operator().Records();
    for (size_t i = nNext; i < recs.size(); i++)
    {
        if (!IsRoutine(recs[i]) && (recs[i].fMessageBox || IsErrorDialog(recs[i])))
            run.Fail("next job showed " + OneLine(recs[i].strCaption + ": " + recs[i].strText));
        // Its begin's question after an aborted job tells the person to
        // take worked discs off the bins (which the person did).
        if (recs[i].strRule == "first-bin" && !run.rec.fCompleted)
            if (const BoxText* pb = FindBox(recs[i].strText))
                for (const std::string& place : account::TellsOf(pb->pszText, false))
                    run.told.insert(place);
    }
    bool fNextStopped = WaitUntil([] { return !g_Driver.g_fSendQueueRunning; }, 60000);
    if (!next.strHung.empty())
        run.Fail("next job: hang: " + next.strHung);
    if (!fNextStopped)
        run.Fail("next job: the driver's send-queue thread still ran 60 s after the job's end");
    if (!next.fCompleted)
        run.Fail("next job: " + next.strAbortedAt);
    m_pRec = nullptr;
    // Every 1 a move's poll of the next job answered, after its deed.
    std::string strEarly = DoneBeforeDeed(Look(static_cast<long>(run.nNextMark)).events, run.nNextMark, next.dones);
    if (!strEarly.empty())
        run.Fail("next job: done before the deed: " + strEarly);
}

account::Judged Matrix::Account(CellRun* pRun, std::vector<account::Job>* pJobs, account::Allowances* pAllow)
{
    CellRun& run = *pRun;
    // The exact account of both jobs: every disc's end from what the host
    // asked, how each job ended and what the windows told.
    account::Job job;
    job.strName = pJobs->empty() ? std::string("cell") : "job" + std::to_string(pJobs->size() + 1);
    job.fLaminate = true;
    job.asks = run.rec.asks;
    job.fAborted = !run.rec.fCompleted;
    job.told = run.told;
    job.dBegin = run.dCellBegin;
    account::Job nextJob;
    nextJob.dBegin = run.dNextBegin;
    nextJob.strName = pJobs->empty() ? std::string("next") : "job" + std::to_string(pJobs->size() + 2);
    nextJob.fLaminate = true;
    nextJob.asks = run.next.asks;
    pAllow->taken = m_taken;
    pJobs->push_back(job);
    pJobs->push_back(nextJob);
    account::Judged judged = account::Judge(Look().records, *pJobs, *pAllow);
    if (!judged.findings.empty())
    {
        printf("the account of %s:\n", run.cell.Name().c_str());
        for (const std::string& l : judged.table)
            printf("  %s\n", l.c_str());
        for (const std::string& l : judged.findings)
            printf("  FINDING %s\n", l.c_str());
    }
    return judged;
}

Outcome Matrix::Report(const CellRun& run)
{
    const HostRecord& rec = run.rec;
    // A Cancel cell whose fault showed no box that offers Cancel has not
    // tested the answer: "no-box", apart from the cells that held.
    Outcome o;
    o.why = run.why;
    o.fAborted = !rec.fCompleted;
    o.strVerdict = !o.why.empty() ? "failed" : !run.cell.fRetry && !m_fCancelled ? "no-box" : "held";
    std::string line = "cell " + run.cell.Name() + " " + o.strVerdict +
                       " job=" + (rec.fCompleted ? "completed" : "aborted") + " job-ms=" +
                       std::to_string(rec.dwJobMs) + " slowest=" + rec.strMaxCall + ":" +
                       std::to_string(rec.dwMaxCallMs) + " windows=" + std::to_string(m_windows.size());
    if (!o.why.empty())
        line += " why=" + OneLine(o.why);
    if (!run.strEvidence.empty())
        line += " evidence=" + OneLine(run.strEvidence).substr(0, 80);
    if (!m_windows.empty())
        line += " first-window=" + m_windows.front().substr(0, 120);
    WriteResult(line);
    printf("%s\n", line.c_str());
    o.strLine = line;
    return o;
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info)
{
    return info.param.Name();
}

INSTANTIATE_TEST_SUITE_P(Fast, Matrix, ::testing::ValuesIn(FastCells()), CellName);
INSTANTIATE_TEST_SUITE_P(All, Matrix, ::testing::ValuesIn(AllCells()), CellName);

// ---- the soak: the matrix's person and fault table on one world that
// goes on from job to job (tests/soak/soak.sh runs it)

// SOAK_SEED draws the cells (of both jobs: the print utility's one time in
// three; Retry seven times in eight), SOAK_DISCS (default 100) says how
// many discs the jobs take (a recording cell four: three in its job, one in
// the next; a printing cell three: two copies, one in the next), SOAK_SUMMARY
// names the file the summary is written to. Each cell is judged by the rule
// the matrix uses for it (RunCell: a Retry cell holds only when its job
// completes with every ask done, but where its row's Retry aborts; a Cancel
// cell that showed a box must end aborted, one that showed none is
// "no-box"), its account being the exact account of every job so far,
// whose findings the jobs before did not already have are the cell's. The
// soak holds when no cell failed and the account of every job holds at the
// end.
TEST_F(Matrix, Soak)
{
    std::string strSeed = support::Env("SOAK_SEED");
    if (strSeed.empty())
        GTEST_SKIP() << "SOAK_SEED is not set (tests/soak/soak.sh sets it)";
    unsigned long nSeed = strtoul(strSeed.c_str(), nullptr, 10);
    std::string strDiscs = support::Env("SOAK_DISCS");
    int nDiscs = strDiscs.empty() ? 100 : atoi(strDiscs.c_str());
    std::mt19937 gen(static_cast<unsigned>(nSeed));
    // The cells to draw from: [the print utility's job][Retry].
    std::vector<Cell> pools[2][2];
    for (const Cell& c : AllCells())
        pools[c.job == PRINTING ? 1 : 0][c.fRetry ? 1 : 0].push_back(c);
    std::vector<account::Job> jobs;
    account::Allowances allow;
    account::Judged judged;
    std::vector<std::string> lines;
    std::map<std::string, int> verdicts; // cells by verdict
    int nCells = 0, nAsked = 0, nAborted = 0;
    std::string strFirstFailure;
    DWORD dwStart = GetTickCount();
    while (nAsked < nDiscs)
    {
        // Blank discs for the next jobs, as every job's begin reminds the
        // person: on the bin the machine picks from, as a person at it sees
        // (the bin of its last pick from an input bin, bin 4 before the
        // first), when fewer than 10 blanks are left there. A job begun
        // within 5 s of the last one's end goes on picking from the bin in
        // use, which an empty bin (a fault's or a real one) moved on.
        std::string strInUse = "bin4";
        double dLastPick = -1;
        int nBlanks = 0;
        account::Records world = Look().records;
        for (const account::Disc& d : world.discs)
            for (const account::Event& e : d.history)
                if (e.strWhat.size() == 13 && e.strWhat.compare(0, 12, "picked from ") == 0 &&
                    e.strWhat[12] >= '1' && e.strWhat[12] <= '5' && e.dTime >= dLastPick)
                {
                    dLastPick = e.dTime;
                    strInUse = "bin" + e.strWhat.substr(12);
                }
        for (const account::Disc& d : world.discs)
            if (d.strPlace == strInUse && !d.fRecorded && d.nPrinted == 0 && d.nLaminated == 0 && !d.fDamaged)
                nBlanks++;
        if (nBlanks < 10)
            m_sim.Request("load " + strInUse + " 20");
        bool fRetry = gen() % 8 != 0;
        bool fPrinting = gen() % 3 == 0;
        const std::vector<Cell>& pool = pools[fPrinting ? 1 : 0][fRetry ? 1 : 0];
        Cell c = pool[gen() % pool.size()];
        nCells++;
        size_t nJobsBefore = jobs.size();
        Outcome o = RunCell(c, &jobs, &allow, &judged);
        int nCellAsked = 0;
        std::set<std::string> names;
        for (size_t j = nJobsBefore; j < jobs.size(); j++)
        {
            nCellAsked += static_cast<int>(jobs[j].asks.size());
            names.insert(jobs[j].strName);
        }
        nAsked += nCellAsked;
        // The cell's discs in the account: its two jobs' lines, and how
        // many of them came out exactly as asked.
        int nExact = 0;
        for (const std::string& l : judged.table)
            for (const std::string& n : names)
                if (l.compare(0, n.size() + 5, "job " + n + " ") == 0 && l.size() > 4 &&
                    l.compare(l.size() - 4, 4, "  ok") == 0)
                    nExact++;
        nAborted += o.fAborted ? 1 : 0;
        verdicts[o.strVerdict]++;
        // "soak cell <n> <name> <verdict> job=... [why=...] ... account=<exact>/<asked>"
        std::string strRest = o.strLine.compare(0, 5, "cell ") == 0 ? o.strLine.substr(5)
                                                                     : c.Name() + " " + o.strVerdict + " why=" + o.why;
        std::string line = "soak cell " + std::to_string(nCells) + " " + strRest + " account=" +
                           std::to_string(nExact) + "/" + std::to_string(nCellAsked);
        lines.push_back(line);
        printf("%s\n", line.c_str());
        fflush(stdout);
        if (!o.why.empty() && strFirstFailure.empty())
            strFirstFailure = c.Name() + ": " + o.why;
    }
    int nFinished = 0, nRejected = 0, nInWork = 0;
    for (const std::string& l : judged.table)
    {
        if (l.compare(0, 4, "job ") != 0)
            continue;
        if (l.find("(in work)") != std::string::npos)
            nInWork++;
        else if (l.size() > 4 && l.compare(l.size() - 4, 4, "  ok") == 0)
        {
            nFinished++; // exactly as asked: on its output bin, or rejected
            if (l.find(" reject") != std::string::npos)
                nRejected++;
        }
    }
    int nFailed = verdicts["failed"];
    DWORD dwMs = GetTickCount() - dwStart;
    std::vector<std::string> summary = {
        "seed " + strSeed + ", " + std::to_string(nAsked) + " discs asked in " + std::to_string(nCells) +
            " cells (" + std::to_string(jobs.size()) + " jobs)",
        "cells held " + std::to_string(verdicts["held"]) + ", no-box " + std::to_string(verdicts["no-box"]) +
            ", failed " + std::to_string(nFailed) +
            (strFirstFailure.empty() ? "" : " (first: " + OneLine(strFirstFailure) + ")"),
        "jobs aborted " + std::to_string(nAborted),
        "discs finished exactly as asked " + std::to_string(nFinished) + " (" + std::to_string(nRejected) +
            " of them rejected as asked), in work of aborted jobs " + std::to_string(nInWork),
        "account findings " + std::to_string(judged.findings.size()) +
            (judged.findings.empty() ? "" : " (first: " + judged.findings.front() + ")"),
        "wall time " + std::to_string(dwMs / 60000) + " min " + std::to_string(dwMs / 1000 % 60) + " s",
    };
    std::string strPath = support::Env("SOAK_SUMMARY");
    FILE* f = strPath.empty() ? nullptr : fopen(strPath.c_str(), "wb");
    for (const std::string& l : lines)
        if (f)
            fprintf(f, "%s\n", l.c_str());
    for (const std::string& l : judged.table)
        if (f)
            fprintf(f, "account %s\n", l.c_str());
    for (const std::string& l : judged.findings)
        if (f)
            fprintf(f, "account FINDING %s\n", l.c_str());
    for (const std::string& l : summary)
    {
        printf("soak: %s\n", l.c_str());
        if (f)
            fprintf(f, "soak: %s\n", l.c_str());
    }
    if (f)
        fclose(f);
    EXPECT_EQ(nFailed, 0) << strFirstFailure;
    EXPECT_TRUE(judged.findings.empty());
}

// The matrix's shape for the report: one line per fault, job and phase,
// "applies" or "n/a" (followed by the reason for a pair of kNotApplicable).
TEST(MatrixShape, Written)
{
    std::string s;
    for (const Fault& f : kFaults)
        for (JobKind job : {RECORDING, PRINTING})
            for (const Phase& p : kPhases)
            {
                const NotApplicable* pn = Excluded(f, p, job);
                WriteResult(std::string("shape ") + (job == RECORDING ? "recording" : "printing") + " " + f.pszName +
                            " " + p.pszName + " " + (Applies(f, p, job) ? "applies" : "n/a") +
                            (pn ? std::string(" ") + pn->pszReason : std::string()));
            }
    // What each fault row leads to, for the report.
    for (const Row& r : kRows)
        WriteResult(std::string("row ") + r.pszFault + " " + (r.pszPhases ? Replace(r.pszPhases, " ", ",") : "*") +
                    " " + (r.fRetryAborts ? "aborts" : "completes") + " " +
                    (*r.pszBoxes ? Replace(r.pszBoxes, " ", ",") : "-") + " " + std::to_string(r.nFires) + " " +
                    r.pszWhy);
    // A pair set apart is a pair the fault's table would otherwise run.
    for (const NotApplicable& n : kNotApplicable)
    {
        const Fault* pf = FindFault(n.pszFault);
        const Phase* pp = FindPhase(n.pszPhase);
        ASSERT_TRUE(pf && pp) << n.pszFault << " " << n.pszPhase;
        EXPECT_TRUE((pf->nJobs & n.job) && Trigger(*pp, n.job) && HasWord(pf->pszPhases, pp->pszName))
            << n.pszFault << " " << n.pszPhase;
    }
    // Every fast cell is a cell of the matrix.
    for (const FastCell& c : kFast)
    {
        WriteResult(std::string("fast ") + (c.job == RECORDING ? "recording" : "printing") + " " + c.pszFault + " " +
                    c.pszPhase);
        const Fault* pf = FindFault(c.pszFault);
        const Phase* pp = FindPhase(c.pszPhase);
        ASSERT_TRUE(pf && pp) << c.pszFault;
        EXPECT_TRUE(Applies(*pf, *pp, c.job)) << c.pszFault << " " << c.pszPhase;
    }
    EXPECT_EQ(sizeof(kFast) / sizeof(kFast[0]), sizeof(kFaults) / sizeof(kFaults[0]));
}

} // namespace
