// Control requests that line tests up with the world (reset, mark, note and
// call rules, strict recording, audit, put), and every fault's arming and
// clearing, on a hand-driven clock.
#include <gtest/gtest.h>

#include <sstream>

#include "sim_rig.h"

using rig::Frame;
using rig::Sim;

namespace
{

// Gives the body of a multi-line reply. The first line is dropped unread and a lone "." ends the
// body, so "ok\na\nb\n.\n" gives {a, b}, while "ok\n.\n" and a one-line "err ..." both give an
// empty list. A test that must tell those two apart compares the whole reply instead.
std::vector<std::string> Lines(const std::string& multi)
{
    std::vector<std::string> out;
    std::istringstream in(multi);
    std::string l;
    std::getline(in, l); // "ok"
    while (std::getline(in, l) && l != ".")
        out.push_back(l);
    return out;
}

// The audit puts its result on the last body line. An empty body gives "", because back() on an
// empty vector is undefined.
std::string LastLine(const std::string& multi)
{
    auto l = Lines(multi);
    return l.empty() ? "" : l.back();
}

// Loads unit 0's recorder (position A) the way the driver does: open, carry a
// disc from bin 4, drop it once the tray has settled, close.
void LoadRecorderA(Sim& s)
{
    // A failed ASSERT leaves this helper but not the test that called it, so the caller checks
    // afterwards that the disc is in the recorder.
    ASSERT_EQ(s.Ctl("tray 0 open").substr(0, 2), "ok");
    // The tray needs this time to come out: a disc let go over a closed tray falls to the floor
    // damaged, as the audit test shows.
    s.Wait(5000);
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:A");
    // The same command takes a disc with an empty picker and lets it go with a full one, so this
    // second _PICK puts the disc down.
    s.Do("_PICK");
    ASSERT_EQ(s.Ctl("tray 0 close").substr(0, 2), "ok");
    s.Wait(1500);
}

} // namespace

TEST(Requests, ResetGoesBackToTheStartOfTheCommandLine)
{
    sim::Config c;
    c.bins[0] = 3;
    c.laminator = true;
    Sim s(c);
    s.Ctl("set print-ms 1234");
    // Stores the settings with print-ms already at 1234, so the reset must return to 1234, neither
    // to the later 99 nor to the value of a fresh Config.
    s.control->SetStart(s.world->config(), "");
    uint64_t before = s.world->LastEventSeq();

    s.Do("_MOVE:1");
    s.Do("_PICK");
    s.Ctl("fault mispick 3");
    s.Ctl("fault laminator-cover open");
    s.Ctl("on _PICK fault error E");
    s.Ctl("at 5000 fault printer-offline on");
    s.Ctl("set print-ms 99");
    s.Ctl("set lam-counter 6750");
    s.Ctl("serial A OTHER");
    s.Ctl("wire B 9");
    s.Ctl("document office \"memo\" 41");
    s.Ctl("designer open");

    EXPECT_EQ(s.Ctl("reset"), "ok\n");
    // Bin 1 was built with three discs and one of them went to the picker; it must be back under
    // its old number.
    EXPECT_EQ(s.Place("bin1"), "d1,d2,d3");
    EXPECT_EQ(s.Place("picker"), "");
    EXPECT_EQ(s.world->Position(), '5');
    EXPECT_EQ(s.Ctl("faults"), "ok\n.\n");
    EXPECT_EQ(s.Ctl("rules"), "ok\n.\n");
    EXPECT_EQ(s.Ctl("get print-ms"), "ok 1234\n");
    EXPECT_EQ(s.Ctl("get lam-counter"), "ok 675000\n");
    EXPECT_EQ(s.Ctl("documents office"), "ok\n.\n");
    EXPECT_EQ(s.Ctl("designer-events"), "ok\n.\n");
    EXPECT_NE(s.Ctl("world").find("recorder A discs= unit=0 tray=closed serial=SIM0000A"), std::string::npos);
    EXPECT_NE(s.Ctl("world").find("recorder B discs= unit=1"), std::string::npos);
    // Event numbers go on; the log starts with the reset.
    auto events = Lines(s.Ctl("events"));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.front().find("simulator reset"), std::string::npos);
    // stoull reads the event number that heads the line and ignores the text after it.
    EXPECT_GT(std::stoull(events.front()), before);
    // The rules are gone for good: nothing fires later.
    s.Wait(6000);
    s.control->Advance(s.now);
    EXPECT_EQ(s.Do("_MOVE:1").error, '.');
    EXPECT_EQ(s.Do("_PICK").error, '.');
    EXPECT_EQ(s.Status().printerTray, 'I');
}

