// Bytes as lowercase hex and back: the one codec of the simulator's control
// channel, used by the simulator and by its clients.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace hex
{

inline std::string ToHex(const void* pv, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(pv);
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i)
    {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
    return out;
}

inline std::string ToHex(const std::string& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// False, with *pOut untouched, when the text is not whole bytes of hex digits
// (either case).
template <typename Bytes> bool FromHex(const std::string& s, Bytes* pOut)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (s.size() % 2)
        return false;
    Bytes out;
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2)
    {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<typename Bytes::value_type>(hi << 4 | lo));
    }
    *pOut = std::move(out);
    return true;
}

} // namespace hex
