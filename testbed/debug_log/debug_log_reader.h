// Reading the driver's debug log, for the recording host's worlds and the
// tests. The log is lines of a 20-character time stamp, the text and CR LF.
// A text that holds a line break of its own (the robot's version reply)
// comes out as more than one line: a piece shorter than a time stamp is no
// line of its own, and its text is the whole piece. Plain C++: the caller
// reads the file.
#pragma once

#include <string>
#include <vector>

namespace debug_log
{

const size_t kStampChars = 20;

// The lines of the log's bytes, CR LF removed (a last line without CR LF
// too).
std::vector<std::string> Lines(const std::string& raw);
// A line's text: what follows the time stamp (the whole of a shorter piece).
std::string Text(const std::string& line);
// The texts of the log's bytes, line by line.
std::vector<std::string> Texts(const std::string& raw);
// How many of the texts are exactly this one.
int Count(const std::vector<std::string>& texts, const std::string& text);

} // namespace debug_log
