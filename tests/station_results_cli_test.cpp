// tavo-station results against a real SQLite store, filled as a line fills it: each
// set's report through finishSet. Three runs over two days, serial SN-7 calibrated in
// each of them: the summary's counts and first-pass yield, the failed sets, the newest
// of a serial's records with the count of the others, the CSV, the drawing, and the
// command line's faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ResultsStore.h"
#include "StationCli.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;

// Exit statuses the tests expect: 1 is for a request that was understood but found nothing, as for
// an unknown serial, and 2 for a command line that can't be carried out as written.
constexpr int done = 0;
constexpr int failed = 1;
constexpr int usage = 2;

// The tests rely on how the sets are spread over these runs: run1 and run2 hold an A1 and an A2
// each, run3 only an A1, so run3's UUID alone names a single set.
const std::string run1 = "11111111-1111-4111-8111-111111111111";
const std::string run2 = "22222222-2222-4222-8222-222222222222";
const std::string run3 = "33333333-3333-4333-8333-333333333333";

json level(double duv) { return {{"x", 0.2848}, {"y", 0.2932}, {"duv", duv}, {"de2000", duv * 400}}; }

// One entry of a report's colour_temperatures. The verdict is taken as given, not worked out from
// gainDuv, and the offset's Δu′v′ is twice the gain's: 0.0008 gives 0.0016, against tolerances of
// 0.001 and 0.002.
json temperature(unsigned choice, const std::string& verdict, unsigned reads, double gainDuv) {
    json entry = {{"choice", choice},
                  {"target", {{"text", choice == 0 ? "9300 K" : "6500 K"}, {"x", 0.2848}, {"y", 0.2932}}},
                  {"tolerance_duv", {{"gain", 0.001}, {"offset", 0.002}}},
                  {"verdict", verdict},
                  {"reads", reads},
                  {"copy_checks", 0u},
                  {"words", {1024u, 1030u, 1010u, 512u, 515u, 505u}},
                  {"words_in_set", {1024u, 1030u, 1010u, 512u, 515u, 505u}},
                  {"final", level(gainDuv)},
                  {"final_offset", level(gainDuv * 2)},
                  {"path", json::array()}};
    // The reason key exists only in an entry that did not pass.
    if (verdict != "pass")
        entry["reason"] = "not within tolerance after " + std::to_string(reads) + " readings";
    return entry;
}

// A set's report as the station writes it, with the run and the set that name it.
json report(const std::string& run, const std::string& name, const std::string& serial,
            const std::string& started, bool passed) {
    // The set ends at the moment it starts, so each set here counts as ended and one timestamp
    // decides both its place in the order and its day.
    json set = {{"name", name}, {"port", "/dev/ttyUSB0"}, {"started", started}, {"ended", started}};
    // Without a serial the key is absent, not an empty string.
    if (!serial.empty()) set["serial"] = serial;
    // Colour temperature 0 passes in each report and only 1 follows the set's verdict, so the
    // yield of colour temperature 1 equals the share of sets that passed.
    json report = {{"mode", "calibrate"},
                   {"verdict", passed ? "pass" : "fail"},
                   {"meter_noise", {{"class", "colorimeter"}}},
                   {"colour_temperatures",
                    {temperature(0, "pass", 5, 0.0004),
                     temperature(1, passed ? "pass" : "fail", passed ? 7 : 12, 0.0008)}},
                   {"copies", json::array()},
                   {"run",
                    {{"uuid", run},
                     {"line", "L1"},
                     {"started", started},
                     {"station_host", "station-1"},
                     {"tool_version", "1.0.0"},
                     {"recipe_digest", "sha256:00"},
                     {"meter", {{"kind", "simulated"}}}}},
                   {"recipe", {{"max_reads", 12}}},
                   {"set", set},
                   {"store", "written"}};
    if (!passed) report["failure"] = "colour-temp 1: not within tolerance";
    return report;
}