TEST(Requests, MarkNumbersItsEvent)
{
    Sim s;
    std::string r = s.Ctl("mark step 3 \"begins\"");
    ASSERT_EQ(r.compare(0, 3, "ok "), 0) << r;
    // The reply is "ok <n>", so the number starts at index 3.
    uint64_t n = std::stoull(r.substr(3));
    EXPECT_EQ(n, s.world->LastEventSeq());
    EXPECT_EQ(s.world->Events().back().text, "mark step 3 \"begins\"");
    EXPECT_EQ(s.Ctl("mark"), "err usage: mark <text...>\n");
}

// The mechanics account: device activity counted once where it overlaps,
// idle time not at all.
TEST(Requests, MechanicsCountsBusyTimeOnce)
{
    Sim s;
    EXPECT_EQ(s.Ctl("mechanics"), "ok busy-ms=0\n");
    const auto& t = s.world->config().timing;
    s.Do("_MOVE:4");
    s.Wait(5000); // idle
    s.Do("_PICK");
    double dExpected = t.moveMs + t.pickMs;
    std::string r = s.Ctl("mechanics");
    EXPECT_EQ(r, "ok busy-ms=" + std::to_string((long long)dExpected) + "\n");
    // A recorder tray moving while the arm moves adds only what sticks out.
    s.Send("_MOVE:3");
    s.Ctl("tray 0 open");
    s.Wait(t.moveMs > t.recorderTrayMs ? t.moveMs : t.recorderTrayMs);
    dExpected += t.moveMs > t.recorderTrayMs ? t.moveMs : t.recorderTrayMs;
    EXPECT_EQ(s.Ctl("mechanics"), "ok busy-ms=" + std::to_string((long long)dExpected) + "\n");
    EXPECT_EQ(s.Ctl("mechanics clear"), "ok\n");
    EXPECT_EQ(s.Ctl("mechanics"), "ok busy-ms=0\n");
}

// The waits use a timeout of 0 and the rig's clock stands still, so the answers depend on what the
// log holds at that moment.
TEST(Requests, WaitAnswersAtOnceWhenTheEventIsThere)
{
    Sim s;
    std::string m = s.Ctl("mark first");
    uint64_t n = std::stoull(m.substr(3));
    // From event n on, n included.
    std::string r = s.Ctl("wait first 0 since " + std::to_string(n));
    EXPECT_EQ(r.rfind("ok " + std::to_string(n) + " ", 0), 0u) << r;
    EXPECT_NE(r.find(" mark first\n"), std::string::npos);
    // Without since: only new events count, so a zero timeout ends at once.
    EXPECT_EQ(s.Ctl("wait first 0"), "err timeout\n");
    // The timeout has no default: leaving it out is a usage error, not an endless wait.
    EXPECT_EQ(s.Ctl("wait first"), "err usage: wait <event text part> <timeout-ms> [since <n>]\n");
}

TEST(Requests, CallRulesFireOnTheNthMatchingCallBeforeItIsAnswered)
{
    sim::Config c;
    c.laminator = true;
    Sim s(c);
    // The 2 counts matching calls. The printer's enddoc and the engine call do not match, the
    // first laminator enddoc brings the count to one and arms nothing, and the second fires the
    // rule, which then leaves the list.
    EXPECT_EQ(s.Ctl("on call spooler \"enddoc laminator\" 2 fault laminator-lose"), "ok\n");
    EXPECT_EQ(s.Ctl("rules"), "ok\non call spooler \"enddoc laminator\" 2 fault laminator-lose\n.\n");
    EXPECT_EQ(s.Ctl("note spooler enddoc printer \"label\""), "ok\n");
    EXPECT_EQ(s.Ctl("note engine MoveTray engine=4e560001 unit=0 mode=1"), "ok\n");
    EXPECT_EQ(s.Ctl("note spooler enddoc laminator \"LAMINATOR_CMD\""), "ok\n");
    EXPECT_EQ(s.Ctl("faults"), "ok\n.\n");
    EXPECT_EQ(s.Ctl("note spooler enddoc laminator \"LAMINATOR_CMD\""), "ok\n");
    EXPECT_EQ(s.Ctl("faults"), "ok\nlaminator-lose 1\n.\n");
    EXPECT_EQ(s.Ctl("rules"), "ok\n.\n");
    // Each note is an event of its source.
    bool seen = false;
    // The source word of the note becomes a prefix with a colon, and the rest is kept as sent.
    for (const auto& l : s.world->Events())
        seen |= l.text == "engine: MoveTray engine=4e560001 unit=0 mode=1";
    EXPECT_TRUE(seen);
}

