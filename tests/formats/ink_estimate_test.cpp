/*
 * Checks the number of discs that can still be printed before ink runs low, worked out from a
 * print file's ink figures and the ink a printer reports as used. Helpers build small files for
 * three model codes, each with its own layout, and a printer status to go with them. The main test
 * writes each file to a temporary folder, runs the estimate on its path and compares the count, or
 * INK_NO_ESTIMATE when file and printer give no usable answer.
 */
#include "printer/ink_estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_files.h"

namespace
{

// Stores the low cb bytes of v with the highest first, so 1000 in three bytes becomes 00 03 E8.
// The vector must already be long enough, because indexing does not grow it.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int cb)
{
    for (int i = 0; i < cb; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * (cb - 1 - i)));
}

// Model code 0: configuration, consumptions c1..c3 at 11/14/17, level at 20.
std::vector<uint8_t> QuadFile(uint8_t bConfig, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t level)
{
    // Two escape sequences, at 0 and at 8, mark this layout. The configuration byte at 4 is
    // compared with the printer's state: 0 goes with state 1, and 1 with state 2.
    std::vector<uint8_t> b(64, 0);
    b[0] = 0x1B;
    b[1] = 0x00;
    b[2] = 0xFF;
    b[4] = bConfig;
    b[8] = 0x1B;
    b[9] = 0x00;
    b[10] = 0xFE;
    Put(b, 11, c1, 3);
    Put(b, 14, c2, 3);
    Put(b, 17, c3, 3);
    Put(b, 20, level, 4);
    return b;
}

// Model code 1: colour consumptions, colour level, black consumption, black level.
std::vector<uint8_t> EliteFile(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t lc, uint32_t k, uint32_t lk)
{
    std::vector<uint8_t> b(40, 0);
    b[0] = 0x1B;
    b[1] = 0x03;
    b[2] = 0xFF;
    b[8] = 0x1B;
    b[9] = 0x03;
    b[10] = 0xFE;
    // Colour figures sit at the same offsets as in the quad file; the black pair follows at 24 and
    // 27, so the last byte written is 30.
    Put(b, 11, c1, 3);
    Put(b, 14, c2, 3);
    Put(b, 17, c3, 3);
    Put(b, 20, lc, 4);
    Put(b, 24, k, 3);
    Put(b, 27, lk, 4);
    return b;
}

// Model code 5: levels in the header, consumptions in the last 24 bytes
// (c[0..2] colour, c[3] entry 3, c[4] entry 4, c[5] entry 5).
std::vector<uint8_t> DuoFile(uint32_t lc, uint32_t l2, const uint32_t (&c)[6], bool fGoodTail = true)
{
    // The total is 556 bytes, which puts the tail at 532. The 0x5A filler is not zero, so
    // consumptions read from a wrong place would give a visibly different estimate.
    std::vector<uint8_t> b(32 + 500 + 24, 0x5A);
    b[0] = 0x1B;
    b[1] = 0x08;
    b[2] = 0x0E;
    Put(b, 6, lc, 4);
    Put(b, 10, l2, 4);
    const size_t t = b.size() - 24;
    // A wrong first tail byte leaves the header valid, so that case shows the tail is checked
    // separately.
    b[t] = fGoodTail ? 0x1B : 0x1C;
    b[t + 1] = 0x08;
    for (int i = 0; i < 6; ++i)
        Put(b, t + 4 + 3 * i, c[i], 3);
    return b;
}

PrinterStatus Status(uint32_t dwState, std::vector<uint32_t> used)
{
    // Entries not listed stay 0, meaning no ink used, and values beyond the sixth are dropped.
    PrinterStatus s = {};
    s.dwState = dwState;
    for (size_t i = 0; i < used.size() && i < 6; ++i)
        s.dwInkUsed[i] = used[i];
    return s;
}

struct EstimateCase
{
    const char* pszName;
    std::vector<uint8_t> file;
    PrinterStatus status;
    int32_t nExpected;
};

