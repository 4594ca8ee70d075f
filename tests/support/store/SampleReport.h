#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace storetest {

// What a sample set's report says about it.
struct SampleSet {
    std::string runUuid = "8d2c4a5e-0f6b-4c8e-9a41-3b7d2e9f1c60";
    std::string line = "L1";  // empty: the run names no line
    std::string name = "A1";
    std::string serial = "SN1";  // empty: none
    std::string started = "2026-12-25T19:30:00.123Z";
    std::string ended = "2026-12-25T19:31:10.456Z";
    std::string verdict = "pass";
    std::string id{};  // the set id; empty: none, as a report of a station before set ids
};

// A whole report of an ended set in the shape the station writes: two colour
// temperatures (the second failed when the verdict is not "pass"), each with a path of
// readings, and two copy checks (the second one, when the verdict is not "pass",
// incomplete, without its reading). Every
// figure differs from the others, so that a column read from the wrong place shows.
nlohmann::json sampleReport(const SampleSet& set = {});

}  // namespace storetest