TEST(Requests, SpoolerFaultsFailTheCallsTheyAreArmedFor)
{
    Sim s;
    struct Case
    {
        const char* fault;
        const char* call;
    } cases[] = {
        {"fault spooler open printer", "note spooler open printer \"Tavlo Imager Elite\""},
        {"fault spooler start laminator", "note spooler start laminator \"LAMINATOR_CMD\""},
        {"fault spooler write printer", "note spooler write printer \"label\" 4096"},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.fault);
        // A count of 2 fails two calls and lets the third through. The fault is then used up, so
        // the next case can share this Sim.
        EXPECT_EQ(s.Ctl(std::string(k.fault) + " 2"), "ok\n");
        EXPECT_EQ(s.Ctl(k.call), "ok fail\n");
        EXPECT_EQ(s.Ctl(k.call), "ok fail\n");
        EXPECT_EQ(s.Ctl(k.call), "ok\n");
    }
    // Another queue or call is not touched.
    s.Ctl("fault spooler open printer forever");
    EXPECT_EQ(s.Ctl("note spooler open laminator \"Tavlo Laminator\""), "ok\n");
    EXPECT_EQ(s.Ctl("note spooler start printer \"x\""), "ok\n");
    // The fault matches on the call and the queue word, not on the quoted name, so "x" fails too.
    // Armed with forever, it is still listed after it has struck.
    EXPECT_EQ(s.Ctl("note spooler open printer \"x\""), "ok fail\n");
    EXPECT_EQ(s.Ctl("faults"), "ok\nspooler open printer forever\n.\n");
}

// A held spooler call is answered "ok" once its event is there (or after its
// longest hold); a designer print armed to fail answers "ok fail" (the
// designer prints first); one document of a queue can be deleted while it
// waits, and "document" answers its number.
TEST(Requests, SpoolerHoldsDesignerFailuresAndSingleDeletes)
{
    Sim s;
    EXPECT_EQ(s.Ctl("fault spooler hold write printer go-on"), "ok\n");
    EXPECT_EQ(s.Ctl("fault designer fail-print"), "ok\n");
    EXPECT_EQ(s.Ctl("faults"), "ok\nspooler hold write printer go-on\ndesigner fail-print 1\n.\n");
    EXPECT_EQ(s.Ctl("note spooler write laminator \"x\" 8"), "ok\n");
    sim::Reply held = s.control->Handle("note spooler write printer \"label\" 4096", s.now);
    ASSERT_TRUE(held.wait);
    std::string text;
    EXPECT_FALSE(s.control->WaitAnswer(held, s.now, &text));
    s.Ctl("mark go-on");
    ASSERT_TRUE(s.control->WaitAnswer(held, s.now, &text));
    EXPECT_EQ(text, "ok\n");
    // Once: the next such call is answered at once; a hold that never sees
    // its event ends after 55 s.
    EXPECT_EQ(s.Ctl("note spooler write printer \"label\" 4096"), "ok\n");
    s.Ctl("fault spooler hold enddoc printer never");
    held = s.control->Handle("note spooler enddoc printer \"label\" 3 414243", s.now);
    ASSERT_TRUE(held.wait);
    EXPECT_FALSE(s.control->WaitAnswer(held, s.now + 54000000, &text));
    ASSERT_TRUE(s.control->WaitAnswer(held, s.now + 55000000, &text));
    EXPECT_EQ(text, "ok\n");
    EXPECT_EQ(s.Ctl("fault spooler hold print printer x").compare(0, 9, "err usage"), 0);

    EXPECT_EQ(s.Ctl("note designer slot14 option14 0"), "ok\n");
    EXPECT_EQ(s.Ctl("note designer slot9 print \"Tavlo Imager Elite\" \"C:\\a.std\""), "ok fail\n");
    EXPECT_EQ(s.Ctl("note designer slot9 print \"Tavlo Imager Elite\" \"C:\\a.std\""), "ok\n");
    EXPECT_EQ(s.Ctl("fault designer fail-print 0").compare(0, 9, "err usage"), 0);

    s.Ctl("fault printer-offline on"); // documents wait
    EXPECT_EQ(s.Ctl("document printer one 31"), "ok 0\n");
    EXPECT_EQ(s.Ctl("document printer two 32"), "ok 1\n");
    EXPECT_EQ(s.Ctl("delete-job printer 0"), "ok waiting\n");
    EXPECT_EQ(s.Ctl("delete-job printer 0"), "ok deleted\n");
    EXPECT_EQ(s.Ctl("delete-job printer 2"), "err no-such-document\n");
    EXPECT_EQ(s.Ctl("jobs printer"), "ok 1\n");
    auto docs = Lines(s.Ctl("documents printer"));
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_NE(docs[0].find(" deleted 1 one"), std::string::npos) << docs[0];
    EXPECT_NE(docs[1].find(" waiting 1 two"), std::string::npos) << docs[1];
    s.Ctl("fault clear");
    EXPECT_EQ(s.Ctl("faults"), "ok\n.\n");
}

