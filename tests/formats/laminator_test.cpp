/*
 * Checks the laminator's byte protocol in both directions and the reading of firmware version
 * text. Commands are compared byte for byte, both as constants and as built. Replies are first
 * tested as raw bytes for length, framing and checksum, then laid over LamStatus to read fields
 * and turn state and error bits into a result. The last two tests find a version number in free
 * text and decide whether that firmware is recent enough.
 */
#include "printer/laminator_format.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace
{

TEST(LaminatorCommands, ExactBytes)
{
    // The last byte is the sum of the seven before it, modulo 256: 0x1B + 0x04 + 0x80 = 0x9F. A
    // code one higher therefore raises it by one.
    const struct
    {
        const uint8_t* pCmd;
        uint8_t bCode;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {LamTrayInCMD, LAM_CMD_TRAY_IN, {0x1B, 0x04, 0x80, 0x00, 0x00, 0x00, 0x00, 0x9F}},
        {LamTrayOutCMD, LAM_CMD_TRAY_OUT, {0x1B, 0x04, 0x81, 0x00, 0x00, 0x00, 0x00, 0xA0}},
        {LaminateCMD, LAM_CMD_LAMINATE, {0x1B, 0x04, 0x82, 0x00, 0x00, 0x00, 0x00, 0xA1}},
        {HeaterOnCMD, LAM_CMD_HEATER_ON, {0x1B, 0x04, 0x83, 0x00, 0x00, 0x00, 0x00, 0xA2}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::vector<uint8_t>(c.pCmd, c.pCmd + LAM_CMD_SIZE), c.bytes);
        uint8_t built[LAM_CMD_SIZE];
        BuildLaminatorCommand(c.bCode, built);
        EXPECT_EQ(std::vector<uint8_t>(built, built + LAM_CMD_SIZE), c.bytes);
    }
}

// A valid 80-byte reply; n is the length byte.
std::vector<uint8_t> LamReply(uint8_t bState = 'I', uint8_t bError = 0, uint8_t n = 78)
{
    std::vector<uint8_t> r(LAM_STATUS_SIZE, 0);
    r[0] = 0x01;
    r[1] = n;
    // Copies 15 characters without the terminator, filling bytes 9 to 23 of the record.
    memcpy(&r[9], "LAM FW 1.04    ", 15);
    r[27] = 0x82;
    r[28] = bError;
    r[29] = bState;
    r[30] = 'W';
    r[32] = 'H';
    r[41] = 0x01;
    r[42] = 0x07;
    r[43] = 0xAC; // 67500
    r[79] = 0x04;
    // The sum starts at byte 1 and stops before byte n, so 78 covers bytes 1 to 77, while 0 and 1
    // cover nothing and give 0. The end byte is set beforehand because a length of 80 includes it.
    uint8_t bSum = 0;
    for (int i = 1; i < n && i < LAM_STATUS_SIZE; ++i)
        bSum = static_cast<uint8_t>(bSum + r[i]);
    r[78] = bSum;
    return r;
}

std::vector<uint8_t> Changed(std::vector<uint8_t> r, size_t at, uint8_t b)
{
    // Works on a copy and leaves the checksum as it was, so a changed byte inside the summed range
    // makes the reply fail.
    r[at] = b;
    return r;
}

TEST(LamStatusCheckReply, Validity)
{
    // Every reply needs 80 bytes, whatever its length byte says. In the zero-filled reply the
    // checksum would agree, since length 0 sums to 0, so the framing bytes are what reject it. An
    // unknown state letter is reported as a bad frame too, even with a correct checksum.
    const struct
    {
        const char* pszName;
        std::vector<uint8_t> reply;
        int nResult;
    } cases[] = {
        {"valid idle", LamReply('I'), LAM_REPLY_OK},
        {"valid busy", LamReply('B'), LAM_REPLY_OK},
        {"valid cover open", LamReply('C'), LAM_REPLY_OK},
        {"state W", LamReply('W'), LAM_REPLY_BAD_FRAME},
        {"79 bytes",
         [] {
             auto r = LamReply();
             r.pop_back();
             return r;
         }(),
         LAM_REPLY_BAD_COUNT},
        {"81 bytes",
         [] {
             auto r = LamReply();
             r.push_back(0);
             return r;
         }(),
         LAM_REPLY_BAD_COUNT},
        {"empty", {}, LAM_REPLY_BAD_COUNT},
        {"last byte not 0x04", Changed(LamReply(), 79, 0x05), LAM_REPLY_BAD_FRAME},
        {"first byte not 0x01", Changed(LamReply(), 0, 0x02), LAM_REPLY_BAD_FRAME},
        {"checksum wrong", Changed(LamReply(), 78, 0x00), LAM_REPLY_BAD_CHECKSUM},
        {"covered byte changed", Changed(LamReply(), 40, 0x33), LAM_REPLY_BAD_CHECKSUM},
        {"uncovered byte changed", Changed(LamReply('I', 0, 10), 40, 0x33), LAM_REPLY_OK},
        {"length 1 sums nothing", LamReply('I', 0, 1), LAM_REPLY_OK},
        {"length 0 sums nothing", LamReply('I', 0, 0), LAM_REPLY_OK},
        {"length 80 covers the checksum and end bytes too",
         [] {
             // With length 80 the checksum byte is part of its own sum. That can match only if the
             // other bytes add up to 0 modulo 256, so byte 44 is lowered by their current total.
             auto r = LamReply('I', 0, 80);
             uint8_t bSum = 0;
             for (int i = 1; i < 80; ++i)
                 if (i != 78)
                     bSum = static_cast<uint8_t>(bSum + r[i]);
             r[44] = static_cast<uint8_t>(r[44] - bSum); // bytes 1..77 plus 79 now sum to 0
             return r;
         }(),
         LAM_REPLY_OK},
        {"length 80, sum not closed", LamReply('I', 0, 80), LAM_REPLY_BAD_CHECKSUM},
        {"length 81 runs past the record", LamReply('I', 0, 81), LAM_REPLY_BAD_CHECKSUM},
        {"length 255", LamReply('I', 0, 255), LAM_REPLY_BAD_CHECKSUM},
        {"zero-filled", std::vector<uint8_t>(80, 0), LAM_REPLY_BAD_FRAME},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LamStatusCheckReply(c.reply.data(), c.reply.size()), c.nResult) << c.pszName;
    }
}

