// The transcript: one JSON object per line (UTF-8), one line per event.
// The line layouts are described in README.md.
#pragma once

#include "operator.h"

#include <string>

namespace op {
namespace transcript {

// A JSON string literal of s: quotes, backslash and control characters escaped.
std::string JsonQuote(const std::string& s);

std::string OpenLine(const Record& rec);
std::string AnswerLine(const Record& rec, const std::string& strNote);
std::string ErrorLine(const Record& rec, DWORD dwTimeMs, const std::string& strRule, const std::string& strError);
std::string ChangeLine(const Record& rec);
std::string CloseLine(const Record& rec);
std::string ActionLine(const Record& rec, DWORD dwTimeMs, const std::string& strRule, const Step& step);
std::string MarkLine(DWORD dwTimeMs, const std::string& strText);

// Applies one line to the records (a new record for "open", an update for the
// others). False when the line is not a transcript line.
bool ApplyLine(const std::string& line, std::vector<Record>* pRecords);

}  // namespace transcript
}  // namespace op
