/*
 * Feeds hand-built byte streams to the frame scanner and checks the result codes, the stored bytes
 * and the decoded RoboStatus. Frame builds an 11-byte frame, WithByte and Concat damage or extend
 * it, and Scan resets a scanner on the caller's buffer, feeds it and collects the results.
 * FrameScanReset has to bind scanner and buffer before the first FrameScanFeed. FrameScanLastFrame
 * returns a pointer into that buffer, so the buffer must outlive its use.
 */
#include "robot/robo_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A status frame with the checksum over the first (length - 1) bytes.
std::vector<uint8_t> Frame(const char* pszLetters = "I1x.IOX", uint8_t bLength = 10)
{
    std::vector<uint8_t> f = {'S', bLength};
    // pszLetters must hold at least seven characters, because the loop does not look for a
    // terminator.
    for (int i = 0; i < 7; ++i)
        f.push_back(static_cast<uint8_t>(pszLetters[i]));
    uint8_t bSum = 0;
    // The cap of 9 keeps the sum off the checksum's own place at index 9, so length 255 still sums
    // indexes 0 to 8. The comparison is done in int, so length 0 does not wrap and sums nothing.
    // With the default arguments the sum is 621, stored as 109 (0x6D).
    for (int i = 0; i + 1 < bLength && i < 9; ++i)
        bSum = static_cast<uint8_t>(bSum + f[i]);
    f.push_back(bSum);
    f.push_back('$');
    return f;
}

struct ScanRun
{
    std::vector<int> results; // result of every byte fed
    bool fFound = false;
    int nChecksumErrors = 0;
    int nBufferFull = 0;
    RoboStatus status = {};
};

// Feeds the bytes as PortRead does: until a frame is found.
ScanRun Scan(const std::vector<uint8_t>& bytes, uint8_t* pRx)
{
    ScanRun run;
    FrameScanner scan;
    FrameScanReset(&scan, pRx);
    for (uint8_t b : bytes)
    {
        int r = FrameScanFeed(&scan, b);
        run.results.push_back(r);
        if (r == FRAME_SCAN_CHECKSUM_ERROR)
            ++run.nChecksumErrors;
        if (r == FRAME_SCAN_BUFFER_FULL)
            ++run.nBufferFull;
        if (r == FRAME_SCAN_FOUND)
        {
            run.fFound = true;
            // Decoded before returning, because the scanner is local and ends with this function.
            RoboStatusFromFrame(FrameScanLastFrame(&scan), &run.status);
            break;
        }
    }
    return run;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameScanner, FrameIntoRoboStatus)
{
    uint8_t rx[RX_BUFFER_SIZE];
    ScanRun run = Scan(Frame("W3q.BDO"), rx);
    ASSERT_TRUE(run.fFound);
    // One result per byte and a stop at the first hit: eleven results mean that the closing '$'
    // completed the frame.
    EXPECT_EQ(run.results.size(), 11u);
    EXPECT_EQ(run.status.bStatus, 'W');
    EXPECT_EQ(run.status.bCurrentPosition, '3');
    EXPECT_EQ(run.status.bExtra, 'q');
    EXPECT_EQ(run.status.bError, '.');
    EXPECT_EQ(run.status.bPrinterState, 'B');
    EXPECT_EQ(run.status.bPrinterTray, 'D');
    EXPECT_EQ(run.status.bDiscInPicker, 'O');
}

struct FrameCase
{
    const char* pszName;
    std::vector<uint8_t> bytes;
    bool fFound;
    int nChecksumErrors;
};

// Works on a copy, so the source frame stays intact; at must be below f.size().
std::vector<uint8_t> WithByte(std::vector<uint8_t> f, size_t at, uint8_t b)
{
    f[at] = b;
    return f;
}

