/*
 * Turns a line file's JSON into the list of sets to run, or throws at the first fault, so that a
 * caller gets a whole checked list or nothing. load reads the file and hands its text to parse,
 * which walks the entries in order. Checker holds the source's name and makes each fault a
 * StationError that names the key. The checks shared by both kinds of entry come first, then those
 * of a fixture or a batch set. Names and devices are also compared with those of earlier entries.
 */
#include "LineFile.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "Equipment.h"
#include "InputFile.h"
#include "JsonText.h"
#include "PlainText.h"
#include "SerialPort.h"
#include "StationError.h"

namespace {

using nlohmann::json;

// "%g" drops trailing zeros, so bounds read as "0.1" and "3600", where std::to_string would write
// "0.100000".
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A name is its report's file name, NAME.json, and starts every output line of its set.
constexpr std::size_t longestName = 64;
// A serial number or a line's name is a label, not a text.
constexpr std::size_t longestLabel = 128;

// The device a port opens: the file's identity after links (so that "/dev/ttyUSB0", a
// link to it and "/dev/../dev/ttyUSB0" are one), or for a port that does not exist yet,
// its lexically normalised absolute path.
std::string deviceOf(const std::string& port) {
    // stat follows links, so a link and its target give the same device and inode numbers.
    struct stat status {};
    if (::stat(port.c_str(), &status) == 0)
        return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // Here the spelling alone counts and links are not followed: "/dev/../dev/ttyUSB9" becomes
    // "path /dev/ttyUSB9". If no absolute path can be had, the port's text is used as given. The
    // "file " and "path " prefixes keep the two kinds from matching each other.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(port, failed);
    return "path " + (failed ? port : absolute.lexically_normal().string());
}

class Checker {
public:
    explicit Checker(std::string source) : source_(std::move(source)) {}

    // Gives messages such as "line file F: sets[0].port: missing". It does not return, so the
    // checks after a call to it may rely on what was tested.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw StationError(ExitStatus::Usage, "line file " + source_ + ": " + key + ": " + problem);
    }

    // An empty where means a key of the root object. A key that is there but empty is a fault, so
    // an empty result means that an optional key was not given.
    std::string text(const json& set, const std::string& where, const char* key, bool required) const {
        const std::string name = where.empty() ? std::string(key) : where + "." + key;
        // Tested before set[key]: on a const json, operator[] with a key that is not there is
        // undefined.
        if (!set.contains(key)) {
            if (required) fail(name, "missing");
            return {};
        }
        if (!set[key].is_string()) fail(name, "must be a string");
        std::string value = set[key].get<std::string>();
        if (value.empty()) fail(name, "empty");
        // As a C string the value would end at the NUL, and deviceOf's stat would look at a
        // shorter path than the one given.
        if (value.find('\0') != std::string::npos) fail(name, "holds a NUL character");
        // A line end splits every output line of the set, and a terminal acts on the rest.
        if (PlainText::holdsControl(value)) fail(name, LineFile::controlProblem(value));
        return value;
    }

    void checkName(const std::string& where, const std::string& name) const {
        const std::string problem = LineFile::nameProblem(name);
        if (!problem.empty()) fail(where, problem);
    }

    // A serial number or a line's name: any text on one line.
    std::string label(const json& object, const std::string& where, const char* key) const {
        std::string value = text(object, where, key, false);
        // Empty here means not given, as text refuses an empty string; labelProblem would report
        // it as a fault.
        const std::string problem = value.empty() ? std::string() : LineFile::labelProblem(value);
        if (!problem.empty()) fail(where.empty() ? std::string(key) : where + "." + key, problem);
        return value;
    }

