#pragma once

#include <cstddef>

// The serial factory frame's fixed bytes, shared by the console loop (which completes
// frames split over reads) and the frame reader (which checks them).
namespace frameheader {

constexpr unsigned char marker = 0xFE;

// The frame length that a header byte announces (the top three bits, with 0x09 below
// them), or 0 when the byte is not a header.
constexpr std::size_t announcedLength(unsigned char header) {
    switch (header) {
        case 0x89:
            return 4;
        case 0xA9:
            return 5;
        case 0xC9:
            return 6;
        case 0xE9:
            return 7;
        default:
            return 0;
    }
}

}  // namespace frameheader
