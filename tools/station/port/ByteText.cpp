/*
 * Turns raw bytes into readable ASCII, one byte at a time, either as a quoted string with escapes
 * or as hex pairs. Zero bytes are handled like others, since the length comes from the view.
 */
#include "ByteText.h"

#include <cstdio>

std::string ByteText::quoted(std::string_view bytes) {
    std::string text = "\"";
    for (char c : bytes) {
        // Where char is signed, 0xE9 would be negative and print as ffffffe9; the unsigned byte
        // prints as e9.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    // Room for a backslash, x, two digits and the terminator.
                    char escape[5];
                    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                    text += escape;
                }
        }
    }
    return text + "\"";
}

std::string ByteText::hex(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        char digits[4];
        // The blank goes before each byte but the first, so none trails: "OK\n" gives "4f 4b 0a".
        std::snprintf(digits, sizeof digits, "%s%02x", text.empty() ? "" : " ",
                      static_cast<unsigned char>(c));
        text += digits;
    }
    return text;
}
