// The simulated world through its serial line and control commands, on a
// hand-driven clock.
#include <gtest/gtest.h>

#include <random>

#include "sim_rig.h"

using rig::Frame;
using rig::Sim;

namespace
{

std::string Hex(const std::string& s)
{
    return sim::ToHex(s);
}

// Turns control replies back into raw bytes. Bad hex marks the test as failed but does not stop
// it, so the caller still gets a string.
std::string Bytes(const std::string& hex)
{
    std::string b;
    EXPECT_TRUE(sim::FromHex(hex, &b)) << hex;
    return b;
}

// The version reply as the host reads it: the first line holding "ION:"
// followed (within two characters) by R, N or Q gives the type; the
// character before that line's CR LF gives the drive count.
struct Version
{
    int type = -1; // 1 supported, 0 older, -1 none
    int drives = 0;
    std::string firmware;
};

// Reads the reply the way the host does, so the tests judge what the host would conclude and not
// just the text sent. A reply without a usable line gives type -1.
Version ReadVersion(const std::string& text)
{
    Version v;
    // The search starts at the second character, so "ION:" at the very beginning is not found. In
    // "VERSION:" it stands at index 4.
    size_t from = 1;
    for (;;)
    {
        size_t hit = text.find("ION:", from);
        if (hit == std::string::npos)
            return v;
        size_t eol = text.find("\r\n", hit);
        // Both characters after the colon must lie before the CR LF, otherwise the line is too
        // short to give a type.
        if (eol == std::string::npos || eol < hit + 6)
            return v;
        char a = text[hit + 4], b = text[hit + 5], last = text[eol - 1];
        // The text after the colon is kept with its CR LF: "VERSION:R 1.13 D" gives "R 1.13 D" and
        // the line end.
        v.firmware = text.substr(hit + 4, eol + 2 - hit - 4);
        // R is tested first, so a line with both R and N in these two places counts as supported.
        if (a == 'R' || b == 'R')
        {
            v.type = 1;
            // The last letter alone gives the count: A, D and F mean four drives, B, C and E two.
            // Another letter, such as Z, leaves a supported type with 0 drives.
            v.drives = (last == 'A' || last == 'D' || last == 'F')   ? 4
                       : (last == 'B' || last == 'C' || last == 'E') ? 2
                                                                     : 0;
            return v;
        }
        if (a == 'N' || b == 'N' || a == 'Q' || b == 'Q')
        {
            v.type = 0;
            // Older units use other endings: 2 for two drives, Y or a space for one.
            v.drives = last == '2' ? 2 : (last == 'Y' || last == ' ') ? 1 : 0;
            return v;
        }
        // This hit had none of the known letters. Going on one character later lets a further
        // "ION:" in the same reply still count.
        from = hit + 1;
    }
}

// Reading through unsigned char keeps high bytes from turning negative. Four bytes must be present
// from the given index.
uint32_t Be32(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Builds an eight-byte laminator command: 1B 04, the code, four zeros and a checksum, which is the
// low byte of the sum of the first seven. For code 83 that is 1B + 04 + 83 = A2.
std::string LamCmd(uint8_t code)
{
    // The brace list keeps the zero bytes, where a string literal would end at the first of them.
    std::string c = {0x1B, 0x04, static_cast<char>(code), 0, 0, 0, 0, 0};
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += static_cast<unsigned char>(c[i]);
    c[7] = static_cast<char>(sum);
    return c;
}

// Fetches the laminator's status as raw bytes, so a test can look at single positions. The reply
// is "ok ", the hex digits and a newline, thus four characters that are not data. An 80-byte
// record makes 164 characters.
std::string LamRecord(Sim& s)
{
    std::string r = s.Ctl("printer-data laminator 00");
    EXPECT_EQ(r.compare(0, 3, "ok "), 0) << r;
    return Bytes(r.substr(3, r.size() - 4));
}

sim::Config WithLaminator()
{
    sim::Config c;
    c.laminator = true;
    return c;
}

} // namespace

// The whole frame is eleven bytes. Its length byte, 0a, counts the ten that follow the S, itself
// included, and the frame closes with "#$".
TEST(Frame, DefaultMachineAnswersByteForByte)
{
    Sim s;
    // S, length 10, idle, at bin 5, extra "0", no error, printer idle, tray in, picker empty.
    EXPECT_EQ(Hex(s.Send("_SI")), "530a4935302e4949582324");
    Frame f = rig::DecodeFrame(s.Send("_SI"));
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.error, '.');
}

TEST(Frame, EveryFieldFollowsTheWorld)
{
    sim::Config c;
    // A character other than the default shows that this field comes from the configuration.
    c.extra = 'x';
    Sim s(c);
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_PTO");
    Frame f = s.Status();
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.position, '4');
    EXPECT_EQ(f.extra, 'x');
    EXPECT_EQ(f.picker, 'O');
    EXPECT_EQ(f.printerTray, 'O');
    s.Send("_MOVE:S");
    EXPECT_EQ(s.Status().state, 'B');
    // A move takes 1500 ms. At 1499 it must still be busy, and two milliseconds later it must be
    // done, which pins the duration from both sides.
    s.Wait(1499);
    EXPECT_EQ(s.Status().state, 'B');
    s.Wait(2);
    f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.position, 'S');
}

TEST(Version, RepliesAsConfigured)
{
    struct Case
    {
        // The first four fields configure the machine, the last two are what ReadVersion must make
        // of its reply. A letter of 0 lets the simulator choose one that fits the drive count. A
        // given letter wins over the count, so four drives with Z are read as 0 and with Y as 1.
        int drives;
        char type, letter;
        std::string firmware;
        int wantType, wantDrives;
    } cases[] = {
        {4, 'R', 0, "1.13", 1, 4},   {2, 'R', 0, "1.13", 1, 2},   {4, 'R', 'A', "1.13", 1, 4},
        {4, 'R', 'F', "1.13", 1, 4}, {2, 'R', 'C', "1.12", 1, 2}, {2, 'R', 'E', "2.0", 1, 2},
        {4, 'R', 'Z', "1.13", 1, 0}, {2, 'N', '2', "1.12", 0, 2}, {4, 'Q', 'Y', "1.05", 0, 1},
    };
    for (const auto& k : cases)
    {
        sim::Config c;
        c.drives = k.drives;
        c.versionType = k.type;
        c.versionLetter = k.letter;
        c.firmware = k.firmware;
        Sim s(c);
        std::string reply = s.Send("_SV");
        Version v = ReadVersion(reply);
        EXPECT_EQ(v.type, k.wantType) << reply;
        EXPECT_EQ(v.drives, k.wantDrives) << reply;
        // The firmware version stands after a space.
        EXPECT_NE(v.firmware.find(" " + k.firmware + " "), std::string::npos) << v.firmware;
        EXPECT_EQ(v.firmware.substr(v.firmware.size() - 2), "\r\n");
    }
    Sim s;
    // The backslashes are doubled so that the command carries the escapes as text. The simulator
    // turns them into CR LF and then sends the text unchanged as its version reply.
    EXPECT_EQ(s.Ctl("set version-text \"OLD UNIT\\r\\nVERSION:N 1.10 2\\r\\n\""), "ok\n");
    EXPECT_EQ(s.Send("_SV"), "OLD UNIT\r\nVERSION:N 1.10 2\r\n");
}