TEST(LamStatus, Fields)
{
    std::vector<uint8_t> r = LamReply();
    LamStatus s;
    // The struct is read straight from the wire bytes, so its field order and size must follow the
    // reply's layout.
    memcpy(&s, r.data(), sizeof(s));
    EXPECT_EQ(s.bLastCmdExecuted, 0x82);
    EXPECT_EQ(s.bTrayStatus, 'W');
    EXPECT_EQ(s.bHeater, 'H');
    EXPECT_EQ(LamCounter(&s), 67500u);
    EXPECT_EQ(LaminationsRemaining(&s), 10u);
    // Fifteen characters and a terminator fill this buffer exactly; the trailing blanks are kept.
    char sz[16];
    LamFirmwareText(&s, sz, sizeof(sz));
    EXPECT_STREQ(sz, "LAM FW 1.04    ");
    char szSmall[4];
    LamFirmwareText(&s, szSmall, sizeof(szSmall));
    EXPECT_STREQ(szSmall, "LAM");
}

TEST(LamStatusCheck, ErrorBitsAndStates)
{
    const struct
    {
        uint8_t bBit;
        const char* pszLog;
        uint32_t dwId;
    } bits[] = {
        {0x01, "LAMERR_DISK_OUT", 154},      {0x02, "LAMERR_RIBBON_OUT", 156},
        {0x04, "LAMERR_RIBBON_MOVE", 157},   {0x08, "LAMERR_DISK_JAM", 158},
        {0x10, "LAMERR_RIBBON_ID", 160},     {0x20, "LAMERR_TRAY_MOVE", 153},
        {0x40, "LAMERR_ROLLER_LIFTER", 155}, {0x80, "LAMERR_HEATER_CTRL", 159},
    };
    for (const auto& b : bits)
    {
        LamStatus s = {};
        s.bLamState = 'I';
        s.bLamError = b.bBit;
        // Starts as null so that the entry checked below must have been set by the call.
        const LamErrorInfo* pError = nullptr;
        EXPECT_EQ(LamStatusCheck(&s, &pError), LAM_CHECK_ERROR);
        ASSERT_NE(pError, nullptr);
        EXPECT_STREQ(pError->pszLogName, b.pszLog);
        EXPECT_EQ(pError->dwStringId, b.dwId);
    }
    EXPECT_STREQ(
        LamErrorLookup(0x01)->pszText,
        "There was a disk out condition on the laminator. Manually load the disc into the laminator tray.");

    // An error entry is reported for an idle laminator with a single error bit. Two bits at once,
    // 0x03, give just "not ready", and so does an error bit while the cover is open or the
    // laminator is busy.
    const struct
    {
        uint8_t bState;
        uint8_t bError;
        int nResult;
    } states[] = {
        {'I', 0x00, LAM_CHECK_READY},     {'I', 0x03, LAM_CHECK_NOT_READY}, {'C', 0x00, LAM_CHECK_COVER_OPEN},
        {'C', 0x01, LAM_CHECK_NOT_READY}, {'B', 0x00, LAM_CHECK_NOT_READY}, {'B', 0x01, LAM_CHECK_NOT_READY},
    };
    for (const auto& st : states)
    {
        LamStatus s = {};
        s.bLamState = st.bState;
        s.bLamError = st.bError;
        // Starts at a real entry, so the null check below proves that the call clears the pointer
        // when it reports no single error.
        const LamErrorInfo* pError = LamErrorLookup(0x01);
        EXPECT_EQ(LamStatusCheck(&s, &pError), st.nResult) << st.bState << int(st.bError);
        EXPECT_EQ(pError, nullptr);
    }
}

