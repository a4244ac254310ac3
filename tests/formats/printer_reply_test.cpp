/*
 * Checks how a printer's status reply becomes a cartridge state, ink counters and warnings.
 * Replies are built in memory with a matching length byte and decoded in one of two layouts,
 * chosen by a flag. For the duo hexa layout, further steps settle a state the reply leaves open,
 * from the ink counters or from a value the driver keeps. The last test turns state, counters and
 * printer name into the two percentages of ink left.
 */
#include "printer/printer_reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Stores the highest byte first. The reply must already reach to at + 4.
void Put32(std::vector<uint8_t>& r, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Reply of n bytes with byte 1 = n - 2.
std::vector<uint8_t> Reply(size_t n)
{
    std::vector<uint8_t> r(n, 0);
    // The length is cut to one byte: for 300 bytes, 298 becomes 42, so the decoder sees a
    // mismatch.
    r[1] = static_cast<uint8_t>(n - 2);
    return r;
}

TEST(DecodePrinterReply, LengthRules)
{
    PrinterStatus s = {};
    // Twenty-five bytes is the shortest reply accepted. The configuration byte is 0 here, a known
    // value, so length is what decides between the results below.
    std::vector<uint8_t> r = Reply(25);
    EXPECT_TRUE(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr));
    r = Reply(24);
    EXPECT_FALSE(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr));
    r = Reply(40);
    r[1] = 39;
    EXPECT_FALSE(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr));
    r = Reply(100);
    EXPECT_TRUE(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr));
    r = Reply(300); // byte 1 cannot say 298
    EXPECT_FALSE(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr));
    EXPECT_FALSE(DecodePrinterReply(nullptr, 40, false, &s, nullptr));
}

TEST(DecodePrinterReply, CommonLayout)
{
    // Pairs of configuration byte and resulting state. An unknown byte gives state 0 and a false
    // return, yet the counters are still decoded.
    const std::pair<uint8_t, uint32_t> configs[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 0}, {255, 0}};
    for (const auto& c : configs)
    {
        std::vector<uint8_t> r = Reply(30);
        r[2] = c.first;
        Put32(r, 4, 11);
        Put32(r, 8, 0x01020304);
        Put32(r, 12, 33);
        Put32(r, 16, 0xFFFFFFFF);
        PrinterStatus s = {};
        // Old values in the last two entries show that the decoder clears them, since this layout
        // has just four counters.
        s.dwInkUsed[4] = s.dwInkUsed[5] = 77;
        EXPECT_EQ(DecodePrinterReply(r.data(), r.size(), false, &s, nullptr), c.second != 0);
        EXPECT_EQ(s.dwState, c.second);
        EXPECT_EQ(s.dwInkUsed[0], 11u);
        EXPECT_EQ(s.dwInkUsed[1], 0x01020304u);
        EXPECT_EQ(s.dwInkUsed[2], 33u);
        EXPECT_EQ(s.dwInkUsed[3], 0xFFFFFFFFu);
        EXPECT_EQ(s.dwInkUsed[4], 0u);
        EXPECT_EQ(s.dwInkUsed[5], 0u);
    }
}

TEST(DecodePrinterReply, DuoHexaLayout)
{
    // Here the configuration is in byte 3 and its mapping differs: 1 gives state 2, and 2 gives
    // state 1. The six counters start at byte 5, one byte later than in the common layout.
    const std::pair<uint8_t, uint32_t> configs[] = {{1, 2}, {2, 1}, {3, 4}, {4, 6}, {0, 0}, {5, 0}};
    for (const auto& c : configs)
    {
        std::vector<uint8_t> r = Reply(64);
        r[2] = 9; // not examined
        r[3] = c.first;
        r[4] = 0x03;
        for (int i = 0; i < 6; ++i)
            Put32(r, 5 + 4 * i, 100 + i);
        r[62] = 0x10;
        PrinterStatus s = {};
        PrinterReplyExtra x = {};
        EXPECT_EQ(DecodePrinterReply(r.data(), r.size(), true, &s, &x), c.second != 0);
        EXPECT_EQ(s.dwState, c.second);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(s.dwInkUsed[i], 100u + i);
        EXPECT_EQ(x.bInkLowBits, 0x03);
        EXPECT_EQ(x.bErrorBits, 0x10);
    }
}

TEST(DecodePrinterReply, ShortDuoHexaReplyReadsNothingPastItsEnd)
{
    // 25 bytes: valid, but entry 5 (bytes 25..28) and byte 62 lie beyond it.
    std::vector<uint8_t> r = Reply(25);
    r[3] = 4;
    for (int i = 0; i < 5; ++i)
        Put32(r, 5 + 4 * i, 0);
    r[24] = 0x07; // last byte of entry 4
    PrinterStatus s = {};
    PrinterReplyExtra x = {};
    // With no spare bytes behind the reply, a memory checker can report a read past its end.
    std::vector<uint8_t> exact(r.begin(), r.end()); // heap block of exactly 25 bytes
    EXPECT_TRUE(DecodePrinterReply(exact.data(), exact.size(), true, &s, &x));
    EXPECT_EQ(s.dwInkUsed[4], 7u);
    EXPECT_EQ(s.dwInkUsed[5], 0u);
    EXPECT_EQ(x.bErrorBits, 0);
}

