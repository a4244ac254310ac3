// What the driver must respect (each broken rule is an incident), how every
// robot error arises and is cleared by the robot's buttons, and the device
// faults of the printer, the laminator and the serial replies, on a
// hand-driven clock.
#include <gtest/gtest.h>

#include "sim_rig.h"

using rig::Frame;
using rig::Sim;

namespace
{

// Gives the text of the earliest incident, or "" when there is none, so comparing with "" also
// checks that nothing went wrong. The text starts with the kind of incident, such as "settle" or
// "drop".
std::string FirstIncident(Sim& s)
{
    return s.world->IncidentCount() ? s.world->Incidents().front().text : "";
}

// Decodes a control reply of the form "ok <hex>\n". The length minus 4 leaves out the three
// characters of "ok " and the final newline: "ok 1b00\n" has 8 characters, so the 4 hex digits
// from index 3 are decoded.
std::string Bytes(const std::string& okHex)
{
    std::string b;
    EXPECT_EQ(okHex.compare(0, 3, "ok "), 0) << okHex;
    EXPECT_TRUE(sim::FromHex(okHex.substr(3, okHex.size() - 4), &b)) << okHex;
    return b;
}

// Builds an eight-byte laminator command whose last byte is the low byte of the sum of the first
// seven. For code 0x82 that is 0x1B + 0x04 + 0x82 = 0xA1.
std::string LamCmd(uint8_t code)
{
    std::string c = {0x1B, 0x04, static_cast<char>(code), 0, 0, 0, 0, 0};
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += static_cast<unsigned char>(c[i]);
    c[7] = static_cast<char>(sum);
    return c;
}

} // namespace

TEST(Physics, RecorderTrayMustSettleBeforeAPickOrADrop)
{
    // Times of the standard profile: tray 1000 ms, then 3000 ms of settling.
    struct Case
    {
        const char* name;
        bool holdDisc;    // the recorder holds a disc (a pick) or the picker does (a drop)
        double waitMs;    // after the tray has stopped
        const char* kind; // incident, or "" for none
    } cases[] = {
        {"pick too early", true, 1500, "settle pick at A"},
        {"pick once settled", true, 3100, ""},
        {"drop too early", false, 1500, "drop disc d50 dropped at A: the tray of recorder A has not settled"},
        {"drop once settled", false, 3100, ""},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        Sim s;
        if (k.holdDisc)
        {
            s.Ctl("load A 1");
        }
        else
        {
            // _PICK works both ways: an empty picker takes a disc and a full one lets it go.
            // Picking d50 here turns the later _PICK at A into a drop.
            s.Do("_MOVE:4");
            s.Do("_PICK");
        }
        s.Do("_MOVE:A"); // tray closed: no collision, the arm waits there
        s.Ctl("tray 0 open");
        s.Wait(1000); // the tray has stopped now
        // The pick time is taken off because the settling time has to be over when the pick ends,
        // not when it starts. The _PICK therefore ends waitMs after the tray stopped: 1500 is
        // inside the 3000 ms of settling, 3100 is just past it.
        s.Wait(k.waitMs - s.world->config().timing.pickMs);
        Frame f = s.Do("_PICK");
        if (*k.kind)
        {
            EXPECT_EQ(FirstIncident(s).find(k.kind), 0u) << FirstIncident(s);
            // The robot notices a failed pick and reports F, but a disc dropped on an unsettled
            // tray raises no error. Only the incident and the disc on the floor show it.
            EXPECT_EQ(f.error, k.holdDisc ? 'F' : '.');
            EXPECT_EQ(s.Place("floor"), k.holdDisc ? "" : "d50");
        }
        else
        {
            EXPECT_EQ(s.world->IncidentCount(), 0u) << FirstIncident(s);
            EXPECT_EQ(f.error, '.');
            EXPECT_EQ(f.picker, k.holdDisc ? 'O' : 'X');
        }
    }
}

