/*
 * Builds CLI11 validators from lambdas that return an empty string for a good value and otherwise
 * the message, with the value in it. The whole-number checks parse with from_chars, the fractional
 * ones with CLI11's lexical_cast, and range tests follow. checkLineFile stands apart: it touches
 * the file system and throws instead of returning text.
 */
#include "OptionChecks.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace optionchecks {

// CLI11's own ranges print the largest double in full; these say what is wanted.
CLI::Validator wholeNumber(unsigned least) {
    return {[least](const std::string& value) {
                unsigned number = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                // from_chars stops at the first character it cannot use, so the test of end
                // refuses "12x"; for an unsigned target it takes no minus sign, and a number past
                // UINT_MAX comes back as an error.
                const bool valid =
                    error == std::errc() && end == value.data() + value.size() && number >= least;
                return valid ? std::string()
                             : "not a whole number from " + std::to_string(least) + " to " +
                                   std::to_string(UINT_MAX) + ": " + value;
            },
            ""};
}

CLI::Validator classOr(const CLI::Validator& number) {
    return {[number](std::string& value) { return value == "class" ? std::string() : number(value); }, ""};
}

// CLI11's own conversion takes "-3" as 2^64 - 3.
CLI::Validator seedNumber() {
    return {[](const std::string& value) {
                std::uint64_t number = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                const bool valid = error == std::errc() && end == value.data() + value.size();
                return valid ? std::string() : "not a number from 0 to 2^64 - 1: " + value;
            },
            ""};
}

CLI::Validator numberZeroOrAbove() {
    return {[](const std::string& value) {
                double number = 0;
                // NaN fails the comparison with 0; infinity passes it and is caught by isfinite.
                const bool valid =
                    CLI::detail::lexical_cast(value, number) && number >= 0 && std::isfinite(number);
                return valid ? std::string() : "not a number 0 or above: " + value;
            },
            ""};
}

CLI::Validator secondsOfADay() {
    return {[](const std::string& value) {
                double number = 0;
                const bool valid = CLI::detail::lexical_cast(value, number) && number >= 0 && number <= 86400;
                return valid ? std::string() : "not a number of seconds from 0 to 86400: " + value;
            },
            ""};
}

void checkLineFile(const std::string& path) {
    if (path.empty()) return;
    std::string why;
    if (std::filesystem::is_directory(path)) {
        why = "is a folder";
    } else {
        // Tries the folder, not the file itself: the line file is written beside its place and
        // renamed, so a new name must be creatable there. mkstemp replaces the X's and creates the
        // file, which is removed at once.
        std::string probe = path + ".XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) why = std::string("cannot be written: ") + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    if (!why.empty()) throw CLI::ValidationError("--line-file", path + ": " + why);
}

}  // namespace optionchecks