TEST(InkLowWarningText, ByBits)
{
    // Bit 4 of the error bits must be set before there is a warning at all; the two low bits then
    // choose the left cartridge, the right one or both. Searching with rfind from position 0 tests
    // how the text begins.
    PrinterReplyExtra x = {0x03, 0x10};
    EXPECT_EQ(std::string(InkLowWarningText(&x)).rfind("Both cartridges are low on ink.", 0), 0u);
    x.bInkLowBits = 0x01;
    EXPECT_EQ(std::string(InkLowWarningText(&x)).rfind("The left cartridge", 0), 0u);
    x.bInkLowBits = 0x02;
    EXPECT_EQ(std::string(InkLowWarningText(&x)).rfind("The right cartridge", 0), 0u);
    x.bInkLowBits = 0x00;
    EXPECT_EQ(InkLowWarningText(&x), nullptr);
    x = {0x03, 0xEF}; // bit 4 clear
    EXPECT_EQ(InkLowWarningText(&x), nullptr);
}

TEST(RefineDuoHexaState, Rules)
{
    // State 4 with ink counted in entry 4 becomes 5, and the call returns true. False means the
    // counters did not settle it, and the driver's value is used: 0 and 2 keep state 4, while
    // other values, or a failed read, give 5.
    PrinterStatus s = {};
    s.dwState = 4;
    s.dwInkUsed[4] = 1;
    EXPECT_TRUE(RefineDuoHexaState(&s));
    EXPECT_EQ(s.dwState, 5u);

    s = {};
    s.dwState = 4;
    s.dwInkUsed[5] = 0x80000000u; // negative as a signed value: not above 0
    EXPECT_FALSE(RefineDuoHexaState(&s));
    EXPECT_EQ(s.dwState, 4u);
    const struct
    {
        bool fRead;
        uint32_t dwKind;
        uint32_t dwState;
    } kinds[] = {{false, 0, 5}, {true, 0, 4}, {true, 2, 4}, {true, 1, 5}, {true, 3, 5}};
    for (const auto& k : kinds)
    {
        PrinterStatus t = s;
        ApplyDriverInkKind(&t, k.fRead, k.dwKind);
        EXPECT_EQ(t.dwState, k.dwState);
    }

    s = {};
    s.dwState = 6;
    // State 6 needs no refinement, so the call returns true at once and leaves it unchanged.
    EXPECT_TRUE(RefineDuoHexaState(&s));
    EXPECT_EQ(s.dwState, 6u);
}

TEST(InkKindFromPrivateArea, Bounds)
{
    // The value takes bytes 140 to 143, low byte first, so 144 bytes are the least that will do.
    std::vector<uint8_t> area(144, 0);
    area[140] = 0x02;
    area[143] = 0x01;
    uint32_t dwKind = 0;
    EXPECT_TRUE(InkKindFromPrivateArea(area.data(), area.size(), &dwKind));
    EXPECT_EQ(dwKind, 0x01000002u);
    std::vector<uint8_t> shortArea(143, 0);
    EXPECT_FALSE(InkKindFromPrivateArea(shortArea.data(), shortArea.size(), &dwKind));
}

struct PercentCase
{
    const char* pszPrinter;
    uint32_t dwState;
    std::vector<uint32_t> used;
    int32_t nColour;
    int32_t nSecond;
};

TEST(InkPercentages, Table)
{
    // The colour figure follows the most used of the first three counters: 350000000 out of
    // 700000000 leaves 50. The second figure uses entry 3, or entry 4 in state 5. Capacity depends
    // on name and state: 305000000 in entry 3 leaves 50 for the duo hexa in state 4, but state 6
    // needs 350000000 for the same result. A name that is null or not an exact match gets the
    // ordinary capacities.
    const PercentCase cases[] = {
        {"Tavlo Station", 4, {0, 0, 0, 0}, 100, 100},
        {"Tavlo Station", 4, {350000000, 0, 7000000, 305000000}, 50, 50},
        {"Tavlo Station", 4, {3500000, 0, 0, 0}, 100, 100},       // 99.5 rounds up
        {"Tavlo Station", 4, {10500000, 0, 0, 0}, 99, 100},       // 98.5 + 0.5 = 99.0
        {"Tavlo Station", 4, {800000000, 0, 0, 700000000}, 0, 0}, // above capacity: shown as 0
        {"Tavlo Imager Quad", 4, {202500000, 0, 0, 515000000}, 50, 0},
        {"Tavlo Imager Quad 2", 1, {0, 0, 0, 305000000}, 100, 50}, // not the exact name
        {"Tavlo Duo Hexa", 5, {0, 0, 0, 0, 167500000, 0}, 100, 50},
        {"Tavlo Duo Hexa", 6, {0, 0, 0, 350000000, 0, 0}, 100, 50},
        {"Tavlo Duo Hexa", 4, {0, 0, 0, 305000000, 999, 999}, 100, 50},
        {"Tavlo Station", 5, {0, 0, 0, 0, 0, 0}, 100, 0}, // no photo capacity
        {nullptr, 4, {0, 0, 0, 0}, 100, 100},
    };
    for (const PercentCase& c : cases)
    {
        PrinterStatus s = {};
        s.dwState = c.dwState;
        // This loop has no bound of its own, so a case may list six counters at most.
        for (size_t i = 0; i < c.used.size(); ++i)
            s.dwInkUsed[i] = c.used[i];
        // Starting at -1, which is no valid percentage, shows that both results are written.
        int32_t nColour = -1, nSecond = -1;
        InkPercentages(c.pszPrinter, &s, &nColour, &nSecond);
        EXPECT_EQ(nColour, c.nColour) << (c.pszPrinter ? c.pszPrinter : "(null)") << " " << c.dwState;
        EXPECT_EQ(nSecond, c.nSecond) << (c.pszPrinter ? c.pszPrinter : "(null)") << " " << c.dwState;
    }
}

} // namespace
