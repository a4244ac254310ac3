// The simulator's picture of itself: the text for known worlds, the redraw
// limit of the live view, and the PNG snapshot read back with a decoder
// written here from the file format alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "picture.h"
#include "sim_rig.h"
#include "view.h"

namespace
{

// The picture is taken at the rig's current clock and returned by value, so it stays as it was
// when the test moves the world on.
std::vector<sim::ViewRow> Rows(rig::Sim& s)
{
    return s.control->View().Rows(s.now);
}

// Finds the first row that begins with the given text, or nullptr. The pointer goes into the
// caller's vector. Calls that pass a temporary, as in Row(Rows(s), ...), may compare it with
// nullptr but must not keep it past that statement.
const sim::ViewRow* Row(const std::vector<sim::ViewRow>& rows, const std::string& start)
{
    for (const auto& r : rows)
        if (r.text.compare(0, start.size(), start) == 0)
            return &r;
    return nullptr;
}

// One world and what its picture must show. setup runs on a fresh simulator, and the expected rows
// are sought anywhere in the picture, so their order in the list does not matter.
struct ViewCase
{
    const char* name;
    bool laminator;
    std::function<void(rig::Sim&)> setup;
    std::vector<std::string> rows; // exact rows expected in the picture
    std::string alert;             // start of a row drawn as an alert ("" none)
};

TEST(View, TextOfKnownWorlds)
{
    // Rows are compared whole, spaces included, so a change of column width or wording in the view
    // has to be repeated here.
    const ViewCase cases[] = {
        {"a new machine",
         false,
         [](rig::Sim&) {},
         {"AUTOLOADER  4 recorders, profile standard", "Robot      idle, no error",
          "Arm        at 5, picker empty", "Bins       1:0    2:0    3:0    4:50   5:0     Reject G:0  H:0",
          "Printer    Tavlo Imager Elite at S: idle",
          "           tray in, empty; 0 prints; ink left colour 100%, black 100%", "Laminator  none",
          "Recorder A unit 0  tray closed   empty", "Recorder D unit 3  tray closed   empty",
          "Floor      empty", "Last error none", "Events     0.000 ms     simulator started"},
         ""},
        {"the arm on its way with a disc",
         false,
         [](rig::Sim& s) {
             // Bin 4 starts with 50 discs and the pick takes the top one, d50, which leaves the 49
             // expected below.
             s.Do("_MOVE:4");
             s.Do("_PICK");
             // Send leaves the move under way, where Do would run it to its end. After 100 ms the
             // arm still counts as being at 4, with A as its target.
             s.Send("_MOVE:A");
             s.Wait(100);
         },
         {"Robot      busy, no error", "Arm        at 4, moving to A, holds d50",
          "Bins       1:0    2:0    3:0    4:49   5:0     Reject G:0  H:0"},
         ""},
        {"recorders holding discs, one recorded, a reject",
         false,
         [](rig::Sim& s) {
             // The 50 discs of bin 4 hold the numbers up to d50, so the disc loaded in A becomes
             // d51 and the one in C d52. Unit 2 is recorder C, hence the burn marks d52 as
             // recorded.
             s.Ctl("load A 1");
             s.Ctl("load C 1");
             s.Ctl("burn 2");
             s.Ctl("load H 2");
         },
         {"Recorder A unit 0  tray closed   d51 (blank)", "Recorder C unit 2  tray closed   d52 (recorded)",
          "Bins       1:0    2:0    3:0    4:50   5:0     Reject G:0  H:2"},
         ""},
        {"a robot error",
         false,
         [](rig::Sim& s) { s.Ctl("fault error C"); },
         {"Robot      idle, ERROR C: position movement error", "Last error 0.000 ms  fault: error C"},
         "Robot"},
        {"printing a label from a host's path with a control character in it",
         true,
         [](rig::Sim& s) {
             // The hex escape ends at the dot, which is no hex digit, so the name holds the single
             // byte 01. The row must show a question mark in its place and drop the directories
             // before the name.
             s.Ctl("document printer \"C:\\labels\\DISC\x01.PRN\" 1b03ff");
             s.Wait(2000); // tray in: printing
         },
         {"Printer    Tavlo Imager Elite at S: printing DISC?.PRN",
          "Laminator  idle, heater off, tray in, empty; 100 laminations left"},
         ""},
        {"a disc on the floor",
         false,
         [](rig::Sim& s) {
             // The disc goes straight into the picker as d51. The fault is set before the move, so
             // the disc falls on the way and the arm arrives empty.
             s.Ctl("load picker 1");
             s.Ctl("fault drop-disc");
             s.Do("_MOVE:3");
         },
         {"Floor      d51", "Arm        at 3, picker empty"},
         "Floor"},
        {"a laminator in error with its cover open",
         true,
         [](rig::Sim& s) {
             s.Ctl("fault laminator-error 2");
             s.Ctl("fault laminator-cover open");
         },
         {"Laminator  COVER OPEN, heater off, tray in, empty; 100 laminations left, ERROR 02"},
         "Laminator"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sim::Config cfg;
        cfg.laminator = c.laminator;
        rig::Sim s(cfg);
        c.setup(s);
        std::vector<sim::ViewRow> rows = Rows(s);
        // The joined text serves twice: as the explanation of a missing row, and as the exact body
        // expected from the control request.
        std::string all;
        for (const auto& r : rows)
            all += r.text + "\n";
        for (const auto& want : c.rows)
        {
            bool found = false;
            for (const auto& r : rows)
                found = found || r.text == want;
            EXPECT_TRUE(found) << "no row \"" << want << "\" in\n" << all;
        }
        for (const auto& r : rows)
        {
            // The test for an empty prefix is needed because comparing zero characters succeeds on
            // any row, which would demand an alert everywhere in the cases that expect none.
            bool alert = !c.alert.empty() && r.text.compare(0, c.alert.size(), c.alert) == 0;
            // The styles of the last error, the incidents, the dim event rows and the title are
            // not judged here.
            if (r.text.compare(0, 10, "Last error") == 0 || r.text.compare(0, 9, "Incidents") == 0 ||
                r.style == sim::ViewStyle::Dim || r.style == sim::ViewStyle::Title)
                continue;
            // Checked in both directions: the named row must be an alert, and the other rows
            // judged here must not be.
            EXPECT_EQ(r.style == sim::ViewStyle::Alert, alert) << r.text;
        }
        // The control request answers the same picture as plain lines.
        std::string answer = s.Ctl("view");
        EXPECT_EQ(answer, "ok\n" + all + ".\n");
    }
}

TEST(View, EventsLeaveOutPollsAndKeepTheLastFew)
{
    rig::Sim s;
    // Twenty status inquiries come before the marks and one after them. If polls counted as
    // events, the last one would push m9 off the end.
    for (int i = 0; i < 20; ++i)
        s.Status();
    s.Ctl("mark one");
    // With "one" this makes eleven marks. The picture keeps the newest six, so m0 to m3 have gone
    // and the list runs from m4 to m9.
    for (int i = 0; i < 10; ++i)
        s.Ctl("mark m" + std::to_string(i));
    s.Status();
    std::vector<sim::ViewRow> rows = Rows(s);
    std::vector<std::string> events;
    // Event rows are recognised by their dim style, since just the first of them carries the
    // heading "Events".
    for (const auto& r : rows)
        if (r.style == sim::ViewStyle::Dim)
            events.push_back(r.text);
    ASSERT_EQ(events.size(), sim::LiveView::kEvents);
    EXPECT_EQ(events.front(), "Events     0.000 ms     mark m4");
    EXPECT_EQ(events.back(), "           0.000 ms     mark m9");

    // A reset starts the last error afresh.
    s.Ctl("fault error E");
    ASSERT_NE(Row(Rows(s), "Last error 0.000 ms  fault: error E"), nullptr);
    s.Ctl("reset");
    ASSERT_NE(Row(Rows(s), "Last error none"), nullptr);
}

// The events and the last error carry the times the event list gives them,
// counted from the simulator's start (which is not the clock's zero).
TEST(View, EventsAndTheLastErrorShowTheirTimes)
{
    rig::Sim s;
    s.Wait(1500);
    s.Ctl("mark first");
    // The half millisecond shows that fractions are kept: 1500 + 2250.5 gives 3750.500 ms.
    s.Wait(2250.5);
    s.Ctl("fault error C");
    s.Ctl("mark second");
    // A forced error leaves two events at the same time, the error itself and the note that the
    // fault was armed. Five events fit the list, so the start of the simulator is still shown.
    std::vector<std::string> list = {
        "Events     0.000 ms     simulator started", "           1500.000 ms  mark first",
        "           3750.500 ms  fault: error C", "           3750.500 ms  fault armed: error C",
        "           3750.500 ms  mark second"};
    std::vector<std::string> events;
    for (const auto& r : Rows(s))
        if (r.style == sim::ViewStyle::Dim)
            events.push_back(r.text);
    EXPECT_EQ(events, list);
    ASSERT_NE(Row(Rows(s), "Last error 3750.500 ms  fault: error C"), nullptr);
    // The same times as the event list.
    std::string answer = s.Ctl("events");
    EXPECT_NE(answer.find(" 1500.000 mark first\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find(" 3750.500 mark second\n"), std::string::npos) << answer;
    EXPECT_NE(s.Ctl("view").find("\n           3750.500 ms  mark second\n"), std::string::npos);
}

TEST(View, RedrawsAtMostTenTimesASecondAndOnlyOnChange)
{
    rig::Sim s;
    std::vector<std::string> frames;
    bool full = false; // the stream cannot take a frame
    // The painter hands each frame to this function, and false means that the frame was not taken.
    // Both variables are captured by reference so that the test can block the stream later. The 60
    // is the terminal's width.
    sim::ViewPainter painter(
        s.control->View(),
        [&frames, &full](const std::string& f) {
            if (full)
                return false;
            frames.push_back(f);
            return true;
        },
        60);
    // The first Tick draws at once. Tick returns -1 when nothing is waiting, otherwise the time at
    // which it wants to be called again.
    EXPECT_EQ(painter.Tick(s.now), -1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(painter.Tick(s.now + 500000), -1); // nothing changed: nothing drawn
    EXPECT_EQ(frames.size(), 1u);

    // The world changes every 10 ms for 950 ms.
    sim::Micros deadline = -1;
    // Each step loads one disc in bin 1, so the count shown equals the number of changes made so
    // far, up to 95.
    for (int i = 0; i < 95; ++i)
    {
        s.now += 10000;
        s.Ctl("load bin1 1");
        deadline = painter.Tick(s.now);
    }
    // The first frame was drawn before the loop and is taken off. Draws 100 ms apart fit nine
    // times in 950 ms, and the upper bound leaves room for one more.
    size_t drawn = frames.size() - 1;
    EXPECT_GE(drawn, 9u);
    EXPECT_LE(drawn, 10u);
    // The last change waits for its turn, then comes.
    ASSERT_GT(deadline, s.now);
    // The wait for the last change may not exceed one interval. The assertion before it also
    // catches -1, which would mean that the change was forgotten.
    EXPECT_LE(deadline - s.now, sim::ViewPainter::kInterval);
    EXPECT_EQ(painter.Tick(deadline), -1);
    // The delayed frame must show the newest state, with all 95 discs, and not the state at the
    // time the wait began.
    EXPECT_NE(frames.back().find("1:95 "), std::string::npos);

    // A stream that cannot take the frame gets it later, whole.
    full = true;
    // A second is far more than the redraw interval, so the refusal by the stream is what holds
    // this frame back, not the rate limit.
    s.now += 1000000;
    s.Ctl("load bin1 1");
    sim::Micros retry = painter.Tick(s.now);
    EXPECT_EQ(retry, s.now + sim::ViewPainter::kInterval);
    size_t before = frames.size();
    full = false;
    EXPECT_EQ(painter.Tick(retry), -1);
    ASSERT_EQ(frames.size(), before + 1);
    EXPECT_NE(frames.back().find("1:96 "), std::string::npos);

    // Each later frame goes back over the one before and clears what is left.
    const std::string& f = frames.back();
    // The row count is the same as in the frame before, because the last change altered a number
    // and added no row. It is therefore also the distance the cursor must go up.
    size_t lines = Rows(s).size();
    // The prefix is a carriage return, the escape character, a bracket, the row count and an A,
    // that is four characters plus the digits: six for a two-digit count.
    EXPECT_EQ(f.compare(0, 2 + std::to_string(lines).size() + 2, "\r\x1b[" + std::to_string(lines) + "A"), 0);
    EXPECT_EQ(f.substr(f.size() - 3), "\x1b[J");
    // No line is wider than the terminal (a wrapped line would throw the
    // cursor off): the longest row is cut to 59 characters.
    std::string plain;
    for (size_t i = 0; i < f.size(); ++i)
    {
        if (f[i] == '\x1b')
        {
            // An escape sequence ends at its first letter. The inner loop stops on that letter and
            // the outer loop's increment steps over it. The cast is needed because isalpha is
            // undefined for negative values.
            while (i < f.size() && !std::isalpha(static_cast<unsigned char>(f[i])))
                ++i;
            continue;
        }
        plain += f[i];
    }
    size_t col = 0, widest = 0;
    for (char ch : plain)
    {
        col = (ch == '\n' || ch == '\r') ? 0 : col + 1;
        widest = std::max(widest, col);
    }
    // Equality, not an upper bound, also proves that a row was really cut: the printer's ink row
    // alone is 69 characters long.
    EXPECT_EQ(widest, 59u);
}

// --- PNG read back --------------------------------------------------------

uint32_t Be32(const std::string& s, size_t at)
{
    // Each byte passes through uint8_t first, since a plain char may be signed and a byte such as
    // 0x89 would then fill the higher bits with ones. The caller must make sure that four bytes
    // are there.
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

// CRC-32 bit by bit (reflected polynomial 0xEDB88320), no table.
uint32_t SlowCrc(const std::string& bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
    {
        c ^= b;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied just when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Filled by ReadPng, which appends to pixels, so a fresh object is needed for each file. Pixel (x,
// y) is at y * width + x.
struct Png
{
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0;
    size_t paletteEntries = 0;
    std::vector<uint8_t> pixels; // one index per pixel
};

// Reads a PNG of stored deflate blocks, filter 0, palette of 4 bits.
::testing::AssertionResult ReadPng(const std::string& file, Png* png)
{
    if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0)
        return ::testing::AssertionFailure() << "no PNG signature";
    size_t at = 8;
    // A PNG may split its compressed stream over several IDAT chunks, so they are joined before
    // the stream is read.
    std::string idat;
    bool ended = false;
    int chunk = 0;
    // Twelve bytes are the least a chunk can take: four each for length, type and CRC.
    while (at + 12 <= file.size() && !ended)
    {
        uint32_t len = Be32(file, at);
        std::string type = file.substr(at + 4, 4);
        // This must come before the data and the CRC are read, since substr would quietly cut
        // short and Be32 would read past the end.
        if (at + 12 + len > file.size())
            return ::testing::AssertionFailure() << type << " runs past the end";
        std::string data = file.substr(at + 8, len);
        // The CRC covers the type and the data but not the length.
        if (SlowCrc(type + data) != Be32(file, at + 8 + len))
            return ::testing::AssertionFailure() << "bad CRC on " << type;
        if (chunk == 0 && (type != "IHDR" || len != 13))
            return ::testing::AssertionFailure() << "the first chunk is not a 13-byte IHDR";
        if (type == "IHDR")
        {
            png->width = Be32(data, 0);
            png->height = Be32(data, 4);
            png->depth = data[8];
            png->colourType = data[9];
            if (data[10] || data[11] || data[12])
                return ::testing::AssertionFailure() << "compression, filter or interlace not 0";
        }
        else if (type == "PLTE")
            png->paletteEntries = len / 3;
        else if (type == "IDAT")
            idat += data;
        else if (type == "IEND")
            ended = true;
        at += 12 + len;
        ++chunk;
    }
    if (!ended || at != file.size())
        return ::testing::AssertionFailure() << "no IEND at the end";
    // Read as one big-endian number, the two header bytes must be divisible by 31, and the low
    // half of the first must be 8 for deflate. For example 0x7801 is 30721, or 31 * 991. The six
    // bytes are this header and the Adler-32.
    if (idat.size() < 6 || ((static_cast<uint8_t>(idat[0]) << 8) | static_cast<uint8_t>(idat[1])) % 31 != 0 ||
        (idat[0] & 0x0F) != 8)
        return ::testing::AssertionFailure() << "bad zlib header";
    std::string raw;
    size_t p = 2;
    // A stored block is one head byte, LEN, NLEN and the data. LEN has 16 bits, so a larger
    // picture needs several blocks, and the lowest bit of the head marks the last.
    for (;;)
    {
        if (p + 5 > idat.size())
            return ::testing::AssertionFailure() << "deflate block cut";
        uint8_t head = static_cast<uint8_t>(idat[p]);
        if ((head & 0x06) != 0)
            return ::testing::AssertionFailure() << "not a stored block";
        // Deflate stores these two numbers low byte first, unlike the lengths in the PNG chunks.
        uint16_t n = static_cast<uint16_t>(static_cast<uint8_t>(idat[p + 1]) |
                                           (static_cast<uint8_t>(idat[p + 2]) << 8));
        uint16_t nn = static_cast<uint16_t>(static_cast<uint8_t>(idat[p + 3]) |
                                            (static_cast<uint8_t>(idat[p + 4]) << 8));
        if (static_cast<uint16_t>(~n) != nn)
            return ::testing::AssertionFailure() << "LEN and NLEN disagree";
        // A block cut short gives fewer bytes here while p still moves on by the full length, so
        // one of the length checks rejects the stream.
        raw += idat.substr(p + 5, n);
        p += 5 + n;
        if (head & 1)
            break;
    }
    if (p + 4 != idat.size())
        return ::testing::AssertionFailure() << "no Adler-32 at the stream's end";
    // Adler-32 keeps two sums modulo 65521, the first starting at 1. A single byte 01 would give a
    // = 2 and b = 2, thus 0x00020002.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    if (((b << 16) | a) != Be32(idat, p))
        return ::testing::AssertionFailure() << "bad Adler-32";
    // Two pixels share a byte, rounded up, and a filter byte stands before each line. A width of
    // 28 gives 14 + 1 = 15 bytes.
    size_t line = (png->width * 4 + 7) / 8 + 1;
    // The size check comes before the loop so that the indexes below stay inside raw.
    if (png->depth != 4 || png->colourType != 3 || raw.size() != line * png->height)
        return ::testing::AssertionFailure() << "unexpected layout";
    for (uint32_t y = 0; y < png->height; ++y)
    {
        if (raw[y * line] != 0)
            return ::testing::AssertionFailure() << "filter not 0";
        for (uint32_t x = 0; x < png->width; ++x)
        {
            // The 1 skips the filter byte. An even x is in the upper half of its byte: pixel 5 is
            // the lower half of byte 2.
            uint8_t byte = static_cast<uint8_t>(raw[y * line + 1 + x / 2]);
            png->pixels.push_back(x % 2 ? (byte & 0x0F) : (byte >> 4));
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Snapshot, IsAPngOfTheViewWithTheGlyphsDrawn)
{
    // mkdtemp writes the real name over the X characters, so this has to be an array that can be
    // changed.
    char dir[] = "/tmp/autoloader-png-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/view.png";

    // One row "H" (scale 1) and a machine's whole view (scale 2, which takes
    // more than one stored block).
    std::vector<sim::ViewRow> h = {{"xH", sim::ViewStyle::Normal}};
    std::string why;
    ASSERT_TRUE(sim::WriteSnapshot(path, h, 1, &why)) << why;
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Png png;
    ASSERT_TRUE(ReadPng(file, &png));
    // A margin of 8 pixels lies on both sides and a character cell is 6 by 11, so two characters
    // make 28 by 27.
    EXPECT_EQ(png.width, 2u * 8 + 2 * 6);
    EXPECT_EQ(png.height, 2u * 8 + 11);
    EXPECT_EQ(png.paletteEntries, 6u);
    // The H is the second character: its cell starts 6 pixels right of the
    // margin, its glyph one pixel below the cell's top. Left stem lit, the
    // middle column dark at the top and lit on the cross bar (4th row).
    auto px = [&png](uint32_t x, uint32_t y) { return png.pixels[y * png.width + x]; };
    uint32_t x0 = 8 + 6, y0 = 8 + 1;
    EXPECT_EQ(px(x0, y0), sim::kInkText);
    // The foot of the right stem shows that the glyph reaches five columns across and seven rows
    // down.
    EXPECT_EQ(px(x0 + 4, y0 + 6), sim::kInkText);
    EXPECT_EQ(px(x0 + 2, y0), sim::kInkBackground);
    EXPECT_EQ(px(x0 + 2, y0 + 3), sim::kInkText);
    EXPECT_EQ(px(x0 + 5, y0 + 3), sim::kInkBackground); // the gap between cells

    // The picture is as wide as its longest row: an event of a long
    // document name is not cut.
    std::vector<sim::ViewRow> wide = {{std::string(150, 'W'), sim::ViewStyle::Normal},
                                      {"x", sim::ViewStyle::Dim}};
    ASSERT_TRUE(sim::WriteSnapshot(path, wide, 1, &why)) << why;
    std::ifstream fw(path, std::ios::binary);
    std::string wfile((std::istreambuf_iterator<char>(fw)), std::istreambuf_iterator<char>());
    Png pw;
    ASSERT_TRUE(ReadPng(wfile, &pw));
    // The second row is short, so the width must come from the longest row: 16 + 150 * 6 = 916.
    EXPECT_EQ(pw.width, 2u * 8 + 150 * 6) << "the longest row is cut";

    rig::Sim s;
    // The rows are taken before the request and at the same clock reading, so they can stand for
    // the picture it draws.
    std::vector<sim::ViewRow> rows = s.control->View().Rows(s.now);
    std::string answer = s.Ctl("snapshot " + path);
    size_t cols = 0;
    for (const auto& r : rows)
        cols = std::max(cols, r.text.size());
    // Scale 2 doubles margins and cells alike.
    uint32_t w = 2 * (16 + 6 * static_cast<uint32_t>(cols)),
             ht = 2 * (16 + 11 * static_cast<uint32_t>(rows.size()));
    EXPECT_EQ(answer, "ok " + std::to_string(w) + "x" + std::to_string(ht) + "\n");
    std::ifstream g(path, std::ios::binary);
    file.assign((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    Png big;
    ASSERT_TRUE(ReadPng(file, &big));
    EXPECT_EQ(big.width, w);
    EXPECT_EQ(big.height, ht);
    EXPECT_GT(file.size(), 65535u);
    // The title row lies on its band.
    EXPECT_EQ(big.pixels[2 * (8 + 1) * w + 2 * 5], sim::kInkTitleBand);

    EXPECT_EQ(s.Ctl("snapshot").compare(0, 10, "err usage:"), 0);
    // The file goes first, since rmdir removes an empty directory and nothing else.
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Snapshot, EveryPrintableCharacterHasItsOwnGlyph)
{
    // Any two characters differ, and only the space is empty.
    std::vector<std::vector<uint8_t>> seen;
    // The 95 characters from space to tilde. The strict bound also lets the loop end where char is
    // signed, because 0x7F is then its largest value.
    for (char c = 0x20; c < 0x7F; ++c)
    {
        uint8_t g[sim::kGlyphHeight];
        sim::GlyphRows(c, g);
        std::vector<uint8_t> v(g, g + sim::kGlyphHeight);
        bool empty = std::all_of(v.begin(), v.end(), [](uint8_t r) { return r == 0; });
        EXPECT_EQ(empty, c == ' ') << c;
        // Comparing with the glyphs before it covers each pair once.
        for (const auto& other : seen)
            EXPECT_NE(v, other) << c;
        seen.push_back(v);
    }
}

} // namespace
