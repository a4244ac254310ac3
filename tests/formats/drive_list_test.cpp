/*
 * Checks how drive list text is split into numbered fields, how a drive serial number is pulled
 * out of two kinds of binary reply, and how the list of selected drives is written back as text.
 * Inputs are built in memory, by literals or by the two helpers that lay out a reply byte by byte.
 * The tables mostly pin down edges: cut-off lines, offsets outside the buffer, missing terminators
 * and destinations that are one byte too small.
 */
#include "engine/drive_list.h"
#include "recorders/storage_serial.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

TEST(ParseDriveList, LinesAndFields)
{
    // The three lines differ in their endings and number styles. The third still counts towards
    // the result of 3, although its second number is followed by a blank, so reading stops there
    // with two fields.
    const char* pszList = "0,1,2,3,E,VENDOR  RECORDER A 1.0\r\n"
                          "1,1,2,4,F,VENDOR  RECORDER B 1.0\n"
                          "-2, 7 ,+3,5,G,Name\rafter the carriage return\r\n";
    DriveLine lines[DRIVE_LIST_MAX_UNITS];
    DriveListInfo info;
    ASSERT_EQ(ParseDriveList(pszList, lines, DRIVE_LIST_MAX_UNITS, &info), 3);
    EXPECT_FALSE(info.fNoFinalLineFeed);
    EXPECT_EQ(lines[0].dwUnit, 0);
    EXPECT_EQ(lines[0].dwLineField2, 1);
    EXPECT_EQ(lines[0].dwHostAdapter, 2);
    EXPECT_EQ(lines[0].dwTargetId, 3);
    EXPECT_EQ(lines[0].cDriveLetter, 'E');
    EXPECT_STREQ(lines[0].szDriveName, "VENDOR  RECORDER A 1.0");
    EXPECT_EQ(lines[0].nFields, 6);
    EXPECT_STREQ(lines[1].szDriveName, "VENDOR  RECORDER B 1.0");
    EXPECT_EQ(lines[2].dwUnit, -2);
    EXPECT_EQ(lines[2].dwLineField2, 7); // blanks before a number are skipped
    EXPECT_EQ(lines[2].nFields, 2);      // ... but not before the comma
}

TEST(ParseDriveList, Limits)
{
    // Twenty lines are offered with room for DRIVE_LIST_MAX_UNITS + 3 records, so neither the text
    // nor the array explains a stop at 17: the parser has its own ceiling.
    std::string list;
    for (int i = 0; i < 20; ++i)
        list += std::to_string(i) + ",0,1,1,E,Drive\r\n";
    DriveLine lines[DRIVE_LIST_MAX_UNITS + 3];
    // The fill pattern makes an untouched record recognisable, as its 32-bit unit then reads
    // 0x5A5A5A5A.
    memset(lines, 0x5A, sizeof(lines));
    EXPECT_EQ(ParseDriveList(list.c_str(), lines, DRIVE_LIST_MAX_UNITS + 3, nullptr), 17);
    EXPECT_EQ(lines[16].dwUnit, 16);
    EXPECT_EQ(lines[17].dwUnit, 0x5A5A5A5A); // never written

    DriveLine line;
    std::string longName = "0,0,1,1,E," + std::string(100, 'N') + "\r\n";
    ASSERT_EQ(ParseDriveList(longName.c_str(), &line, 1, nullptr), 1);
    EXPECT_EQ(strlen(line.szDriveName), 32u);

    EXPECT_EQ(ParseDriveList("", lines, 17, nullptr), 0);
    EXPECT_EQ(ParseDriveList(nullptr, lines, 17, nullptr), 0);
}

TEST(ParseDriveList, LastLineWithoutLineFeedEndsAtTheText)
{
    DriveLine lines[2];
    DriveListInfo info;
    // The first line takes 17 characters with its line end and the second 16, so the end offset is
    // 33, the length of the text.
    ASSERT_EQ(ParseDriveList("0,0,1,1,E,First\r\n1,0,1,2,F,Second", lines, 2, &info), 2);
    EXPECT_TRUE(info.fNoFinalLineFeed);
    EXPECT_STREQ(lines[1].szDriveName, "Second");
    EXPECT_EQ(info.dwEndOffset, 33u);
}

