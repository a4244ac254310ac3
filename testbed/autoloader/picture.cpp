/*
 * Turns rows of styled text into a PNG file without an image library. DrawRows sizes a canvas
 * holding one palette index per pixel and asks GlyphRows for the dots of each character. EncodePng
 * packs that canvas two pixels to a byte, wraps it in uncompressed deflate blocks and frames it as
 * PNG chunks, with Crc32 and Adler32 supplying the checksums. WriteSnapshot runs both steps and
 * writes the result to disk. The functions share only read-only tables: the font, the palette and
 * the CRC table.
 */
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim
{

namespace
{

// The font: one entry per printable ASCII character, from ' ' to '~'. Rows
// top first, separated by blanks, '#' a dot; missing rows at the end are
// empty. Rows 0 to 6 stand on the base line, rows 7 and 8 hang below it.
const char* const kFont[95] = {
    "",                                                      // ' '
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",             // !
    ".#.#. .#.#.",                                           // "
    ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",             // #
    "..#.. .#### #.#.. .###. ..#.# ####. ..#..",             // $
    "##... ##..# ...#. ..#.. .#... #..## ...##",             // %
    ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",             // &
    "..#.. ..#.. .#...",                                     // '
    "...#. ..#.. .#... .#... .#... ..#.. ...#.",             // (
    ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",             // )
    "..... ..#.. #.#.# .###. #.#.# ..#..",                   // *
    "..... ..#.. ..#.. ##### ..#.. ..#..",                   // +
    "..... ..... ..... ..... ..... .##.. .##.. ..#.. .#...", // ,
    "..... ..... ..... #####",                               // -
    "..... ..... ..... ..... ..... .##.. .##..",             // .
    "..... ....# ...#. ..#.. .#... #....",                   // /
    ".###. #...# #..## #.#.# ##..# #...# .###.",             // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",             // 1
    ".###. #...# ....# ...#. ..#.. .#... #####",             // 2
    "##### ...#. ..#.. ...#. ....# #...# .###.",             // 3
    "...#. ..##. .#.#. #..#. ##### ...#. ...#.",             // 4
    "##### #.... ####. ....# ....# #...# .###.",             // 5
    "..##. .#... #.... ####. #...# #...# .###.",             // 6
    "##### ....# ...#. ..#.. .#... .#... .#...",             // 7
    ".###. #...# #...# .###. #...# #...# .###.",             // 8
    ".###. #...# #...# .#### ....# ...#. .##..",             // 9
    "..... .##.. .##.. ..... .##.. .##..",                   // :
    "..... .##.. .##.. ..... .##.. .##.. ..#.. .#...",       // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#.",             // <
    "..... ..... ##### ..... #####",                         // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#...",             // >
    ".###. #...# ....# ...#. ..#.. ..... ..#..",             // ?
    ".###. #...# ....# .##.# #.#.# #.#.# .###.",             // @
    ".###. #...# #...# ##### #...# #...# #...#",             // A
    "####. #...# #...# ####. #...# #...# ####.",             // B
    ".###. #...# #.... #.... #.... #...# .###.",             // C
    "###.. #..#. #...# #...# #...# #..#. ###..",             // D
    "##### #.... #.... ####. #.... #.... #####",             // E
    "##### #.... #.... ####. #.... #.... #....",             // F
    ".###. #...# #.... #.### #...# #...# .####",             // G
    "#...# #...# #...# ##### #...# #...# #...#",             // H
    ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",             // I
    "..### ...#. ...#. ...#. ...#. #..#. .##..",             // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...#",             // K
    "#.... #.... #.... #.... #.... #.... #####",             // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...#",             // M
    "#...# #...# ##..# #.#.# #..## #...# #...#",             // N
    ".###. #...# #...# #...# #...# #...# .###.",             // O
    "####. #...# #...# ####. #.... #.... #....",             // P
    ".###. #...# #...# #...# #.#.# #..#. .##.#",             // Q
    "####. #...# #...# ####. #.#.. #..#. #...#",             // R
    ".#### #.... #.... .###. ....# ....# ####.",             // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",             // T
    "#...# #...# #...# #...# #...# #...# .###.",             // U
    "#...# #...# #...# #...# #...# .#.#. ..#..",             // V
    "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",             // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...#",             // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",             // Y
    "##### ....# ...#. ..#.. .#... #.... #####",             // Z
    ".###. .#... .#... .#... .#... .#... .###.",             // [
    "..... #.... .#... ..#.. ...#. ....#",                   // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###.",             // ]
    "..#.. .#.#. #...#",                                     // ^
    "..... ..... ..... ..... ..... ..... ..... #####",       // _
    ".#... ..#.. ...#.",                                     // `
    "..... ..... .###. ....# .#### #...# .####",             // a
    "#.... #.... #.##. ##..# #...# #...# ####.",             // b
    "..... ..... .###. #.... #.... #...# .###.",             // c
    "....# ....# .##.# #..## #...# #...# .####",             // d
    "..... ..... .###. #...# ##### #.... .###.",             // e
    "..##. .#..# .#... ###.. .#... .#... .#...",             // f
    "..... ..... .#### #...# #...# #..## .##.# ....# .###.", // g
    "#.... #.... #.##. ##..# #...# #...# #...#",             // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",             // i
    "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##..", // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#.",             // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",             // l
    "..... ..... ##.#. #.#.# #.#.# #...# #...#",             // m
    "..... ..... #.##. ##..# #...# #...# #...#",             // n
    "..... ..... .###. #...# #...# #...# .###.",             // o
    "..... ..... ####. #...# #...# #...# ####. #.... #....", // p
    "..... ..... .#### #...# #...# #...# .#### ....# ....#", // q
    "..... ..... #.##. ##..# #.... #.... #....",             // r
    "..... ..... .#### #.... .###. ....# ####.",             // s
    ".#... .#... ###.. .#... .#... .#..# ..##.",             // t
    "..... ..... #...# #...# #...# #..## .##.#",             // u
    "..... ..... #...# #...# #...# .#.#. ..#..",             // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#.",             // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...#",             // x
    "..... ..... #...# #...# #...# #...# .#### ....# .###.", // y
    "..... ..... ##### ...#. ..#.. .#... #####",             // z
    "...## ..#.. ..#.. .#... ..#.. ..#.. ...##",             // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",       // |
    "##... ..#.. ..#.. ...#. ..#.. ..#.. ##...",             // }
    "..... ..... .#... #.#.# ...#.",                         // ~
};

// The order must match the kInk values in the header: a pixel stores only an index, and EncodePng
// writes this table out in the same order. Pixels have 4 bits, so at most 16 entries can be
// addressed.
const uint8_t kPalette[][3] = {
    {0x12, 0x1A, 0x24}, // background
    {0xDC, 0xE2, 0xE8}, // text
    {0x2F, 0x5F, 0x94}, // title band
    {0xFF, 0xFF, 0xFF}, // title text
    {0xFF, 0x5F, 0x52}, // alert
    {0x8C, 0x96, 0xA0}, // events
};

// Appends the most significant byte first, the order that PNG fields and the zlib trailer use:
// 0x01020304 becomes 01 02 03 04.
void PutBe32(std::string& s, uint32_t v)
{
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// The length field counts the data alone, while the CRC covers the type letters and the data but
// not the length. An empty IEND chunk therefore has length 0 and a CRC over its four letters. The
// array has five elements for the literal's terminator, which is not copied.
void Chunk(std::string& png, const char type[5], const std::string& data)
{
    PutBe32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

} // namespace

// Parses the dot string of one character into a bit mask per row, so the font can stay readable in
// the source.
void GlyphRows(char c, uint8_t rows[kGlyphHeight])
{
    // Keeps the table index within 0 to 94. Where char is signed, bytes from 0x80 up are negative
    // and fall under the first test; where it is unsigned, the second one catches them. A
    // multi-byte UTF-8 character thus draws one '?' per byte.
    if (c < 0x20 || c > 0x7E)
        c = '?';
    const char* s = kFont[c - 0x20];
    // All rows are cleared first because many glyph strings end early and the caller's array may
    // be uninitialised.
    for (int r = 0; r < kGlyphHeight; ++r)
        rows[r] = 0;
    // The pointer runs on through the string while r counts rows, so a string with three groups
    // fills rows 0 to 2 and leaves the rest blank.
    for (int r = 0; r < kGlyphHeight && *s; ++r)
    {
        // Column x goes to bit 4 - x. For ".#.#." the dots at x = 1 and x = 3 set bits 3 and 1,
        // giving 0x0A.
        for (int x = 0; x < kGlyphWidth && *s && *s != ' '; ++x, ++s)
            if (*s == '#')
                rows[r] |= static_cast<uint8_t>(1u << (kGlyphWidth - 1 - x));
        // Passes over dots beyond the fifth column and then the separating blanks, so the next row
        // starts at its own first dot even if this one was written too wide.
        while (*s && *s != ' ')
            ++s;
        while (*s == ' ')
            ++s;
    }
}

// The CRC-32 that PNG uses, table driven, low bit first. Passing the result of an earlier call as
// crc continues it over the next piece, because the inversion on entry undoes the one on return.
// The nine characters "123456789" give 0xCBF43926.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc)
{
    struct Table
    {
        uint32_t v[256];
        Table()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                // An entry is the effect of shifting one byte value through eight single-bit
                // steps; 0xEDB88320 is the CRC-32 polynomial with its bits reversed, to match the
                // right shift.
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    };
    // Built once, on the first call, and only read afterwards; the language makes this
    // initialisation safe between threads.
    static const Table table;
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The checksum that closes a zlib stream: a is a running byte sum and b the sum of all values of
// a. From the default start of 1, the single byte 0x61 gives a = b = 98, so the result is
// 0x00620062. An earlier result can be passed in to continue.
uint32_t Adler32(const uint8_t* data, size_t n, uint32_t adler)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < n; ++i)
    {
        // Reducing at each byte keeps both sums below 65521, so they cannot overflow and each fits
        // its 16-bit half of the result.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Layout is worked out in unscaled pixels; only the final size and the dot helper multiply by
// scale. Scales outside 1 to 8 are clamped, not refused.
Picture DrawRows(const std::vector<ViewRow>& rows, int scale)
{
    if (scale < 1)
        scale = 1;
    if (scale > 8)
        scale = 8;
    // Starts at one column, as the height below counts at least one row, so that an empty list
    // still gives a valid picture: at scale 1 it is 16 + 6 = 22 by 16 + 11 = 27 pixels.
    size_t cols = 1;
    for (const auto& r : rows)
        cols = std::max(cols, std::min(r.text.size(), kPictureColumns));
    Picture p;
    int w = 2 * kPictureMargin + static_cast<int>(cols) * kCellWidth;
    int h = 2 * kPictureMargin + static_cast<int>(rows.size() > 0 ? rows.size() : 1) * kCellHeight;
    p.width = w * scale;
    p.height = h * scale;
    p.pixels.assign(static_cast<size_t>(p.width) * p.height, kInkBackground);
    // Paints one unscaled pixel as a scale by scale square. It does no bounds check, so x must
    // stay below w and y below h; the loops below keep to that because w and h were derived from
    // the same rows and the same column limit.
    auto dot = [&p, scale](int x, int y, uint8_t ink) {
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
                p.pixels[static_cast<size_t>(y * scale + dy) * p.width + x * scale + dx] = ink;
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const ViewRow& r = rows[i];
        int top = kPictureMargin + static_cast<int>(i) * kCellHeight;
        uint8_t ink = r.style == ViewStyle::Title   ? kInkTitleText
                      : r.style == ViewStyle::Alert ? kInkAlert
                      : r.style == ViewStyle::Dim   ? kInkDim
                                                    : kInkText;
        // The band goes down before the text, which is then drawn over it. It reaches half a
        // margin beyond the text on both sides and across the whole picture width, however short
        // the title is.
        if (r.style == ViewStyle::Title)
            for (int y = top; y < top + kCellHeight; ++y)
                for (int x = kPictureMargin / 2; x < w - kPictureMargin / 2; ++x)
                    dot(x, y, kInkTitleBand);
        for (size_t c = 0; c < r.text.size() && c < kPictureColumns; ++c)
        {
            uint8_t g[kGlyphHeight];
            GlyphRows(r.text[c], g);
            // A glyph is 5 by 9 in a cell of 6 by 11. Starting one pixel below the cell top leaves
            // a blank line above and below, and the sixth column separates neighbouring
            // characters.
            int left = kPictureMargin + static_cast<int>(c) * kCellWidth;
            for (int gy = 0; gy < kGlyphHeight; ++gy)
                for (int gx = 0; gx < kGlyphWidth; ++gx)
                    if (g[gy] & (1u << (kGlyphWidth - 1 - gx)))
                        dot(left + gx, top + 1 + gy, ink);
        }
    }
    return p;
}

// Needs pixels to hold width * height indices, as DrawRows leaves them, since rows are read by
// pointer without a check. The chunk order matters: header, palette, image data, end.
std::string EncodePng(const Picture& picture)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBe32(ihdr, static_cast<uint32_t>(picture.width));
    PutBe32(ihdr, static_cast<uint32_t>(picture.height));
    ihdr += '\x04'; // bit depth: 4 bits a pixel
    ihdr += '\x03'; // colour type: palette
    // Compression method, filter method and interlace, all zero. The count is given because a
    // literal of zero bytes would end at its first one.
    ihdr += std::string(3, '\0');
    Chunk(png, "IHDR", ihdr);
    std::string plte;
    for (const auto& c : kPalette)
        plte.append(reinterpret_cast<const char*>(c), 3);
    Chunk(png, "PLTE", plte);

    // Scan lines: filter byte 0, then two pixels a byte, high nibble first.
    size_t lineBytes = (static_cast<size_t>(picture.width) + 1) / 2;
    std::string raw;
    raw.reserve((lineBytes + 1) * picture.height);
    for (int y = 0; y < picture.height; ++y)
    {
        // Filter type 0 leaves the line as it is, so a decoder needs no neighbouring lines to
        // restore it.
        raw += '\0';
        const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        for (size_t b = 0; b < lineBytes; ++b)
        {
            uint8_t hi = row[2 * b] & 0x0F;
            // With an odd width the last byte has only one pixel and its low half is padding. For
            // width 5 a line takes 3 bytes, and the third combines pixel 4 with 0.
            uint8_t lo = 2 * b + 1 < static_cast<size_t>(picture.width) ? (row[2 * b + 1] & 0x0F) : 0;
            raw += static_cast<char>((hi << 4) | lo);
        }
    }
    // zlib stream of stored deflate blocks.
    std::string z = "\x78\x01";
    size_t at = 0;
    // A do loop, so that even empty data gets one block marked as last, without which the stream
    // would have no end.
    do
    {
        // A stored block has a 16-bit length, so longer data is split: 100000 bytes become blocks
        // of 65535 and 34465, and only the second is marked last.
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        bool last = at + n == raw.size();
        // Bit 0 is the last-block flag and the two type bits are 0 for stored. The rest of the
        // byte is padding, so whole bytes can be appended without a bit writer.
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        // The length is repeated with its bits inverted, low byte first like the length itself:
        // 65535 is written as ff ff 00 00.
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Taken over the uncompressed scan lines, not over the blocks, and stored high byte first,
    // unlike the block lengths.
    PutBe32(z, Adler32(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// error must point to a string, which is written only on failure; drawn may be null. The picture
// is handed over before the file is opened, so the caller gets it even when the write fails.
bool WriteSnapshot(const std::string& path, const std::vector<ViewRow>& rows, int scale, std::string* error,
                   Picture* drawn)
{
    Picture p = DrawRows(rows, scale);
    std::string png = EncodePng(p);
    if (drawn)
        *drawn = p;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
    {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered data may reach the disk only at fclose, so its result counts too. It stands before
    // the && so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        *error = "write failed";
    return ok;
}

} // namespace sim
