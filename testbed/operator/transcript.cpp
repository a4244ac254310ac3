// Writing and reading the transcript's JSON lines.
#include "transcript.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace op {
namespace transcript {

std::string JsonQuote(const std::string& s)
{
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                r += buf;
            } else {
                r += static_cast<char>(c);
            }
        }
    }
    return r + "\"";
}

namespace {

std::string Num(unsigned long long n) { return std::to_string(n); }
std::string Bool(bool f) { return f ? "true" : "false"; }

std::string Head(const char* pszEvent, const Record& rec, DWORD dwTime)
{
    return std::string("{\"event\":\"") + pszEvent + "\",\"seq\":" + Num(rec.nSeq) +
           ",\"t\":" + Num(dwTime);
}

// ---- a small JSON reader, enough for our own lines

struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool f = false;
    double d = 0;
    unsigned long long u = 0;
    std::string s;
    std::vector<Value> a;
    std::map<std::string, Value> o;

    const Value* Get(const char* k) const
    {
        auto it = o.find(k);
        return it == o.end() ? nullptr : &it->second;
    }
};

struct Parser {
    const std::string& t;
    size_t i = 0;
    int depth = 0;
    explicit Parser(const std::string& text) : t(text) {}

    void Ws() { while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i; }
    bool Lit(const char* p)
    {
        size_t n = std::char_traits<char>::length(p);
        if (t.compare(i, n, p) != 0) return false;
        i += n;
        return true;
    }
    static void PutUtf8(std::string* s, unsigned cp)
    {
        if (cp < 0x80) { *s += static_cast<char>(cp); }
        else if (cp < 0x800) { *s += static_cast<char>(0xC0 | (cp >> 6)); *s += static_cast<char>(0x80 | (cp & 0x3F)); }
        else { *s += static_cast<char>(0xE0 | (cp >> 12)); *s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
               *s += static_cast<char>(0x80 | (cp & 0x3F)); }
    }
    bool Str(std::string* out)
    {
        if (i >= t.size() || t[i] != '"') return false;
        ++i;
        while (i < t.size()) {
            char c = t[i++];
            if (c == '"') return true;
            if (c != '\\') { *out += c; continue; }
            if (i >= t.size()) return false;
            char e = t[i++];
            switch (e) {
            case '"': case '\\': case '/': *out += e; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                if (i + 4 > t.size()) return false;
                unsigned cp = 0;
                for (int k = 0; k < 4; ++k) {
                    char h = t[i++];
                    cp <<= 4;
                    if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
                    else return false;
                }
                PutUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Val(Value* v)
    {
        if (++depth > 32) return false;
        Ws();
        bool fOk = ValInner(v);
        --depth;
        return fOk;
    }
    bool ValInner(Value* v)
    {
        if (i >= t.size()) return false;
        char c = t[i];
        if (c == '{') {
            v->kind = Value::Object;
            ++i; Ws();
            if (i < t.size() && t[i] == '}') { ++i; return true; }
            for (;;) {
                Ws();
                std::string k;
                if (!Str(&k)) return false;
                Ws();
                if (i >= t.size() || t[i] != ':') return false;
                ++i;
                Value sub;
                if (!Val(&sub)) return false;
                v->o[k] = std::move(sub);
                Ws();
                if (i < t.size() && t[i] == ',') { ++i; continue; }
                if (i < t.size() && t[i] == '}') { ++i; return true; }
                return false;
            }
        }
        if (c == '[') {
            v->kind = Value::Array;
            ++i; Ws();
            if (i < t.size() && t[i] == ']') { ++i; return true; }
            for (;;) {
                Value sub;
                if (!Val(&sub)) return false;
                v->a.push_back(std::move(sub));
                Ws();
                if (i < t.size() && t[i] == ',') { ++i; continue; }
                if (i < t.size() && t[i] == ']') { ++i; return true; }
                return false;
            }
        }
        if (c == '"') { v->kind = Value::String; return Str(&v->s); }
        if (Lit("true")) { v->kind = Value::Bool; v->f = true; return true; }
        if (Lit("false")) { v->kind = Value::Bool; return true; }
        if (Lit("null")) { v->kind = Value::Null; return true; }
        size_t j = i;
        while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '-' ||
                                t[j] == '+' || t[j] == '.' || t[j] == 'e' || t[j] == 'E'))
            ++j;
        if (j == i) return false;
        std::string num = t.substr(i, j - i);
        i = j;
        v->kind = Value::Number;
        v->d = std::strtod(num.c_str(), nullptr);
        v->u = num[0] == '-' ? 0 : std::strtoull(num.c_str(), nullptr, 10);
        return true;
    }
};

std::string S(const Value& o, const char* k)
{
    const Value* v = o.Get(k);
    return v && v->kind == Value::String ? v->s : std::string();
}
unsigned long long U(const Value& o, const char* k)
{
    const Value* v = o.Get(k);
    return v && v->kind == Value::Number ? v->u : 0;
}
bool B(const Value& o, const char* k)
{
    const Value* v = o.Get(k);
    return v && v->kind == Value::Bool && v->f;
}

// caption, text, texts and buttons: in "open" and "change" lines.
std::string Shown(const Record& rec)
{
    std::string r = ",\"caption\":" + JsonQuote(rec.strCaption);
    r += ",\"text\":" + JsonQuote(rec.strText);
    r += ",\"texts\":[";
    for (size_t i = 0; i < rec.texts.size(); ++i) r += (i ? "," : "") + JsonQuote(rec.texts[i]);
    r += "],\"buttons\":[";
    for (size_t i = 0; i < rec.buttons.size(); ++i) {
        const Button& b = rec.buttons[i];
        r += std::string(i ? "," : "") + "{\"id\":" + std::to_string(b.nId) + ",\"text\":" + JsonQuote(b.strText) +
             ",\"enabled\":" + Bool(b.fEnabled) + ",\"default\":" + Bool(b.fDefault) + "}";
    }
    return r + "]";
}

void ReadShown(const Value& v, Record* pRec)
{
    Record& rec = *pRec;
    rec.strCaption = S(v, "caption");
    rec.strText = S(v, "text");
    rec.texts.clear();
    rec.buttons.clear();
    if (const Value* a = v.Get("texts"))
        for (const Value& t : a->a) rec.texts.push_back(t.s);
    if (const Value* a = v.Get("buttons")) {
        for (const Value& o : a->a) {
            Button b;
            b.nId = static_cast<int>(static_cast<long long>(o.Get("id") ? o.Get("id")->d : 0));
            b.strText = S(o, "text");
            b.fEnabled = B(o, "enabled");
            b.fDefault = B(o, "default");
            rec.buttons.push_back(b);
        }
    }
}

}  // namespace

