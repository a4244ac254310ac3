// Rules written as text, for operator.exe and rule files.
#include "operator.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// "ID:REST" -> the id and the rest (the rest may be empty, and may hold ':').
bool IdAndText(const std::string& s, int* pId, std::string* pRest)
{
    size_t colon = s.find(':');
    long long l = 0;
    if (colon == std::string::npos || !ToNumber(s.substr(0, colon), -65536, 65535, &l)) return false;
    *pId = static_cast<int>(l);
    *pRest = s.substr(colon + 1);
    return true;
}

struct StepName { StepKind kind; const char* psz; };
const StepName kStepNames[] = {{StepKind::Select, "select"}, {StepKind::Type, "type"},
                               {StepKind::Click, "click"},   {StepKind::Key, "key"},
                               {StepKind::SysMenu, "sysmenu"}, {StepKind::File, "file"},
                               {StepKind::Spin, "spin"},     {StepKind::Hover, "hover"}};

}  // namespace

Step Step::Select(int nId, const std::string& strEntry) { Step s; s.kind = StepKind::Select; s.nId = nId; s.strValue = strEntry; return s; }
Step Step::Type(int nId, const std::string& strText) { Step s; s.kind = StepKind::Type; s.nId = nId; s.strValue = strText; return s; }
Step Step::Click(int nId) { Step s; s.kind = StepKind::Click; s.nId = nId; return s; }
Step Step::Key(const std::string& strKey)
{
    Step s;
    s.kind = StepKind::Key;
    for (char c : strKey) s.strValue += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}
Step Step::SysMenu(const std::string& strItem) { Step s; s.kind = StepKind::SysMenu; s.strValue = strItem; return s; }
Step Step::File(const std::string& strPath) { Step s; s.kind = StepKind::File; s.strValue = strPath; return s; }
Step Step::Spin(int nId, int nDelta) { Step s; s.kind = StepKind::Spin; s.nId = nId; s.nDelta = nDelta; return s; }
Step Step::Hover(int nId) { Step s; s.kind = StepKind::Hover; s.nId = nId; return s; }

std::string Step::Name() const
{
    for (const StepName& n : kStepNames)
        if (n.kind == kind) return n.psz;
    return "?";
}

std::string Step::Value() const
{
    if (kind == StepKind::Spin) return (nDelta >= 0 ? "+" : "") + std::to_string(nDelta);
    return strValue;
}

std::string Step::Text() const
{
    switch (kind) {
    case StepKind::Select: case StepKind::Type: case StepKind::Spin:
        return Name() + "=" + std::to_string(nId) + ":" + Value();
    case StepKind::Click: case StepKind::Hover:
        return Name() + "=" + std::to_string(nId);
    default:
        return Name() + "=" + Value();
    }
}

bool ParseStep(const std::string& strKey, const std::string& strValue, Step* pStep, std::string* pError)
{
    const StepName* pName = nullptr;
    for (const StepName& n : kStepNames)
        if (strKey == n.psz) pName = &n;
    auto Bad = [&] {
        if (pError) *pError = "bad step \"" + strKey + "=" + strValue + "\"";
        return false;
    };
    if (!pName) return Bad();
    Step s;
    s.kind = pName->kind;
    long long l = 0;
    std::string rest;
    switch (s.kind) {
    case StepKind::Select: case StepKind::Type:
        if (!IdAndText(strValue, &s.nId, &s.strValue)) return Bad();
        if (s.kind == StepKind::Select && s.strValue.empty()) return Bad();
        break;
    case StepKind::Spin:
        // "+N" up, "-N" down, "N" up.
        if (!IdAndText(strValue, &s.nId, &rest) || rest.empty() || !ToNumber(rest, -10000, 10000, &l) || l == 0)
            return Bad();
        s.nDelta = static_cast<int>(l);
        break;
    case StepKind::Click: case StepKind::Hover:
        if (!ToNumber(strValue, -65536, 65535, &l)) return Bad();
        s.nId = static_cast<int>(l);
        break;
    case StepKind::Key: {
        std::string k;
        for (char c : strValue) k += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (k != "escape" && k != "enter") return Bad();
        s.strValue = k;
        break;
    }
    case StepKind::SysMenu: case StepKind::File:
        if (strValue.empty()) return Bad();
        s.strValue = strValue;
        break;
    }
    *pStep = s;
    return true;
}

bool ParseRule(const std::string& strSpec, Rule* pRule, std::string* pError)
{
    Rule rule = Rule::Leave();
    bool fAnswer = false;  // press, close or leave given
    // Items split at every ';' that no backslash precedes; the escapes are
    // resolved per item, since a file path keeps its backslashes.
    std::vector<std::string> raw(1);
    for (size_t i = 0; i < strSpec.size(); ++i) {
        char c = strSpec[i];
        if (c == '\\' && i + 1 < strSpec.size()) {
            raw.back() += c;
            raw.back() += strSpec[++i];
        } else if (c == ';') {
            raw.emplace_back();
        } else {
            raw.back() += c;
        }
    }
    std::vector<std::string> parts;
    for (const std::string& r : raw) {
        bool fPath = r.compare(0, 5, "file=") == 0;
        std::string part;
        for (size_t i = 0; i < r.size(); ++i) {
            char e = i + 1 < r.size() ? r[i + 1] : '\0';
            if (r[i] != '\\' || !e || (fPath && e != ';') || (!fPath && !std::strchr(";nt\\", e))) {
                part += r[i];
                continue;
            }
            ++i;
            part += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        parts.push_back(part);
    }
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        size_t eq = part.find('=');
        std::string key = part.substr(0, eq);
        std::string val = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        bool fHasVal = eq != std::string::npos;
        long long l = 0;
        Step step;
        if (key == "press" && fHasVal) { rule.action = Action::Press; rule.strButton = val; fAnswer = true; }
        else if (key == "press-id" && ToNumber(val, -65536, 65535, &l)) {
            rule.action = Action::Press; rule.strButton.clear(); rule.nButtonId = static_cast<int>(l); fAnswer = true;
        }
        else if (key == "close" && !fHasVal) { rule.action = Action::Close; fAnswer = true; }
        else if (key == "leave" && !fHasVal) { rule.action = Action::Leave; fAnswer = true; }
        else if (fHasVal && ParseStep(key, val, &step, nullptr)) rule.Then(step);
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
    // Steps without an answer leave the window to later rules.
    if (!fAnswer && !rule.steps.empty()) rule.action = Action::None;
    *pRule = rule;
    return true;
}

}  // namespace op