// What one command left behind: its exit status and the text of its two output streams, kept apart
// so that a test can print err when the status is wrong.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Gives each test its own folder and a store filled with the same five sets, then runs the command
// in this process against it. GoogleTest builds a new fixture for each test, so a set added by one
// test is not seen by the next.
class ResultsCli : public testing::Test {
protected:
    ResultsCli() {
        const auto store = openResultsStore(db);
        store->migrate();
        // Three passes and two fails; four sets on 1 March and one on 2 March; SN-7 three times,
        // SN-8 and SN-9 once each. The counts expected below follow from this list, so a change
        // here changes them too. EXPECT is used because ASSERT returns from the function, which a
        // constructor does not allow.
        for (const json& each : {report(run1, "A1", "SN-7", "2026-03-01T08:00:00.000Z", true),
                                 report(run1, "A2", "SN-8", "2026-03-01T08:00:00.500Z", false),
                                 report(run2, "A1", "SN-7", "2026-03-01T09:00:00.000Z", true),
                                 report(run2, "A2", "SN-9", "2026-03-01T09:00:00.500Z", true),
                                 report(run3, "A1", "SN-7", "2026-03-02T10:00:00.000Z", false)})
            EXPECT_TRUE(store->finishSet(each));
    }

    // Takes the arguments by value because it puts the subcommand before them and the store's URL
    // after them; callers give only what comes between.
    Outcome results(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "results");
        arguments.insert(arguments.end(), {"--db", db});
        std::istringstream in;
        std::ostringstream out, err;
        const int status = StationCli::run(arguments, in, out, err);
        return {status, out.str(), err.str()};
    }

    // Must stay declared before db: members are initialised in the order of their declaration, and
    // db's initialiser reads folder. Both are ready before the constructor's body opens the store.
    tavotest::TempFolder folder{"tavo-results"};
    const std::string db = "sqlite:" + (folder / "results.db");
};

TEST_F(ResultsCli, SummaryAsJson) {
    const Outcome summary = results({"summary", "--json"});
    ASSERT_EQ(summary.status, done) << summary.err;
    const json figures = json::parse(summary.out);
    EXPECT_EQ(figures["sets"], 5);
    // Units SN-7, SN-8, SN-9: SN-7's first calibration passed, SN-8's failed, SN-9's
    // passed: 2 of 3.
    EXPECT_EQ(figures["first_pass"]["units"], 3);
    EXPECT_NEAR(figures["first_pass_yield"].get<double>(), 2.0 / 3.0, 1e-12);
    ASSERT_EQ(figures["colour_temperatures"].size(), 2u);
    // Colour temperature 1 passed in 3 of 5.
    EXPECT_NEAR(figures["colour_temperatures"][1]["yield"].get<double>(), 0.6, 1e-12);

    // The second day alone: SN-7's third calibration, the first in that period.
    const json secondDay = json::parse(results({"summary", "--json", "--since", "2026-03-02"}).out);
    // --since keeps the set at 10:00 on 2 March and drops the four of the day before.
    EXPECT_EQ(secondDay["sets"], 1);
    // The first day, to its last millisecond.
    const json firstDay = json::parse(results({"summary", "--json", "--until", "2026-03-01"}).out);
    // A bare date after --until covers that whole day. Taken as its midnight, it would leave out
    // the sets of 08:00 and 09:00 and give 0.
    EXPECT_EQ(firstDay["sets"], 4);
    // All the sets are of line L1. A filter that matches nothing still gives a summary, with a
    // count of 0.
    EXPECT_EQ(json::parse(results({"summary", "--json", "--line", "L2"}).out)["sets"], 0);
}

TEST_F(ResultsCli, SummaryForAPerson) {
    const Outcome summary = results({"summary"});
    ASSERT_EQ(summary.status, done) << summary.err;
    EXPECT_THAT(summary.out, HasSubstr("sets: 5 (fail 2, pass 3)"));
    EXPECT_THAT(summary.out, HasSubstr("first-pass yield: 66.7 % (2 of 3 units)"));
    EXPECT_THAT(summary.out, HasSubstr("colour-temp 1 6500 K: yield 60.0 % (3 of 5)"));
}

