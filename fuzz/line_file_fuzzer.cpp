// Hands arbitrary text to the line file parser. Any input ends in a list of sets or a
// usage error (StationError with ExitStatus::Usage); any other exception is a finding,
// and so is a set accepted that would name a file outside the report folder or share
// a name or a port, or with a serial or a line name that calibrate would refuse.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>

#include "LineFile.h"
#include "StationError.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;

bool plain(const std::string& text) { return !text.empty() && text.find('\0') == std::string::npos; }

bool fair(const std::string& label) { return label.empty() || LineFile::labelProblem(label).empty(); }

void check(const LineFile& file) {
    const std::vector<LineFile::Set>& sets = file.sets;
    require(!sets.empty(), "an empty list of sets accepted");
    require(fair(file.line), "a line name calibrate --line refuses: " + file.line);
    std::set<std::string> names;
    std::set<std::string> ports;
    for (const auto& set : sets) {
        require(plain(set.name) && plain(set.port) && plain(set.meter), "an empty text or a NUL character");
        require(set.pattern.find('\0') == std::string::npos, "a NUL character in the pattern");
        require(set.name.find('/') == std::string::npos && set.name != "." && set.name != "..",
                "a name that is not a file name: " + set.name);
        require(fair(set.serial), "a serial calibrate --serial refuses: " + set.serial);
        require(names.insert(set.name).second, "a name twice: " + set.name);
        require(ports.insert(set.port).second, "a port twice: " + set.port);
        require(set.meter.starts_with("sim:") == set.pattern.empty(),
                "a pattern beside the sim meter, or none beside another");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        check(LineFile::parse(text, "fuzz.json"));
    } catch (const StationError& error) {
        require(error.status() == ExitStatus::Usage,
                std::string("a StationError other than a usage error: ") + error.what());
    } catch (const std::exception& error) {
        fuzzfinding::fail(std::string("LineFile::parse threw another exception than StationError: ") +
                          error.what());
    }
    return 0;
}