// An unknown start sets error D without swallowing the command behind it: "X_SI" and "_MOVE:_SI"
// still give one frame each. "_MOVE:Z" is refused and gives none.
TEST(Commands, ByteStreamIsSplitByKnownTexts)
{
    struct Case
    {
        const char* input;
        char error;
        int frames;
    } cases[] = {
        {"_SI", '.', 1},       {"X_SI", 'D', 1},    {"_SX_SI", 'D', 1},    {"_MOVE:Z", 'D', 0},
        {"_PI_SI", 'D', 1},    {"_SV", '.', 0},     {"_si", 'D', 0},       {"_KILL_SI", '.', 1},
        {"_SI_SI_SI", '.', 3}, {"\r\n_SI", 'D', 1}, {"_MOVE:_SI", 'D', 1}, {"_MOVE:4", '.', 0},
    };
    for (const auto& k : cases)
    {
        Sim s;
        std::string out = s.Send(k.input);
        int frames = 0;
        // A frame is recognised by an S with a dollar sign ten bytes later, so the S inside a
        // version reply is not counted.
        for (size_t p = 0; (p = out.find('S', p)) != std::string::npos; ++p)
            if (p + 10 < out.size() && out[p + 10] == '$')
                ++frames;
        EXPECT_EQ(frames, k.frames) << k.input;
        EXPECT_EQ(s.Status().error, k.error) << k.input;
    }
    // Byte by byte, as the host writes.
    Sim s;
    // The answer comes with the last character, so the output of the three calls has to be
    // collected before decoding.
    std::string out;
    for (char c : std::string("_SI"))
        out += s.Send(std::string(1, c));
    EXPECT_TRUE(rig::DecodeFrame(out).valid);
    // A command left unfinished for a second is dropped as invalid.
    s.Send("_MO");
    // The limit is one second. The test looks just before it, at 999 ms, and just after it, at
    // 1001 ms.
    s.Wait(999);
    EXPECT_EQ(s.world->ErrorLetter(), '.'); // (an inquiry now would end the command itself)
    s.Wait(2);
    EXPECT_EQ(s.world->ErrorLetter(), 'D');
    s.Send("_KILL");
    EXPECT_EQ(s.Status().error, '.');
}

// _PICK works both ways: an empty picker takes a disc and a full one lets go, so the drop cases
// send it twice. A pick that finds nothing raises A at the bins tried here and F elsewhere. A drop
// in a wrong place raises no robot error but leaves one incident and one disc on the floor.
TEST(Rules, PhysicalMistakesAreVisible)
{
    struct Case
    {
        const char* name;
        bool laminator;
        std::vector<std::string> setup; // control commands
        std::vector<std::string> robot; // robot commands, each run to idle
        char error;
        size_t incidents;
        size_t floor;
    } cases[] = {
        {"pick from an empty bin", false, {}, {"_MOVE:1", "_PICK"}, 'A', 0, 0},
        {"pick from the empty centre bin", false, {}, {"_MOVE:5", "_PICK"}, 'A', 0, 0},
        {"pick at a closed recorder", false, {"load A 1"}, {"_MOVE:A", "_PICK"}, 'F', 0, 0},
        {"pick at an open empty recorder", false, {"tray 0 open"}, {"_MOVE:A", "_PICK"}, 'F', 0, 0},
        {"pick at a printer tray that is in", false, {"load printer 1"}, {"_MOVE:S", "_PICK"}, 'F', 0, 0},
        {"pick at an empty reject position", false, {}, {"_MOVE:G", "_PICK"}, 'F', 0, 0},
        {"pick where no laminator is", false, {}, {"_MOVE:E", "_PICK"}, 'F', 0, 0},
        {"pick at an open recorder", false, {"load A 1", "tray 0 open"}, {"_MOVE:A", "_PICK"}, '.', 0, 0},
        {"drop on a closed recorder", false, {}, {"_MOVE:4", "_PICK", "_MOVE:B", "_PICK"}, '.', 1, 1},
        {"drop on an open recorder",
         false,
         {"tray 1 open"},
         {"_MOVE:4", "_PICK", "_MOVE:B", "_PICK"},
         '.',
         0,
         0},
        {"drop on a full tray",
         false,
         {"tray 1 open", "load B 1"},
         {"_MOVE:4", "_PICK", "_MOVE:B", "_PICK"},
         '.',
         1,
         1},
        {"drop on a printer tray that is in", false, {}, {"_MOVE:4", "_PICK", "_MOVE:S", "_PICK"}, '.', 1, 1},
        {"drop on a printer tray that is out",
         false,
         {},
         {"_PTO", "_MOVE:4", "_PICK", "_MOVE:S", "_PICK"},
         '.',
         0,
         0},
        {"drop at the empty printer position",
         false,
         {},
         {"_MOVE:4", "_PICK", "_MOVE:I", "_PICK"},
         '.',
         1,
         1},
        {"drop on a laminator tray that is in",
         true,
         {},
         {"_MOVE:4", "_PICK", "_MOVE:E", "_PICK"},
         '.',
         1,
         1},
        {"drop where no laminator is", false, {}, {"_MOVE:4", "_PICK", "_MOVE:E", "_PICK"}, '.', 1, 1},
        {"drop on a reject position",
         false,
         {"load G 3"},
         {"_MOVE:4", "_PICK", "_MOVE:G", "_PICK"},
         '.',
         0,
         0},
    };
    for (const auto& k : cases)
    {
        Sim s(k.laminator ? WithLaminator() : sim::Config());
        for (const auto& c : k.setup)
        {
            std::string r = s.Ctl(c);
            EXPECT_EQ(r.compare(0, 2, "ok"), 0) << k.name << ": " << c << " -> " << r;
            // A tray needs time to move. Without the wait the robot would arrive at a tray that is
            // still on its way.
            s.Wait(2000);
        }
        Frame f;
        // The frame of the last command is the one judged below.
        for (const auto& c : k.robot)
            f = s.Do(c);
        EXPECT_EQ(f.error, k.error) << k.name;
        EXPECT_EQ(s.world->IncidentCount(), k.incidents) << k.name;
        EXPECT_EQ(s.world->DiscsAt("floor").size(), k.floor) << k.name;
        // The control request must agree with the incident count: "err" when there is one, "ok"
        // when there is none.
        EXPECT_EQ(s.Ctl("check").compare(0, 2, k.incidents ? "er" : "ok"), 0) << k.name;
    }
}

