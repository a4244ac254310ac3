// PNG writer: signature, IHDR, one IDAT holding a zlib stream of stored
// (uncompressed) deflate blocks, IEND.
#include "png.h"

namespace op {

namespace {

void PutU32(std::vector<std::uint8_t>* pOut, std::uint32_t u)
{
    pOut->push_back(static_cast<std::uint8_t>(u >> 24));
    pOut->push_back(static_cast<std::uint8_t>(u >> 16));
    pOut->push_back(static_cast<std::uint8_t>(u >> 8));
    pOut->push_back(static_cast<std::uint8_t>(u));
}

void PutChunk(std::vector<std::uint8_t>* pOut, const char szType[5], const std::vector<std::uint8_t>& data)
{
    PutU32(pOut, static_cast<std::uint32_t>(data.size()));
    std::size_t nStart = pOut->size();
    for (int i = 0; i < 4; ++i) pOut->push_back(static_cast<std::uint8_t>(szType[i]));
    pOut->insert(pOut->end(), data.begin(), data.end());
    PutU32(pOut, Crc32(pOut->data() + nStart, pOut->size() - nStart));
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc)
{
    struct Table {
        std::uint32_t a[256];
        Table()
        {
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                a[i] = c;
            }
        }
    };
    static const Table s_table;  // built once, on first use
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = s_table.a[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> EncodePng(const std::uint32_t* pPixels, std::size_t cx, std::size_t cy)
{
    std::vector<std::uint8_t> out;
    if (!pPixels || cx == 0 || cy == 0 || cx > 16384 || cy > 16384) return out;

    // The raw image: each row is filter byte 0 (none) and R, G, B per pixel.
    std::vector<std::uint8_t> raw;
    raw.reserve(cy * (1 + cx * 3));
    for (std::size_t y = 0; y < cy; ++y) {
        raw.push_back(0);
        for (std::size_t x = 0; x < cx; ++x) {
            std::uint32_t d = pPixels[y * cx + x];
            raw.push_back(static_cast<std::uint8_t>(d >> 16));
            raw.push_back(static_cast<std::uint8_t>(d >> 8));
            raw.push_back(static_cast<std::uint8_t>(d));
        }
    }

    // zlib: header (deflate, 32K window, no dictionary, check bits), stored
    // blocks of at most 65535 bytes, Adler-32 of the raw data.
    std::vector<std::uint8_t> z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    std::size_t nPos = 0;
    do {
        std::size_t n = raw.size() - nPos;
        if (n > 65535) n = 65535;
        bool fLast = nPos + n == raw.size();
        z.push_back(fLast ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(nPos),
                 raw.begin() + static_cast<std::ptrdiff_t>(nPos + n));
        nPos += n;
    } while (nPos < raw.size());
    PutU32(&z, Adler32(raw.data(), raw.size()));

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.assign(kSignature, kSignature + 8);
    std::vector<std::uint8_t> ihdr;
    PutU32(&ihdr, static_cast<std::uint32_t>(cx));
    PutU32(&ihdr, static_cast<std::uint32_t>(cy));
    ihdr.push_back(8);  // bit depth
    ihdr.push_back(2);  // colour type: RGB
    ihdr.push_back(0);  // compression: deflate
    ihdr.push_back(0);  // filter method
    ihdr.push_back(0);  // no interlace
    PutChunk(&out, "IHDR", ihdr);
    PutChunk(&out, "IDAT", z);
    PutChunk(&out, "IEND", std::vector<std::uint8_t>());
    return out;
}

}  // namespace op