TEST(Physics, ArmToARecorderHitsThePrinterTrayWhenItIsOut)
{
    Sim s;
    s.Do("_PTO");
    ASSERT_EQ(s.Status().printerTray, 'O');
    Frame f = s.Do("_MOVE:B");
    EXPECT_EQ(f.error, 'C');
    EXPECT_EQ(f.position, '5') << "the arm stays";
    EXPECT_EQ(FirstIncident(s), "collision arm moving to B hits the printer tray, which is out");
    // Other positions are clear of it; with the tray in, the recorders are too.
    Sim t;
    t.Do("_PTO");
    EXPECT_EQ(t.Do("_MOVE:G").error, '.');
    t.Do("_PTI");
    EXPECT_EQ(t.Do("_MOVE:A").error, '.');
    EXPECT_EQ(t.world->IncidentCount(), 0u) << FirstIncident(t);
}

TEST(Physics, ARejectPositionHoldsTwentyFiveDiscs)
{
    Sim s;
    // With 24 discs loaded, the first round brings d50 as number 25, which still fits. The second
    // brings d49, which finds the position full and ends on the floor.
    s.Ctl("load G 24");
    for (int k = 0; k < 2; ++k)
    {
        s.Do("_MOVE:4");
        s.Do("_PICK");
        s.Do("_MOVE:G");
        s.Do("_PICK");
    }
    EXPECT_EQ(s.world->DiscsAt("G").size(), 25u);
    EXPECT_EQ(s.Place("floor"), "d49");
    EXPECT_EQ(FirstIncident(s), "drop disc d49 dropped at G: the reject position G is full (25 discs)");
}

TEST(Physics, PrintingOnAnEmptyTrayIsAnIncident)
{
    Sim s;
    s.Ctl("document printer \"C:\\label.prn\" 1b00");
    // The standard profile prints for 8000 ms, so 20 seconds cover the whole job.
    s.Wait(20000);
    EXPECT_EQ(FirstIncident(s), "print printed C:\\label.prn on an empty printer tray");
    Sim t;
    t.Ctl("load printer 1");
    t.Ctl("document printer \"C:\\label.prn\" 1b00");
    t.Wait(20000);
    EXPECT_EQ(t.world->IncidentCount(), 0u) << FirstIncident(t);
}

TEST(Physics, FallenDiscsAreIncidents)
{
    sim::Config c;
    c.laminator = true;
    Sim s(c);
    s.Ctl("load laminator 1");
    s.Ctl("fault laminator-drop");
    s.Ctl("document laminator LAMINATOR_CMD " + sim::ToHex(LamCmd(0x82)));
    s.Wait(60000);
    // The bins start with discs up to d50, as the picks from position 4 show, so the first disc
    // loaded by a control request is d51.
    EXPECT_EQ(s.Place("floor"), "d51");
    EXPECT_EQ(FirstIncident(s), "fall disc d51 fell off the laminator tray");
}

TEST(Physics, StrictPacingReportsCommandsSentWhileTheRobotIsBusy)
{
    for (bool strict : {false, true})
    {
        SCOPED_TRACE(strict);
        Sim s;
        s.Ctl(strict ? "set strict-pacing 1" : "set strict-pacing 0");
        s.Send("_MOVE:4");
        // Send returns without waiting for the robot to finish, unlike Do, so this command arrives
        // during the move. It waits its turn and then picks d50, strict pacing or not.
        s.Send("_PICK"); // the robot is still moving
        s.Wait(5000);
        EXPECT_EQ(s.Place("picker"), "d50") << "the command runs all the same";
        EXPECT_EQ(FirstIncident(s), strict ? "pacing _PICK sent while the robot is busy" : "");
        // Without this, the incident of the strict round would still be counted after the next
        // move.
        s.Ctl("clear incidents");
        s.Do("_MOVE:G"); // one command per idle robot: no incident
        EXPECT_EQ(s.world->IncidentCount(), 0u);
    }
}