    // The specs as calibrate takes them, but a line cannot prompt for each set's pattern.
    void checkEquipment(const std::string& where, const LineFile::Set& set) const {
        const Equipment::Check found = Equipment::check(set.meter, set.pattern);
        if (found.fault == Equipment::Check::Meter)
            fail(where + ".meter", "\"" + set.meter + "\" is not " + std::string(Equipment::meterKinds));
        // The sim meter is settled first, as it alone may go without a pattern; the checks below
        // then hold for the other meters.
        if (found.sim && found.fault == Equipment::Check::Pattern)
            fail(where + ".pattern", "the sim meter shows its own patterns");
        if (found.sim) return;
        if (set.pattern.empty())
            fail(where + ".pattern", "missing: with a meter other than sim, give \"command:CMD\"");
        // "prompt" is named apart because the check of the specs alone need not refuse it.
        if (found.fault == Equipment::Check::Pattern || set.pattern == "prompt")
            fail(where + ".pattern",
                 "\"" + set.pattern + "\" is not command:CMD (a line cannot prompt for it)");
    }

    // A fixture's own keys, and no key it does not know but a line controller's "x-".
    void fixtureKeys(const json& entry, const std::string& where, LineFile::Set& set) const {
        for (const auto& [key, value] : entry.items()) {
            if (!fixtureKey(key))
                fail(where + "." += key, "not a fixture's key (a line controller's begins with \"x-\")");
        }
        set.scanner = text(entry, where, "scanner", false);
        if (entry.contains("scanner_baud")) {
            const json& baud = entry["scanner_baud"];
            const auto bauds = SerialPort::supportedBauds();
            // The type is tested first, as get would throw json's own exception on a string. The
            // value is compared at 64 bits, before it is narrowed: 4294976896 would become 9600 as
            // a 32-bit number and pass.
            if (!baud.is_number_unsigned() ||
                std::find(bauds.begin(), bauds.end(), baud.get<std::uint64_t>()) == bauds.end())
                fail(where + ".scanner_baud", "must be a speed a port takes: 9600, 19200, ... 921600");
            set.scannerBaud = baud.get<unsigned>();
        }
        // The fallback is the value Set starts with, so the defaults, 10 and 3 seconds, stand in
        // one place, in LineFile.h.
        set.scanTimeout = number(entry, where, "scan_timeout", set.scanTimeout, 0.1, 3600);
        set.leaveAfter = number(entry, where, "leave_after", set.leaveAfter, 0.1, 3600);
        set.andon = text(entry, where, "andon", false);
        // "command:" is 8 characters long, so a size of 8 is the prefix without a command.
        if (!set.andon.empty() && (!set.andon.starts_with("command:") || set.andon.size() == 8))
            fail(where + ".andon", "\"" + set.andon + "\" is not command:CMD");
        if (set.scanner == "command:") fail(where + ".scanner", "command: without a command");
    }

private:
    static bool fixtureKey(const std::string& key) {
        // "serial" is not among them: a fixture's entry that gives one is refused, while a batch
        // entry's is read. A new fixture key must be added here as well as read in fixtureKeys.
        static const std::set<std::string> known{"name",         "port",        "meter",
                                                 "pattern",      "scanner",     "scanner_baud",
                                                 "scan_timeout", "leave_after", "andon"};
        return key.starts_with("x-") || known.contains(key);
    }

    // A number of seconds or a speed, within its bounds; fallback when it is not there.
    double number(const json& entry, const std::string& where, const char* key, double fallback, double least,
                  double most) const {
        if (!entry.contains(key)) return fallback;
        const json& value = entry[key];
        if (!value.is_number()) fail(where + "." + key, "must be a number");
        const double given = value.get<double>();
        // Both bounds are allowed. Written as a negation so that a NaN, which fails every
        // comparison, would be refused too.
        if (!(given >= least && given <= most))
            fail(where + "." + key, "must be from " + shortNumber(least) + " to " + shortNumber(most));
        return given;
    }

    std::string source_;
};

}  // namespace

// dump's default handler throws on bytes that are not UTF-8; with replace, a bad name still gets
// its message instead of another exception. The text comes back in quotes.
std::string LineFile::controlProblem(const std::string& text) {
    // As JSON writes it, so that "\n" reads as such, and bytes that are not UTF-8 as U+FFFD.
    return PlainText::visible(json(text).dump(-1, ' ', false, json::error_handler_t::replace)) +
           " holds a control character";
}

