#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "Recipe.h"
#include "ResultsStore.h"

// Who calibrates, where and with what: a line run, or one `calibrate`, is named by a
// random UUID, and each of its sets' reports and records carry it, with the station's
// host, the tool's version, the recipe's digest and the meter, so that a result kept
// anywhere can be told from every other and traced to what made it.
class RunIdentity {
public:
    // A meter as the results name it.
    struct Meter {
        std::string kind;       // "simulated", "spotread" or "command"
        std::string className;  // the repeatability class the verdict counted on; empty when unknown
        std::string serial;     // empty when the instrument gives none
    };

    // A new run, started now. line: the line's name; empty when none is given.
    RunIdentity(const Recipe& recipe, std::string line, std::string toolVersion);

    // A random (version 4) UUID in its usual text form, from the kernel's random source.
    // Throws StationError (Refused) when there is none.
    static std::string newUuid();
    // Whether text is a UUID in its text form: 8-4-4-4-12 hexadecimal digits.
    static bool isUuid(const std::string& text);
    // This machine's host name; "unknown" when it has none.
    static std::string hostName();
    // The meter of a --meter spec, as known before it is opened: its kind, and the class
    // the recipe states for it.
    static Meter meterOf(const std::string& spec, const Recipe& recipe);

    const std::string& uuid() const { return uuid_; }
    const std::string& line() const { return line_; }
    const std::string& started() const { return started_; }
    const Recipe& recipe() const { return recipe_; }

    // The report's "run" object, with the meter of the set.
    nlohmann::json json(const Meter& meter) const;
    // The run as the store begins it.
    RunRecord record(const Meter& meter) const;

private:
    const Recipe& recipe_;
    std::string uuid_;
    std::string line_;
    std::string started_;
    std::string stationHost_;
    std::string toolVersion_;
};