TEST(Physics, ResetFinishesTheRunningPickAndDropsQueuedCommands)
{
    Sim s;
    s.Do("_MOVE:4");
    // All four commands go out with no time passing between them, so the reset finds the pick
    // running and two commands queued behind it.
    s.Send("_PICK");
    s.Send("_MOVE:G");
    s.Send("_PICK");
    s.Send("_RESET");
    s.Wait(5000);
    Frame f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.error, '.');
    EXPECT_EQ(f.position, '4') << "the queued move was dropped";
    EXPECT_EQ(f.picker, 'O') << "the disc the pick took stays in the picker";
    EXPECT_EQ(s.Place("picker"), "d50");
    EXPECT_EQ(s.world->IncidentCount(), 0u);
}

// Every error letter has a cause in the world (or a fault), and the buttons
// clear it as the driver's texts tell the operator.
TEST(Buttons, EveryErrorHasACauseAndTheButtonsTheDriverNamesClearIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> cause; // robot commands, or "ctl ..." requests
        char error;
        const char* clear; // button
        // The same error can end differently by button: at the empty bin, pick tries again and
        // fails with A again, while pause+pick gives up the command and leaves '.'.
        char after;        // error letter after the button
    } cases[] = {
        {"input bin empty, Pick retries (still empty)", {"_MOVE:1", "_PICK"}, 'A', "pick", 'A'},
        {"input bin empty, Pause+Pick", {"_MOVE:1", "_PICK"}, 'A', "pause+pick", '.'},
        {"printer error lasts while the printer is in error",
         {"ctl fault printer-error on"},
         'B',
         "pause+pick",
         'B'},
        {"movement error", {"ctl fault move-error", "_MOVE:4"}, 'C', "pause+pick", '.'},
        {"collision with the printer tray", {"_PTO", "_MOVE:A"}, 'C', "pause+pick", '.'},
        {"invalid command", {"_HELLO"}, 'D', "pause+pick", '.'},
        {"system error", {"ctl fault error E"}, 'E', "pause+pick", '.'},
        {"not picked at an empty recorder, Pick retries",
         {"ctl tray 0 open", "_MOVE:A", "_PICK"},
         'F',
         "pick",
         'F'},
        {"mispick, Pick retries and picks", {"ctl fault mispick", "_MOVE:4", "_PICK"}, 'F', "pick", '.'},
        {"not picked, Pause+Pick", {"_MOVE:H", "_PICK"}, 'F', "pause+pick", '.'},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        Sim s;
        for (const auto& c : k.cause)
        {
            // A cause starting with "ctl " goes to the simulator's control side without that
            // prefix; anything else is sent to the robot as a command.
            if (c.rfind("ctl ", 0) == 0)
            {
                s.Ctl(c.substr(4));
                // Long enough for an opened recorder tray to move (1000 ms) and settle (3000 ms),
                // so the pick that follows fails for want of a disc and not because of the tray.
                s.Wait(5000);
            }
            else
            {
                s.Do(c);
            }
        }
        Frame f = s.Status();
        // The robot is idle even with an error standing; the error letter alone tells the two
        // apart.
        EXPECT_EQ(f.state, 'I');
        EXPECT_EQ(f.error, k.error);
        s.Ctl(std::string("button ") + k.clear);
        s.Wait(5000);
        EXPECT_EQ(s.Status().error, k.after);
    }
    // Paused: Pause toggles; Pick does nothing meanwhile.
    Sim s;
    // Sent without waiting, so that the pause button comes while the arm is still moving.
    s.Send("_MOVE:4");
    s.Ctl("button pause");
    s.Wait(5000);
    EXPECT_EQ(s.Status().state, 'P');
    s.Ctl("button pick");
    EXPECT_EQ(s.Status().state, 'P');
    s.Ctl("button pause");
    s.Wait(5000);
    Frame f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.position, '4') << "the move paused half-way finishes";
}