TEST(Rules, ResetLetsThePickUnderWayFinish)
{
    // The abort sequence: the drop at G and the reset are sent back to back.
    Sim s;
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:G");
    // One write holds three commands, so the reset arrives while the drop has barely begun.
    s.Send("_PICK_RESET_MOVE:5");
    Frame f = s.Status();
    EXPECT_EQ(f.state, 'B');
    // The parts run one after the other: 1200 ms for the drop, 300 for the reset and 1500 for the
    // move, plus one to be past the end.
    s.Wait(1200 + 300 + 1500 + 1);
    f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.error, '.');
    // An empty picker and d50 at G show that the drop was completed. A reset that cut it short
    // would have left the disc in the picker.
    EXPECT_EQ(f.picker, 'X');
    EXPECT_EQ(f.position, '5');
    EXPECT_EQ(s.Place("G"), "d50");
    // A reset clears a pending error and a queue left behind.
    s.Ctl("fault error C");
    s.Send("_RESET");
    s.Wait(301);
    EXPECT_EQ(s.Status().error, '.');
}

TEST(Rules, DiscsKeepTheirIdentityAndHistory)
{
    Sim s;
    s.Ctl("tray 2 open");
    // The robot may set the disc down once the tray of recorder C, unit 2, is fully out.
    s.Wait(2000);
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:C");
    s.Do("_PICK");
    s.Ctl("tray 2 close");
    // The tray must be closed again before the burn.
    s.Wait(2000);
    s.Ctl("burn 2");
    EXPECT_EQ(s.Place("C"), "d50");
    EXPECT_EQ(s.Ctl("where d50"), "ok C\n");
    EXPECT_EQ(s.Ctl("count bin4"), "ok 49\n");
    std::string h = s.Ctl("disc 50");
    // Each step is searched from the start of the history, so this proves that it is there but not
    // where it stands in the order.
    for (const char* step : {"created in bin4", "picked from 4", "dropped at C",
                             "loaded in recorder C (unit 2)", "recorded in unit 2"})
        EXPECT_NE(h.find(step), std::string::npos) << step << "\n" << h;
    EXPECT_NE(s.Ctl("discs").find("d50 place=C recorded=1 printed=0"), std::string::npos);
}

// Mixes robot commands, control requests, faults and buttons at random times and then counts the
// discs. The outcome of single commands does not matter, only that the world's bookkeeping still
// adds up.
TEST(Rules, NoDiscAppearsOrDisappearsWhateverTheCommands)
{
    Sim s(WithLaminator());
    s.Ctl("load bin1 5");
    s.Ctl("load G 2");
    // A fixed seed repeats the same run each time. Using remainders in place of a library
    // distribution keeps the sequence the same on other standard libraries.
    std::mt19937 rng(7);
    // _PICK is listed three times so that discs change place more often. _XX is there as a command
    // the robot does not know.
    const char* robot[] = {"_MOVE:1", "_MOVE:4", "_MOVE:5", "_MOVE:A", "_MOVE:B", "_MOVE:C",
                           "_MOVE:D", "_MOVE:E", "_MOVE:G", "_MOVE:H", "_MOVE:S", "_MOVE:I",
                           "_PICK",   "_PICK",   "_PICK",   "_PTO",    "_PTI",    "_TRAY",
                           "_KILL",   "_RESET",  "_SI",     "_XX"};
    const std::vector<std::string> ctl = {"tray 0 open",
                                          "tray 1 open",
                                          "tray 2 close",
                                          "tray 3 close",
                                          "document printer lbl " + Hex("label"),
                                          "document laminator LAMINATOR_CMD " + Hex(LamCmd(0x81)),
                                          "document laminator LAMINATOR_CMD " + Hex(LamCmd(0x82)),
                                          "button pick",
                                          "button pause",
                                          "button pause+pick",
                                          "take G",
                                          "load H 1",
                                          "fault drop-disc",
                                          "fault laminator-drop"};
    for (int i = 0; i < 3000; ++i)
    {
        // Three steps in four go to the robot, the rest to the control side.
        if (rng() % 4)
            s.Send(robot[rng() % (sizeof robot / sizeof *robot)]);
        else
            s.Ctl(ctl[rng() % ctl.size()]);
        // With up to three seconds between steps, many commands arrive while an earlier one is
        // still running.
        s.Wait(rng() % 3000);
    }
    // Incidents are expected in such a run. What must not appear is one that reports a broken
    // invariant of the world itself.
    for (const auto& line : s.world->Incidents())
        EXPECT_EQ(line.text.find("invariant"), std::string::npos) << line.text;
    // Counts the discs from two sides, by the contents of the places and by the discs' own
    // records. A disc listed twice raises the first count and a lost one lowers it. Discs marked
    // as gone are left out.
    size_t held = 0, alive = 0;
    for (const auto& p : s.world->Places())
        held += s.world->DiscsAt(p).size();
    for (const auto& [id, d] : s.world->Discs())
        alive += d.place != "gone";
    EXPECT_EQ(held, alive);
    // Guards against an empty success: a run in which hardly anything happened would prove
    // nothing.
    EXPECT_GT(s.world->Events().size(), 1000u);
}

