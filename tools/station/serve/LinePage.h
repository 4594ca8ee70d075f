#pragma once

#include <span>
#include <string_view>

// The line's page: its HTML, style and scripts are files of their own under page/ that
// the build makes part of the program, as a line's PC has no internet and the page loads
// nothing from elsewhere. The scripts build every element with textContent, so that a
// set's name, serial or reason is always shown as text.
class LinePage {
public:
    struct File {
        std::string_view path;  // where it is served
        std::string_view type;  // its Content-Type
        std::string_view bytes;
    };
    // The page itself, served at / and at each set's /sets/NAME.
    static const File& html();
    // Its style and scripts, each at its own path.
    static std::span<const File> parts();
};