TEST(Requests, StrictRecordingNeedsADiscBehindAClosedTray)
{
    Sim s;
    EXPECT_EQ(s.Ctl("record 0"), "err no-disc\n");
    EXPECT_EQ(s.Ctl("record 7"), "err no-such-unit\n");
    LoadRecorderA(s);
    // A new machine has discs 1 to 50 in bin 4 and the highest number lies on top, so the first
    // pick takes d50 and the next d49.
    ASSERT_EQ(s.Place("A"), "d50");
    EXPECT_EQ(s.Ctl("record 0"), "ok\n");
    EXPECT_NE(s.Ctl("disc d50").find("recorded in unit 0"), std::string::npos);
    EXPECT_NE(s.Ctl("discs").find("d50 place=A recorded=1 printed=0 laminated=0 damaged=0 records=1"),
              std::string::npos);
    s.Ctl("tray 0 open");
    EXPECT_EQ(s.Ctl("record 0"), "err tray-open\n"); // still moving
    s.Wait(2000);
    EXPECT_EQ(s.Ctl("record 0"), "err tray-open\n");
    s.Ctl("tray 0 close");
    s.Wait(2000);
    // Recording the same disc again is accepted and counted. The two refused attempts in between
    // leave no trace in the count, so the audit says 2 and not 4.
    EXPECT_EQ(s.Ctl("record 0"), "ok\n");
    EXPECT_NE(s.Ctl("audit").find("recorded d50 times=2\n"), std::string::npos);
}