TEST(Printer, PrintsTheDiscInItsTrayAndPushesItOut)
{
    Sim s;
    s.Do("_PTO");
    s.Ctl("load printer 1");
    // _TRAY reverses the tray's position. It was out and held a disc, so it is now in and reported
    // as D.
    Frame f = s.Do("_TRAY");
    EXPECT_EQ(f.printerTray, 'D');
    // The answer is the document's number in its queue, counted from 0.
    EXPECT_EQ(s.Ctl("document printer \"C:\\labels\\disc one.prn\" " + Hex("not a print file")), "ok 0\n");
    EXPECT_EQ(s.Ctl("jobs printer"), "ok 1\n");
    f = s.Status();
    EXPECT_EQ(f.printerState, 'B');
    EXPECT_EQ(f.printerTray, 'D');
    // A tray command meanwhile waits for the printer.
    s.Send("_PTO");
    // W tells the host that the command was accepted but cannot start while the printer is busy.
    EXPECT_EQ(s.Status().state, 'W');
    // Printing takes 8000 ms and pushing the tray out 1500. The last 10 are a margin.
    s.Wait(8000 + 1500 + 10);
    f = s.Status();
    EXPECT_EQ(f.printerState, 'I');
    EXPECT_EQ(f.printerTray, 'O');
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(s.Ctl("jobs printer"), "ok 0\n");
    EXPECT_NE(s.Ctl("disc 51").find("printed with C:\\labels\\disc one.prn"), std::string::npos);
    // Colour and black: every channel used the configured amount.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.world->Ink(i), 3500000u);
    // A second document with the tray out pulls it in first, prints on the empty tray.
    s.Ctl("document printer two " + Hex("x"));
    // The tray has just begun to move in, and it is reported as out until the 1500 ms are over.
    EXPECT_EQ(s.Status().printerTray, 'O');
    // Tray in, print, tray out, and a margin.
    s.Wait(1500 + 8000 + 1500 + 10);
    EXPECT_EQ(s.Status().printerTray, 'O');
    // The print on the empty tray counts as well.
    EXPECT_EQ(s.world->Prints(), 2);
    EXPECT_EQ(s.Ctl("delete-jobs printer"), "ok\n");
}

TEST(Printer, InkComesFromThePrintFileWhenItCarriesIt)
{
    Sim s;
    // The file starts as 40 zeros and the header is written over its beginning, so the bytes
    // behind it are zeros too.
    std::string file(40, '\0');
    const unsigned char head[] = {0x1B, 0x03, 0xFF, 0,    0,    0,    0,
                                  0,    0x1B, 0x03, 0xFE, 0x00, 0x01, 0x00, // colour 1: 256
                                  0x00, 0x02, 0x00,                         // colour 2: 512
                                  0x00, 0x03, 0x00,                         // colour 3: 768
                                  0,    0,    0,    0,                      // colour low level
                                  0x01, 0x00, 0x00};                        // black: 65536
    for (size_t i = 0; i < sizeof head; ++i)
        file[i] = static_cast<char>(head[i]);
    s.Ctl("document printer f.prn " + Hex(file));
    // The 20 seconds cover the print and the tray movement after it, so the ink has been booked
    // when the counters are read.
    s.Wait(20000);
    std::string r = s.Ctl("printer-data printer 00");
    std::string b = Bytes(r.substr(3, r.size() - 4));
    ASSERT_EQ(b.size(), 32u);
    // The second byte is the length of what follows it, hence 30 in a 32-byte reply.
    EXPECT_EQ(static_cast<unsigned char>(b[1]), b.size() - 2);
    EXPECT_EQ(b[2], 2);
    // The print file gives the amounts in three bytes, the reply in four, both with the high byte
    // first. 00 01 00 therefore becomes 256 and 01 00 00 becomes 65536.
    EXPECT_EQ(Be32(b, 4), 256u);
    EXPECT_EQ(Be32(b, 8), 512u);
    EXPECT_EQ(Be32(b, 12), 768u);
    EXPECT_EQ(Be32(b, 16), 65536u);
}

TEST(Printer, DuoHexaReportsInkLowUntilTheOperatorAcknowledges)
{
    sim::Config c;
    c.printerName = "Tavlo Duo Hexa";
    // An amount this large lets a single print bring both cartridges to the low mark.
    c.inkPerPrint = 640000000;
    Sim s(c);
    // Asks the printer anew at each call, since the test follows the same bytes through several
    // changes.
    auto reply = [&s] {
        std::string r = s.Ctl("printer-data printer 00");
        return Bytes(r.substr(3, r.size() - 4));
    };
    std::string b = reply();
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(static_cast<unsigned char>(b[1]), 62);
    EXPECT_EQ(b[3], 3);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[62], 0);
    s.Ctl("document printer big " + Hex("x"));
    s.Wait(20000);
    b = reply();
    // Byte 4 has one bit for each cartridge. Both are set here, and after the left one is changed
    // the value is 2, so the left cartridge is bit 0.
    EXPECT_EQ(b[4], 3); // both cartridges low
    EXPECT_EQ(b[62], 0x10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Be32(b, 5 + 4 * i), 640000000u);
    // The button clears the warning in byte 62. The ink flags in byte 4 take a new cartridge.
    s.Ctl("printer-button tray");
    EXPECT_EQ(reply()[62], 0);
    s.Ctl("printer-cartridge left");
    b = reply();
    EXPECT_EQ(b[4], 2);
    // Changing the cartridge also sets its ink counter back. The four counters start at byte 5, so
    // their offsets are 5, 9, 13 and 17.
    EXPECT_EQ(Be32(b, 5), 0u);
    EXPECT_EQ(s.Ctl("printer-data printer 01"), "err bad-request\n");
}

TEST(Laminator, StatusRecordLayout)
{
    Sim s(WithLaminator());
    std::string r = LamRecord(s);
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[79], 0x04);
    unsigned n = static_cast<unsigned char>(r[1]), sum = 0;
    // The sum starts at the length byte, not at the leading 01, and stops before index n. Just its
    // low eight bits are stored, at byte 78.
    for (unsigned i = 1; i < n; ++i)
        sum += static_cast<unsigned char>(r[i]);
    EXPECT_EQ(sum & 0xFF, static_cast<unsigned char>(r[78]));
    // The firmware text has a fixed width of 15 characters and is padded with spaces.
    EXPECT_EQ(r.substr(9, 15), "LAM FW 1.05    ");
    EXPECT_EQ(r[29], 'I');
    EXPECT_EQ(r[30], 'I');
    EXPECT_EQ(r[32], 'X');
    // The supply counter has 24 bits, high byte first. One lamination uses 6750, so a full supply
    // of 675000 is 100 laminations.
    uint32_t counter = (uint32_t{static_cast<unsigned char>(r[41])} << 16) |
                       (uint32_t{static_cast<unsigned char>(r[42])} << 8) | static_cast<unsigned char>(r[43]);
    EXPECT_EQ(counter / 6750, 100u);
}

