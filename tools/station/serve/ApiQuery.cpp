#include "ApiQuery.h"

#include <algorithm>
#include <charconv>

#include "PlainText.h"
#include "SetVerdict.h"

namespace {

// The shell pattern that matches the name and nothing else.
std::string exactPattern(const std::string& name) {
    std::string pattern;
    for (const char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// The value of ?key=, or nothing without one. A key given twice is read by its first
// value, as httplib's own get_param_value does.
const std::string* valueOf(const httplib::Params& params, const std::string& key) {
    const auto [first, end] = params.equal_range(key);
    return first == end ? nullptr : &first->second;
}

ApiQuery limited(const httplib::Params& params, std::size_t fallback) {
    ApiQuery read;
    read.query.limit = fallback;
    const std::string* text = valueOf(params, "limit");
    if (text == nullptr) return read;
    std::size_t limit = 0;
    const auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), limit);
    if (failed == std::errc() && end == text->data() + text->size() && limit > 0 &&
        limit <= ApiQuery::largestLimit) {
        read.query.limit = limit;
    } else {
        read.fault = "limit: a number from 1 to " + std::to_string(ApiQuery::largestLimit);
    }
    return read;
}

}  // namespace

ApiQuery ApiQuery::sets(const httplib::Params& params) {
    ApiQuery read = limited(params, defaultLimit);
    const std::string* verdict = valueOf(params, "verdict");
    if (verdict == nullptr) return read;
    if (SetVerdict::isWord(*verdict)) {
        read.query.verdict = *verdict;
    } else {
        // Named before a bad limit: the first word of the query that is wrong.
        read.fault = "verdict: " + SetVerdict::listed();
    }
    return read;
}

ApiQuery ApiQuery::trend(const httplib::Params& params) { return limited(params, defaultTrendSets); }

ApiQuery ApiQuery::named(const std::string& name) {
    ApiQuery read;
    if (plainName(name)) {
        read.query.nameGlob = exactPattern(name);
    } else {
        read.fault = "not a set's name";
    }
    return read;
}

// A control or bidi character has no place in a set's name: "%00", "%E2%80%AE" and their
// kind.
bool ApiQuery::plainName(const std::string& name) { return !name.empty() && !PlainText::holdsControl(name); }
