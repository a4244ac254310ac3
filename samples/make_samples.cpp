// Writes the project's sample label files into a folder:
//   DISC.PRN  a raw print file for the "Tavlo Imager Elite" disc printer
//   DISC.STD  a label design for the label-design application
// Usage: make_samples <folder>. The output is the same on every run, so the
// committed files can be checked against it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace
{

// Ink-low levels: 90 % of a cartridge's capacity (colour 700000000, black
// 610000000 ink units), where the printer warns.
constexpr uint32_t kColourLowLevel = 630000000;
constexpr uint32_t kBlackLowLevel = 549000000;
// Ink one print of this label takes per channel.
constexpr uint32_t kCyan = 3100000, kMagenta = 2800000, kYellow = 3300000, kBlack = 1700000;

constexpr int kSide = 96; // the label's raster, kSide x kSide dots

void Be(std::string& s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header the printer's driver writes (32 bytes), then the label: a disc
// (a ring between the hole and the rim) with a band across it, one raster
// line of packed dots per row, and the end mark.
std::string PrintFile()
{
    std::string f;
    f += "\x1b\x03\xff";         // 0: model sequence
    f += std::string("\x01", 1); // 3: format version (not examined)
    f += std::string("\x00\x00\x00\x00", 4);
    f += "\x1b\x03\xfe";         // 8: second sequence
    Be(f, kCyan, 3);             // 11
    Be(f, kMagenta, 3);          // 14
    Be(f, kYellow, 3);           // 17
    Be(f, kColourLowLevel, 4);   // 20
    Be(f, kBlack, 3);            // 24
    Be(f, kBlackLowLevel, 4);    // 27
    f += std::string("\x00", 1); // 31
    f += "\x1b\x03R";            // raster: width, height in dots
    Be(f, kSide, 2);
    Be(f, kSide, 2);
    double c = (kSide - 1) / 2.0;
    for (int y = 0; y < kSide; ++y)
    {
        uint8_t byte = 0;
        for (int x = 0; x < kSide; ++x)
        {
            double r2 = (x - c) * (x - c) + (y - c) * (y - c);
            bool ring = r2 <= c * c && r2 >= (c / 3) * (c / 3);
            bool band = y >= kSide / 2 + 12 && y < kSide / 2 + 24;
            bool dot = ring && !(band && (x / 6) % 2);
            byte = static_cast<uint8_t>((byte << 1) | (dot ? 1 : 0));
            if (x % 8 == 7)
            {
                f += static_cast<char>(byte);
                byte = 0;
            }
        }
    }
    f += "\x1b\x03"
         "E"; // end of the label
    return f;
}

std::string Design()
{
    const char* lines[] = {
        "LABEL DESIGN 1",
        "; A disc label for the label-design application, made by samples/make_samples.",
        "disc outer=118mm inner=22mm",
        "background colour=#1F4E79",
        "text \"ZANTRO DEMO DISC\" x=0mm y=-30mm size=14pt colour=#FFFFFF align=centre",
        "text \"recorded, printed and laminated\" x=0mm y=-22mm size=8pt colour=#DDE6EE align=centre",
        "text \"on the simulated workstation\" x=0mm y=25mm size=8pt colour=#DDE6EE align=centre",
        "field print-number x=0mm y=32mm size=10pt colour=#FFFFFF align=centre",
        "end",
    };
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

bool Write(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_samples <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    for (const auto& [name, bytes] :
         {std::make_pair("DISC.PRN", PrintFile()), std::make_pair("DISC.STD", Design())})
    {
        std::string path = dir + "/" + name;
        if (!Write(path, bytes))
        {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