TEST(Laminator, CommandsTrayHeaterAndLamination)
{
    Sim s(WithLaminator());
    auto send = [&s](uint8_t code) { s.Ctl("document laminator LAMINATOR_CMD " + Hex(LamCmd(code))); };
    EXPECT_EQ(Hex(LamCmd(0x80)), "1b0480000000009f");
    EXPECT_EQ(Hex(LamCmd(0x83)), "1b048300000000a2");
    send(0x83);
    EXPECT_EQ(LamRecord(s)[32], 'H');
    EXPECT_EQ(static_cast<unsigned char>(LamRecord(s)[27]), 0x83);
    // Heating takes 5000 ms, after which the letter goes from H to R.
    s.Wait(5001);
    EXPECT_EQ(LamRecord(s)[32], 'R');
    send(0x81);
    EXPECT_EQ(LamRecord(s)[29], 'B');
    // The tray moves for 1500 ms, and the state is B until it has arrived.
    s.Wait(1501);
    std::string r = LamRecord(s);
    EXPECT_EQ(r[29], 'I');
    EXPECT_EQ(r[30], 'O');
    EXPECT_EQ(static_cast<unsigned char>(r[27]), 0x81);
    // A disc arrives by the robot.
    s.Do("_MOVE:4");
    s.Do("_PICK");
    s.Do("_MOVE:E");
    s.Do("_PICK");
    EXPECT_EQ(LamRecord(s)[30], 'W');
    // Command 82 is the whole passage: the tray goes in, the disc is laminated, the tray comes out
    // again.
    send(0x82);
    EXPECT_EQ(LamRecord(s)[29], 'B');
    s.Wait(1501);
    EXPECT_EQ(LamRecord(s)[30], 'D');
    // 10000 ms for the lamination and 1500 for the way out. The way in has already been waited
    // for.
    s.Wait(10000 + 1501);
    r = LamRecord(s);
    EXPECT_EQ(r[29], 'I');
    EXPECT_EQ(r[30], 'W');
    EXPECT_EQ(static_cast<unsigned char>(r[27]), 0x82);
    // One lamination is taken off the supply: 668250, whose low byte is 5A. The two higher bytes
    // are not compared here.
    EXPECT_EQ(static_cast<unsigned char>(r[43]), (675000 - 6750) & 0xFF);
    EXPECT_NE(s.Ctl("disc 50").find("laminated"), std::string::npos);
    // Picked back out.
    s.Do("_PICK");
    EXPECT_EQ(LamRecord(s)[30], 'O');
    // Laminating an empty tray is a disk-out error; commands are refused until the cover closes.
    send(0x82);
    s.Wait(20000);
    EXPECT_EQ(LamRecord(s)[28], 0x01);
    // The tray staying out after this command shows that it was refused.
    send(0x80);
    s.Wait(2000);
    EXPECT_EQ(LamRecord(s)[30], 'O');
    // Opening the cover changes the state to C. Closing it brings back idle and clears the error
    // byte.
    s.Ctl("fault laminator-cover open");
    EXPECT_EQ(LamRecord(s)[29], 'C');
    s.Ctl("fault laminator-cover closed");
    r = LamRecord(s);
    EXPECT_EQ(r[29], 'I');
    EXPECT_EQ(r[28], 0);
    // Errors of the device and refused commands are part of normal work and must not be booked as
    // incidents.
    EXPECT_EQ(s.world->IncidentCount(), 0u);
    // A malformed command is the driver's mistake.
    std::string bad = LamCmd(0x80);
    // The right checksum would be 9F, so this command is malformed in its last byte alone.
    bad[7] = 0;
    s.Ctl("document laminator LAMINATOR_CMD " + Hex(bad));
    EXPECT_EQ(s.world->IncidentCount(), 1u);
    EXPECT_EQ(s.Ctl("check").compare(0, 16, "err incidents=1 "), 0);
}

TEST(Faults, FramesTheHostMustRejectOrSurvive)
{
    // The fault spoils one frame, and accepted says whether the decoder may still take it. The
    // garbage sent before ends in 53, an S, so the decoder must not stop at a false start. State W
    // is a real state, while X is none.
    struct Case
    {
        const char* fault;
        bool accepted;
    } cases[] = {
        {"fault garbage before 0102ff53", true},
        {"fault garbage after 2424", true},
        {"fault checksum", false},
        {"fault length 11", false},
        {"fault length 255", false},
        {"fault length 5", true},
        {"fault state X", false},
        {"fault state W", true},
    };
    for (const auto& k : cases)
    {
        Sim s;
        EXPECT_EQ(s.Ctl(k.fault), "ok\n") << k.fault;
        std::string out = s.Send("_SI");
        EXPECT_EQ(rig::DecodeFrame(out).valid, k.accepted) << k.fault << ": " << Hex(out);
        EXPECT_TRUE(s.Status().valid) << k.fault << ": only the next frame is spoiled";
    }
    Sim s;
    // The number at the end is how many frames are affected: two begin with the garbage and the
    // third is clean.
    s.Ctl("fault garbage before 00ff 2");
    EXPECT_EQ(Hex(s.Send("_SI")).substr(0, 6), "00ff53");
    EXPECT_EQ(Hex(s.Send("_SI")).substr(0, 6), "00ff53");
    EXPECT_EQ(Hex(s.Send("_SI")).substr(0, 2), "53");
    // During the silence nothing is answered and nothing is heard, so the move sent in it is lost
    // and not merely delayed.
    s.Ctl("fault silence 500");
    EXPECT_EQ(s.Send("_SI"), "");
    EXPECT_EQ(s.Send("_MOVE:4"), "");
    s.Wait(501);
    Frame f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.position, '5'); // what came during the silence was not heard
}

