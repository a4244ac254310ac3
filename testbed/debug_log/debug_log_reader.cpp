#include "debug_log_reader.h"

namespace debug_log
{

std::vector<std::string> Lines(const std::string& raw)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < raw.size())
    {
        size_t end = raw.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(raw.substr(at));
            break;
        }
        lines.push_back(raw.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Text(const std::string& line)
{
    return line.size() >= kStampChars ? line.substr(kStampChars) : line;
}

std::vector<std::string> Texts(const std::string& raw)
{
    std::vector<std::string> texts;
    for (const std::string& line : Lines(raw))
        texts.push_back(Text(line));
    return texts;
}

int Count(const std::vector<std::string>& texts, const std::string& text)
{
    int n = 0;
    for (const std::string& t : texts)
        n += t == text;
    return n;
}

} // namespace debug_log