std::string OpenLine(const Record& rec)
{
    std::string r = Head("open", rec, rec.dwTimeMs);
    r += ",\"hwnd\":" + Num(rec.hwnd);
    r += ",\"class\":" + JsonQuote(rec.strClass);
    r += ",\"msgbox\":" + Bool(rec.fMessageBox);
    r += Shown(rec);
    r += ",\"style\":" + Num(rec.dwStyle);
    r += ",\"exstyle\":" + Num(rec.dwExStyle);
    r += ",\"topmost\":" + Bool(rec.fTopmost);
    r += ",\"systemmodal\":" + Bool(rec.fSystemModal);
    r += ",\"icon\":" + JsonQuote(rec.strIcon);
    r += ",\"owner\":" + Num(rec.hwndOwner);
    r += ",\"owner_caption\":" + JsonQuote(rec.strOwnerCaption);
    r += ",\"pid\":" + Num(rec.dwPid);
    r += ",\"tid\":" + Num(rec.dwTid);
    r += ",\"image\":" + JsonQuote(rec.strImage);
    r += ",\"controls\":[";
    for (size_t i = 0; i < rec.controls.size(); ++i) {
        const Control& c = rec.controls[i];
        r += std::string(i ? "," : "") + "{\"id\":" + std::to_string(c.nId) + ",\"class\":" + JsonQuote(c.strClass) +
             ",\"text\":" + JsonQuote(c.strText) + ",\"style\":" + Num(c.dwStyle) +
             ",\"visible\":" + Bool(c.fVisible) + ",\"enabled\":" + Bool(c.fEnabled) +
             ",\"checked\":" + Bool(c.fChecked) + "}";
    }
    return r + "]}";
}

std::string AnswerLine(const Record& rec, const std::string& strNote)
{
    std::string r = Head("answer", rec, rec.dwAnsweredMs);
    r += ",\"rule\":" + JsonQuote(rec.strRule);
    r += ",\"action\":" + JsonQuote(rec.strAction);
    r += ",\"id\":" + std::to_string(rec.nPressedId);
    r += ",\"button\":" + JsonQuote(rec.strPressedText);
    if (!strNote.empty()) r += ",\"note\":" + JsonQuote(strNote);
    return r + "}";
}

std::string ErrorLine(const Record& rec, DWORD dwTimeMs, const std::string& strRule, const std::string& strError)
{
    std::string r = Head("error", rec, dwTimeMs);
    r += ",\"rule\":" + JsonQuote(strRule);
    r += ",\"error\":" + JsonQuote(strError);
    return r + "}";
}

std::string ChangeLine(const Record& rec)
{
    return Head("change", rec, rec.dwChangedMs) + Shown(rec) + "}";
}

