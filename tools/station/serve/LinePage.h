#pragma once

#include <string_view>

// The line's page, carried in the program: a line's PC has no internet, so the page loads
// nothing from elsewhere. The script builds every element with textContent, so that a
// set's name, serial or reason is always shown as text.
class LinePage {
public:
    static std::string_view html();
    static std::string_view style();
    static std::string_view script();
};