TEST(ParseVersion, WithAndWithoutSpace)
{
    // Each dot is tried in turn with the nearest space before it, and the first number that
    // converts wins. In "RX 99999999999.1 0.5" the first major is out of range, so the second dot
    // yields 0 and 5.
    const struct
    {
        const char* pszText;
        bool fFound;
        int nMajor;
        int nMinor;
    } cases[] = {
        {"RX 1.13 D\r\n", true, 1, 13},
        {"RX 1.12 D\r\n", true, 1, 12},
        {"RX 2.0 D\r\n", true, 2, 0},
        {"RXV1.13 D\r\n", false, 0, 0},  // no space before the number
        {"RX V1.13 D\r\n", false, 0, 0}, // a letter between the space and the number
        {" 3.4", true, 3, 4},            // space as the first character
        {"RX  1.13", true, 1, 13},       // blanks skipped
        {"RX 1. 5", true, 1, 5},         // blanks before the minor skipped
        {"RX 7.x", true, 7, -1},         // only the major converts
        {"a.b 1.2", true, 1, 2},         // the first dot has no space before it
        {"v 1.9 2.8", true, 1, 9},
        {"RX 99999999999.1 0.5", true, 0, 5}, // out of range: the next dot's space
        {"RX 1.013", true, 1, 13},            // decimal, as written
        {"", false, 0, 0},
        {"no dots here", false, 0, 0},
        {"...", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        // A minor of -1 shows when it was left alone: "RX 7.x" counts as found, yet sets just the
        // major.
        int nMajor = 0, nMinor = -1;
        EXPECT_EQ(ParseVersion(c.pszText, &nMajor, &nMinor), c.fFound) << c.pszText;
        EXPECT_EQ(nMajor, c.nMajor) << c.pszText;
        if (c.fFound)
            EXPECT_EQ(nMinor, c.nMinor) << c.pszText;
    }
}

TEST(LaminatorFirmwareOK, Versions)
{
    // The lowest accepted version is 1.13, with the major compared first: 2.0 passes although its
    // minor is below 13, and 0.99 fails although 99 is above it.
    const struct
    {
        const char* pszFirmware;
        bool fOk;
        int nMajor;
        int nMinor;
    } cases[] = {
        {"RX 1.12 D\r\n", false, 1, 12}, {"RX 1.13 D\r\n", true, 1, 13}, {"RX 2.0 D\r\n", true, 2, 0},
        {"RX 1.20 B\r\n", true, 1, 20},  {"RXV1.13 D\r\n", false, 0, 0}, {"", false, 0, 0},
        {"RX 0.99", false, 0, 99},
    };
    for (const auto& c : cases)
    {
        // Text without a version must set both numbers to 0, which the start value -7 makes
        // visible.
        int nMajor = -7, nMinor = -7;
        EXPECT_EQ(LaminatorFirmwareOK(c.pszFirmware, &nMajor, &nMinor), c.fOk) << c.pszFirmware;
        EXPECT_EQ(nMajor, c.nMajor) << c.pszFirmware;
        EXPECT_EQ(nMinor, c.nMinor) << c.pszFirmware;
    }
}

} // namespace
