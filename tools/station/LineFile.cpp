/*
 * Turns a line file, a JSON object whose "sets" array describes the sets of one line, into a list
 * of LineFile::Set. load reads the bytes and passes them to parse, which runs each entry through
 * one Checker in a fixed order and compares it with the entries before it. The first problem
 * throws a usage StationError naming the source and the key, so a caller gets the whole list or
 * none of it.
 */
#include "LineFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "StationError.h"

namespace {

using nlohmann::json;

class Checker {
public:
    explicit Checker(std::string source) : source_(std::move(source)) {}

    // Being noreturn, it lets the code after a check rely on what was checked.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw StationError(ExitStatus::Usage, "line file " + source_ + ": " + key + ": " + problem);
    }

    // An empty result means that an optional key is absent: a key that is present must hold a
    // non-empty string, or the load fails.
    std::string text(const json& set, const std::string& where, const char* key, bool required) const {
        const std::string name = where + "." + key;
        if (!set.contains(key)) {
            if (required) fail(name, "missing");
            return {};
        }
        if (!set[key].is_string()) fail(name, "must be a string");
        std::string value = set[key].get<std::string>();
        if (value.empty()) fail(name, "empty");
        if (value.find('\0') != std::string::npos) fail(name, "holds a NUL character");
        return value;
    }

    void checkName(const std::string& where, const std::string& name) const {
        if (name.find('/') != std::string::npos) fail(where, '"' + name + R"(" holds "/": it names a file)");
        if (name == "." || name == "..") fail(where, "\"" + name + "\" cannot name a file");
    }

    void checkEquipment(const std::string& where, const LineFile::Set& set) const {
        // "sim:" is 4 characters and "command:" 8, so the size tests refuse a prefix with nothing
        // after it.
        const bool sim = set.meter.starts_with("sim:") && set.meter.size() > 4;
        const bool known = sim || set.meter == "spotread" || set.meter.starts_with("spotread:") ||
                           (set.meter.starts_with("command:") && set.meter.size() > 8);
        if (!known)
            fail(where + ".meter", "\"" + set.meter + "\" is not sim:PATH, spotread[:ARGS] or command:CMD");
        if (sim && !set.pattern.empty()) fail(where + ".pattern", "the sim meter shows its own patterns");
        if (sim) return;
        if (set.pattern.empty())
            fail(where + ".pattern", "missing: with a meter other than sim, give \"command:CMD\"");
        if (!set.pattern.starts_with("command:") || set.pattern.size() <= 8)
            fail(where + ".pattern",
                 "\"" + set.pattern + "\" is not command:CMD (a line cannot prompt for it)");
    }

private:
    std::string source_;
};

}  // namespace

std::vector<LineFile::Set> LineFile::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty file ends here too, since inserting a stream buffer that yields no characters sets
    // failbit.
    if (!file || !(text << file.rdbuf()))
        throw StationError(ExitStatus::Usage, "line file " + path + ": cannot be read");
    return parse(text.str(), path);
}

std::vector<LineFile::Set> LineFile::parse(const std::string& text, const std::string& source) {
    const Checker check(source);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        check.fail("JSON", error.what());
    }
    // The contains test has to come first: on a non-const json object, root["sets"] would insert a
    // null for a missing key.
    if (!root.is_object() || !root.contains("sets")) check.fail("sets", "missing");
    if (!root["sets"].is_array() || root["sets"].empty())
        check.fail("sets", "must be a list of one set or more");
    std::vector<Set> sets;
    std::map<std::string, std::string> portOwners;
    for (std::size_t i = 0; i < root["sets"].size(); ++i) {
        const json& entry = root["sets"][i];
        const std::string where = "sets[" + std::to_string(i) + "]";
        if (!entry.is_object()) check.fail(where, "must be an object");
        Set set;
        set.name = check.text(entry, where, "name", true);
        check.checkName(where + ".name", set.name);
        for (const Set& earlier : sets) {
            if (earlier.name == set.name) check.fail(where + ".name", "\"" + set.name + "\" is there twice");
        }
        set.port = check.text(entry, where, "port", true);
        // emplace leaves an existing entry alone and returns it, so owner is the set that claimed
        // the port first. If A1 and A2 both give /dev/ttyUSB0, the message at A2 says it "is A1's
        // too". Ports are compared as written.
        const auto [owner, fresh] = portOwners.emplace(set.port, set.name);
        if (!fresh) check.fail(where + ".port", "\"" + set.port + "\" is " + owner->second + "'s too");
        set.meter = check.text(entry, where, "meter", true);
        set.pattern = check.text(entry, where, "pattern", false);
        check.checkEquipment(where, set);
        sets.push_back(std::move(set));
    }
    return sets;
}