TEST_F(ResultsCli, FailedSetsOneObjectALine) {
    const Outcome sets = results({"sets", "--verdict", "fail", "--json"});
    ASSERT_EQ(sets.status, done) << sets.err;
    std::istringstream lines(sets.out);
    std::vector<json> found;
    // Each line must parse by itself: json::parse throws on a partial object or on two in one
    // line, and that fails the test.
    for (std::string line; std::getline(lines, line);) found.push_back(json::parse(line));
    ASSERT_EQ(found.size(), 2u);
    // Newest first.
    EXPECT_EQ(found[0]["name"], "A1");
    EXPECT_EQ(found[0]["serial"], "SN-7");
    EXPECT_EQ(found[0]["started"], "2026-03-02T10:00:00.000Z");
    EXPECT_EQ(found[1]["serial"], "SN-8");
    for (const json& set : found) {
        EXPECT_EQ(set["verdict"], "fail");
        for (const char* key : {"name", "serial", "verdict", "started", "ended"})
            EXPECT_TRUE(set.contains(key)) << key;
    }
}

// Each line is the set's object exactly as the JSON library writes it (keys in order,
// the same escapes), whatever text a name or serial holds.
TEST_F(ResultsCli, ASetListedAsJsonIsWrittenAsTheJsonLibraryWritesIt) {
    // Holds what JSON must escape (quote, backslash, tab, newline, control characters) beside
    // UTF-8 text and a slash, which the library writes unchanged. A newline left unescaped would
    // also split the object over two lines.
    const std::string awkward = "quote \" back\\slash\ttab\nline \x01\x1f Prüfstand 東京 /";
    // The fixture has already migrated this database, so opening it is enough. The new name makes
    // this a sixth record, and its date of 3 March makes it the first listed.
    ASSERT_TRUE(
        openResultsStore(db)->finishSet(report(run3, awkward, awkward, "2026-03-03T10:00:00.000Z", false)));
    const Outcome sets = results({"sets", "--json"});
    ASSERT_EQ(sets.status, done) << sets.err;
    std::istringstream lines(sets.out);
    std::size_t count = 0;
    // Parsing and dumping again gives the library's compact form with sorted keys, so a difference
    // in key order, spacing or escapes shows as unequal text.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(json::parse(line).dump(), line);
    // Guards the loop above, which would pass on empty output.
    EXPECT_EQ(count, 6u);
    const json newest = json::parse(sets.out.substr(0, sets.out.find('\n')));
    EXPECT_EQ(newest["name"], awkward);
    EXPECT_EQ(newest["serial"], awkward);
    EXPECT_EQ(newest["failure"], "colour-temp 1: not within tolerance");
}

TEST_F(ResultsCli, ShowsTheNewestOfASerialAndCountsTheOthers) {
    const Outcome shown = results({"show", "SN-7"});
    ASSERT_EQ(shown.status, done) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("of run " + run3));
    EXPECT_THAT(shown.out, HasSubstr("the newest of 3 records of serial SN-7; 2 others not shown"));
    // The report as it was recorded.
    const json recorded = json::parse(shown.out.substr(shown.out.find('{')));
    // Compares JSON values, not text, so the layout and key order of the printed report don't
    // matter, but a lost, added or changed field does.
    EXPECT_EQ(recorded, report(run3, "A1", "SN-7", "2026-03-02T10:00:00.000Z", false));

    const json asJson = json::parse(results({"show", "SN-7", "--json"}).out);
    EXPECT_EQ(asJson["others"], 2);
    EXPECT_EQ(asJson["set"]["run"], run3);
    EXPECT_EQ(asJson["report"]["verdict"], "fail");
    // By run and name, and by a run's UUID of one set.
    EXPECT_EQ(json::parse(results({"show", run1 + "/A2", "--json"}).out)["set"]["serial"], "SN-8");
    EXPECT_EQ(json::parse(results({"show", run3, "--json"}).out)["others"], 0);
    // A name: A2 in runs 1 and 2.
    const json byName = json::parse(results({"show", "A2", "--json"}).out);
    // Run 2's A2 of 09:00:00.500 is newer than run 1's of 08:00:00.500, so SN-9 is shown and SN-8
    // is the one other.
    EXPECT_EQ(byName["others"], 1);
    EXPECT_EQ(byName["set"]["serial"], "SN-9");

    const Outcome missing = results({"show", "SN-404"});
    EXPECT_EQ(missing.status, failed);
    EXPECT_THAT(missing.err, HasSubstr("no set record is SN-404"));
}

