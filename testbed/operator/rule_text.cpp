// Rules written as text, for operator.exe and rule files.
#include "operator.h"

#include <cerrno>
#include <cstdlib>

namespace op {

namespace {

bool ToNumber(const std::string& s, long long lMin, long long lMax, long long* pOut)
{
    if (s.empty()) return false;
    errno = 0;
    char* pEnd = nullptr;
    long long l = std::strtoll(s.c_str(), &pEnd, 0);
    if (errno || *pEnd || l < lMin || l > lMax) return false;
    *pOut = l;
    return true;
}

}  // namespace

bool ParseRule(const std::string& strSpec, Rule* pRule, std::string* pError)
{
    Rule rule = Rule::Leave();
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < strSpec.size(); ++i) {
        char c = strSpec[i];
        if (c == '\\' && i + 1 < strSpec.size()) {
            char e = strSpec[++i];
            parts.back() += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        size_t eq = part.find('=');
        std::string key = part.substr(0, eq);
        std::string val = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        bool fHasVal = eq != std::string::npos;
        long long l = 0;
        if (key == "press" && fHasVal) { rule.action = Action::Press; rule.strButton = val; }
        else if (key == "press-id" && ToNumber(val, -65536, 65535, &l)) {
            rule.action = Action::Press; rule.strButton.clear(); rule.nButtonId = static_cast<int>(l);
        }
        else if (key == "close" && !fHasVal) rule.action = Action::Close;
        else if (key == "leave" && !fHasVal) rule.action = Action::Leave;
        else if (key == "caption" && fHasVal) rule.Caption(val);
        else if (key == "exact-caption" && fHasVal) rule.ExactCaption(val);
        else if (key == "text" && fHasVal) rule.Text(val);
        else if (key == "exact-text" && fHasVal) rule.ExactText(val);
        else if (key == "image" && fHasVal) rule.Image(val);
        else if (key == "msgbox" && !fHasVal) rule.MessageBoxOnly();
        else if (key == "pid" && ToNumber(val, 1, 0xFFFFFFFF, &l)) rule.Pid(static_cast<DWORD>(l));
        else if (key == "after" && ToNumber(val, 0, 0x7FFFFFFF, &l)) rule.After(static_cast<DWORD>(l));
        else if (key == "times" && ToNumber(val, -1, 0x7FFFFFFF, &l)) rule.Times(static_cast<int>(l));
        else if (key == "name" && fHasVal) rule.Name(val);
        else {
            if (pError) *pError = "bad rule item \"" + part + "\"";
            return false;
        }
    }
    *pRule = rule;
    return true;
}

}  // namespace op