TEST(Faults, RobotAndDeviceFaults)
{
    for (char e : std::string("ABCDEF"))
    {
        Sim s;
        s.Ctl(std::string("fault error ") + e);
        EXPECT_EQ(s.Status().error, e);
        // Shown by the position in the next inquiry: the arm has not left 5. _KILL then clears the
        // error.
        s.Do("_MOVE:4"); // ignored while the error is pending
        EXPECT_EQ(s.Status().position, '5');
        s.Send("_KILL");
        EXPECT_EQ(s.Status().error, '.');
    }
    {
        Sim s;
        // The move fails with error C and the arm stays where it was.
        s.Ctl("fault move-error");
        Frame f = s.Do("_MOVE:4");
        EXPECT_EQ(f.error, 'C');
        EXPECT_EQ(f.position, '5');
    }
    {
        Sim s;
        // Two picks are to fail: the first command and the first retry by button. The third
        // attempt takes the disc.
        s.Ctl("fault mispick 2");
        s.Do("_MOVE:4");
        EXPECT_EQ(s.Do("_PICK").error, 'F');
        s.Ctl("button pick"); // clears and tries again: fails once more
        // A pick takes 1200 ms, so 1300 is enough for the retry to finish.
        s.Wait(1300);
        EXPECT_EQ(s.Status().error, 'F');
        s.Ctl("button pick");
        s.Wait(1300);
        Frame f = s.Status();
        EXPECT_EQ(f.error, '.');
        EXPECT_EQ(f.picker, 'O');
    }
    {
        Sim s;
        s.Do("_MOVE:4");
        s.Do("_PICK");
        s.Ctl("fault drop-disc");
        Frame f = s.Do("_MOVE:G");
        EXPECT_EQ(f.picker, 'X');
        EXPECT_EQ(s.Place("floor"), "d50");
        // The fault made it fall, but a fallen disc is still what a job must not leave behind.
        ASSERT_EQ(s.world->IncidentCount(), 1u);
        // Searching backwards from index 0 succeeds only if the text begins with the word.
        EXPECT_EQ(s.world->Incidents().front().text.rfind("fall ", 0), 0u);
    }
    {
        Sim s;
        s.Ctl("fault printer-offline on");
        Frame f = s.Status();
        EXPECT_EQ(f.printerState, 'B');
        EXPECT_EQ(f.printerTray, 'X');
        EXPECT_EQ(s.Ctl("printer-data printer 00"), "err no-answer\n");
        s.Ctl("document printer p " + Hex("x"));
        // Far longer than a print takes, so a job still in the queue is being held and is not just
        // slow.
        s.Wait(20000);
        EXPECT_EQ(s.Ctl("jobs printer"), "ok 1\n");
        s.Ctl("fault printer-offline off");
        s.Wait(20000);
        EXPECT_EQ(s.Ctl("jobs printer"), "ok 0\n");
        // The cable and the silence are opposites. Without the cable the robot no longer sees the
        // tray, but the printer still answers its data request. A silent printer refuses the
        // request, while the robot still sees the tray.
        s.Ctl("fault printer-cable on");
        EXPECT_EQ(s.Status().printerTray, 'X');
        EXPECT_EQ(s.Ctl("printer-data printer 00").compare(0, 3, "ok "), 0);
        s.Ctl("fault printer-cable off");
        s.Ctl("fault printer-silent on");
        // The tray is out because the print released a moment ago ended by pushing it out.
        EXPECT_EQ(s.Status().printerTray, 'O');
        EXPECT_EQ(s.Ctl("printer-data printer 00"), "err no-answer\n");
        // The robot reports a printer error as B. _KILL cannot remove it while its cause remains,
        // and it goes away by itself once the fault is switched off.
        s.Ctl("fault printer-error on");
        EXPECT_EQ(s.Status().error, 'B');
        s.Send("_KILL");
        EXPECT_EQ(s.Status().error, 'B'); // the printer is still in error
        s.Ctl("fault printer-error off");
        EXPECT_EQ(s.Status().error, '.');
    }
    {
        Sim s(WithLaminator());
        for (int bit = 0; bit < 8; ++bit)
        {
            char hex[4];
            // Gives the values 01, 02, 04 up to 80, so each bit of the error byte is tried alone.
            std::snprintf(hex, sizeof hex, "%02x", 1 << bit);
            s.Ctl(std::string("fault laminator-error ") + hex);
            EXPECT_EQ(static_cast<unsigned char>(LamRecord(s)[28]), 1u << bit);
        }
        s.Ctl("fault laminator-error 0");
        s.Ctl("fault laminator-silent on");
        EXPECT_EQ(s.Ctl("printer-data laminator 00"), "err no-answer\n");
        s.Ctl("fault laminator-silent off");
        s.Ctl("load laminator 1");
        // The disc is lost during the passage: the tray comes out empty, and the disc is on the
        // floor.
        s.Ctl("fault laminator-drop");
        s.Ctl("document laminator LAMINATOR_CMD " + Hex(LamCmd(0x82)));
        s.Wait(30000);
        EXPECT_EQ(LamRecord(s)[30], 'O');
        EXPECT_EQ(s.world->DiscsAt("floor").size(), 1u);
    }
    {
        Sim s;
        // The numbers are the unit, how often the tray fails and the error code it answers with.
        EXPECT_EQ(s.Ctl("fault tray-jam 3 2 7"), "ok\n");
        EXPECT_EQ(s.Ctl("tray 3 open"), "err 7\n");
        EXPECT_EQ(s.Ctl("tray 3 open"), "err 7\n");
        // Handle is called directly because the reply's time is wanted as well as its text. Times
        // are in microseconds, so this is one second.
        sim::Reply r = s.control->Handle("tray 3 open", s.now);
        EXPECT_EQ(r.text, "ok\n");
        EXPECT_EQ(r.at, s.now + 1000000); // answered once the tray has moved
    }
    {
        Sim s;
        EXPECT_EQ(s.Ctl("fault bogus"), s.Ctl("fault bogus"));
        EXPECT_EQ(s.Ctl("fault bogus").compare(0, 10, "err usage:"), 0);
    }
}