TEST(EstimateDiscsBeforeInkLow, Branches)
{
    const int32_t NONE = INK_NO_ESTIMATE;
    // An estimate is (level - used) / consumption, and the smallest one counts. "colour only"
    // gives 900 / 10 = 90 and 800 / 20 = 40, so 40; its zero consumption sets no limit. "elite"
    // gives 10, 20 and 100 for colour but 500 / 100 = 5 for black, so 5. Results are capped at
    // 32000, which is also the answer when nothing is consumed. "duo two colour, second unused"
    // adds instead: 500 / 10 = 50 plus 2000 / 100 = 20. Once the first cartridge is past its
    // level, its share is 0 and the 20 remain.
    const EstimateCase cases[] = {
        // Model code 0, black only.
        {"black only", QuadFile(0, 10, 0, 0, 1000), Status(1, {0, 0, 0, 100}), 90},
        {"black only vs colour and black", QuadFile(0, 10, 0, 0, 1000), Status(4, {0, 0, 0, 100}), NONE},
        {"black level below used", QuadFile(0, 10, 0, 0, 1000), Status(1, {0, 0, 0, 1001}), 0},
        {"black level equals used", QuadFile(0, 10, 0, 0, 1000), Status(1, {0, 0, 0, 1000}), 0},
        {"black consumes nothing", QuadFile(0, 0, 0, 0, 1000), Status(1, {}), 32000},
        {"black capped", QuadFile(0, 1, 0, 0, 1000000000), Status(1, {}), 32000},
        // Model code 0, colour only.
        {"colour only", QuadFile(1, 10, 20, 0, 1000), Status(2, {100, 200, 300}), 40},
        {"colour level below one used", QuadFile(1, 10, 20, 30, 1000), Status(2, {100, 1200, 300}), 0},
        {"colour all zero consumption", QuadFile(1, 0, 0, 0, 1000), Status(2, {}), 32000},
        {"colour file vs black printer", QuadFile(1, 10, 20, 30, 1000), Status(1, {}), NONE},
        {"colour-and-black file", QuadFile(2, 10, 20, 30, 1000), Status(4, {}), NONE},
        {"configuration above 3 vs unknown state", QuadFile(7, 10, 20, 30, 1000), Status(0, {}), NONE},
        // Model code 1: both cartridges, state not compared.
        {"elite", EliteFile(100, 50, 10, 1000, 100, 500), Status(6, {0, 0, 0, 0}), 5},
        {"elite colour limits", EliteFile(100, 50, 10, 1000, 1, 500), Status(1, {500, 0, 0, 0}), 5},
        {"elite black below used", EliteFile(100, 50, 10, 1000, 100, 500), Status(4, {0, 0, 0, 501}), 0},
        {"elite colour below used", EliteFile(100, 50, 10, 1000, 100, 500), Status(4, {0, 0, 1001, 0}), 0},
        {"elite all zero consumption", EliteFile(0, 0, 0, 1000, 0, 500), Status(4, {}), 32000},
        // Model code 5 by printer state.
        {"duo photo", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 0}), Status(5, {}), 2},
        {"duo photo second below used", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 0}),
         Status(5, {0, 0, 0, 0, 2001, 0}), 0},
        {"duo photo colour below used", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 0}),
         Status(5, {1001, 0, 0, 0, 0, 0}), 0},
        {"duo two colour, second unused", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 500}),
         Status(6, {500, 0, 0, 0, 0, 0}), 50 + 20},
        {"duo two colour, unused, a zero consumption", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 0}),
         Status(6, {500, 0, 0, 0, 0, 0}), 32000},
        {"duo two colour, unused, first used up", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 500}),
         Status(6, {1500, 0, 0, 0, 0, 0}), 20},
        {"duo two colour, second in use", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 500}),
         Status(6, {0, 0, 0, 100, 0, 0}), 2},
        {"duo two colour, second used past its level", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 500}),
         Status(6, {0, 0, 0, 3000, 0, 0}), 0},
        {"duo other state", DuoFile(1000, 2000, {10, 20, 10, 100, 1, 1}), Status(4, {0, 0, 0, 500}), 15},
        {"duo other state, second below used", DuoFile(1000, 2000, {10, 20, 10, 100, 1, 1}),
         Status(4, {0, 0, 0, 2001}), 0},
        {"duo bad tail", DuoFile(1000, 2000, {10, 10, 10, 100, 1000, 0}, false), Status(5, {}), NONE},
        // Files without an estimate.
        {"optical", {0x1B, 0x03, 0x02, 'K', 'S', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status(4, {}), NONE},
        {"station", std::vector<uint8_t>{0x1B, 0x05, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status(4, {}), NONE},
        {"no escape byte", std::vector<uint8_t>(32, 0x07), Status(4, {}), NONE},
        {"duo header, wrong B", std::vector<uint8_t>{0x1B, 0x08, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status(4, {}), NONE},
        {"zero-filled", std::vector<uint8_t>(4096, 0), Status(1, {}), NONE},
        {"31 bytes", [] { auto f = QuadFile(0, 10, 0, 0, 1000); f.resize(31); return f; }(), Status(1, {}), NONE},
    };
    TempFolder folder;
    for (const EstimateCase& c : cases)
    {
        // The same file name serves every case, so each write has to replace the previous content
        // before the estimate reads it.
        std::string path = folder.Write("job.prn", c.file);
        EXPECT_EQ(EstimateDiscsBeforeInkLow(path.c_str(), &c.status), c.nExpected) << c.pszName;
    }
}

TEST(EstimateDiscsBeforeInkLow, NoFile)
{
    TempFolder folder;
    // The status is a normal one, so the missing file is what leads to INK_NO_ESTIMATE in both
    // calls.
    PrinterStatus s = Status(1, {});
    EXPECT_EQ(EstimateDiscsBeforeInkLow(nullptr, &s), INK_NO_ESTIMATE);
    EXPECT_EQ(EstimateDiscsBeforeInkLow(folder.Path("missing.prn").c_str(), &s), INK_NO_ESTIMATE);
}

} // namespace