TEST(ParseDriveLine, PartialLines)
{
    // The field count tells how far a line converted. The drive letter is whatever single
    // character follows the fourth comma, even a comma: in "5,6,7,8,,,," the fifth comma is the
    // letter, the sixth separates and the seventh is the name. An empty name is not counted as a
    // field.
    const struct
    {
        const char* pszLine;
        int nFields;
        int32_t dwUnit;
        char cLetter;
        const char* pszName;
    } cases[] = {
        {"", 0, 0, 0, ""},
        {"\r", 0, 0, 0, ""},
        {"garbage", 0, 0, 0, ""},
        {"5", 1, 5, 0, ""},
        {"5,6,7,8,", 4, 5, 0, ""},
        {"5,6,7,8,E", 5, 5, 'E', ""},
        {"5,6,7,8,E,", 5, 5, 'E', ""},
        {"5,6,7,8,E,\r", 5, 5, 'E', ""},
        {"5,6,7,8,,,", 5, 5, ',', ""},
        {"5,6,7,8,,,,", 6, 5, ',', ","},
        {"5,6,7,8, ,X", 6, 5, ' ', "X"},
        {"99999999999,1,2,3,E,X", 0, 0, 0, ""}, // out of range
        {"2147483647,1,2,3,E,X", 6, 2147483647, 'E', "X"},
        {"-2147483648,1,2,3,E,X", 6, INT32_MIN, 'E', "X"},
    };
    for (const auto& c : cases)
    {
        // The test puts nothing into the record, so the zeros and empty strings expected for a
        // blank line must come from the parser.
        DriveLine line;
        ParseDriveLine(c.pszLine, strlen(c.pszLine), &line);
        EXPECT_EQ(line.nFields, c.nFields) << c.pszLine;
        EXPECT_EQ(line.dwUnit, c.dwUnit) << c.pszLine;
        EXPECT_EQ(line.cDriveLetter, c.cLetter) << c.pszLine;
        EXPECT_STREQ(line.szDriveName, c.pszName) << c.pszLine;
    }
}

std::vector<uint8_t> ConfigReply(const char* pszSerial, uint8_t bHi = 0x01, uint8_t bLo = 0x08)
{
    // Bytes 8 and 9 hold the feature code, high byte first, and the serial starts at 12. Byte 11
    // stays 0 here, so a serial must be found without a length being given in that byte.
    std::vector<uint8_t> r(GETCONFIG_REPLY_SIZE, 0);
    r[8] = bHi;
    r[9] = bLo;
    memcpy(&r[12], pszSerial, strlen(pszSerial));
    return r;
}

