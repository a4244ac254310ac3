/*
 * Checks how a print file is recognised and matched to a printer. A file name ending in the label
 * design extension gives code 99 at once; otherwise the first 32 bytes decide between codes 0 to
 * 5, with 100 for unknown. That code is then compared with a printer name or turned into a model
 * name. The tests cover these steps singly and then chained through real files in a temporary
 * folder.
 */
#include "printfile/print_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_files.h"

namespace
{

struct ExtensionCase
{
    const char* pszPath;
    const char* pszExt;
    bool fExpected;
};

TEST(HasExtension, Rules)
{
    // Letter case and trailing blanks do not matter, but the length limit of 19 applies before the
    // blanks are removed: "std" with 19 blanks has 22 characters and fails. An empty extension
    // matches "disc.", which has a dot, but not "label", which has none.
    const ExtensionCase cases[] = {
        {"C:\\labels\\disc.STD", "std", true},
        {"C:\\labels\\disc.std", "STD", true},
        {"C:\\labels\\disc.Std  ", "std", true},
        {"C:\\labels\\disc.stdx", "std", false},
        {"C:\\labels\\disc.st", "std", false},
        {"C:\\labels\\disc.std x", "std", false},
        {"C:\\my.folder\\label", "folder\\label", false}, // the dot is in a folder name
        {"C:\\my.folder\\label", "folder", false},
        {"label", "", false}, // no dot: no extension
        {"", "std", false},
        {".std", "std", true}, // a dot as first character counts
        {"disc.PRN", "PRN", true},
        {"disc.prn", "std", false},
        {"disc.abcdefghijklmnopqrs", "abcdefghijklmnopqrs", true},    // 19 characters
        {"disc.abcdefghijklmnopqrst", "abcdefghijklmnopqrst", false}, // 20 characters
        {"disc.std                   ", "std", false},                // 3 letters + 19 spaces: too long
        {"disc.", "", true},
    };
    for (const ExtensionCase& c : cases)
    {
        EXPECT_EQ(HasExtension(c.pszPath, c.pszExt), c.fExpected) << c.pszPath << " / " << c.pszExt;
    }
    EXPECT_FALSE(HasExtension(nullptr, "std"));
}

std::vector<uint8_t> Header(std::vector<uint8_t> first, size_t cbTotal = 32)
{
    // Zeros fill the header up to the requested size. A smaller size would cut it instead.
    first.resize(cbTotal, 0x00);
    return first;
}

struct HeaderCase
{
    const char* pszName;
    std::vector<uint8_t> bytes;
    int nCode;
};

TEST(IdentifyPrintFile, HeaderPatternsInOrder)
{
    // Order matters where patterns overlap. With second byte 0x07 and third byte 0x02, the text
    // KS10 makes the file code 2, and without that text it is code 4. The quad and elite patterns
    // also need their second escape sequence at byte 8; a wrong one gives 100, not a weaker match.
    const HeaderCase cases[] = {
        {"quad", {0x1B, 0x00, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x00, 0xFE}, 0},
        {"quad bad second escape", {0x1B, 0x00, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x00, 0xFF}, 100},
        {"elite", {0x1B, 0x03, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x03, 0xFE}, 1},
        {"elite with quad escape", {0x1B, 0x03, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x00, 0xFE}, 100},
        {"optical", {0x1B, 0x03, 0x02, 'K', 'S', '1', '0'}, 2},
        {"optical, A 0x00", {0x1B, 0x00, 0x02, 'K', 'S', '1', '0'}, 2},
        {"optical before A 0x07", {0x1B, 0x07, 0x02, 'K', 'S', '1', '0'}, 2},
        {"B 0x02 without KS10, A 0x07", {0x1B, 0x07, 0x02, 'K', 'S', '1', '1'}, 4},
        {"B 0x02 without KS10, A 0x03", {0x1B, 0x03, 0x02, 'K', 'S', '1', '1'}, 100},
        {"station", {0x1B, 0x05, 0x1E}, 3},
        {"station A 0x05 other B", {0x1B, 0x05, 0x0E}, 100},
        {"station second pattern", {0x1B, 0x06, 0x0E}, 3},
        {"station A 0x06 other B", {0x1B, 0x06, 0x1E}, 100},
        {"station second form", {0x1B, 0x07, 0x55}, 4},
        {"duo hexa", {0x1B, 0x08, 0x0E}, 5},
        {"A 0x08 other B", {0x1B, 0x08, 0x0F}, 100},
        {"no escape", {0x1C, 0x08, 0x0E}, 100},
        {"zeros", {}, 100},
    };
    TempFolder folder;
    for (const HeaderCase& c : cases)
    {
        std::string path = folder.Write("label.prn", Header(c.bytes));
        EXPECT_EQ(IdentifyPrintFile(path.c_str()), c.nCode) << c.pszName;
        // Must agree with the result through the file. The temporary vector lives until the call
        // has finished, so its data pointer stays valid for it.
        EXPECT_EQ(IdentifyPrintHeader(Header(c.bytes).data(), 32), c.nCode) << c.pszName;
    }
}

TEST(IdentifyPrintFile, FileCases)
{
    TempFolder folder;
    const std::vector<uint8_t> duo = {0x1B, 0x08, 0x0E};
    // 31 bytes is too short, 32 is enough, a long file is read from its start.
    EXPECT_EQ(IdentifyPrintFile(folder.Write("short.prn", Header(duo, 31)).c_str()), 100);
    EXPECT_EQ(IdentifyPrintFile(folder.Write("exact.prn", Header(duo, 32)).c_str()), 5);
    EXPECT_EQ(IdentifyPrintFile(folder.Write("long.prn", Header(duo, 100000)).c_str()), 5);
    EXPECT_EQ(IdentifyPrintFile(folder.Write("empty.prn", {}).c_str()), 100);
    // No file was written under this name, and the answer is the same 100 as for unknown content,
    // so callers cannot tell the two apart by the code.
    EXPECT_EQ(IdentifyPrintFile(folder.Path("missing.prn").c_str()), 100);
    EXPECT_EQ(IdentifyPrintFile(nullptr), 100);
    // A label design is 99 without being read, even when it does not exist.
    EXPECT_EQ(IdentifyPrintFile(folder.Path("missing.STD").c_str()), 99);
    EXPECT_EQ(IdentifyPrintFile(folder.Write("raw-inside.std", Header(duo)).c_str()), 99);
    // The extension does not decide for raw files: the content does.
    EXPECT_EQ(IdentifyPrintFile(folder.Write("duo.txt", Header(duo)).c_str()), 5);
}

struct MatchCase
{
    int nCode;
    const char* pszPrinter;
    bool fExpected;
};

TEST(PrinterNameFitsModel, NameTests)
{
    // Codes 0, 1 and 3 accept further text after the model name, such as "(Copy 2)", while 4 and 5
    // want the exact name, so one trailing blank is enough to fail. Case counts. Code 99 fits
    // every name here, even null, and codes without a model fit none.
    const MatchCase cases[] = {
        {0, "Tavlo Imager Quad", true},
        {0, "Tavlo Imager Quad (Copy 2)", true},
        {0, "tavlo imager quad", false},
        {0, "Tavlo Imager", false},
        {1, "Tavlo Imager Elite on LPT1", true},
        {1, "Tavlo Imager Quad", false},
        {2, "Tavlo Optical", true},
        {3, "Tavlo Station", true},
        {3, "Tavlo Station 2", true},
        {4, "Tavlo Station", true},
        {4, "Tavlo Station 2", false},
        {5, "Tavlo Duo Hexa", true},
        {5, "Tavlo Duo Hexa ", false},
        {99, "", true},
        {99, "Any Other", true},
        {99, nullptr, true},
        {100, "Tavlo Station", false},
        {6, "Tavlo Station", false},
        {-1, "", false},
        {3, nullptr, false},
    };
    for (const MatchCase& c : cases)
    {
        // A null name is replaced before printing, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(PrinterNameFitsModel(c.pszPrinter, c.nCode), c.fExpected)
            << c.nCode << " / " << (c.pszPrinter ? c.pszPrinter : "(null)");
    }
}

TEST(PrintFileMatchesPrinter, ThroughTheFile)
{
    TempFolder folder;
    // This header is code 4, which needs the exact name, so "Tavlo Station XL" is refused below.
    std::string station2 = folder.Write("s.prn", Header({0x1B, 0x07, 0x00}));
    EXPECT_TRUE(PrintFileMatchesPrinter("Tavlo Station", station2.c_str()));
    EXPECT_FALSE(PrintFileMatchesPrinter("Tavlo Station XL", station2.c_str()));
    // The label file is never created: its extension alone gives 99, which fits even an empty
    // printer name.
    EXPECT_TRUE(PrintFileMatchesPrinter("", folder.Path("label.std").c_str()));
    EXPECT_FALSE(PrintFileMatchesPrinter("Tavlo Station", nullptr));
    EXPECT_FALSE(PrintFileMatchesPrinter("Tavlo Station", folder.Path("none.prn").c_str()));
}

TEST(PrintModelName, NamesAndSmallBuffers)
{
    // Codes 3 and 4 share one name, so a model name cannot be turned back into a code.
    const std::pair<int, const char*> names[] = {
        {0, "Tavlo Imager Quad"}, {1, "Tavlo Imager Elite"}, {2, "Tavlo Optical"},
        {3, "Tavlo Station"},     {4, "Tavlo Station"},      {5, "Tavlo Duo Hexa"},
        {99, "Any Printer"},      {100, "Unknown Printer"},  {7, "Unknown Printer"},
    };
    for (const auto& n : names)
    {
        char sz[64];
        PrintModelName(n.first, sz, sizeof(sz));
        EXPECT_STREQ(sz, n.second);
    }
    // A size of 5 leaves room for four letters and the terminator. The sixth byte must keep its
    // 'x', which shows that nothing is written past the given size.
    char szSmall[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    PrintModelName(5, szSmall, 5);
    EXPECT_STREQ(szSmall, "Tavl");
    EXPECT_EQ(szSmall[5], 'x');
}

} // namespace
