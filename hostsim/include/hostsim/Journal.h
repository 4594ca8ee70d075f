#pragma once

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace hostsim {

// Every host call of the stand-in records one entry here, written as
// "Operation(arg,arg,...)" with numbers in decimal and texts as they are. Tests read
// it to check the order and the arguments of host calls. Thread-safe.
class Journal {
public:
    static void record(std::string entry);
    static std::vector<std::string> entries();
    // The entries whose text starts with prefix, in order.
    static std::vector<std::string> entriesStartingWith(const std::string& prefix);
    static void clear();

    // Records "name(arg,arg,...)"; characters and enumerations are written as numbers.
    template <typename... Args>
    static void call(const char* name, const Args&... args) {
        std::ostringstream out;
        out << name << '(';
        [[maybe_unused]] const char* separator = "";
        ((out << separator << printable(args), separator = ","), ...);
        out << ')';
        record(out.str());
    }

private:
    template <typename T>
    static auto printable(const T& value) {
        if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
            return static_cast<long long>(value);
        } else {
            return value;
        }
    }
};

}  // namespace hostsim
