#pragma once

#include <cstddef>
#include <string>

namespace tavotest {

// The bytes as lowercase hexadecimal digits, two a byte: how digests are written.
inline std::string hexText(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace tavotest