TEST_F(ResultsCli, ExportsARowAColourTemperature) {
    const std::string csv = folder / "results.csv";
    const Outcome exported = results({"export", "--csv", csv});
    ASSERT_EQ(exported.status, done) << exported.err;
    std::ifstream file(csv, std::ios::binary);
    std::vector<std::string> rows;
    for (std::string row; std::getline(file, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 11u);  // the header and 5 sets × 2
    EXPECT_THAT(rows[0], HasSubstr("Line,Run,Set,Serial,"));
    // The CSV writes the time with a space in place of the T and without the Z.
    EXPECT_THAT(rows, testing::Contains(HasSubstr(",SN-7,2026-03-02 10:00:00.000,")));
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_THAT(entry.path().filename().string(), testing::StartsWith("results.")) << entry.path();
}

TEST_F(ResultsCli, DrawsThePlot) {
    const std::string svg = folder / "results.svg";
    ASSERT_EQ(results({"plot", svg}).status, done);
    std::ifstream file(svg);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the XML declaration.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_THAT(text, HasSubstr("</svg>"));
    // Run 1's two sets share the hour of 08:00, and only A1 passed.
    EXPECT_THAT(text, HasSubstr("2026-03-01T08:00 1 of 2"));
}

TEST_F(ResultsCli, CommandLineFaults) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A month or day that doesn't exist gets another message than text that isn't a date at all;
    // the rest are a period that ends before it starts, an unknown verdict and a missing option.
    const std::vector<Case> cases = {
        {{"summary", "--since", "2026-13-01"}, "--since 2026-13-01: no such date or time"},
        {{"summary", "--since", "2026-02-30"}, "no such date or time"},
        {{"summary", "--until", "yesterday"}, "--until yesterday: not a UTC date or time"},
        {{"summary", "--since", "2026-03-02", "--until", "2026-03-01"}, "is before --since"},
        {{"sets", "--verdict", "maybe"}, "--verdict"},
        {{"export"}, "--csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.message);
        const Outcome outcome = results(c.arguments);
        EXPECT_EQ(outcome.status, usage);
        EXPECT_THAT(outcome.err, HasSubstr(c.message));
    }
    // Calls the command directly, since results() would add a second --db.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream noStore;
    // A URL of no store is a usage error too, as for every subcommand that takes --db.
    EXPECT_EQ(StationCli::run({"results", "summary", "--db", "mysql://x"}, in, out, noStore), usage);
    EXPECT_THAT(noStore.str(), HasSubstr("sqlite:PATH"));
}

// Without --db, the station's own store under XDG_DATA_HOME, here the test's folder.
TEST_F(ResultsCli, WithoutDbReadsTheStationsOwnStore) {
    const std::string data = folder / "data";
    std::filesystem::create_directories(data + "/tavo-station");
    // Drops the seven characters of "sqlite:" to get the file's path. The folders are made first
    // because copy_file doesn't create them.
    std::filesystem::copy_file(db.substr(7), data + "/tavo-station/results.db");
    const char* before = std::getenv("XDG_DATA_HOME");
    // Copies the value, as setenv may invalidate the pointer getenv returned. From here on before
    // serves only to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::istringstream in;
    std::ostringstream out, err;
    const int status = StationCli::run({"results", "summary", "--json"}, in, out, err);
    if (before) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // Checked only after the environment is restored: a failing ASSERT returns at once and would
    // leave the changed variable to later tests in this process.
    ASSERT_EQ(status, done) << err.str();
    EXPECT_EQ(json::parse(out.str())["sets"], 5);
}

}  // namespace
