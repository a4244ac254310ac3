/*
 * Turns the text of a job script into a list of steps, checking every line before a step is kept.
 * ParseScript takes the text line by line, finds the command word in kCommands, splits the rest
 * into words and has BindArguments check them against that command's argument kinds. Nothing is
 * executed here, so a bad line is found at parse time. The first error ends parsing, and its line
 * number and message go into the ParseError. The code holds no state between calls; the table is
 * constant.
 */
#include "script.h"

#include <cstring>

namespace host
{

namespace
{

// What a command word takes. Argument kinds, one letter each: n number,
// w word (any text), m mode of init, o owner choice of init. Letters after
// '|' are optional.
struct CommandSpec
{
    const char* pszName;
    Verb verb;
    const char* pszArgs;
    const char* pszUsage;
};

// A new command needs a row here and a Verb. The kinds string drives the checks in BindArguments,
// while the usage text appears only in messages, so the two have to be kept in step by hand.
const CommandSpec kCommands[] = {
    {"init", Verb::Init, "m|o", "init full|print-only [owner|no-owner]"},
    {"begin", Verb::Begin, "n", "begin <howmany>"},
    {"end", Verb::End, "", "end"},
    {"abort", Verb::Abort, "", "abort"},
    {"job", Verb::Job, "nn", "job <howmany> <code>"},
    {"move", Verb::Move, "nn", "move <unit> <action>"},
    {"check-move", Verb::CheckMove, "n", "check-move <unit>"},
    {"wait-move", Verb::WaitMove, "n|n", "wait-move <unit> [timeout-ms]"},
    {"print", Verb::Print, "nnnwwn", "print <unit> <action> <sttng> <file1> <file2> <discnum>"},
    {"check-printing", Verb::CheckPrinting, "", "check-printing"},
    {"wait-print", Verb::WaitPrint, "|n", "wait-print [timeout-ms]"},
    {"record", Verb::Record, "n", "record <unit>"},
    {"check-print", Verb::CheckPrint, "nw", "check-print <action> <file>"},
    {"options", Verb::Options, "", "options"},
    {"services", Verb::Services, "n", "services <code>"},
    {"movements", Verb::Movements, "", "movements"},
    {"end-lib", Verb::EndLib, "", "end-lib"},
    {"sleep", Verb::Sleep, "n", "sleep <ms>"},
    {"expect", Verb::Expect, "n", "expect <value>"},
    {"mark", Verb::Mark, "", "mark <text>"},
    {"threads", Verb::Threads, "nnn", "threads <seed> <discs> <units>"},
    {"held", Verb::Held, "nnn", "held <unit> <action> <print-unit>"},
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s)
{
    // Carriage returns go along with the blanks, which is how lines ended by CR LF are accepted.
    // One in the middle of a line stays and is refused later as a control character.
    size_t b = 0, e = s.size();
    while (b < e && (IsBlank(s[b]) || s[b] == '\r'))
        b++;
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r'))
        e--;
    return s.substr(b, e - b);
}

bool Fail(ParseError* pError, int nLine, const std::string& strMessage)
{
    // The constant false lets a parser record the error and leave in one return statement.
    pError->nLine = nLine;
    pError->strMessage = strMessage;
    return false;
}

// Checks the words against the command's argument kinds and fills the step.
bool BindArguments(const CommandSpec& spec, Step* pStep, std::string* pWhy)
{
    const char* pszKinds = spec.pszArgs;
    const char* pszBar = strchr(pszKinds, '|');
    // For "n|n" the bar is at index 1 and the string is 3 long, so one word is required and two
    // are allowed. Without a bar both limits equal the length.
    size_t nRequired = pszBar ? static_cast<size_t>(pszBar - pszKinds) : strlen(pszKinds);
    size_t nMax = strlen(pszKinds) - (pszBar ? 1 : 0);
    const std::vector<std::string>& words = pStep->words;
    // This count check also keeps iKind inside the kinds string in the loop below.
    if (words.size() < nRequired || words.size() > nMax)
    {
        *pWhy = "usage: " + std::string(spec.pszUsage);
        return false;
    }
    size_t iKind = 0;
    for (size_t i = 0; i < words.size(); i++, iKind++)
    {
        // The bar is no kind of its own. With "n|n" the second word arrives at index 1, the bar,
        // and is moved on to the n at index 2.
        if (pszKinds[iKind] == '|')
            iKind++;
        const std::string& w = words[i];
        switch (pszKinds[iKind])
        {
        case 'n': {
            uint32_t dw = 0;
            if (!ParseNumber(w, &dw))
            {
                *pWhy = "not a number: \"" + w + "\" (usage: " + spec.pszUsage + ")";
                return false;
            }
            // Only numbers land here, while words keeps every argument, so the indexes differ: a
            // print step has six words but four nums, the last being discnum.
            pStep->nums.push_back(dw);
            break;
        }
        case 'm':
            if (w == "full")
                pStep->fPrintOnly = false;
            else if (w == "print-only")
                pStep->fPrintOnly = true;
            else
            {
                *pWhy = "unknown mode \"" + w + "\" (usage: " + spec.pszUsage + ")";
                return false;
            }
            // The utility passes no owner window; a recording host passes its own.
            pStep->fOwner = !pStep->fPrintOnly;
            break;
        // The owner choice comes after the mode and so overrides the default the mode has just
        // set: "init print-only owner" does pass the window.
        case 'o':
            if (w == "owner")
                pStep->fOwner = true;
            else if (w == "no-owner")
                pStep->fOwner = false;
            else
            {
                *pWhy = "unknown owner choice \"" + w + "\" (usage: " + spec.pszUsage + ")";
                return false;
            }
            break;
        default: // 'w': any text
            break;
        }
    }
    // An optional timeout is the last number when given: "wait-move 1 500" yields nums 1 and 500
    // and a timeout of 500. Without it fHasTimeout stays false, which keeps an explicit 0 apart
    // from no timeout.
    if ((spec.verb == Verb::WaitMove && pStep->nums.size() == 2) ||
        (spec.verb == Verb::WaitPrint && pStep->nums.size() == 1))
    {
        pStep->fHasTimeout = true;
        pStep->dwTimeoutMs = pStep->nums.back();
    }
    return true;
}

} // namespace

bool IsCall(Verb verb)
{
    return verb != Verb::Sleep && verb != Verb::Expect && verb != Verb::Mark;
}

bool ParseNumber(const std::string& s, uint32_t* pValue)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    size_t i = 0;
    unsigned nBase = 10;
    // A bare "0x" is too short for this branch, is read as decimal and fails on the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        nBase = 16;
        i = 2;
    }
    for (; i < s.size(); i++)
    {
        char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (nBase == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (nBase == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // The range is tested after each digit, so v is at most 0xFFFFFFFF before a step and the
        // 64-bit product cannot wrap. 4294967296 fails on its last digit, and *pValue is then left
        // untouched.
        v = v * nBase + d;
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *pValue = static_cast<uint32_t>(v);
    return true;
}

bool SplitWords(const std::string& strLine, std::vector<std::string>* pWords)
{
    pWords->clear();
    size_t i = 0, n = strLine.size();
    while (i < n)
    {
        while (i < n && IsBlank(strLine[i]))
            i++;
        // Trailing blanks end the line here, so they do not add an empty word.
        if (i >= n)
            break;
        std::string w;
        if (strLine[i] == '"')
        {
            i++;
            bool fClosed = false;
            while (i < n)
            {
                char c = strLine[i];
                if (c == '"')
                {
                    fClosed = true;
                    i++;
                    break;
                }
                // A backslash just before the closing quote has to be doubled: "C:\dir\" would
                // take that quote as text and stay unterminated, whereas "C:\dir\\" gives C:\dir\.
                if (c == '\\' && i + 1 < n && (strLine[i + 1] == '"' || strLine[i + 1] == '\\'))
                {
                    w += strLine[i + 1];
                    i += 2;
                    continue;
                }
                w += c;
                i++;
            }
            if (!fClosed)
                return false;
            if (i < n && !IsBlank(strLine[i]))
                return false; // "ab"cd: a quote must end its word
        }
        else
        {
            // Quotes count only at the start of a word; in ab"c they are plain text.
            while (i < n && !IsBlank(strLine[i]))
                w += strLine[i++];
        }
        // Reached for "" as well, so an empty quoted word still counts as an argument.
        pWords->push_back(w);
    }
    return true;
}

bool ParseScript(const std::string& strText, std::vector<Step>* pSteps, ParseError* pError)
{
    bool fHadCall = false;
    int nLine = 0;
    size_t pos = 0;
    // The test includes the end position so that a last line without LF is read; pos then becomes
    // size + 1 and ends the loop. Text ending in LF gives one more, empty line, which is skipped.
    while (pos <= strText.size())
    {
        size_t nl = strText.find('\n', pos);
        std::string raw = strText.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? strText.size() + 1 : nl + 1;
        nLine++;

        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        for (char c : line)
        {
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return Fail(pError, nLine, "control character in the line");
        }

        Step step;
        step.nLine = nLine;
        step.strSource = line;
        size_t cchWord = 0;
        while (cchWord < line.size() && !IsBlank(line[cchWord]))
            cchWord++;
        std::string strWord = line.substr(0, cchWord);

        const CommandSpec* pSpec = nullptr;
        for (const CommandSpec& spec : kCommands)
        {
            if (strWord == spec.pszName)
                pSpec = &spec;
        }
        if (!pSpec)
            return Fail(pError, nLine, "unknown command \"" + strWord + "\"");
        step.verb = pSpec->verb;

        if (step.verb == Verb::Mark)
        {
            // The rest of the line, as written, is the text.
            std::string text = Trim(line.substr(cchWord));
            if (text.empty())
                return Fail(pError, nLine, "usage: mark <text>");
            // The text is one word with its quotes and inner blanks kept. It bypasses
            // BindArguments, whose empty kinds string for mark would refuse any word.
            step.words.push_back(text);
        }
        else
        {
            std::vector<std::string> words;
            if (!SplitWords(line.substr(cchWord), &words))
                return Fail(pError, nLine, "unterminated or misplaced quote");
            step.words = words;
            std::string why;
            if (!BindArguments(*pSpec, &step, &why))
                return Fail(pError, nLine, why);
        }
        // The call need not be on the line just before: sleep, mark or another expect may stand
        // between.
        if (step.verb == Verb::Expect && !fHadCall)
            return Fail(pError, nLine, "expect with no call before it");
        if (IsCall(step.verb))
            fHadCall = true;
        // Steps are appended and *pSteps is not cleared, so after an error it still holds the
        // steps of the lines before it.
        pSteps->push_back(step);
    }
    return true;
}

} // namespace host