TEST(Faults, PrinterAndLaminatorRepliesCorruptedOrShort)
{
    sim::Config c;
    c.laminator = true;
    Sim s(c);
    // Replies taken before a fault is set serve as the reference for the damaged ones and for the
    // return to normal.
    std::string printer = Bytes(s.Ctl("printer-data printer 00"));
    std::string lam = Bytes(s.Ctl("printer-data laminator 00"));
    s.Ctl("fault printer-reply checksum");
    std::string bad = Bytes(s.Ctl("printer-data printer 00"));
    // This fault changes the content and not the length, so a reader that only counts bytes would
    // not notice it.
    EXPECT_EQ(bad.size(), printer.size());
    EXPECT_NE(static_cast<unsigned char>(bad[1]), bad.size() - 2);
    // The number is how many replies are affected: two come one byte short and the third equals
    // the reference again. Without a number, as for the laminator below, only one reply is
    // affected.
    s.Ctl("fault printer-reply short 2");
    EXPECT_EQ(Bytes(s.Ctl("printer-data printer 00")).size(), 31u);
    EXPECT_EQ(Bytes(s.Ctl("printer-data printer 00")).size(), 31u);
    EXPECT_EQ(Bytes(s.Ctl("printer-data printer 00")), printer);
    s.Ctl("fault laminator-reply checksum");
    bad = Bytes(s.Ctl("printer-data laminator 00"));
    EXPECT_EQ(bad.size(), 80u);
    EXPECT_NE(bad[78], lam[78]);
    s.Ctl("fault laminator-reply short");
    EXPECT_EQ(Bytes(s.Ctl("printer-data laminator 00")), lam.substr(0, 79));
    EXPECT_EQ(Bytes(s.Ctl("printer-data laminator 00")), lam);
}

TEST(Faults, LostLaminatorCommandsAndStuckPrinterTrays)
{
    {
        sim::Config c;
        c.laminator = true;
        Sim s(c);
        s.Ctl("fault laminator-lose");
        s.Ctl("document laminator LAMINATOR_CMD " + sim::ToHex(LamCmd(0x81)));
        s.Wait(5000);
        EXPECT_EQ(s.world->Laminator().tray, 'I') << "the first command never arrived";
        s.Ctl("document laminator LAMINATOR_CMD " + sim::ToHex(LamCmd(0x81)));
        s.Wait(5000);
        EXPECT_EQ(s.world->Laminator().tray, 'O');
    }
    {
        Sim s;
        // Two pushes are swallowed and the tray stays in; the third one moves it.
        s.Ctl("fault printer-tray-jam 2");
        s.Do("_PTO");
        s.Do("_PTO");
        EXPECT_EQ(s.Status().printerTray, 'I');
        s.Do("_PTO");
        EXPECT_EQ(s.Status().printerTray, 'O');
    }
    {
        Sim s;
        s.Ctl("load printer 1");
        s.Ctl("fault printer-no-eject");
        s.Ctl("document printer \"one\" 00");
        s.Wait(20000);
        Frame f = s.Status();
        EXPECT_EQ(f.printerState, 'I');
        EXPECT_EQ(f.printerTray, 'D') << "printed, but the tray stays in";
        // The disc counts as printed although the tray never came out, so the tray position alone
        // does not tell whether a job was done.
        EXPECT_EQ(s.world->FindDisc(51)->printed, 1);
        s.Do("_PTO"); // the robot can still push it out
        EXPECT_EQ(s.Status().printerTray, 'O');
    }
}

