/*
 * Works out how many more discs can be printed before an ink counter passes the low level stored
 * in the print file. EstimateDiscsBeforeInkLow reads the file's head and tail, and
 * EstimateFromPrintBytes picks one of three layouts from the leading bytes. That layout pairs
 * level, used amount and per-disc consumption of the inks in question as Channel rows, and the
 * scarcest row normally sets the answer. A result of 0 means that no further disc fits, while
 * INK_NO_ESTIMATE means that the bytes or the cartridge state allow no estimate. Nothing is kept
 * between calls.
 */
#include "printer/ink_estimate.h"

#include "printfile/print_file_io.h"

namespace
{

const uint32_t MAX_DISCS = INK_MAX_DISCS;

// Big-endian: the bytes 00 01 86 A0 give 100000. The casts come before the shifts so that a first
// byte of 0x80 or more does not run into the sign bit of an int.
uint32_t Level(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t Consumption(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// The used amount and the consumption must be in the same unit as the level. A consumption of 0 is
// legal here and means that the label takes none of this ink.
struct Channel
{
    uint32_t dwLevel;
    uint32_t dwUsed;
    uint32_t dwConsumption;
};

// Discs a channel still allows, not limited. A channel that has used more
// than its level allows none.
uint32_t ChannelCount(const Channel& c)
{
    // The values are unsigned, so without this test a counter past its level would wrap to a huge
    // remainder.
    if (c.dwUsed > c.dwLevel)
        return 0;
    // Rounds down to whole discs: level 1000, used 400 and consumption 7 give 600 / 7 = 85.
    // Callers must rule out a consumption of 0 first, as both callers here do.
    return (c.dwLevel - c.dwUsed) / c.dwConsumption;
}

// The smallest count over the channels that consume ink, at most 32000.
uint32_t SmallestCount(const Channel* pChannels, int nChannels)
{
    // Starting from the cap both limits the result and supplies the answer when no channel
    // consumes ink.
    uint32_t dwSmallest = MAX_DISCS;
    for (int i = 0; i < nChannels; ++i)
    {
        if (pChannels[i].dwConsumption == 0)
            continue;
        uint32_t dwCount = ChannelCount(pChannels[i]);
        if (dwCount < dwSmallest)
            dwSmallest = dwCount;
    }
    return dwSmallest;
}

// 32000 when the channel consumes nothing, else its count limited to 32000.
uint32_t CappedCount(const Channel& c)
{
    if (c.dwConsumption == 0)
        return MAX_DISCS;
    uint32_t dwCount = ChannelCount(c);
    return dwCount < MAX_DISCS ? dwCount : MAX_DISCS;
}

// Cartridge configuration byte of a file -> the state the printer reports.
uint32_t StateOfConfiguration(uint8_t bConfig)
{
    switch (bConfig)
    {
    case 0:
        return PRN_STATE_BLACK;
    case 1:
        return PRN_STATE_COLOUR;
    case 2:
    case 3:
        return PRN_STATE_COLOUR_BLACK;
    default:
        return PRN_STATE_UNKNOWN;
    }
}

int32_t EstimateQuad(const uint8_t* h, const PrinterStatus* s)
{
    // The first two bytes were already matched by EstimateFromPrintBytes; these are the remaining
    // marks of this layout, checked before any amount is read.
    if (h[2] != 0xFF || h[8] != 0x1B || h[9] != 0x00 || h[10] != 0xFE)
        return INK_NO_ESTIMATE;
    // The label must have been made for the cartridge set the printer now reports, or its amounts
    // would be compared with the wrong counters.
    if (StateOfConfiguration(h[4]) != s->dwState)
        return INK_NO_ESTIMATE;
    const uint32_t* u = s->dwInkUsed;
    const uint32_t dwLevel = Level(h + 20);
    if (h[4] == 0)
    {
        // Not covered by SmallestCount, which skips a channel with no consumption: a counter past
        // its level gives 0 even when this label uses none of that ink.
        if (dwLevel < u[3])
            return 0;
        Channel c = {dwLevel, u[3], Consumption(h + 11)};
        return static_cast<int32_t>(SmallestCount(&c, 1));
    }
    if (h[4] == 1)
    {
        if (dwLevel < u[0] || dwLevel < u[1] || dwLevel < u[2])
            return 0;
        Channel c[3] = {{dwLevel, u[0], Consumption(h + 11)},
                        {dwLevel, u[1], Consumption(h + 14)},
                        {dwLevel, u[2], Consumption(h + 17)}};
        return static_cast<int32_t>(SmallestCount(c, 3));
    }
    // Configurations 2 and 3 can pass the state check above but have no calculation here.
    return INK_NO_ESTIMATE;
}

int32_t EstimateElite(const uint8_t* h, const PrinterStatus* s)
{
    if (h[2] != 0xFF || h[8] != 0x1B || h[9] != 0x03 || h[10] != 0xFE)
        return INK_NO_ESTIMATE;
    const uint32_t* u = s->dwInkUsed;
    const uint32_t dwColour = Level(h + 20);
    // Black has a level of its own, while the three colours share one. The last byte read is
    // h[30], inside the 32 bytes guaranteed by the caller.
    const uint32_t dwBlack = Level(h + 27);
    if (dwColour < u[0] || dwColour < u[1] || dwColour < u[2] || dwBlack < u[3])
        return 0;
    Channel c[4] = {{dwColour, u[0], Consumption(h + 11)},
                    {dwColour, u[1], Consumption(h + 14)},
                    {dwColour, u[2], Consumption(h + 17)},
                    {dwBlack, u[3], Consumption(h + 24)}};
    return static_cast<int32_t>(SmallestCount(c, 4));
}

int32_t EstimateDuoHexa(const uint8_t* h, const uint8_t* t, size_t cbTail, const PrinterStatus* s)
{
    // This layout keeps its consumptions at the end of the file, so a missing or short tail rules
    // out an estimate.
    if (t == 0 || cbTail < INK_FILE_TAIL || t[0] != 0x1B || t[1] != 0x08)
        return INK_NO_ESTIMATE;
    const uint32_t* u = s->dwInkUsed;
    const uint32_t dwColour = Level(h + 6);
    const uint32_t dwSecond = Level(h + 10);
    // Six three-byte values lie back to back from t[4] to t[21]. Their order differs from the
    // counters': k belongs to u[3], c5 to u[4] and c6 to u[5].
    const uint32_t c1 = Consumption(t + 4), c2 = Consumption(t + 7), c3 = Consumption(t + 10);
    const uint32_t k = Consumption(t + 13), c5 = Consumption(t + 16), c6 = Consumption(t + 19);
    const bool fColourLeft = dwColour >= u[0] && dwColour >= u[1] && dwColour >= u[2];

    if (s->dwState == PRN_STATE_COLOUR_PHOTO)
    {
        if (!fColourLeft || dwSecond < u[3] || dwSecond < u[5] || dwSecond < u[4])
            return 0;
        Channel c[6] = {{dwColour, u[0], c1}, {dwColour, u[1], c2}, {dwColour, u[2], c3},
                        {dwSecond, u[4], c5}, {dwSecond, u[5], c6}, {dwSecond, u[3], k}};
        return static_cast<int32_t>(SmallestCount(c, 6));
    }
    if (s->dwState == PRN_STATE_TWO_COLOUR)
    {
        if (u[3] == 0 && u[4] == 0 && u[5] == 0)
        {
            // Second cartridge unused: what the first still allows, plus what
            // a fresh second cartridge allows.
            Channel first[3] = {{dwColour, u[0], c1}, {dwColour, u[1], c2}, {dwColour, u[2], c3}};
            const uint32_t dwFirst = SmallestCount(first, 3);
            Channel second[3] = {{dwSecond, 0, c5}, {dwSecond, 0, c6}, {dwSecond, 0, k}};
            uint32_t dwLargest = 0;
            for (const Channel& c : second)
            {
                const uint32_t dwCapped = CappedCount(c);
                if (dwCapped > dwLargest)
                    dwLargest = dwCapped;
            }
            // Both parts are at most 32000, so the sum cannot overflow; 20000 and 15000 are cut
            // from 35000 to 32000.
            const uint32_t dwSum = dwFirst + dwLargest;
            return static_cast<int32_t>(dwSum < MAX_DISCS ? dwSum : MAX_DISCS);
        }
        // Once any counter of the second cartridge has moved, only that cartridge limits the
        // result.
        Channel c[3] = {{dwSecond, u[4], c5}, {dwSecond, u[5], c6}, {dwSecond, u[3], k}};
        return static_cast<int32_t>(SmallestCount(c, 3));
    }
    // Every other state is treated as three colours plus the u[3] ink; c5 and c6 play no part.
    if (!fColourLeft || dwSecond < u[3])
        return 0;
    Channel c[4] = {{dwColour, u[0], c1}, {dwColour, u[1], c2}, {dwColour, u[2], c3}, {dwSecond, u[3], k}};
    return static_cast<int32_t>(SmallestCount(c, 4));
}

} // namespace

int32_t EstimateFromPrintBytes(const uint8_t* pHead, size_t cbHead, const uint8_t* pTail, size_t cbTail,
                               const PrinterStatus* pStatus)
{
    // The length is tested before the first byte is read, and the layouts rely on it for their
    // fixed offsets into the head.
    if (pHead == 0 || pStatus == 0 || cbHead < INK_FILE_HEAD || pHead[0] != 0x1B)
    {
        return INK_NO_ESTIMATE;
    }
    switch (pHead[1])
    {
    case 0x00:
        return EstimateQuad(pHead, pStatus);
    case 0x03:
        return EstimateElite(pHead, pStatus);
    case 0x08:
        if (pHead[2] != 0x0E)
            return INK_NO_ESTIMATE;
        return EstimateDuoHexa(pHead, pTail, cbTail, pStatus);
    default:
        return INK_NO_ESTIMATE;
    }
}

int32_t EstimateDiscsBeforeInkLow(const char* pszFile, const PrinterStatus* pStatus)
{
    if (pszFile == 0)
        return INK_NO_ESTIMATE;
    uint8_t bHead[INK_FILE_HEAD];
    uint8_t bTail[INK_FILE_TAIL];
    uint32_t cbHead = 0;
    uint32_t cbTail = 0;
    // The buffers are not preset, so they may be used only after a successful read. The byte
    // counts go along, which lets a short file be refused by the length checks.
    if (!ReadPrintFileBytes(pszFile, bHead, sizeof(bHead), &cbHead, bTail, sizeof(bTail), &cbTail))
    {
        return INK_NO_ESTIMATE;
    }
    return EstimateFromPrintBytes(bHead, cbHead, bTail, cbTail, pStatus);
}
