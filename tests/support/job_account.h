// The exact account (testbed/account) on the simulator a Windows suite talks
// to: what the host asked of each job, judged against the simulator's discs,
// their histories and its audit. For every suite that runs whole jobs, with
// the driver's code linked in or through a program of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account.h"
#include "sim_control.h"

namespace harness
{

// The simulator's world as the account reads it: every disc's line of
// "discs" with its history, and the "audit".
bool ReadAccountWorld(sim_control::Connection& sim, account::Records* pWorld);

// One disc's line of "discs", parsed by the account's parser (strId empty:
// the simulator has no such disc).
account::Disc DiscOf(sim_control::Connection& sim, const std::string& strDisc);

// The simulator's events: a mark (its number), and the texts of the events
// since a mark (without number and time); how many are strText exactly, or
// begin with strPrefix.
int MarkEvents(sim_control::Connection& sim, const std::string& strText);
std::vector<std::string> EventsSince(sim_control::Connection& sim, int nMark);
int CountEventsSince(sim_control::Connection& sim, int nMark, const std::string& strText);
int CountEventsStartingSince(sim_control::Connection& sim, int nMark, const std::string& strPrefix);

// "Done" only after the deed: each poll's 1 (a recorder unit, and the mark
// made in the simulator's events just before that poll) came after a deed
// of that recorder done since its previous 1 (or since nFrom): a disc
// dropped into it and its tray closed, or a disc picked from it lying on an
// output bin or a reject position (or only picked from it, with fPickedIsDone:
// Record-Print on). "": every 1 came after its deed.
struct DoneMark
{
    int nUnit;
    int nMark;
};
std::string DoneBeforeDeed(sim_control::Connection& sim, int nFrom, const std::vector<DoneMark>& dones,
                           bool fPickedIsDone);

// What a host asks of one disc.
// A recorder's load: recorded by the host or not, printed with strDocument
// ("" for none), then where it goes.
account::Ask Load(int nUnit, bool fRecorded, const std::string& strDocument = "",
                  account::Finish finish = account::Finish::Output, bool fDone = true);
// A copy taken from an input bin, printed with strDocument.
account::Ask Copy(const std::string& strDocument, bool fDone = true);
// A disc carried from an input bin to its output bin unprinted (laminated on
// the way when fLaminate).
account::Ask Carry(bool fLaminate = false, bool fDone = true);

account::Job JobOf(const std::string& strName, const std::vector<account::Ask>& asks, bool fLaminate = false);
// An aborted job: the asks not done are discs in work; told holds the places
// the windows told the operator of.
account::Job AbortedJobOf(const std::string& strName, const std::vector<account::Ask>& asks,
                          const std::set<std::string>& told = {}, bool fLaminate = false);

// The account of these jobs on the simulator's world now: holds when it has
// no finding; fails with the account's table of the discs and its findings.
::testing::AssertionResult AccountHolds(sim_control::Connection& sim, const std::vector<account::Job>& jobs,
                                        const account::Allowances& allow = account::Allowances());

} // namespace harness
