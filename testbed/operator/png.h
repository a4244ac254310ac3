// A small PNG writer: 8-bit RGB, no filtering, deflate in stored blocks.
// Plain C++ (no Windows headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace op {

// The CRC-32 of PNG chunks and zlib's Adler-32.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0);
std::uint32_t Adler32(const std::uint8_t* p, std::size_t n);

// Encodes cx x cy pixels given as 0x00RRGGBB, rows from the top. Empty on a
// zero or oversized picture (more than 16384 pixels a side).
std::vector<std::uint8_t> EncodePng(const std::uint32_t* pPixels, std::size_t cx, std::size_t cy);

}  // namespace op
