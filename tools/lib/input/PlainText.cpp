/*
 * Walks text one UTF-8 code point at a time, to find control characters or to write them out as
 * escapes. Both public methods step through the text with the same decoder, which reports a length
 * of at least one byte, so ill-formed input still moves them on. They differ on bytes that are not
 * UTF-8: the search passes over them, while the rewriting escapes each one.
 */
#include "PlainText.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr std::uint32_t invalid = 0xffffffff;

// The code point that starts at text[at] and its length in bytes; invalid and one byte
// when the bytes there are not UTF-8.
std::pair<std::uint32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    // No length for a continuation byte (0x80 to 0xbf), nor for 0xc0 and 0xc1, which could only
    // start overlong forms of ASCII.
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > text.size()) return {invalid, 1};
    // The mask keeps the lead's payload bits: for e2 80 ae, 0xe2 & 0x0f is 2, then 0x80, then
    // 0x202e, a bidi control.
    std::uint32_t point = lead & (0x7fU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) return {invalid, 1};
        point = (point << 6) | (next & 0x3fU);
    }
    // The smallest point that needs this length; a lower one is an overlong form, refused so that
    // each character has one spelling.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return {invalid, 1};
    return {point, length};
}

bool isControl(std::uint32_t point) {
    return point < 0x20 || (point >= 0x7f && point <= 0x9f) || (point >= 0x202a && point <= 0x202e) ||
           (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

bool PlainText::holdsControl(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = codePointAt(text, at);
        if (point != invalid && isControl(point)) return true;
        at += length;
    }
    return false;
}

std::string PlainText::visible(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = codePointAt(text, at);
        char escaped[16];  // room for any code point's digits, as the compiler counts them
        if (point == invalid) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at]));
            out += escaped;
        } else if (isControl(point) && !(keepLines && point == '\n')) {
            // Four digits are enough, since the highest point isControl accepts is 0x2069.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point));
            out += escaped;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}
