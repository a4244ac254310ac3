// The recording host's job script: one call of the driver (or one step of the
// host) per line. Plain C++: parsing only, no Windows.
//
//   init full|print-only [owner|no-owner]   Zantro_Init as a recording host / as the utility
//   begin <howmany>                         Zantro_JobBeginsOrEnds(0, howmany, 1)
//   end                                     Zantro_JobBeginsOrEnds(0, 1, 2)
//   abort                                   Zantro_JobBeginsOrEnds(0, 1, 3)
//   job <howmany> <code>                    Zantro_JobBeginsOrEnds(0, howmany, code)
//   move <unit> <action>                    Zantro_PostMoveDisc(unit, action, 0, 0)
//   check-move <unit>                       Zantro_CheckMoveDisc(unit), once
//   wait-move <unit> [timeout-ms]           Zantro_CheckMoveDisc every 500 ms until not 2
//   print <unit> <action> <sttng> <file1> <file2> <discnum>
//                                           Zantro_PostMoveAndPrint
//   check-printing                          Zantro_CheckPrinting(0), once
//   wait-print [timeout-ms]                 Zantro_CheckPrinting every 3000 ms until not 2
//   record <unit>                           Norvex_Record(engine, unit)
//   check-print <action> <file>             Zantro_CheckValidPrint(0, action, 0, file, 0, 0)
//   options | movements                     Zantro_Options() | Zantro_Movements(0)
//   services <code>                         Zantro_Services(0, code)
//   end-lib                                 Zantro_End(buffer)
//   sleep <ms>                              waits, serving the host window
//   expect <value>                          the previous call's result must equal value
//   mark <text>                             a mark in the simulator, the debug log, the transcript
//   threads <seed> <discs> <units>          one host thread per unit 0..units-1, each <discs> discs
//                                           loaded, recorded, printed, unloaded or rejected (threads.h)
//   held <unit> <action> <print-unit>       <unit>'s post of <action> held between two appends
//                                           while another thread posts 2000 for <print-unit>
//
// Words are separated by blanks; a word in double quotes may hold blanks and
// be empty ("" is an empty text); inside quotes \" is a quote and \\ a
// backslash, any other backslash is kept. Numbers are decimal or 0x-hex,
// 0 to 4294967295. Blank lines and lines starting with '#' are skipped.
#ifndef TESTBED_HOST_SCRIPT_H
#define TESTBED_HOST_SCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

namespace host
{

enum class Verb
{
    Init,
    Begin,
    End,
    Abort,
    Job,
    Move,
    CheckMove,
    WaitMove,
    Print,
    CheckPrinting,
    WaitPrint,
    Record,
    CheckPrint,
    Options,
    Services,
    Movements,
    EndLib,
    Sleep,
    Expect,
    Mark,
    Threads,
    Held,
};

// One parsed line.
struct Step
{
    Verb verb = Verb::Sleep;
    int nLine = 0;                  // 1-based line of the script
    std::string strSource;          // the line as written (trimmed)
    std::vector<std::string> words; // the arguments after the command word, unquoted
    std::vector<uint32_t> nums;     // the numeric arguments, in order
    bool fOwner = true;             // init: pass the host window as owner
    bool fPrintOnly = false;        // init print-only
    bool fHasTimeout = false;       // wait-move, wait-print: a timeout was given
    uint32_t dwTimeoutMs = 0;
};

struct ParseError
{
    int nLine = 0;
    std::string strMessage;
};

// True when the command yields a result that "expect" can check.
bool IsCall(Verb verb);

// Parses a script text (lines ended by LF, CR LF accepted) into *pSteps. On
// the first error returns false with *pError filled.
bool ParseScript(const std::string& strText, std::vector<Step>* pSteps, ParseError* pError);

// Splits a line into words (see above). False on an unterminated quote.
bool SplitWords(const std::string& strLine, std::vector<std::string>* pWords);

// Reads a number (decimal or 0x-hex, 0 to 4294967295).
bool ParseNumber(const std::string& s, uint32_t* pValue);

} // namespace host

#endif
