#pragma once

#include <string>
#include <string_view>

// The one rule of the characters that have no place in a label the station takes from
// outside (a set's name or serial, a line's name, a port) and shows to people: C0
// controls, DEL, C1 controls, and the bidi controls (U+202A..U+202E, U+2066..U+2069),
// which make a terminal or a page act, or show one serial as another.
class PlainText {
public:
    static bool holdsControl(std::string_view text);
    // The text with each such character, and each byte that is not UTF-8, written as a
    // visible escape ("\u001b", "\u202e", "\xff"); line ends are kept when keepLines.
    // An escape is valid in a JSON string too, so JSON text can pass through it.
    static std::string visible(std::string_view text, bool keepLines = true);
};