TEST(Requests, AuditListsWhatAJobMustNotLeaveBehind)
{
    Sim s;
    EXPECT_EQ(s.Ctl("audit"), "ok\nresult=clean\n.\n");
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:A");
    s.Do("_PICK"); // closed tray: the disc falls, damaged
    s.Do("_MOVE:4");
    s.Do("_PICK"); // and one stays in the picker
    auto lines = Lines(s.Ctl("audit"));
    std::vector<std::string> want = {"floor d50", "damaged d50 place=floor", "picker d49"};
    // Three named findings, at least one incident and the result line. The check has to stop the
    // test here, since lines[3] is read below without a bounds check.
    ASSERT_GE(lines.size(), want.size() + 2);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(lines[i], want[i]);
    EXPECT_EQ(lines[3].rfind("incident 1 ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("drop disc d50 dropped at A: the tray of recorder A is closed"),
              std::string::npos);
    // The incident counts as a finding of its own: floor, damaged, picker and incident make 4,
    // although only two discs are involved.
    EXPECT_EQ(lines.back(), "result=4 findings");
}

TEST(Requests, PutGivesAFallenDiscBackWithItsIdentity)
{
    Sim s;
    // Armed before the pick, the fault strikes on the way to G, so d50 ends on the floor without
    // reaching a tray.
    s.Ctl("fault drop-disc");
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:G");
    ASSERT_EQ(s.Place("floor"), "d50");
    EXPECT_EQ(s.Ctl("put d50 G"), "ok\n");
    EXPECT_EQ(s.Place("G"), "d50");
    EXPECT_EQ(s.Place("floor"), "");
    // A disc can be named with or without its "d": "disc 50" and "disc d50" ask for the same one.
    EXPECT_NE(s.Ctl("disc 50").find("put on G by the operator (was floor)"), std::string::npos);
    EXPECT_EQ(s.Ctl("put 49 picker"), "ok\n");
    EXPECT_EQ(s.Ctl("put 48 picker"), "err occupied\n");
    EXPECT_EQ(s.Ctl("put 99 G"), "err no-such-disc\n");
    EXPECT_EQ(s.Ctl("put 48 nowhere"), "err usage: put <disc> <place>\n");
    // A disc taken away comes back into the count.
    s.Ctl("take bin4");
    EXPECT_EQ(s.Ctl("put d1 bin1"), "ok\n");
    EXPECT_EQ(s.Ctl("where d1"), "ok bin1\n");
    // Putting d50 back removes the floor finding but not the incident that recorded its fall.
    EXPECT_EQ(LastLine(s.Ctl("audit")), "result=2 findings"); // the fall and the disc in the picker
}

TEST(Requests, RulesClearAndUnruleDropEveryPendingRule)
{
    for (const char* req : {"rules clear", "unrule"})
    {
        SCOPED_TRACE(req);
        Sim s;
        // One rule of each kind: by time, by serial command and by noted call. The steps after the
        // clearing supply all three triggers: 200 ms pass, a spooler open is noted and a _PICK is
        // sent.
        s.Ctl("at 100 fault error E");
        s.Ctl("on _PICK fault error E");
        s.Ctl("on call spooler open fault error E");
        EXPECT_EQ(Lines(s.Ctl("rules")).size(), 3u);
        EXPECT_EQ(s.Ctl(req), "ok\n");
        EXPECT_EQ(s.Ctl("rules"), "ok\n.\n");
        s.Wait(200);
        s.Ctl("note spooler open printer x");
        s.Do("_MOVE:4");
        EXPECT_EQ(s.Do("_PICK").error, '.');
    }
}

// Every fault the control channel arms shows in "faults" and "fault clear"
// disarms it; the listing names it the way it was armed.
TEST(Requests, FaultClearDisarmsEveryFault)
{
    sim::Config c;
    c.laminator = true;
    Sim s(c);
    // Left is the request, right the start of its line in the listing. Where a count is left out
    // the listing mostly shows 1, as in "length 11" giving "length 11 1", but drop-disc and
    // laminator-drop are expected without one.
    const char* arms[][2] = {
        {"fault silence 5000", "silence"},
        {"fault garbage before 00ff 2", "garbage before 00ff 2"},
        {"fault garbage after 24 forever", "garbage after 24 forever"},
        {"fault checksum 3", "checksum 3"},
        {"fault length 11", "length 11 1"},
        {"fault state X 2", "state X 2"},
        {"fault field 6 B 4", "field 6 B 4"},
        {"fault delay 700 2", "delay 700 2"},
        {"fault move-error forever", "move-error forever"},
        {"fault mispick 2", "mispick 2"},
        {"fault drop-disc", "drop-disc"},
        {"fault printer-offline on", "printer-offline on"},
        {"fault printer-cable on", "printer-cable on"},
        {"fault printer-silent on", "printer-silent on"},
        {"fault printer-error on", "printer-error on"},
        {"fault printer-reply checksum 2", "printer-reply checksum 2"},
        {"fault printer-reply short", "printer-reply short 1"},
        {"fault printer-tray-jam 3", "printer-tray-jam 3"},
        {"fault printer-no-eject", "printer-no-eject 1"},
        {"fault laminator-error 2a", "laminator-error 2a"},
        {"fault laminator-cover open", "laminator-cover open"},
        {"fault laminator-silent on", "laminator-silent on"},
        {"fault laminator-drop", "laminator-drop"},
        {"fault laminator-reply checksum", "laminator-reply checksum 1"},
        {"fault laminator-reply short forever", "laminator-reply short forever"},
        {"fault laminator-lose 2", "laminator-lose 2"},
        {"fault spooler write laminator", "spooler write laminator 1"},
        {"fault tray-jam 1 forever 21", "tray-jam 1 forever 21"},
        {"fault tray-lie 2 3", "tray-lie 2 3"},
    };
    for (const auto& a : arms)
    {
        SCOPED_TRACE(a[0]);
        EXPECT_EQ(s.Ctl(a[0]), "ok\n");
        // The leading newline ties the match to the start of a line; the "ok" line supplies it for
        // the first fault. The end is left open, so a line may carry more than the expected text.
        EXPECT_NE(s.Ctl("faults").find("\n" + std::string(a[1])), std::string::npos) << s.Ctl("faults");
    }
    // The faults stay armed together, so equal sizes show that none replaced another, not even
    // pairs such as garbage before and after.
    EXPECT_EQ(Lines(s.Ctl("faults")).size(), std::size(arms));
    EXPECT_EQ(s.Ctl("fault clear"), "ok\n");
    EXPECT_EQ(s.Ctl("faults"), "ok\n.\n");
    // And the machine behaves as if none had been armed.
    Frame f = s.Do("_MOVE:4");
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.error, '.');
    EXPECT_EQ(f.printerTray, 'I');
}
