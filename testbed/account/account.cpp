#include "account.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace account
{

namespace
{

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool StartsWith(const std::string& s, const std::string& strPrefix)
{
    return s.compare(0, strPrefix.size(), strPrefix) == 0;
}

int Number(const std::string& s)
{
    char* pEnd = nullptr;
    long n = std::strtol(s.c_str(), &pEnd, 10);
    return pEnd && *pEnd == '\0' && !s.empty() ? static_cast<int>(n) : -1;
}

std::vector<std::string> Lines(const std::string& strPath, bool* pfOk)
{
    std::vector<std::string> out;
    std::ifstream in(strPath, std::ios::binary);
    *pfOk = static_cast<bool>(in);
    std::string l;
    while (std::getline(in, l))
    {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The place a history's "picked from X" / "dropped at X" names, as the
// "discs" lines name places: a digit is an input bin.
std::string PlaceOf(const std::string& s)
{
    if (s.size() == 1 && s[0] >= '1' && s[0] <= '5')
        return "bin" + s;
    if (s == "S")
        return "printer";
    if (s == "E")
        return "laminator";
    return s;
}

// The driver's pairs of input and output bins.
std::string OutputBinOf(const std::string& strInput)
{
    static const std::map<std::string, std::string> k = {
        {"bin4", "bin3"}, {"bin2", "bin4"}, {"bin5", "bin2"}, {"bin1", "bin5"}};
    auto it = k.find(strInput);
    return it == k.end() ? std::string() : it->second;
}

bool IsRecorder(const std::string& p)
{
    return p.size() == 1 && p[0] >= 'A' && p[0] <= 'D';
}

bool IsReject(const std::string& p)
{
    return p == "G" || p == "H";
}

// What a disc's history tells.
struct Story
{
    std::string strCreated;   // where it was created
    std::string strSource;    // the place of its first pick ("" never picked)
    double dFirstPick = -1;
    int nLoadUnit = -1;       // the recorder of its first drop into one
    double dLoad = -1;
    double dPrinter = -1;     // its first drop into the printer tray
    bool fFell = false;
    double dFell = -1;        // when it first fell
    std::string strTakenFrom; // the place a person took it away from ("" not taken)
    std::vector<double> records, prints, laminations;
    std::vector<std::string> documents;
};

Story Read(const Disc& d)
{
    Story s;
    for (const Event& e : d.history)
    {
        const std::string& w = e.strWhat;
        if (StartsWith(w, "created in "))
            s.strCreated = w.substr(11);
        else if (StartsWith(w, "picked from "))
        {
            if (s.strSource.empty())
            {
                s.strSource = PlaceOf(w.substr(12));
                s.dFirstPick = e.dTime;
            }
        }
        else if (StartsWith(w, "dropped at "))
        {
            std::string at = w.substr(11);
            if (at.find(' ') != std::string::npos)
            {
                if (!s.fFell)
                    s.dFell = e.dTime;
                s.fFell = true; // "dropped at X where ...: damaged, on the floor"
                continue;
            }
            if (IsRecorder(at) && s.nLoadUnit < 0)
            {
                s.nLoadUnit = at[0] - 'A';
                s.dLoad = e.dTime;
            }
            if (at == "S" && s.dPrinter < 0)
                s.dPrinter = e.dTime;
        }
        else if (StartsWith(w, "put on "))
        {
            // A disc the operator laid from an input bin into a recorder (a
            // host started again finds it there): that unit's load from the
            // bin it was taken from.
            std::vector<std::string> put = Words(w);
            std::string from = put.size() == 8 && put[7].size() > 1 ? put[7].substr(0, put[7].size() - 1) : "";
            if (put.size() == 8 && IsRecorder(put[2]) && put[6] == "(was" && StartsWith(from, "bin") &&
                s.strSource.empty() && s.nLoadUnit < 0)
            {
                s.strSource = from;
                s.dFirstPick = e.dTime;
                s.nLoadUnit = put[2][0] - 'A';
                s.dLoad = e.dTime;
            }
        }
        else if (StartsWith(w, "recorded in unit "))
            s.records.push_back(e.dTime);
        else if (StartsWith(w, "printed with "))
        {
            s.prints.push_back(e.dTime);
            s.documents.push_back(w.substr(13));
        }
        else if (w == "laminated")
            s.laminations.push_back(e.dTime);
        else if (StartsWith(w, "fell "))
        {
            if (!s.fFell)
                s.dFell = e.dTime;
            s.fFell = true;
        }
        else if (StartsWith(w, "taken away from "))
        {
            std::string from = w.substr(16);
            s.strTakenFrom = from.substr(0, from.find(' '));
        }
    }
    return s;
}

// A printed document is the one asked when the names are the same, or the
// asked one's file name is the printed one's last part (a spooler document
// named after its file).
bool SameDocument(const std::string& strPrinted, const std::string& strAsked)
{
    std::string p = Lower(strPrinted), a = Lower(strAsked);
    if (p == a)
        return true;
    size_t k = a.find_last_of("\\/");
    std::string base = k == std::string::npos ? a : a.substr(k + 1);
    if (base.empty() || p.size() < base.size())
        return false;
    if (p.compare(p.size() - base.size(), base.size(), base) != 0)
        return false;
    return p.size() == base.size() || p[p.size() - base.size() - 1] == '\\' || p[p.size() - base.size() - 1] == '/';
}

std::string Line(const Disc& d, const Story& s)
{
    return d.strId + " from " + (s.strSource.empty() ? s.strCreated : s.strSource) + " place=" + d.strPlace +
           " records=" + std::to_string(d.nRecords) + " printed=" + std::to_string(d.nPrinted) +
           " laminated=" + std::to_string(d.nLaminated) + (d.fDamaged ? " damaged" : "");
}

std::string Times(int n)
{
    return n == 1 ? "once" : n == 0 ? "never" : std::to_string(n) + " times";
}

const char* FinishName(Finish f)
{
    return f == Finish::Output ? "output" : f == Finish::Reject ? "reject" : "left";
}

// A fall at this time is one a fault let happen.
bool FallExcused(const Allowances& allow, double dTime)
{
    if (allow.fFalls)
        return true;
    for (const auto& w : allow.fallsWithin)
        if (dTime >= w.first && dTime <= w.second)
            return true;
    return false;
}

} // namespace

bool ParseDiscLine(const std::string& strLine, Disc* pDisc)
{
    std::vector<std::string> w = Words(strLine);
    if (w.empty() || w[0].find('=') != std::string::npos)
        return false;
    *pDisc = Disc();
    pDisc->strId = w[0];
    for (size_t i = 1; i < w.size(); i++)
    {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
        if (k == "place")
            pDisc->strPlace = v;
        else if (k == "recorded")
            pDisc->fRecorded = v == "1";
        else if (k == "records")
            pDisc->nRecords = Number(v);
        else if (k == "printed")
            pDisc->nPrinted = Number(v);
        else if (k == "laminated")
            pDisc->nLaminated = Number(v);
        else if (k == "damaged")
            pDisc->fDamaged = v != "0";
    }
    return !pDisc->strPlace.empty();
}

void ParseHistory(const std::vector<std::string>& lines, Disc* pDisc)
{
    pDisc->history.clear();
    for (const std::string& l : lines)
    {
        size_t sp = l.find(' ');
        if (sp == std::string::npos)
            continue;
        Event e;
        e.dTime = std::strtod(l.substr(0, sp).c_str(), nullptr);
        e.strWhat = l.substr(sp + 1);
        pDisc->history.push_back(e);
    }
}

bool ReadRecordsFolder(const std::string& strDir, Records* pWorld, std::string* pError)
{
    *pWorld = Records();
    bool fOk = false;
    std::vector<std::string> discs = Lines(strDir + "/discs.txt", &fOk);
    if (!fOk)
    {
        *pError = "no " + strDir + "/discs.txt";
        return false;
    }
    for (const std::string& l : discs)
    {
        Disc d;
        if (ParseDiscLine(l, &d))
            pWorld->discs.push_back(d);
    }
    std::map<std::string, std::vector<std::string>> hist;
    std::string cur;
    for (const std::string& l : Lines(strDir + "/histories.txt", &fOk))
    {
        if (StartsWith(l, "disc ") && l.find(' ', 5) == std::string::npos)
            cur = l.substr(5);
        else if (!cur.empty() && !l.empty())
            hist[cur].push_back(l);
    }
    if (!fOk)
    {
        *pError = "no " + strDir + "/histories.txt";
        return false;
    }
    for (Disc& d : pWorld->discs)
        ParseHistory(hist[d.strId], &d);
    pWorld->audit = Lines(strDir + "/audit.txt", &fOk);
    if (!fOk)
    {
        *pError = "no " + strDir + "/audit.txt";
        return false;
    }
    while (!pWorld->audit.empty() && pWorld->audit.back().empty())
        pWorld->audit.pop_back();
    return true;
}

const std::vector<TellingText>& TellingTexts()
{
    // The driver's texts, and the places where the disc in work may then
    // lie. Those that say the job stopped, or ask the operator to do
    // something to a disc, tell whatever the answer; the others only when
    // the operator ended the job there.
    static const std::vector<TellingText> k = {
        {"There was a fatal Duplicator system error.", "picker printer laminator floor", true},
        {"There was a printer error.", "picker printer", true},
        {"Cannot print .STD file.", "picker printer", true},
        {"disc was already detected in the picker", "picker", true},
        {"The disc was dropped after being picked.", "picker floor", true},
        {"Manually load the disc into the laminator tray.", "laminator floor", true},
        // A job's begin after an aborted one: worked discs on the bins.
        {"You MUST remove any recorded discs and re-load the bins with blank discs", "bin1 bin2 bin3 bin4 bin5",
         true},
        // Full reject positions ask to clear them; Retry says they are
        // cleared and the reject goes on, so only Cancel ends the job there.
        {"The reject position is full.", "G H", false},
        {"The reject positions are full.", "G H", false},
        {"The printer tray is not opening.", "picker printer", false},
        {"The printer tray is not closing.", "picker printer", false},
        {"The printer is not responding.", "picker printer", false},
        {"Wait for printing timed out.", "printer", false},
        {"Error getting the PRINTER_INFO_2 structure", "printer", false},
        {"The input bin is empty.", "picker", false},
        {"The disc was not picked.", "picker", false},
        {"There has been a position movement error.", "picker", false},
        {"Robotics are communicating but has ERRORS pending.", "picker", false},
        {"Press both Pause & Pick buttons together to clear the error.", "picker", false},
        {"Unable to communicate with the laminator.", "laminator", false},
        {"on the laminator", "laminator", false},
        {"The Laminator cover is OPEN.", "laminator", false},
        {"The Laminator Ribbon is empty.", "laminator", false},
    };
    return k;
}

std::string Squeezed(const std::string& t)
{
    std::string out;
    for (char c : t)
    {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out += c;
    }
    return out;
}

std::set<std::string> TellsOf(const std::string& strText, bool fAbortAnswer)
{
    // The dialogs' texts break lines where the string table does; compare
    // with blanks for breaks.
    std::string text = Squeezed(strText);
    std::set<std::string> places;
    for (const TellingText& tt : TellingTexts())
    {
        if (!tt.fAlways && !fAbortAnswer)
            continue;
        if (text.find(Squeezed(tt.pszText)) == std::string::npos)
            continue;
        for (const std::string& w : Words(tt.pszPlaces))
            places.insert(w);
    }
    return places;
}

namespace
{

// A disc of the world that an ask of a job took.
struct Assigned
{
    size_t nDisc;
    const Job* pJob;
    const Ask* pAsk;
};

// The discs given to the asks, and which discs an ask took.
struct Assignment
{
    std::vector<Assigned> assigned;
    std::vector<bool> fOfAJob;
};

// Assigns the simulator's discs to the host's asks: the discs dropped into
// each recorder, in time order, are that unit's loads in the order the host
// asked them; the discs taken from an input bin that reached the printer
// without a recorder are the copies, in the order they reached it; the discs
// picked from an input bin that went nowhere further are the carries, then
// the asks of an aborted job whose disc was still in the picker. With every
// job's begin known, each job's asks take the discs of its own time. An ask
// done with no disc for it, or a disc that no ask was made for, is a
// finding (and the latter a line of the table).
Assignment AssignDiscs(const Records& world, const std::vector<Story>& stories, const std::vector<Job>& jobs,
                       const Allowances& allow, Judged* pResult)
{
    auto finding = [&](const std::string& s) { pResult->findings.push_back(s); };

    // The host's asks, job by job: each recorder's loads in order, the copies in order.
    struct Slot
    {
        size_t nJob, nAsk;
    };
    std::map<int, std::vector<Slot>> byUnit;
    std::vector<Slot> copies, carries;
    for (size_t j = 0; j < jobs.size(); j++)
        for (size_t a = 0; a < jobs[j].asks.size(); a++)
        {
            const Ask& ask = jobs[j].asks[a];
            (!ask.fCopy ? byUnit[ask.nUnit] : ask.strDocument.empty() ? carries : copies).push_back({j, a});
        }

    // The simulator's discs in the order they went into each recorder, and
    // the discs taken from an input bin that never went into one, in the
    // order they reached the printer (a disc that only fell on the way is
    // no copy: it is judged as a disc no job worked).
    std::map<int, std::vector<std::pair<double, size_t>>> loads;
    std::vector<std::pair<double, size_t>> printed, pickedOnly;
    for (size_t i = 0; i < world.discs.size(); i++)
    {
        const Story& s = stories[i];
        if (s.nLoadUnit >= 0)
            loads[s.nLoadUnit].push_back({s.dLoad, i});
        else if (!StartsWith(s.strSource, "bin"))
            continue; // (a disc put into the machine by hand: no ask's)
        else if (allow.cleared.count(world.discs[i].strId) && s.dPrinter < 0 && s.prints.empty())
            continue; // picked for no copy before it was cleared
        else if (s.dPrinter >= 0 || !s.prints.empty())
            printed.push_back({s.dPrinter >= 0 ? s.dPrinter : s.dFirstPick, i});
        else if (!s.fFell)
            pickedOnly.push_back({s.dFirstPick, i});
    }
    for (auto& l : loads)
        std::sort(l.second.begin(), l.second.end());
    std::sort(printed.begin(), printed.end());
    std::sort(pickedOnly.begin(), pickedOnly.end());

    Assignment out;
    out.fOfAJob.assign(world.discs.size(), false);
    std::vector<bool>& fOfAJob = out.fOfAJob;
    std::vector<Assigned>& assigned = out.assigned;
    // Asks of an aborted job whose disc had not reached its recorder or the
    // printer: a disc picked for it may still be in the picker.
    std::vector<std::pair<Slot, std::string>> unfilled;
    auto assign = [&](const std::vector<Slot>& slots, const std::vector<std::pair<double, size_t>>& discs,
                      const std::string& strWhat) {
        for (size_t k = 0; k < slots.size() || k < discs.size(); k++)
        {
            if (k >= discs.size())
            {
                const Job& job = jobs[slots[k].nJob];
                const Ask& ask = job.asks[slots[k].nAsk];
                if (ask.fDone || !job.fAborted)
                    finding("job " + job.strName + ": " + strWhat + " number " + std::to_string(k + 1) +
                            " was done for the host, but no disc went there");
                else
                    unfilled.push_back({slots[k], strWhat});
                continue;
            }
            size_t i = discs[k].second;
            fOfAJob[i] = true;
            if (k >= slots.size())
            {
                finding("disc " + world.discs[i].strId + ": " + strWhat + " number " + std::to_string(k + 1) +
                        ", which no host asked for  (" + Line(world.discs[i], stories[i]) + ")");
                pResult->table.push_back("no job: " + Line(world.discs[i], stories[i]) + "  WRONG");
                continue;
            }
            const Job& job = jobs[slots[k].nJob];
            assigned.push_back({i, &job, &job.asks[slots[k].nAsk]});
        }
    };
    // With every job's begin known, each job's asks take the discs of its
    // own time; otherwise all asks take all discs in order.
    bool fTimed = !jobs.empty();
    for (const Job& j : jobs)
        fTimed = fTimed && j.dBegin >= 0;
    auto jobAt = [&](double t) {
        size_t k = 0;
        for (size_t j = 0; j < jobs.size(); j++)
            if (jobs[j].dBegin <= t)
                k = j;
        return k;
    };
    auto assignTimed = [&](const std::vector<Slot>& slots, const std::vector<std::pair<double, size_t>>& discs,
                           const std::string& strWhat) {
        if (!fTimed)
        {
            assign(slots, discs, strWhat);
            return;
        }
        for (size_t j = 0; j < jobs.size(); j++)
        {
            std::vector<Slot> js;
            std::vector<std::pair<double, size_t>> jd;
            for (const Slot& sl : slots)
                if (sl.nJob == j)
                    js.push_back(sl);
            for (const auto& d : discs)
                if (jobAt(d.first) == j)
                    jd.push_back(d);
            assign(js, jd, strWhat);
        }
    };
    for (const auto& u : byUnit)
        assignTimed(u.second, loads[u.first], "load of unit " + std::to_string(u.first));
    for (const auto& l : loads)
        if (!byUnit.count(l.first))
            assign({}, l.second, "load of unit " + std::to_string(l.first));
    assignTimed(copies, printed, "copy");
    // The copies without a print take, in order, the discs picked from an
    // input bin that reached neither a recorder nor the printer.
    size_t nCarried = 0;
    for (const Slot& sl : carries)
    {
        const Job& job = jobs[sl.nJob];
        const Ask& ask = job.asks[sl.nAsk];
        if (nCarried < pickedOnly.size())
        {
            size_t i = pickedOnly[nCarried++].second;
            fOfAJob[i] = true;
            assigned.push_back({i, &job, &ask});
        }
        else if (ask.fDone || !job.fAborted)
            finding("job " + job.strName + ": carry number " + std::to_string(&sl - &carries[0] + 1) +
                    " was done for the host, but no disc left an input bin for it");
        else
            unfilled.push_back({sl, "carry"});
    }
    // A disc picked from an input bin that went nowhere further: the disc of
    // such an ask (otherwise a disc no job worked, judged below).
    for (size_t k = 0; nCarried + k < pickedOnly.size() && k < unfilled.size(); k++)
    {
        size_t i = pickedOnly[nCarried + k].second;
        const Job& job = jobs[unfilled[k].first.nJob];
        fOfAJob[i] = true;
        assigned.push_back({i, &job, &job.asks[unfilled[k].first.nAsk]});
    }
    return out;
}

// Judges the disc an ask took: how often it was recorded, printed and
// laminated (a disc in work of an aborted job may be short of what was
// asked, never over it), in which order, with which document, whether it
// is damaged, and where it lies (where the ask puts it; a disc in work also
// in its recorder, at a reject position, on its input bin, or where a
// window told). Its findings, and its line of the table.
void JudgeDisc(const Assigned& a, const Records& world, const std::vector<Story>& stories, const Allowances& allow,
               Judged* pResult)
{
    const Ask& ask = *a.pAsk;
    const Job& job = *a.pJob;
    const Disc& d = world.discs[a.nDisc];
    const Story& s = stories[a.nDisc];
    bool fInWork = job.fAborted && !ask.fDone;
    std::string who = "job " + job.strName + " " +
                      (ask.fCopy ? std::string("copy") : "unit " + std::to_string(ask.nUnit)) + " disc " + d.strId +
                      ": ";
    std::vector<std::string> problems;
    int nWantRecords = ask.fRecorded ? 1 : 0;
    int nWantPrinted = ask.strDocument.empty() ? 0 : 1;
    int nWantLaminated = (nWantPrinted && job.fLaminate) || (ask.fCopy && ask.fLaminateOnly) ? 1 : 0;
    if (fInWork)
    {
        // Nothing done twice, nothing done that was not asked; a disc
        // in work may be short of what was asked. (A recorder's disc
        // in work may have been recorded when the host's recording call
        // did not come back.)
        int nMayRecord = ask.fCopy ? 0 : 1;
        if (d.nRecords > nMayRecord)
            problems.push_back("recorded " + Times(d.nRecords) + ", at most " + Times(nMayRecord));
        if (d.nPrinted > nWantPrinted)
            problems.push_back("printed " + Times(d.nPrinted) + ", at most " + Times(nWantPrinted));
        if (d.nLaminated > nWantLaminated)
            problems.push_back("laminated " + Times(d.nLaminated) + ", at most " + Times(nWantLaminated));
    }
    else
    {
        if (d.nRecords != nWantRecords || d.fRecorded != (nWantRecords > 0))
            problems.push_back("recorded " + Times(d.nRecords) + ", not " + Times(nWantRecords));
        if (d.nPrinted != nWantPrinted)
            problems.push_back("printed " + Times(d.nPrinted) + ", not " + Times(nWantPrinted));
        if (d.nLaminated != nWantLaminated)
            problems.push_back("laminated " + Times(d.nLaminated) + ", not " + Times(nWantLaminated) + " (" +
                               (job.fLaminate ? "with" : "without") + " the laminator)");
    }
    // The order of the work, and the document printed.
    if (!s.prints.empty() && !s.records.empty() && s.prints.front() < s.records.front())
        problems.push_back("printed before it was recorded");
    if (!s.laminations.empty() && !ask.fLaminateOnly && (s.prints.empty() || s.laminations.front() < s.prints.front()))
        problems.push_back("laminated before it was printed");
    for (const std::string& doc : s.documents)
        if (!ask.strDocument.empty() && !SameDocument(doc, ask.strDocument))
            problems.push_back("printed with " + doc + ", not " + ask.strDocument);
    if (d.fDamaged)
        problems.push_back("damaged");
    // Where it lies.
    std::string out = OutputBinOf(s.strSource);
    std::string want = ask.finish == Finish::Output ? out
                       : ask.finish == Finish::Left ? std::string(1, char('A' + ask.nUnit))
                                                    : std::string("G or H");
    if (ask.finish == Finish::Output && out.empty())
        problems.push_back("came from " + (s.strSource.empty() ? s.strCreated : s.strSource) +
                           ", which is no input bin");
    bool fPlaceOk = ask.finish == Finish::Reject ? IsReject(d.strPlace) : d.strPlace == want;
    std::string at = d.strPlace;
    if (at == "gone" && allow.taken.count(s.strTakenFrom))
        at = s.strTakenFrom; // a person took it away because a window asked
    if (!fPlaceOk && !fInWork)
        fPlaceOk = ask.finish == Finish::Reject ? IsReject(at) : at == want;
    if (!fPlaceOk && fInWork)
    {
        // A disc in work: where the host put it (its recorder), where
        // the driver puts discs aside (a reject position) or parks them
        // (its input bin), or where a window told the operator it is.
        bool fFinished = d.nPrinted == nWantPrinted && d.nRecords == nWantRecords;
        fPlaceOk = (!ask.fCopy && at == std::string(1, char('A' + ask.nUnit))) || IsReject(at) ||
                   (at == s.strSource && !ask.fCopy) || (at == s.strSource && d.nPrinted == 0) ||
                   job.told.count(at) || (at == out && !out.empty() && fFinished);
    }
    // A disc in work left in the machine at the next job's begin: that
    // begin's clearing puts it at a reject position.
    if (fPlaceOk && allow.cleared.count(d.strId) && !IsReject(at))
        problems.push_back("lay in the machine at a job's begin, lies at " + d.strPlace +
                           ", not at a reject position");
    if (!fPlaceOk)
        problems.push_back("lies at " + d.strPlace + (d.strPlace != at ? " (taken from " + at + ")" : "") + ", not " +
                           (fInWork ? "where a window told (" + want + " asked)" : want) +
                           (ask.finish == Finish::Output ? " (the output bin of " + s.strSource + ")" : ""));
    for (const std::string& p : problems)
        pResult->findings.push_back(who + p + "  (" + Line(d, s) + ")");
    pResult->table.push_back("job " + job.strName + " " +
                             (ask.fCopy ? std::string("copy") : "unit " + std::to_string(ask.nUnit)) + " " +
                             FinishName(ask.finish) + (fInWork ? " (in work)" : "") + ": " + Line(d, s) +
                             (problems.empty() ? "  ok" : "  WRONG"));
}

// The discs no job worked: the driver's clearing at a job's begin put the
// ones it found in the machine at a reject position; every other one lies
// where it was made, unworked (or a person took it away, where a window
// asked), or on the floor where a fault let it fall. The untouched ones
// are counted in one line of the table.
void JudgeUntouched(const Records& world, const std::vector<Story>& stories, const std::vector<bool>& fOfAJob,
                    const Allowances& allow, Judged* pResult)
{
    auto finding = [&](const std::string& s) { pResult->findings.push_back(s); };
    int nUntouched = 0;
    for (size_t i = 0; i < world.discs.size(); i++)
    {
        if (fOfAJob[i])
            continue;
        const Disc& d = world.discs[i];
        const Story& s = stories[i];
        std::vector<std::string> problems;
        if (d.nRecords || d.nPrinted || d.nLaminated)
            problems.push_back("worked by no job's ask, yet recorded " + Times(d.nRecords) + ", printed " +
                               Times(d.nPrinted) + ", laminated " + Times(d.nLaminated));
        std::string at = d.strPlace == "gone" && allow.taken.count(s.strTakenFrom) ? s.strTakenFrom : d.strPlace;
        if (allow.cleared.count(d.strId))
        {
            if (!IsReject(at))
                problems.push_back("lay in the machine at a job's begin, lies at " + d.strPlace +
                                   ", not at a reject position");
            for (const std::string& p : problems)
                finding("disc " + d.strId + ": " + p + "  (" + Line(d, s) + ")");
            pResult->table.push_back("cleared at a job's begin: " + Line(d, s) +
                                     (problems.empty() ? "  ok" : "  WRONG"));
            continue;
        }
        bool fHome = at == s.strCreated || (at == s.strSource && !s.strSource.empty());
        bool fFallen = s.fFell && FallExcused(allow, s.dFell) && (at == "floor" || fHome);
        if (!fHome && !fFallen)
            problems.push_back("belongs to no job but lies at " + d.strPlace + ", not " + s.strCreated);
        if (d.fDamaged && !fFallen)
            problems.push_back("damaged");
        for (const std::string& p : problems)
            finding("disc " + d.strId + ": " + p + "  (" + Line(d, s) + ")");
        if (s.strSource.empty() && problems.empty())
            nUntouched++;
        else
            pResult->table.push_back("no job: " + Line(d, s) + (problems.empty() ? "  ok" : "  WRONG"));
    }
    pResult->table.push_back(std::to_string(nUntouched) + " other discs untouched where they were made");
}

// The audit: what it says of discs is judged with the discs; an incident (a
// command while the robot was busy, a collision) or a broken invariant is a
// finding, but for the falls a fault made; an audit without its result line
// is one too.
void JudgeAudit(const Records& world, const Allowances& allow, Judged* pResult)
{
    auto finding = [&](const std::string& s) { pResult->findings.push_back(s); };
    bool fResult = false;
    for (const std::string& l : world.audit)
    {
        if (StartsWith(l, "result="))
        {
            fResult = true;
            continue;
        }
        std::vector<std::string> w = Words(l);
        if (w.empty())
            continue;
        if (w[0] == "incident")
        {
            if (w.size() > 3 && w[3] == "fall" && FallExcused(allow, std::strtod(w[2].c_str(), nullptr)))
                continue;
            finding("audit: " + l);
        }
        else if (w[0] == "invariant")
            finding("audit: " + l);
    }
    if (!fResult)
        finding("audit: none");
}

} // namespace

Judged Judge(const Records& world, const std::vector<Job>& jobs, const Allowances& allow)
{
    Judged result;
    std::vector<Story> stories;
    for (const Disc& d : world.discs)
        stories.push_back(Read(d));
    Assignment assignment = AssignDiscs(world, stories, jobs, allow, &result);
    for (const Assigned& a : assignment.assigned)
        JudgeDisc(a, world, stories, allow, &result);
    JudgeUntouched(world, stories, assignment.fOfAJob, allow, &result);
    JudgeAudit(world, allow, &result);
    return result;
}

bool ParseJobs(const std::string& strText, std::vector<Job>* pJobs, Allowances* pAllow, std::string* pError)
{
    pJobs->clear();
    *pAllow = Allowances();
    std::istringstream in(strText);
    std::string l;
    int nLine = 0;
    auto fail = [&](const std::string& s) {
        *pError = "line " + std::to_string(nLine) + ": " + s;
        return false;
    };
    auto list = [](const std::string& s) {
        std::set<std::string> out;
        std::string cur;
        for (char c : s + ",")
        {
            if (c == ',')
            {
                if (!cur.empty())
                    out.insert(cur);
                cur.clear();
            }
            else
                cur += c;
        }
        return out;
    };
    while (std::getline(in, l))
    {
        nLine++;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' '))
            l.pop_back();
        if (l.empty() || l[0] == '#')
            continue;
        std::string doc;
        size_t p = l.find(" doc=");
        if (p != std::string::npos)
        {
            doc = l.substr(p + 5);
            l = l.substr(0, p);
        }
        std::vector<std::string> w = Words(l);
        std::map<std::string, std::string> kv;
        for (size_t i = 1; i < w.size(); i++)
        {
            size_t eq = w[i].find('=');
            if (eq != std::string::npos)
                kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
        }
        if (w[0] == "job")
        {
            if (w.size() < 2 || w[1].find('=') != std::string::npos)
                return fail("a job needs a name");
            Job j;
            j.strName = w[1];
            j.fLaminate = kv["laminate"] == "1";
            j.fAborted = kv["aborted"] == "1";
            j.told = list(kv["told"]);
            if (kv.count("begin"))
                j.dBegin = std::strtod(kv["begin"].c_str(), nullptr);
            pJobs->push_back(j);
        }
        else if (w[0] == "copy" || w[0] == "disc")
        {
            if (pJobs->empty())
                return fail(w[0] + " before any job");
            Ask a;
            a.fCopy = w[0] == "copy";
            a.strDocument = doc;
            a.fDone = kv.count("done") ? kv["done"] == "1" : true;
            a.fLaminateOnly = a.fCopy && kv["laminate-only"] == "1";
            if (!a.fCopy)
            {
                a.nUnit = Number(kv["unit"]);
                if (a.nUnit < 0 || a.nUnit > 3)
                    return fail("unit 0 to 3");
                a.fRecorded = kv["recorded"] == "1";
                std::string f = kv["finish"];
                if (f == "output")
                    a.finish = Finish::Output;
                else if (f == "reject")
                    a.finish = Finish::Reject;
                else if (f == "left")
                    a.finish = Finish::Left;
                else
                    return fail("finish=output|reject|left");
            }
            else if (!doc.empty() && a.fLaminateOnly)
                return fail("a laminate-only copy has no doc=");
            pJobs->back().asks.push_back(a);
        }
        else if (w[0] == "falls" && w.size() == 2)
            pAllow->fFalls = w[1] == "1";
        else if (w[0] == "falls-within" && w.size() == 3)
            pAllow->fallsWithin.push_back({std::strtod(w[1].c_str(), nullptr), std::strtod(w[2].c_str(), nullptr)});
        else if (w[0] == "taken" && w.size() == 2)
            pAllow->taken = list(w[1]);
        else if (w[0] == "cleared" && w.size() == 2)
            pAllow->cleared = list(w[1]);
        else
            return fail("unknown line: " + l);
    }
    return true;
}

std::string FormatJobs(const std::vector<Job>& jobs, const Allowances& allow)
{
    auto list = [](const std::set<std::string>& s) {
        std::string out;
        for (const std::string& x : s)
            out += (out.empty() ? "" : ",") + x;
        return out;
    };
    std::string out;
    for (const Job& j : jobs)
    {
        out += "job " + j.strName + " laminate=" + (j.fLaminate ? "1" : "0") + " aborted=" + (j.fAborted ? "1" : "0");
        if (!j.told.empty())
            out += " told=" + list(j.told);
        if (j.dBegin >= 0)
            out += " begin=" + std::to_string(j.dBegin);
        out += "\n";
        for (const Ask& a : j.asks)
        {
            if (a.fCopy)
                out += std::string("copy done=") + (a.fDone ? "1" : "0") + (a.fLaminateOnly ? " laminate-only=1" : "");
            else
                out += "disc unit=" + std::to_string(a.nUnit) + " recorded=" + (a.fRecorded ? "1" : "0") +
                       " finish=" + FinishName(a.finish) + " done=" + (a.fDone ? "1" : "0");
            if (!a.strDocument.empty())
                out += " doc=" + a.strDocument;
            out += "\n";
        }
    }
    if (allow.fFalls)
        out += "falls 1\n";
    for (const auto& w : allow.fallsWithin)
        out += "falls-within " + std::to_string(w.first) + " " + std::to_string(w.second) + "\n";
    if (!allow.taken.empty())
        out += "taken " + list(allow.taken) + "\n";
    if (!allow.cleared.empty())
        out += "cleared " + list(allow.cleared) + "\n";
    return out;
}

} // namespace account