std::string CloseLine(const Record& rec)
{
    return Head("close", rec, rec.dwClosedMs) + "}";
}

std::string ActionLine(const Record& rec, DWORD dwTimeMs, const std::string& strRule, const Step& step)
{
    std::string r = Head("action", rec, dwTimeMs);
    r += ",\"rule\":" + JsonQuote(strRule);
    r += ",\"action\":" + JsonQuote(step.Name());
    r += ",\"id\":" + std::to_string(step.nId);
    r += ",\"value\":" + JsonQuote(step.Value());
    return r + "}";
}

std::string MarkLine(DWORD dwTimeMs, const std::string& strText)
{
    return "{\"event\":\"mark\",\"seq\":0,\"t\":" + Num(dwTimeMs) + ",\"text\":" + JsonQuote(strText) + "}";
}

bool ApplyLine(const std::string& line, std::vector<Record>* pRecords)
{
    Parser p(line);
    Value v;
    if (!p.Val(&v) || v.kind != Value::Object) return false;
    std::string ev = S(v, "event");
    if (ev == "mark") return true;  // not about a window
    int nSeq = static_cast<int>(U(v, "seq"));
    DWORD dwT = static_cast<DWORD>(U(v, "t"));
    if (ev == "open") {
        Record rec;
        rec.nSeq = nSeq;
        rec.dwTimeMs = dwT;
        rec.hwnd = U(v, "hwnd");
        rec.strClass = S(v, "class");
        rec.fMessageBox = B(v, "msgbox");
        ReadShown(v, &rec);
        if (const Value* a = v.Get("controls")) {
            for (const Value& o : a->a) {
                Control c;
                c.nId = static_cast<int>(static_cast<long long>(o.Get("id") ? o.Get("id")->d : 0));
                c.strClass = S(o, "class");
                c.strText = S(o, "text");
                c.dwStyle = static_cast<DWORD>(U(o, "style"));
                c.fVisible = B(o, "visible");
                c.fEnabled = B(o, "enabled");
                c.fChecked = B(o, "checked");
                rec.controls.push_back(c);
            }
        }
        rec.dwStyle = static_cast<DWORD>(U(v, "style"));
        rec.dwExStyle = static_cast<DWORD>(U(v, "exstyle"));
        rec.fTopmost = B(v, "topmost");
        rec.fSystemModal = B(v, "systemmodal");
        rec.strIcon = S(v, "icon");
        rec.hwndOwner = U(v, "owner");
        rec.strOwnerCaption = S(v, "owner_caption");
        rec.dwPid = static_cast<DWORD>(U(v, "pid"));
        rec.dwTid = static_cast<DWORD>(U(v, "tid"));
        rec.strImage = S(v, "image");
        pRecords->push_back(rec);
        return true;
    }
    Record* pRec = nullptr;
    for (Record& r : *pRecords)
        if (r.nSeq == nSeq) pRec = &r;
    if (!pRec) return false;
    if (ev == "answer") {
        pRec->strRule = S(v, "rule");
        pRec->strAction = S(v, "action");
        pRec->nPressedId = static_cast<int>(static_cast<long long>(v.Get("id") ? v.Get("id")->d : 0));
        pRec->strPressedText = S(v, "button");
        pRec->dwAnsweredMs = dwT;
        return true;
    }
    if (ev == "change") {
        ReadShown(v, pRec);
        pRec->dwChangedMs = dwT;
        return true;
    }
    if (ev == "error") {
        pRec->strRule = S(v, "rule");
        pRec->strError = S(v, "error");
        return true;
    }
    if (ev == "action") {
        // Rebuilt from its rule text: "select" and 1001 and "Tavlo" -> "select=1001:Tavlo".
        std::string strName = S(v, "action"), strValue = S(v, "value");
        long long nId = v.Get("id") ? static_cast<long long>(v.Get("id")->d) : 0;
        bool fWithId = strName == "select" || strName == "type" || strName == "spin";
        bool fIdOnly = strName == "click" || strName == "hover";
        std::string strText = fIdOnly ? std::to_string(nId)
                              : fWithId ? std::to_string(nId) + ":" + strValue : strValue;
        Step step;
        if (!ParseStep(strName, strText, &step, nullptr)) return false;
        pRec->strRule = S(v, "rule");
        pRec->steps.push_back(step);
        return true;
    }
    if (ev == "close") {
        pRec->fClosed = true;
        pRec->dwClosedMs = dwT;
        return true;
    }
    return false;
}

}  // namespace transcript

bool ReadTranscript(const std::string& strPath, std::vector<Record>* pRecords)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return false;
    pRecords->clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        transcript::ApplyLine(line, pRecords);  // a torn last line is skipped
    }
    return true;
}

}  // namespace op