TEST(Buttons, PauseFreezesTheRobotAndBothButtonsClearErrors)
{
    Sim s;
    s.Send("_MOVE:4");
    // The pause comes 500 ms into a move of 1500, which leaves 1000 to go.
    s.Wait(500);
    s.Ctl("button pause");
    EXPECT_EQ(s.Status().state, 'P');
    s.Send("_PICK"); // waits behind the pause
    // Five seconds would be enough for both commands. The arm still reports 5, so the time spent
    // in the pause does not count towards the move.
    s.Wait(5000);
    Frame f = s.Status();
    EXPECT_EQ(f.state, 'P');
    EXPECT_EQ(f.position, '5');
    s.Ctl("button pause");
    EXPECT_EQ(s.Status().state, 'B');
    // The rest of the move and one millisecond.
    s.Wait(1001);
    EXPECT_EQ(s.Status().position, '4');
    // The pick that waited behind the pause now runs on its own.
    s.Wait(1201);
    f = s.Status();
    EXPECT_EQ(f.state, 'I');
    EXPECT_EQ(f.picker, 'O');
    // Input empty, then the operator refills the bin and presses Pick.
    Sim t;
    t.Do("_MOVE:1");
    EXPECT_EQ(t.Do("_PICK").error, 'A');
    t.Ctl("load bin1 10");
    // Pick clears the error and repeats the failed pick without a new command from the host.
    t.Ctl("button pick");
    t.Wait(1201);
    f = t.Status();
    EXPECT_EQ(f.error, '.');
    EXPECT_EQ(f.picker, 'O');
    t.Send("_BAD");
    EXPECT_EQ(t.Status().error, 'D');
    // Both buttons together clear the error, here with no pick to repeat.
    t.Ctl("button pause+pick");
    EXPECT_EQ(t.Status().error, '.');
}

TEST(Control, StandInContract)
{
    sim::Config c;
    // The recorders A to D get the units 7, 5, 6 and 4, so a mix-up of letter, index and unit
    // number would show. Index 1 is recorder B, which is why unit 5 answers with an empty serial
    // number.
    c.units = {7, 5, 6, 4};
    c.extraUnits = {9};
    c.hasSerial[1] = false;
    Sim s(c);
    EXPECT_EQ(s.Ctl("info"),
              "ok\nprinter=Tavlo Imager Elite\nprinter-pos=S\nlaminator=0\nlaminator-name=Tavlo Laminator\n"
              "drives=4\nunits=7,5,6,4\nextra-units=9\ndesigner=1\nversion=VERSION:R 1.13 D\n"
              "printer-port=LPT1:\nsecond-printer=\n.\n");
    EXPECT_EQ(s.Ctl("drive-serial 7"), "ok SIM0000A\n");
    EXPECT_EQ(s.Ctl("drive-serial 5"), "ok\n");
    EXPECT_EQ(s.Ctl("drive-serial 1"), "err no-such-unit\n");
    EXPECT_EQ(s.Ctl("tray 1 open"), "err no-such-unit\n");
    // Unit 1 was unknown until now. Once recorder A is wired to it, the unit answers with the
    // serial number of A, which shows that the number belongs to the recorder and not to the unit.
    EXPECT_EQ(s.Ctl("wire A 1"), "ok\n");
    EXPECT_EQ(s.Ctl("drive-serial 1"), "ok SIM0000A\n");
    EXPECT_EQ(s.Ctl("printer-data laminator 00"), "err no-answer\n");
    EXPECT_EQ(s.Ctl("document office \"My Doc\" 414243"), "ok 0\n");
    // A name may contain spaces without quotes, because the last word is taken as the data. Each
    // queue counts its documents from 0.
    EXPECT_EQ(s.Ctl("document file Report 2.txt 44"), "ok 0\n");
    EXPECT_EQ(s.Ctl("jobs office"), "ok 0\n");
    // A line holds the number, the time, the state, the size in bytes and the name. 414243 is
    // three bytes.
    EXPECT_EQ(s.Ctl("documents office"), "ok\n0 0.000 done 3 My Doc\n.\n");
    EXPECT_EQ(s.Ctl("document-data office 0"), "ok 414243\n");
    EXPECT_NE(s.Ctl("documents file").find(" done 1 Report 2.txt\n"), std::string::npos);
    EXPECT_EQ(s.Ctl("designer-installed"), "ok 1\n");
    EXPECT_EQ(s.Ctl("designer open"), "ok\n");
    // The printer's name and the path may both contain spaces without quotes. The first number is
    // 2, and two jobs appear in the printer's queue.
    EXPECT_EQ(s.Ctl("designer print Tavlo Imager Elite 2 0 C:\\My Labels\\a.std"), "ok\n");
    EXPECT_EQ(s.Ctl("jobs printer"), "ok 2\n");
    // Another printer's name sends the document to the office queue, so the count of the label
    // printer stays at 2.
    EXPECT_EQ(s.Ctl("designer print \"Office Laser\" 1 3 \"C:\\x.std\""), "ok\n");
    EXPECT_EQ(s.Ctl("jobs printer"), "ok 2\n");
    EXPECT_NE(s.Ctl("documents printer").find("C:\\My Labels\\a.std"), std::string::npos);
    EXPECT_NE(s.Ctl("documents office").find("C:\\x.std"), std::string::npos);
    // A text that is no known designer command is still accepted and kept word for word in the
    // event list.
    EXPECT_EQ(s.Ctl("designer .hidden"), "ok\n");
    std::string ev = s.Ctl("designer-events");
    EXPECT_NE(ev.find("\n0.000 open\n"), std::string::npos) << ev;
    EXPECT_NE(ev.find("\n0.000 .hidden\n"), std::string::npos) << ev;
    EXPECT_EQ(s.Ctl("set designer 0"), "ok\n");
    EXPECT_EQ(s.Ctl("designer-installed"), "ok 0\n");
    EXPECT_EQ(s.Ctl("frobnicate"), "err unknown-command\n");
    EXPECT_EQ(s.Ctl("jobs nowhere"), "err usage: jobs <queue>\n");
    EXPECT_EQ(s.Ctl("document printer x 0g"),
              "err usage: document printer|laminator|office|file <docname> <hex>\n");
}

// Covers the two kinds of rule: "on" fires at the given occurrence of a command, "at" at a time in
// milliseconds. A rule that has fired leaves the list, while the fault it caused stays until it is
// cleared.
TEST(Control, RulesRunLater)
{
    Sim s;
    EXPECT_EQ(s.Ctl("on _PICK 2 fault error E"), "ok\n");
    EXPECT_EQ(s.Ctl("at 5000 fault printer-error on"), "ok\n");
    EXPECT_EQ(s.Ctl("rules"), "ok\nat 5000.000 fault printer-error on\non _PICK 2 fault error E\n.\n");
    s.Do("_MOVE:4");
    // The first _PICK must pass untouched, since the rule names the second.
    EXPECT_EQ(s.Do("_PICK").error, '.');
    EXPECT_EQ(s.Do("_PICK").error, 'E');
    s.Send("_KILL");
    // The commands before have used some time already, so another 5000 ms surely passes the time
    // of the "at" rule.
    s.Wait(5000);
    s.control->Advance(s.now);
    EXPECT_EQ(s.Status().error, 'B');
    EXPECT_EQ(s.Ctl("rules"), "ok\n.\n");
    EXPECT_NE(s.Ctl("faults").find("printer-error on"), std::string::npos);
    s.Ctl("fault clear");
    EXPECT_EQ(s.Ctl("faults"), "ok\n.\n");
}