TEST(Faults, AnyLetterInAnyFrameFieldAndDelayedReplies)
{
    Sim s;
    struct Case
    {
        // Index into the 11-byte status frame. Index 9 is left out because it holds the checksum,
        // which the test works out itself.
        int index;
        char letter;
    } cases[] = {{2, 'X'}, {3, 'Z'}, {5, 'F'}, {6, 'B'}, {7, 'X'}, {8, 'O'}, {0, 'T'}, {10, '#'}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.index);
        s.Ctl("fault field " + std::to_string(k.index) + " " + std::string(1, k.letter));
        std::string f = s.Send("_SI");
        ASSERT_EQ(f.size(), 11u);
        EXPECT_EQ(f[k.index], k.letter);
        unsigned sum = 0;
        // The checksum covers bytes 0 to 8, so a changed letter there must change it too. The last
        // case alters byte 10, which lies outside the sum.
        for (int i = 0; i < 9; ++i)
            sum += static_cast<unsigned char>(f[i]);
        EXPECT_EQ(static_cast<unsigned char>(f[9]), sum & 0xFF) << "the checksum still fits";
        EXPECT_EQ(s.Send("_SI"), s.world->StatusFrame()) << "one frame only";
    }
    // Delays the next two replies by 700 ms each: the _SI and the _SV below. The third command is
    // answered at once again.
    s.Ctl("fault delay 700 2");
    EXPECT_EQ(s.Send("_SI"), "");
    // One millisecond short of the delay, to pin the exact moment: nothing at 699 ms, the whole
    // frame at 700.
    s.Wait(699);
    EXPECT_EQ(s.world->TakeSerialOutput(s.now), "");
    s.Wait(1);
    EXPECT_EQ(s.world->TakeSerialOutput(s.now), s.world->StatusFrame());
    EXPECT_EQ(s.Send("_SV"), "");
    s.Wait(700);
    EXPECT_EQ(s.world->TakeSerialOutput(s.now).find("STACKTON CONTROLLER\r\nVERSION:R 1.13 D\r\n"), 0u);
    EXPECT_EQ(s.Send("_SI"), s.world->StatusFrame());
}

// A held-back inquiry is answered as a slow controller answers it: late,
// with what it says when it answers (a disc put into the picker meanwhile
// shows), and an inquiry made meanwhile is answered after it, in turn, not
// before it. A host that reads a late reply as the answer to a later
// inquiry still reads the controller's state at that moment.
TEST(Faults, HeldBackRepliesAreMadeWhenAnsweredInTheOrderAsked)
{
    Sim s;
    s.Ctl("fault delay 700 1");
    EXPECT_EQ(s.Send("_SI"), "");
    s.Wait(300);
    EXPECT_EQ(s.Send("_SI"), "") << "answered in turn, after the held-back one";
    EXPECT_EQ(s.Ctl("load picker 1").compare(0, 3, "ok "), 0);
    s.Wait(399);
    EXPECT_EQ(s.world->TakeSerialOutput(s.now), "");
    s.Wait(1);
    std::string f = s.world->StatusFrame();
    EXPECT_EQ(f[8], 'O');
    EXPECT_EQ(s.world->TakeSerialOutput(s.now), f + f);
    EXPECT_EQ(s.Send("_SI"), f) << "then at once again";
}

TEST(Profiles, FastAndRealisticDeviceTimes)
{
    sim::Config c;
    Sim s(c);
    EXPECT_EQ(s.Ctl("get profile"), "ok standard\n");
    EXPECT_EQ(s.Ctl("get print-ms"), "ok 8000\n");
    EXPECT_EQ(s.Ctl("set profile realistic"), "ok\n");
    EXPECT_EQ(s.Ctl("get print-ms"), "ok 20000\n");
    EXPECT_EQ(s.Ctl("set profile fast"), "ok\n");
    EXPECT_EQ(s.Ctl("get profile"), "ok fast\n");
    // A refused name leaves the fast profile in force, and the print below relies on that: the
    // standard 8000 ms would not fit into its 1500 ms wait.
    EXPECT_EQ(s.Ctl("set profile slow"), "err usage: set profile fast|standard|realistic\n");
    // Fast: a whole print cycle in well under two seconds.
    s.Ctl("load printer 1");
    s.Ctl("document printer \"one\" 00");
    s.Wait(1500);
    EXPECT_EQ(s.Status().printerTray, 'O');
    EXPECT_EQ(s.world->FindDisc(51)->printed, 1);
    // The laminator counter can be set at run time.
    EXPECT_EQ(s.Ctl("set lam-counter 6749"), "ok\n");
    EXPECT_EQ(s.Ctl("get lam-counter"), "ok 6749\n");
}
