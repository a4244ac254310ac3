// The exact account on the simulator of a Windows suite.
#include "job_account.h"

#include <stdlib.h>

#include <map>

namespace harness
{

// Reads the events after nFrom once, then searches them for each 1 in turn. The marks of one unit
// must come in rising order, because the window of each 1 starts at the mark handled before it for
// that unit. The first 1 without a deed ends the check and is the one reported.
std::string DoneBeforeDeed(sim_control::Connection& sim, int nFrom, const std::vector<DoneMark>& dones,
                           bool fPickedIsDone)
{
    if (dones.empty())
        return "";
    struct Ev
    {
        int n;
        std::string strWhat;
    };
    std::vector<Ev> evs;
    for (const std::string& l : sim.RequestLines("events since " + std::to_string(nFrom)))
    {
        // A line is "<n> <time> <text>": the text starts after the second space, and atoi stops at
        // the first one, so it yields n. A line with fewer than two spaces is no event and is
        // dropped.
        size_t sp1 = l.find(' ');
        size_t sp2 = sp1 == std::string::npos ? sp1 : l.find(' ', sp1 + 1);
        if (sp2 != std::string::npos)
            evs.push_back({atoi(l.c_str()), l.substr(sp2 + 1)});
    }
    // "picked d12 at A" / "dropped d12 at 3": the disc, and where.
    auto discOf = [](const std::string& w, const std::string& strVerb, std::string* pAt) {
        std::string v = strVerb + " ";
        if (w.compare(0, v.size(), v) != 0)
            return std::string();
        // For "dropped d12 at 3" the verb with its space takes 8 characters and " at " is found at
        // 11, so 3 characters, "d12", are returned and *pAt becomes "3". An empty result means
        // another kind of event.
        size_t at = w.find(" at ", v.size());
        if (at == std::string::npos)
            return std::string();
        *pAt = w.substr(at + 4);
        return w.substr(v.size(), at - v.size());
    };
    std::map<int, int> since; // each unit's previous 1
    for (const DoneMark& d : dones)
    {
        // Recorders go by letter in the events: unit 0 is "A", unit 2 is "C".
        std::string L(1, char('A' + d.nUnit));
        // Starting after the unit's previous 1 keeps one deed from vouching for two answers: with
        // marks 10 and 20, the second 1 needs a deed that begins in events 11 to 19.
        int nFromHere = since.count(d.nUnit) ? since[d.nUnit] : nFrom;
        bool fDeed = false;
        for (size_t i = 0; i < evs.size() && evs[i].n < d.nMark && !fDeed; i++)
        {
            if (evs[i].n <= nFromHere)
                continue;
            std::string at;
            std::string disc = discOf(evs[i].strWhat, "dropped", &at);
            bool fLoad = !disc.empty() && at == L;
            if (!fLoad)
            {
                disc = discOf(evs[i].strWhat, "picked", &at);
                if (disc.empty() || at != L)
                    continue;
                // With fPickedIsDone the pick alone is the deed, and the inner loop is not
                // entered.
                fDeed = fPickedIsDone;
            }
            // The second half of the deed must follow the first and still lie before the mark; a
            // tray that closes after the poll's mark does not count.
            for (size_t j = i + 1; j < evs.size() && evs[j].n < d.nMark && !fDeed; j++)
            {
                // A load is completed by either tray text of this unit. A pick is completed by a
                // drop of the same disc at G, H or 1 to 5; a drop elsewhere in between does not
                // end the search.
                if (fLoad)
                    fDeed = evs[j].strWhat == "unit " + std::to_string(d.nUnit) + " tray closed" ||
                            evs[j].strWhat == "unit " + std::to_string(d.nUnit) + " tray reports closed without moving";
                else if (discOf(evs[j].strWhat, "dropped", &at) == disc)
                    fDeed = at == "G" || at == "H" || (at.size() == 1 && at[0] >= '1' && at[0] <= '5');
            }
        }
        if (!fDeed)
            return "CheckMoveDisc(" + std::to_string(d.nUnit) + ") answered 1 (before event " +
                   std::to_string(d.nMark) + ") with no deed of recorder " + L +
                   " since its previous 1: no disc dropped into it and its tray closed, none picked from it lying "
                   "on an output bin or a reject position";
        since[d.nUnit] = d.nMark;
    }
    return "";
}

// Fills pWorld from three kinds of request: the disc list, one history for each parsed disc, and
// the audit. No disc lines or an empty audit count as a failed read, so a silent simulator cannot
// pass for an empty world.
bool ReadAccountWorld(sim_control::Connection& sim, account::Records* pWorld)
{
    *pWorld = account::Records();
    std::vector<std::string> lines = sim.RequestLines("discs");
    if (lines.empty())
        return false;
    for (const std::string& line : lines)
    {
        account::Disc d;
        // A line the parser refuses is left out of the records without failing the read.
        if (!account::ParseDiscLine(line, &d))
            continue;
        account::ParseHistory(sim.RequestLines("disc " + d.strId), &d);
        pWorld->discs.push_back(d);
    }
    pWorld->audit = sim.RequestLines("audit");
    return !pWorld->audit.empty();
}

account::Disc DiscOf(sim_control::Connection& sim, const std::string& strDisc)
{
    account::Disc d;
    // The space is part of the comparison, so that "d1" does not match the line of "d12".
    for (const std::string& line : sim.RequestLines("discs"))
        if (line.compare(0, strDisc.size() + 1, strDisc + " ") == 0 && account::ParseDiscLine(line, &d))
            return d;
    return account::Disc();
}

int MarkEvents(sim_control::Connection& sim, const std::string& strText)
{
    std::string a = sim.Request("mark " + strText);
    // "ok 57" gives 57. Any other answer gives 0, which callers cannot tell from a mark numbered
    // 0.
    return a.compare(0, 3, "ok ") == 0 ? atoi(a.c_str() + 3) : 0;
}

std::vector<std::string> EventsSince(sim_control::Connection& sim, int nMark)
{
    std::vector<std::string> out;
    for (const std::string& line : sim.RequestLines("events since " + std::to_string(nMark)))
    {
        // "<n> <time> <text>"
        size_t p = line.find(' ');
        // "57 1200 picked d1 at A" becomes "picked d1 at A". Unlike in DoneBeforeDeed, a line with
        // fewer than two spaces is kept whole.
        p = p == std::string::npos ? p : line.find(' ', p + 1);
        out.push_back(p == std::string::npos ? line : line.substr(p + 1));
    }
    return out;
}

int CountEventsSince(sim_control::Connection& sim, int nMark, const std::string& strText)
{
    int n = 0;
    // The events are requested anew at each call, so a caller may poll this count while the
    // simulator runs on.
    for (const std::string& e : EventsSince(sim, nMark))
        if (e == strText)
            n++;
    return n;
}

int CountEventsStartingSince(sim_control::Connection& sim, int nMark, const std::string& strPrefix)
{
    int n = 0;
    for (const std::string& e : EventsSince(sim, nMark))
        if (e.compare(0, strPrefix.size(), strPrefix) == 0)
            n++;
    return n;
}

account::Ask Load(int nUnit, bool fRecorded, const std::string& strDocument, account::Finish finish, bool fDone)
{
    account::Ask a;
    a.nUnit = nUnit;
    a.fRecorded = fRecorded;
    a.strDocument = strDocument;
    a.finish = finish;
    a.fDone = fDone;
    return a;
}

// fCopy is what sets this apart from a recorder's load; nUnit keeps its default, as no recorder is
// named.
account::Ask Copy(const std::string& strDocument, bool fDone)
{
    account::Ask a;
    a.fCopy = true;
    a.strDocument = strDocument;
    a.fDone = fDone;
    return a;
}

// The same kind of ask as Copy, but strDocument is left at its default, so no print is asked for.
account::Ask Carry(bool fLaminate, bool fDone)
{
    account::Ask a;
    a.fCopy = true;
    a.fLaminateOnly = fLaminate;
    a.fDone = fDone;
    return a;
}

account::Job JobOf(const std::string& strName, const std::vector<account::Ask>& asks, bool fLaminate)
{
    account::Job j;
    j.strName = strName;
    j.asks = asks;
    j.fLaminate = fLaminate;
    return j;
}

account::Job AbortedJobOf(const std::string& strName, const std::vector<account::Ask>& asks,
                          const std::set<std::string>& told, bool fLaminate)
{
    account::Job j = JobOf(strName, asks, fLaminate);
    j.fAborted = true;
    j.told = told;
    return j;
}

::testing::AssertionResult AccountHolds(sim_control::Connection& sim, const std::vector<account::Job>& jobs,
                                        const account::Allowances& allow)
{
    account::Records w;
    if (!ReadAccountWorld(sim, &w))
        return ::testing::AssertionFailure() << "the simulator's world cannot be read";
    // The findings alone decide the result. The table is gathered as well, but only a failure
    // shows it, together with the jobs and allowances that were judged.
    account::Judged j = account::Judge(w, jobs, allow);
    std::string report;
    for (const std::string& l : j.table)
        report += "  " + l + "\n";
    for (const std::string& l : j.findings)
        report += "FINDING " + l + "\n";
    if (!j.findings.empty())
        return ::testing::AssertionFailure() << "the account of every disc does not hold:\n"
                                             << account::FormatJobs(jobs, allow) << report;
    return ::testing::AssertionSuccess();
}

} // namespace harness
