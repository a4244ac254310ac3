/*
 * Feeds version replies to the version scanner byte by byte and checks the recognised type, the
 * drive count, the firmware text and what would be logged. Feed resets a scanner, passes it the
 * whole reply and records the buffered text at each result other than VERSION_SCAN_MORE. It does
 * not stop at a recognised version, so the tests can also show that later bytes change nothing.
 * The scanner is returned with the run for a look at its final fields.
 */
#include "robot/robo_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct VersionRun
{
    std::vector<std::string> logged; // text logged at each completed line
    int nLast = VERSION_SCAN_MORE;   // last result other than MORE
    VersionScanner scan;
};

VersionRun Feed(const std::string& reply)
{
    VersionRun run;
    VersionScanReset(&run.scan);
    for (char c : reply)
    {
        int r = VersionScanFeed(&run.scan, static_cast<uint8_t>(c));
        if (r != VERSION_SCAN_MORE)
        {
            // The buffered text is copied now, since it keeps growing with later lines.
            run.logged.push_back(run.scan.szText);
            run.nLast = r;
        }
    }
    return run;
}

struct VersionCase
{
    const char* pszReply;
    int nResult;
    int nType;
    int nDrives;
    const char* pszFirmware;
};

TEST(VersionScanner, Replies)
{
    // The RZ rows differ in just the letter before CR LF, which decides the drive count: A and F
    // give 4, B, C and E give 2, G gives 0. The type comes from the two characters after the
    // colon, where R gives 1 and N or Q gives 0. The lower-case 'a' row gives 0 drives, so case
    // matters.
    const VersionCase cases[] = {
        {"STACKTON VERSION:RX 1.13 D\r\n", VERSION_SCAN_SUPPORTED, 1, 4, "RX 1.13 D\r\n"},
        {"VERSION:RZ 2.00A\r\n", VERSION_SCAN_SUPPORTED, 1, 4, "RZ 2.00A\r\n"},
        {"VERSION:RZ 2.00B\r\n", VERSION_SCAN_SUPPORTED, 1, 2, "RZ 2.00B\r\n"},
        {"VERSION:RZ 2.00C\r\n", VERSION_SCAN_SUPPORTED, 1, 2, "RZ 2.00C\r\n"},
        {"VERSION:RZ 2.00E\r\n", VERSION_SCAN_SUPPORTED, 1, 2, "RZ 2.00E\r\n"},
        {"VERSION:RZ 2.00F\r\n", VERSION_SCAN_SUPPORTED, 1, 4, "RZ 2.00F\r\n"},
        {"VERSION:RZ 2.00G\r\n", VERSION_SCAN_SUPPORTED, 1, 0, "RZ 2.00G\r\n"},
        {"VERSION:xR 2.00a\r\n", VERSION_SCAN_SUPPORTED, 1, 0, "xR 2.00a\r\n"},
        {"VERSION:NX 1.0 2\r\n", VERSION_SCAN_OLDER, 0, 2, "NX 1.0 2\r\n"},
        {"VERSION:xQ 1.0 Y\r\n", VERSION_SCAN_OLDER, 0, 1, "xQ 1.0 Y\r\n"},
        {"VERSION:QX 1.0  \r\n", VERSION_SCAN_OLDER, 0, 1, "QX 1.0  \r\n"},
        {"VERSION:NX 1.0 Z\r\n", VERSION_SCAN_OLDER, 0, 0, "NX 1.0 Z\r\n"},
        {"VERSION:RN 1.0 A\r\n", VERSION_SCAN_OLDER, 0, 0, "RN 1.0 A\r\n"}, // N decides first
        {"VERSION:XX 1.0 A\r\n", VERSION_SCAN_LINE, -1, 0, ""},
        {"ION:R 1.0A\r\n", VERSION_SCAN_LINE, -1, 0, ""}, // hit at the first character
        {"no version here\r\n", VERSION_SCAN_LINE, -1, 0, ""},
        {"VERSION:R\r\n", VERSION_SCAN_SUPPORTED, 1, 0, "R\r\n"}, // CR counts as a letter
    };
    for (const VersionCase& c : cases)
    {
        VersionRun run = Feed(c.pszReply);
        EXPECT_EQ(run.nLast, c.nResult) << c.pszReply;
        EXPECT_EQ(run.scan.nType, c.nType) << c.pszReply;
        EXPECT_EQ(run.scan.bDriveCount, c.nDrives) << c.pszReply;
        EXPECT_STREQ(run.scan.szFirmware, c.pszFirmware) << c.pszReply;
        // One completed line must produce one log entry, whether or not a version was recognised
        // in it.
        EXPECT_EQ(run.logged.size(), 1u) << c.pszReply;
    }
}

