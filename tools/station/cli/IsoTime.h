#pragma once

#include <string>

// T as the store's text, "2026-12-25T19:30:00.000Z": where what T names (a day, a
// minute, a second or a millisecond) starts or, with after, where the next one starts:
// the store's bounds are "from since" and "before until". T is UTC in ISO 8601, a date
// or a date and time; anything else is a usage error that names the option.
std::string isoTime(const std::string& option, const std::string& text, bool after);