TEST(SerialFromGetConfiguration, Rules)
{
    // Bytes 2 and 3 request feature 0x0108, the code the replies below must carry. Bytes 7 and 8
    // give the reply length, 0x0064 = 100.
    EXPECT_EQ(std::vector<uint8_t>(GetConfigSerialCdb, GetConfigSerialCdb + 10),
              (std::vector<uint8_t>{0x46, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00}));
    const struct
    {
        std::vector<uint8_t> reply;
        bool fFound;
        const char* pszSerial;
    } cases[] = {
        {ConfigReply("SN12345"), true, "SN12345"},
        {ConfigReply("SN12345   "), true, "SN12345"},
        {ConfigReply("SN 12345"), true, "SN"},
        {ConfigReply(" SN12345"), false, ""},
        {ConfigReply("SN12345", 0x01, 0x07), false, ""},
        {ConfigReply("SN12345", 0x00, 0x08), false, ""},
        {ConfigReply(""), false, ""},
        {std::vector<uint8_t>(12, 0), false, ""},
        {[] {
             auto r = ConfigReply("");
             memset(&r[12], 'A', 88);
             return r;
         }(),
         true, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, // cut to 32 characters
    };
    for (const auto& c : cases)
    {
        // Filling with 'x' shows that a failed lookup also writes a terminator; otherwise the
        // comparison with "" would fail.
        char sz[DRIVE_SERIAL_CHARS + 1];
        memset(sz, 'x', sizeof(sz));
        EXPECT_EQ(SerialFromGetConfiguration(c.reply.data(), c.reply.size(), sz, sizeof(sz)), c.fFound);
        EXPECT_STREQ(sz, c.pszSerial);
    }
    // A serial that runs to the end of the reply stops there.
    std::vector<uint8_t> r = ConfigReply("");
    // With 200 bytes of room the destination is no limit, so the length is the 88 bytes from
    // offset 12 to the end.
    memset(&r[12], 'B', 88);
    char szBig[200];
    EXPECT_TRUE(SerialFromGetConfiguration(r.data(), r.size(), szBig, sizeof(szBig)));
    EXPECT_EQ(strlen(szBig), 88u);
}

std::vector<uint8_t> Descriptor(uint32_t dwOffset, const std::string& tail, size_t cb = 64)
{
    // The serial's offset is stored at 24 to 27, low byte first. The tail is copied there but
    // clipped at the buffer's end, and left out when the offset lies outside, which allows
    // impossible offsets to be tested.
    std::vector<uint8_t> d(cb, 0);
    d[4] = static_cast<uint8_t>(cb);
    for (int i = 0; i < 4; ++i)
        d[24 + i] = static_cast<uint8_t>(dwOffset >> (8 * i));
    if (dwOffset < cb)
        memcpy(&d[dwOffset], tail.data(), std::min(tail.size(), cb - dwOffset));
    return d;
}

TEST(SerialFromStorageDescriptor, OffsetRules)
{
    const struct
    {
        std::vector<uint8_t> desc;
        bool fFound;
        const char* pszSerial;
    } cases[] = {
        {Descriptor(40, "ABC123"), true, "ABC123"},
        {Descriptor(0, "ABC123"), false, ""},
        {Descriptor(0xFFFFFFFFu, "ABC123"), false, ""},
        {Descriptor(64, "ABC123"), false, ""},      // offset at the end
        {Descriptor(1000, "ABC123"), false, ""},    // offset beyond the buffer
        {Descriptor(60, "WXYZ", 64), true, "WXYZ"}, // no terminator: ends with the buffer
        {Descriptor(40, ""), false, ""},
        {std::vector<uint8_t>(27, 0xFF), false, ""}, // too short for the offset field
        {Descriptor(28, std::string(36, 'S')), true, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},
    };
    for (const auto& c : cases)
    {
        // The 33 bytes hold 32 characters and a terminator, so the 36 letters placed at offset 28
        // come back as 32.
        char sz[33];
        EXPECT_EQ(SerialFromStorageDescriptor(c.desc.data(), c.desc.size(), sz, sizeof(sz)), c.fFound);
        EXPECT_STREQ(sz, c.pszSerial);
    }
    // The size sits in bytes 4 to 7, low byte first: 0x10, 0x02 gives 0x210. Seven bytes do not
    // cover that field, hence 0.
    const uint8_t header[8] = {0x28, 0, 0, 0, 0x10, 0x02, 0, 0};
    EXPECT_EQ(StorageDescriptorSize(header, 8), 0x210u);
    EXPECT_EQ(StorageDescriptorSize(header, 7), 0u);
}

TEST(AppendSelectedDrive, LineFormatsAndBounds)
{
    char szList[SELECTED_LIST_SIZE] = "";
    EXPECT_TRUE(AppendSelectedDrive(szList, sizeof(szList), 3, "Duplicator Drive LEFT (E:)", true));
    EXPECT_TRUE(AppendSelectedDrive(szList, sizeof(szList), 4, "Duplicator Drive RIGHT", false));
    EXPECT_STREQ(szList, "3,1,Duplicator Drive LEFT (E:),16\r\n4,1,Duplicator Drive RIGHT,0\r\n");

    // "1,1,ABCDEFG,16\r\n" is 16 characters: it fits 17 bytes, not 16.
    char szExact[17] = "";
    EXPECT_TRUE(AppendSelectedDrive(szExact, sizeof(szExact), 1, "ABCDEFG", true));
    EXPECT_STREQ(szExact, "1,1,ABCDEFG,16\r\n");
    // The buffer is already full. A refused append must leave the earlier text whole, not a
    // partial line.
    EXPECT_FALSE(AppendSelectedDrive(szExact, sizeof(szExact), 2, "X", false));
    EXPECT_STREQ(szExact, "1,1,ABCDEFG,16\r\n");
    char szSmall[16] = "";
    EXPECT_FALSE(AppendSelectedDrive(szSmall, sizeof(szSmall), 1, "ABCDEFG", true));
    EXPECT_STREQ(szSmall, "");
}

} // namespace
