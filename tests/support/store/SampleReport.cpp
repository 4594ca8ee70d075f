/*
 * Builds a calibration report as JSON from a few chosen fields and fixed figures. sampleReport
 * assembles the run, the set and the copies, temperature makes one colour temperature with its
 * path, and reading makes one measurement. The figures are computed from the choice and the step,
 * so the same input gives the same report.
 */
#include "SampleReport.h"

namespace storetest {

namespace {

using nlohmann::json;

json reading(unsigned choice, const char* level, unsigned step, bool copyCheck) {
    // Steps move the third decimal and choices the fourth, so readings stay apart: step 2 of
    // choice 1 shifts by 0.0021 and gives X 95.1021.
    const double shift = step * 0.001 + choice * 0.0001;
    // The JSON library turns a brace list of pairs that start with a string into an object and
    // other lists into arrays, so words becomes an array of six numbers.
    return {{"choice", choice},
            {"level", level},
            {"level_percent", level[0] == 'g' ? 80.0 : 20.0},
            {"words", {1000 + step, 1010 + step, 1020 + step, 60 + step, 61 + step, 62 + step}},
            {"X", 95.1 + shift},
            {"Y", 100.2 + shift},
            {"Z", 120.3 + shift},
            {"x", 0.2831 + shift},
            {"y", 0.2972 + shift},
            {"duv", 0.0041 - shift},
            {"copy_check", copyCheck}};
}

json temperature(unsigned choice, const char* text, bool passed) {
    json path = json::array();
    // Steps 0 and 1 are gain readings at 80 percent and step 2 is the offset reading at 20.
    for (unsigned step = 0; step < 3; ++step)
        path.push_back(reading(choice, step == 2 ? "offset" : "gain", step, false));
    json entry = {
        {"choice", choice},
        {"target", {{"text", text}, {"x", 0.2831 + choice * 0.01}, {"y", 0.2971 + choice * 0.01}}},
        {"tolerance_duv", {{"gain", 0.002 + choice * 0.0001}, {"offset", 0.004 + choice * 0.0001}}},
        {"verdict", passed ? "pass" : "fail"},
        {"reads", 3 + choice},
        {"copy_checks", 1},
        {"words", {1002 + choice, 1012, 1022, 62, 63, 64}},
        {"words_in_set", {1002 + choice, 1012, 1022, 62, 63, 64}},
        {"final",
         {{"x", 0.2832 + choice * 0.01}, {"y", 0.2973}, {"duv", 0.0004 + choice * 0.0001}, {"de2000", 0.31}}},
        {"final_offset",
         {{"x", 0.2835 + choice * 0.01}, {"y", 0.2977}, {"duv", 0.0012 + choice * 0.0001}, {"de2000", 0.62}}},
        {"path", path}};
    // The key is absent from a temperature that passed, not empty.
    if (!passed) entry["reason"] = "gain Δu′v′ 0.0031 above its tolerance after 4 readings";
    return entry;
}

}  // namespace

json sampleReport(const SampleSet& set) {
    // Only the exact word "pass" counts; with "incomplete", say, the report carries that verdict
    // while its second temperature says "fail".
    const bool passed = set.verdict == "pass";
    json run = {{"uuid", set.runUuid},
                {"started", "2026-12-25T19:29:58.000Z"},
                {"station_host", "station-7"},
                {"tool_version", "0.9.0"},
                {"recipe_digest", "sha256:5a1f"},
                {"meter", {{"kind", "simulated"}, {"class", "analyser"}}}};
    // An empty field leaves its key out, so a reader meets a missing value and not an empty
    // string; serial and id below do the same.
    if (!set.line.empty()) run["line"] = set.line;
    json about = {
        {"name", set.name}, {"port", "/dev/ttyUSB3"}, {"started", set.started}, {"ended", set.ended}};
    if (!set.serial.empty()) about["serial"] = set.serial;
    if (!set.id.empty()) about["id"] = set.id;
    // The copies read at steps 7 and 8, beyond the steps 0 to 2 of the paths, so their figures
    // cannot be taken for a path's.
    json copies = json::array(
        {{{"source", 2}, {"choice", 0}, {"verdict", "pass"}, {"reading", reading(0, "gain", 7, true)}}});
    // A set passes only when every copy did.
    copies.push_back(passed ? json{{"source", 3},
                                   {"choice", 1},
                                   {"verdict", "pass"},
                                   {"reading", reading(1, "gain", 8, true)}}
                            : json{{"source", 3},
                                   {"choice", 1},
                                   {"verdict", "incomplete"},
                                   {"reason", "the set stopped answering during the copy"}});
    json report = {{"mode", "calibrate"},
                   {"verdict", set.verdict},
                   {"run", run},
                   {"recipe", {{"colour_temperatures", json::array({0, 1})}, {"max_reads", 12}}},
                   {"set", about},
                   {"store", "written"},
                   {"meter_noise", {{"class", "analyser"}, {"source", "recipe"}}},
                   {"colour_temperatures",
                    json::array({temperature(0, "9300 K", true), temperature(1, "6500 K", passed)})},
                   {"copies", copies}};
    return report;
}

}  // namespace storetest