TEST(FrameScanner, FrameRules)
{
    // The length 5 row carries the checksum 83 + 5 + 73 + 49 = 210. The bad checksum rows put 0x00
    // where 0x6D belongs. In the stray byte row there are 12 bytes, so the eleven that end at '$'
    // begin with 10 instead of 'S', and no checksum error is counted.
    const FrameCase cases[] = {
        {"each state letter I", Frame("I1x.IOX"), true, 0},
        {"each state letter B", Frame("B1x.IOX"), true, 0},
        {"each state letter P", Frame("P1x.IOX"), true, 0},
        {"state X ignored silently", Frame("X1x.IOX"), false, 0},
        {"length 11 ignored silently", Frame("I1x.IOX", 11), false, 0},
        {"length 255 ignored silently", Frame("I1x.IOX", 255), false, 0},
        {"length 5 sums bytes 0 to 3", Frame("I1x.IOX", 5), true, 0},
        {"length 1 sums nothing", Frame("I1x.IOX", 1), true, 0},
        {"length 0 sums nothing", Frame("I1x.IOX", 0), true, 0},
        {"no start byte", WithByte(Frame(), 0, 'T'), false, 0},
        {"bad checksum logged", WithByte(Frame(), 9, 0x00), false, 1},
        {"good frame after a bad one", Concat(WithByte(Frame(), 9, 0x00), Frame("B2x.IOX")), true, 1},
        {"leading garbage", Concat({0x00, 'S', '$', 0xFF}, Frame()), true, 0},
        {"'$' before 11 bytes closes nothing", Concat({'$', '$'}, Frame()), true, 0},
        {"frame split by a stray byte", {'S', 10, 'I', '1', 'x', '!', '.', 'I', 'O', 'X', 0, '$'}, false, 0},
    };
    for (const FrameCase& c : cases)
    {
        uint8_t rx[RX_BUFFER_SIZE];
        ScanRun run = Scan(c.bytes, rx);
        EXPECT_EQ(run.fFound, c.fFound) << c.pszName;
        EXPECT_EQ(run.nChecksumErrors, c.nChecksumErrors) << c.pszName;
        EXPECT_EQ(run.nBufferFull, 0) << c.pszName;
    }
}

TEST(FrameScanner, ShortDollarIsStoredButClosesNoFrame)
{
    uint8_t rx[RX_BUFFER_SIZE];
    FrameScanner scan;
    FrameScanReset(&scan, rx);
    // Ten bytes are one short of a frame, so there is no complete frame to look at yet.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(FrameScanFeed(&scan, '$'), FRAME_SCAN_MORE);
    EXPECT_EQ(scan.dwFill, 10u);
    EXPECT_EQ(FrameScanLastFrame(&scan), nullptr);
}

TEST(FrameScanner, FullBufferDropsEveryFurtherByte)
{
    uint8_t rx[RX_BUFFER_SIZE + 1];
    rx[RX_BUFFER_SIZE] = 0xEE; // guard byte after the buffer
    // The filler 'z' is neither a start nor an end byte, so it fills the buffer without any other
    // effect.
    std::vector<uint8_t> bytes(RX_BUFFER_SIZE, 'z');
    bytes = Concat(bytes, Frame()); // a valid frame that no longer fits
    ScanRun run = Scan(bytes, rx);
    EXPECT_FALSE(run.fFound);
    // All 11 bytes of the frame are refused one by one, the closing '$' included.
    EXPECT_EQ(run.nBufferFull, 11);
    EXPECT_EQ(rx[RX_BUFFER_SIZE], 0xEE);
    EXPECT_STREQ(FrameScanLogText(FRAME_SCAN_BUFFER_FULL), "ERROR: RECEIVE BUFFER FILLED UP!");
    EXPECT_STREQ(FrameScanLogText(FRAME_SCAN_CHECKSUM_ERROR), "WARNING: CHECKSUM ERROR!! TRY AGAIN.");
    EXPECT_EQ(FrameScanLogText(FRAME_SCAN_MORE), nullptr);
    EXPECT_EQ(FrameScanLogText(FRAME_SCAN_FOUND), nullptr);
}

TEST(FrameScanner, FrameEndingAtTheLastByteOfTheBuffer)
{
    uint8_t rx[RX_BUFFER_SIZE];
    // The filler leaves room for exactly 11 bytes, so the '$' lands on index RX_BUFFER_SIZE - 1.
    // This guards the limit check against being one too strict.
    std::vector<uint8_t> bytes(RX_BUFFER_SIZE - 11, 'z');
    ScanRun run = Scan(Concat(bytes, Frame("P5x.IOX")), rx);
    ASSERT_TRUE(run.fFound);
    EXPECT_EQ(run.status.bStatus, 'P');
}

TEST(FrameScanner, ResetStartsFromIndexZero)
{
    uint8_t rx[RX_BUFFER_SIZE];
    FrameScanner scan;
    FrameScanReset(&scan, rx);
    for (uint8_t b : Frame())
        FrameScanFeed(&scan, b);
    FrameScanReset(&scan, rx);
    EXPECT_EQ(scan.dwFill, 0u);
    int r = FRAME_SCAN_MORE;
    for (uint8_t b : Frame("B9x.IOX"))
        r = FrameScanFeed(&scan, b);
    ASSERT_EQ(r, FRAME_SCAN_FOUND);
    // Equality with rx shows that the second frame was stored from the start of the buffer and not
    // behind the first one.
    EXPECT_EQ(FrameScanLastFrame(&scan), rx);
}

} // namespace