TEST(Control, TranscriptHoldsEveryByteEachWay)
{
    Sim s;
    // The inquiry is sent in two pieces, and the transcript must keep them as two lines, 5f53 and
    // 49, just as they arrived.
    s.Send("_S");
    s.Send("I");
    std::string t = s.Ctl("transcript");
    EXPECT_NE(t.find(" in 5f53\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" in 49\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" out 530a4935302e4949582324\n"), std::string::npos) << t;
    // The two inputs and the one answer make three entries, so nothing follows the third.
    EXPECT_EQ(s.Ctl("transcript since 3"), "ok\n.\n");
    s.Ctl("clear transcript");
    EXPECT_EQ(s.Ctl("transcript"), "ok\n.\n");
}

TEST(Robustness, RandomBytesAndRequestsAreHandledSafely)
{
    Sim s(WithLaminator());
    std::mt19937 rng(11);
    // Real command words are mixed with a lone quote, a negative number and one that is too large,
    // so that many lines get past the first word and fail later.
    const std::vector<std::string> words = {
        "fault",   "set",      "load",   "take",   "tray",  "document", "printer", "laminator",
        "at",      "on",       "disc",   "where",  "\"",    "00",       "-1",      "99999999999",
        "bin1",    "garbage",  "before", "length", "state", "events",   "since",   "wire",
        "serial",  "designer", "print",  "0",      "1",     "A",        "reset",   "mark",
        "note",    "call",     "record", "audit",  "put",   "field",    "delay",   "forever",
        "spooler", "open",     "rules",  "clear",  "d1",    "floor",    "G",       "tray-lie"};
    for (int i = 0; i < 5000; ++i)
    {
        std::string line;
        // Zero words are possible too and give an empty line.
        int n = static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k)
            line += (k ? " " : "") + words[rng() % words.size()];
        if (rng() % 5 == 0)
            line += static_cast<char>(rng() % 256);
        std::string r = s.Ctl(line);
        // Whatever the request, the reply must begin with "ok" or "err ". This also makes sure
        // that the reply is not empty before its last character is read.
        ASSERT_TRUE(r.compare(0, 2, "ok") == 0 || r.compare(0, 4, "err ") == 0) << line << " -> " << r;
        ASSERT_EQ(r.back(), '\n');
        std::string bytes;
        // Up to seven bytes. Three in four come from the letters of the robot's own commands, so
        // that whole and broken commands both turn up, and the rest can be any value.
        for (int k = static_cast<int>(rng() % 8); k > 0; --k)
            bytes += static_cast<char>(rng() % 4 ? "_SIVMOE:PCKRTAYL1234GH"[rng() % 22] : rng() % 256);
        s.Send(bytes);
        s.Wait(rng() % 500);
    }
    for (const auto& line : s.world->Incidents())
        EXPECT_EQ(line.text.find("invariant"), std::string::npos) << line.text;
}

TEST(Journey, PrintAndLaminateOneDiscAsTheDriverQueuesIt)
{
    Sim s(WithLaminator());
    auto lam = [&s](uint8_t code) { s.Ctl("document laminator LAMINATOR_CMD " + Hex(LamCmd(code))); };
    // Steps the clock by 100 ms until the condition holds, for at most 60 simulated seconds. It
    // asks once more at the end, so the result is that of the last step.
    auto waitFor = [&s](auto done) {
        for (int i = 0; i < 600 && !done(); ++i)
            s.Wait(100);
        return done();
    };
    lam(0x81); // Init: laminator tray out, heater on
    lam(0x83);
    // Global queue of a print: input bin, pick, printer tray out, printer, drop, tray in.
    s.Do("_MOVE:4");
    EXPECT_EQ(s.Do("_PICK").picker, 'O');
    // _TRAY is sent twice, here to bring the tray out and below to take the disc in, and the
    // letter in each answer confirms the direction.
    EXPECT_EQ(s.Do("_TRAY").printerTray, 'O');
    s.Do("_MOVE:S");
    EXPECT_EQ(s.Do("_PICK").picker, 'X');
    EXPECT_EQ(s.Do("_TRAY").printerTray, 'D');
    // Print queue: the print, a move over the centre bin, the wait for the printer.
    s.Ctl("document printer C:\\label.prn " + Hex("label data"));
    // The arm leaves the printer while it works and has to be sent back to S before the disc can
    // be fetched.
    s.Do("_MOVE:5");
    EXPECT_TRUE(waitFor([&s] {
        Frame f = s.Status();
        return f.printerState == 'I' && f.printerTray == 'O';
    }));
    s.Do("_MOVE:S");
    EXPECT_EQ(s.Do("_PICK").picker, 'O');
    // Laminator passage.
    lam(0x81);
    // A tray that was in would need 1500 ms. Here 100 are enough because the command at the start
    // has already brought it out.
    s.Wait(100);
    EXPECT_EQ(LamRecord(s)[30], 'O');
    s.Do("_MOVE:E");
    s.Do("_PICK");
    EXPECT_EQ(LamRecord(s)[30], 'W');
    lam(0x82);
    EXPECT_TRUE(waitFor([&s] {
        // The tray letter alone would not do, since W also holds before the passage starts. The
        // state must be idle again as well.
        std::string r = LamRecord(s);
        return r[29] == 'I' && r[30] == 'W';
    }));
    EXPECT_EQ(static_cast<unsigned char>(LamRecord(s)[27]), 0x82);
    lam(0x81);
    s.Do("_MOVE:E");
    EXPECT_EQ(s.Do("_PICK").picker, 'O');
    s.Do("_MOVE:3");
    // The picker holds the disc, so this _PICK lays it down in bin 3.
    EXPECT_EQ(s.Do("_PICK").error, '.');
    EXPECT_EQ(s.Place("bin3"), "d50");
    // The disc's record sums up the journey: not recorded, printed once, laminated once and
    // undamaged.
    EXPECT_NE(s.Ctl("discs").find("d50 place=bin3 recorded=0 printed=1 laminated=1 damaged=0"),
              std::string::npos);
    EXPECT_EQ(s.Ctl("check"), "ok\n");
}
