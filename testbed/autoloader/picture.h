// The view as a picture: rows of text drawn with the simulator's own 5x9
// bitmap font into a PNG (palette, stored deflate blocks). Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "view.h"

namespace sim
{

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9; // 7 rows above the base line, 2 below
constexpr int kCellWidth = 6;   // pixels per character, before scaling
constexpr int kCellHeight = 11;
constexpr int kPictureMargin = 8;
constexpr size_t kPictureColumns = kViewColumns; // as wide as the longest row

// The rows of a printable ASCII character's glyph, top first; bit 4 is the
// leftmost column. Anything else draws as '?'.
void GlyphRows(char c, uint8_t rows[kGlyphHeight]);

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t n, uint32_t adler = 1);

// Palette indices of the picture.
enum : uint8_t
{
    kInkBackground = 0,
    kInkText = 1,
    kInkTitleBand = 2,
    kInkTitleText = 3,
    kInkAlert = 4,
    kInkDim = 5
};

// The picture's pixels (palette indices), width * height, before encoding.
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
Picture DrawRows(const std::vector<ViewRow>& rows, int scale);

// The PNG file of a picture (4-bit palette).
std::string EncodePng(const Picture& picture);

// Writes rows as a PNG file; false with a reason when it cannot be written.
bool WriteSnapshot(const std::string& path, const std::vector<ViewRow>& rows, int scale, std::string* error,
                   Picture* drawn = nullptr);

} // namespace sim