std::string LineFile::nameProblem(const std::string& name) {
    if (name.empty()) return "empty";
    // The length is tested before the checks that quote the name, so an overlong name is not
    // repeated in the message. It counts bytes, not characters: "é" in UTF-8 takes 2 of the 64.
    if (name.size() > longestName)
        return "is " + std::to_string(name.size()) + " bytes long: at most " + std::to_string(longestName) +
               ", as it names the report NAME.json";
    if (PlainText::holdsControl(name)) return controlProblem(name);
    if (name.find('/') != std::string::npos) return '"' + name + R"(" holds "/": it names a file)";
    if (name == "." || name == "..") return "\"" + name + "\" cannot name a file";
    return {};
}

std::string LineFile::labelProblem(const std::string& label) {
    if (label.empty()) return "empty";
    if (label.size() > longestLabel)
        return "is " + std::to_string(label.size()) + " bytes long: at most " + std::to_string(longestLabel);
    if (PlainText::holdsControl(label)) return controlProblem(label);
    return {};
}

// parse stays outside the try, as its faults already carry the file's name and key.
LineFile LineFile::load(const std::string& path, Entries entries) {
    std::string text;
    try {
        text = InputFile::read(path);
    } catch (const InputFileError& error) {
        throw StationError(ExitStatus::Usage, std::string("line file ") + error.what());
    }
    return parse(text, path, entries);
}

LineFile LineFile::parse(const std::string& text, const std::string& source, Entries entries) {
    const Checker check(source);
    json root;
    try {
        root = JsonText::parse(text);
    } catch (const JsonTextError& error) {
        check.fail(error.key().empty() ? "JSON" : error.key(), error.problem());
    }
    if (!root.is_object() || !root.contains("sets")) check.fail("sets", "missing");
    // An empty list is refused here, and LineRun::run relies on it when it takes the first set.
    if (!root["sets"].is_array() || root["sets"].empty())
        check.fail("sets", "must be a list of one set or more");
    LineFile file;
    file.line = check.label(root, "", "line");
    std::vector<Set>& sets = file.sets;
    // From the device, as deviceOf names it, to the name of the first set on it, for the message
    // about a second one.
    std::map<std::string, std::string> portOwners;
    for (std::size_t i = 0; i < root["sets"].size(); ++i) {
        const json& entry = root["sets"][i];
        const std::string where = "sets[" + std::to_string(i) + "]";
        if (!entry.is_object()) check.fail(where, "must be an object");
        Set set;
        set.name = check.text(entry, where, "name", true);
        check.checkName(where + ".name", set.name);
        // Names must differ because LineRun::reportPath makes the report's path from the name: two
        // equal ones would share a file.
        for (const Set& earlier : sets) {
            if (earlier.name == set.name) check.fail(where + ".name", "\"" + set.name + "\" is there twice");
        }
        set.port = check.text(entry, where, "port", true);
        // emplace leaves an existing entry alone, so owner is the earlier set. With A1 on
        // "/dev/ttyUSB0" and A2 on "/dev/../dev/ttyUSB0", the second entry fails at sets[1].port
        // as A1's too.
        const auto [owner, fresh] = portOwners.emplace(deviceOf(set.port), set.name);
        if (!fresh) check.fail(where + ".port", "\"" + set.port + "\" is " + owner->second + "'s too");
        set.meter = check.text(entry, where, "meter", true);
        set.pattern = check.text(entry, where, "pattern", false);
        check.checkEquipment(where, set);
        // Unknown keys are refused for fixtures alone; a batch entry's are passed over.
        if (entries == Entries::Fixtures) {
            check.fixtureKeys(entry, where, set);
        } else {
            set.serial = check.label(entry, where, "serial");
        }
        sets.push_back(std::move(set));
    }
    return file;
}