TEST(VersionScanner, SeveralLinesLoggedAsTheWholeText)
{
    VersionRun run = Feed("BOOT OK\r\nSTACKTON\r\nVERSION:RX 1.20 B\r\ntrailing\r\n");
    // Four lines are fed but three are logged, because the third one is recognised and ends the
    // scan.
    ASSERT_EQ(run.logged.size(), 3u);
    EXPECT_EQ(run.logged[0], "BOOT OK\r\n");
    EXPECT_EQ(run.logged[1], "BOOT OK\r\nSTACKTON\r\n");
    EXPECT_EQ(run.logged[2], "BOOT OK\r\nSTACKTON\r\nVERSION:RX 1.20 B\r\n");
    EXPECT_EQ(run.nLast, VERSION_SCAN_SUPPORTED);
    EXPECT_EQ(run.scan.bDriveCount, 2);
    EXPECT_STREQ(run.scan.szFirmware, "RX 1.20 B\r\n");
}

TEST(VersionScanner, ShortLinesCompleteNothing)
{
    // While 6 bytes or fewer are buffered, a CR LF completes no line.
    VersionRun run = Feed("a\r\nb\r\n");
    EXPECT_TRUE(run.logged.empty());
    // The extra CR LF brings the buffer from 6 to 8 bytes, so now a line completes.
    run = Feed("a\r\nb\r\n\r\n");
    EXPECT_EQ(run.logged.size(), 1u);
    // The first line ends at 6 bytes and completes nothing. "ION:" then stands at index 6, not 0,
    // and is accepted even without the letters before it.
    run = Feed("abcd\r\n"
               "ION:RX A\r\n");
    ASSERT_EQ(run.logged.size(), 1u);
    EXPECT_EQ(run.nLast, VERSION_SCAN_SUPPORTED);
}

TEST(VersionScanner, HitWithOtherLettersScansOn)
{
    // XX names no known type, so the search has to go on to the second hit in the same line.
    VersionRun run = Feed("VERSION:XX 1 VERSION:RX 1.13 F\r\n");
    EXPECT_EQ(run.nLast, VERSION_SCAN_SUPPORTED);
    EXPECT_EQ(run.scan.bDriveCount, 4);
    EXPECT_STREQ(run.scan.szFirmware, "RX 1.13 F\r\n");
}

TEST(VersionScanner, LongReplyIsCutAt80Bytes)
{
    std::string reply(78, 'x');
    reply += "\r\n";                 // line of exactly 80 bytes
    reply += "VERSION:RX 1.0 A\r\n"; // dropped: the buffer is full
    VersionRun run = Feed(reply);
    ASSERT_EQ(run.logged.size(), 1u);
    EXPECT_EQ(run.logged[0].size(), 80u);
    // The 18 bytes of the version line are neither stored nor reported, so the last result remains
    // that of the 80-byte line.
    EXPECT_EQ(run.scan.dwLen, 80u);
    EXPECT_EQ(run.nLast, VERSION_SCAN_LINE);
}

TEST(VersionScanner, BytesAfterRecognitionAreIgnored)
{
    VersionRun run = Feed("VERSION:RX 1.0 A\r\nVERSION:NX 1.0 2\r\n");
    ASSERT_EQ(run.logged.size(), 1u);
    // The second reply alone would give type 0 and 2 drives.
    EXPECT_EQ(run.scan.nType, 1);
    EXPECT_EQ(run.scan.bDriveCount, 4);
}

} // namespace
