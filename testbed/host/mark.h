// Marks: one text written at the same moment into the simulator's events
// ("mark <text>" request), the driver's debug log (one line in the driver's
// own format) and, when one is given, the operator's transcript, so that the
// three records of a job can be lined up afterwards.
#ifndef TESTBED_HOST_MARK_H
#define TESTBED_HOST_MARK_H

#include <string>

namespace host
{

// The driver's log line: "MM/DD hh:mm:ss:mmm  " + text + CR LF (local time).
std::string DebugLogLine(unsigned nMonth, unsigned nDay, unsigned nHour, unsigned nMinute, unsigned nSecond,
                         unsigned nMillis, const std::string& strText);

// Appends one line with the local time now to the debug log at strPath. The
// driver opens its log without sharing for each line, so a busy file is
// tried again for a short while. False when it could not be written.
bool AppendDebugLogLine(const std::string& strPath, const std::string& strText);

// Appends {"event":"mark","seq":0,"text":...} to an operator transcript (the
// operator's mark line without its time). The operator must write that
// transcript in append mode (operator.exe --append, op::Options::fAppend), or
// its next line overwrites the mark. In the operator's own process,
// op::Operator::Mark writes it.
bool AppendTranscriptMark(const std::string& strPath, const std::string& strText);

// What became of one mark.
struct MarkResult
{
    std::string strSimulator; // "ok", or the simulator's "err ..." / "unreachable"
    bool fDebugLog = false;   // the line was written
    bool fTranscript = false; // written (false also when no transcript was given)
};

// Writes the mark to all three. Line breaks in the text become blanks.
MarkResult Mark(const std::string& strText, const std::string& strDebugLog, const std::string& strTranscript);

} // namespace host

#endif
