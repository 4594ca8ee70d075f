#pragma once

#include <string>
#include <string_view>

// Bytes from the wire written for a person.
class ByteText {
public:
    // In double quotes, C-style escapes for quotes, backslashes, line ends, tabs and
    // every byte outside printable ASCII ("ACK\n" comes out as "\"ACK\\n\"").
    static std::string quoted(std::string_view bytes);
    // Two lowercase hex digits a byte, separated by blanks.
    static std::string hex(std::string_view bytes);
};
