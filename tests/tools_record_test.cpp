// What tavo-station line and calibrate record of a run, as processes against simulated
// sets: every report names its run (a UUID shared by the run's sets, the host, the
// tool's version, the recipe's digest, the meter), its set (name, serial, port, start
// and end) and the store's word; a line file's "line" and "serial" and calibrate's
// --serial and --line come through as given, quotes, semicolons and non-ASCII included;
// and a store that cannot be reached loses nothing: warned of once, every report kept,
// "store" saying why, the exit status as without a store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "IsoTime.h"
#include "JsonRecords.h"
#include "Recipe.h"
#include "ResultsStore.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using toolstest::SimProcess;
using namespace std::chrono_literals;

// The station reads this text from a file while the tests parse the same constant in-process, so
// the digest and canonical form in a report can be compared with values worked out here.
const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// Labels that would break a statement spliced together, or a careless encoder.
const std::string lineName = R"(L"1'; DROP TABLE sets; -- Linie Ä)";
// One simulated set is started per entry, so the length of this list decides how many sets a line
// has. The killed-station test counts on three: one that ends and two that don't.
const std::vector<std::string> serials = {R"(SN"1";--)", "SN'2'; DELETE", "Seriennr.-Ä3-日本"};

// Version 4 in lower case: the third group must start with 4 and the fourth with 8, 9, a or b.
const std::regex uuidShape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// Every field has a fixed width and the zone is Z, which is what lets two such times be compared
// as plain strings.
const std::regex isoShape(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");

// Returns the path so that a file can be written inside an initializer or an argument list. The
// unnamed stream is destroyed at the end of its statement, so the content is flushed and closed
// before a process is told to read it.
std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string hostName() {
    // Zero-filled, with one byte held back from the call, because gethostname need not terminate a
    // name it had to cut short.
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// "tavo-station 1.2.3" as --version prints it: the version alone.
std::string toolVersion() {
    const auto result = toolstest::run(TAVO_STATION_PROGRAM, {"--version"}, 10s);
    // Takes what follows the first space. With no space in the output, npos + 1 wraps to 0 and the
    // whole text is kept, so a comparison shows what was really printed.
    std::string version = result.out.substr(result.out.find(' ') + 1);
    while (!version.empty() && version.back() == '\n') version.pop_back();
    return version;
}

// Counts matches by restarting the search one character past each hit, so overlapping ones count
// too: "aa" is found twice in "aaa". The tests use it to tell one warning from one per set.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Moves the start and the last progress of every set that has not ended back to when,
// as if the station had been gone since then.
void ageUnendedSets(const std::string& file, std::chrono::system_clock::time_point when) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(db, sqlite3_close);
    const std::string at = IsoTime::format(when);
    const std::string update =
        "UPDATE sets SET started = '" + at + "', progress_at = '" + at + "' WHERE ended IS NULL";
    char* problem = nullptr;
    ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, &problem), SQLITE_OK) << problem;
    EXPECT_EQ(sqlite3_changes(db), 2);
}

// Starts one simulated set per serial and runs the real station program against them. names,
// serials and sets are parallel: index i means the same set in each, and the tests rely on that
// when they compare reports and rows.
class RecordedLine : public testing::Test {
protected:
    // Set i is named A1, A2, A3 and gets its own folder, made before its process starts, and its
    // own panel seed. Meter noise is off, so that chance in the readings does not decide a
    // verdict.
    void SetUp() override {
        for (std::size_t i = 0; i < serials.size(); ++i) {
            names.push_back("A" + std::to_string(i + 1));
            std::filesystem::create_directories(folder / names.back());
            sets.push_back(std::make_unique<SimProcess>(
                std::vector<std::string>{"--set-dir", folder / names.back(), "--panel-seed",
                                         std::to_string(i + 1), "--meter-noise", "0"}));
        }
    }

    // Built anew on each call from the ports of the running simulators. Going through json escapes
    // the quotes in the line's name and the serials, which string concatenation would not.
    std::string lineFile() {
        json list = json::array();
        for (std::size_t i = 0; i < sets.size(); ++i)
            list.push_back({{"name", names[i]},
                            {"port", sets[i]->stationPort()},
                            {"meter", "sim:" + sets[i]->meterPort()},
                            {"serial", serials[i]}});
        return writeFile(folder / "line.json", json{{"line", lineName}, {"sets", list}}.dump());
    }

    // Runs a whole line to its end, with the options placed last. --json is what gives
    // lineResult() records to read. Calls within one test share the reports folder, so report()
    // afterwards shows the latest run.
    toolstest::RunResult line(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--json", "line", lineFile(), recipe, "--report-dir", reports};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return toolstest::run(TAVO_STATION_PROGRAM, arguments, 120s);
    }

    json report(const std::string& name) { return tavotest::readJsonFile(reports + "/" + name + ".json"); }

    // The line's own summary is the last record printed. With no records the failure is noted and
    // a null json returned, since back() on an empty vector is undefined.
    static json lineResult(const std::string& out) {
        const std::vector<json> records = tavotest::jsonRecords(out);
        EXPECT_FALSE(records.empty());
        return records.empty() ? json() : records.back();
    }

    // Must stay ahead of recipe and reports, whose initializers use it. Members are destroyed in
    // reverse, so the simulators go before the folder that holds their files.
    tavotest::TempFolder folder{"tavo-record"};
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string reports = folder / "reports";
    std::vector<std::unique_ptr<SimProcess>> sets;
    std::vector<std::string> names;
};

TEST_F(RecordedLine, EveryReportNamesItsRunItsSetAndTheStoresWord) {
    const auto result = line({"--no-db"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json ending = lineResult(result.out);
    EXPECT_EQ(ending["step"], "line-result");
    EXPECT_EQ(ending["store"], "off");
    EXPECT_EQ(ending["line"], lineName);
    const std::string uuid = ending["run"];
    EXPECT_TRUE(std::regex_match(uuid, uuidShape)) << uuid;
    const Recipe parsed = Recipe::parse(recipeText);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const json written = report(names[i]);
        const json& run = written["run"];
        EXPECT_EQ(run["uuid"], uuid);
        EXPECT_EQ(run["line"], lineName);
        EXPECT_EQ(run["station_host"], hostName());
        EXPECT_EQ(run["tool_version"], toolVersion());
        EXPECT_EQ(run["recipe_digest"], parsed.digest);
        EXPECT_EQ(run["meter"]["kind"], "simulated");
        // Each simulated meter tells a serial of its own.
        EXPECT_TRUE(std::regex_match(run["meter"].value("serial", ""), std::regex("[0-9]{8}")))
            << run["meter"];
        EXPECT_TRUE(std::regex_match(run["started"].get<std::string>(), isoShape)) << run["started"];
        EXPECT_EQ(written["recipe"], json::parse(parsed.canonicalText));
        const json& set = written["set"];
        EXPECT_EQ(set["name"], names[i]);
        EXPECT_EQ(set["serial"], serials[i]);
        EXPECT_EQ(set["port"], sets[i]->stationPort());
        const std::string started = set["started"], ended = set["ended"];
        EXPECT_TRUE(std::regex_match(started, isoShape)) << started;
        EXPECT_TRUE(std::regex_match(ended, isoShape)) << ended;
        // ISO times in UTC sort as text.
        EXPECT_LE(run["started"].get<std::string>(), started);
        EXPECT_LE(started, ended);
        EXPECT_EQ(written["store"], "off");
        EXPECT_EQ(written["verdict"], "pass");
    }
    // Each set's result record names the run too.
    for (const json& record : tavotest::jsonRecords(result.out)) {
        if (record["step"] != "result") continue;
        EXPECT_EQ(record["run"], uuid);
        EXPECT_EQ(record["store"], "off");
    }
}

TEST_F(RecordedLine, ALineRunWritesEverySetIntoTheStore) {
    const std::string file = folder / "results.db";
    const auto result = line({"--db", "sqlite:" + file});
    ASSERT_EQ(result.status, 0) << result.err;
    // A store that works must leave standard error empty, where a failing one puts a warning.
    EXPECT_EQ(result.err, "");
    const json ending = lineResult(result.out);
    EXPECT_EQ(ending["store"], "written");
    const auto store = openResultsStore("sqlite:" + file);
    std::vector<SetRow> rows = store->sets({});
    ASSERT_EQ(rows.size(), names.size());
    // No order is assumed of the store's rows; sorting by name lines them up with names[i]. Plain
    // text order is enough for A1 to A3, but A10 would come before A2.
    std::sort(rows.begin(), rows.end(), [](const SetRow& a, const SetRow& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[i].runUuid, ending["run"]);
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].serial, serials[i]);
        EXPECT_EQ(rows[i].line, lineName);
        EXPECT_EQ(rows[i].verdict, "pass");
        const json written = report(names[i]);
        EXPECT_EQ(written["store"], "written");
        EXPECT_EQ(rows[i].started, written["set"]["started"]);
        EXPECT_EQ(rows[i].ended, written["set"]["ended"]);
        const auto kept = store->report(rows[i].runUuid, names[i]);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ((*kept)["colour_temperatures"], written["colour_temperatures"]);
    }
    // Each set that passed taught the store, for the next line's first guesses.
    EXPECT_EQ(store->learnt(Recipe::parse(recipeText).digest, 200).size(), names.size());
}

// The trial's case: a station killed mid-line. A1 (the simulator's meter) has ended;
// A2 and A3 read a slow meter no calibration can follow (its white as bright as A1's,
// so that the placement check lets its first readings stand), and have written their
// progress. Killed then, the store holds A1 whole and the others as running, with no
// half result; once they have had no progress for 30 s, `results` shows them abandoned.
TEST_F(RecordedLine, AStationKilledMidLineLeavesWholeSetsAndRunningOnesWithTheirProgress) {
    const std::string file = folder / "results.db";
    json list = json::array();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        json set = {{"name", names[i]}, {"port", sets[i]->stationPort()}, {"serial", serials[i]}};
        if (i == 0) {
            set["meter"] = "sim:" + sets[i]->meterPort();
        } else {
            // Every read takes at least 1.5 s, which leaves time between the first reading and the
            // set's end for the kill to land. The answer is the same whatever the station adjusts,
            // so the set cannot converge.
            set["meter"] = "command:sleep 1.5; echo 209 220 239";
            set["pattern"] = "command:true";
        }
        list.push_back(set);
    }
    const std::string lineFile = writeFile(folder / "slow.json", json{{"sets", list}}.dump());
    toolstest::ChildProcess station(
        TAVO_STATION_PROGRAM, {"line", lineFile, recipe, "--report-dir", reports, "--db", "sqlite:" + file});
    // Opened inside the loop and then kept. If opening throws, the pointer stays null and the next
    // round tries again; if just the query throws, the open store is reused.
    std::unique_ptr<ResultsStore> store;
    const auto seen = [&](const std::vector<SetRow>& rows, const std::string& name, const auto& holds) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const SetRow& row) { return row.name == name && holds(row); });
    };
    std::vector<SetRow> rows;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        // The station makes the file, then its tables: until then the store refuses.
        try {
            // Waits for the file to exist, so that the station and not the test is the one to
            // create it.
            if (!store && std::filesystem::exists(file)) store = openResultsStore("sqlite:" + file);
            if (!store) continue;
            rows = store->sets({});
        } catch (const StoreError&) {
            continue;
        }
        const auto ended = [](const SetRow& row) { return !row.ended.empty(); };
        const auto progressed = [](const SetRow& row) { return row.progress.readings >= 1; };
        // All three conditions must hold in one reading of the table: A1 finished, and A2 and A3
        // with at least one reading each. Past the deadline the loop simply ends and the checks
        // below report what is lacking.
        if (seen(rows, "A1", ended) && seen(rows, "A2", progressed) && seen(rows, "A3", progressed)) break;
    }
    // A wait of zero only polls: no value means the process is still alive. Had it ended by
    // itself, the rows would say nothing about a kill.
    ASSERT_FALSE(station.wait(0ms).has_value()) << "the line ended before it could be killed";
    // SIGKILL cannot be caught, so the station gets no chance to tidy up, and the store holds just
    // what was written before. The status expected next is 128 + 9 = 137.
    station.signal(SIGKILL);
    ASSERT_EQ(station.wait(5s), 128 + SIGKILL);
    ASSERT_TRUE(store) << "no store was made";
    // Read again, because the station may have written more between the last poll and its death.
    rows = store->sets({});
    ASSERT_EQ(rows.size(), 3u);
    for (const SetRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.name == "A1") {
            EXPECT_EQ(row.verdict, "pass");
            EXPECT_TRUE(store->report(row.runUuid, row.name).has_value());
            continue;
        }
        EXPECT_EQ(row.verdict, "running");
        EXPECT_EQ(row.ended, "");
        EXPECT_EQ(row.progress.state, "calibrating");
        EXPECT_GE(row.progress.readings, 1u);
        ASSERT_TRUE(row.progress.lastDuv.has_value());
        EXPECT_FALSE(store->report(row.runUuid, row.name).has_value()) << "a half result";
        SetQuery query;
        // The name has no wildcard, so the glob picks out this one set.
        query.nameGlob = row.name;
        EXPECT_TRUE(store->temperatures(query).empty()) << "a half result";
    }

    // Half a minute on, with no progress, the running sets read back as abandoned.
    ageUnendedSets(file, std::chrono::system_clock::now() - 31s);
    const auto listed =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--json", "--db", "sqlite:" + file}, 20s);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<json> records = tavotest::jsonRecords(listed.out);
    ASSERT_EQ(records.size(), 3u) << listed.out;
    for (const json& record : records) {
        SCOPED_TRACE(record.dump());
        if (record["name"] == "A1") {
            EXPECT_EQ(record["verdict"], "pass");
            EXPECT_TRUE(std::regex_match(record["ended"].get<std::string>(), isoShape));
            continue;
        }
        // Only the times were changed, so the new verdict follows from their age. The end stays
        // empty, as nobody recorded one.
        EXPECT_EQ(record["verdict"], "abandoned");
        EXPECT_EQ(record["ended"], "");
        const auto shown =
            toolstest::run(TAVO_STATION_PROGRAM,
                           {"results", "show", record["name"], "--json", "--db", "sqlite:" + file}, 20s);
        ASSERT_EQ(shown.status, 0) << shown.err;
        const json whole = json::parse(shown.out);
        EXPECT_EQ(whole["set"]["verdict"], "abandoned");
        EXPECT_TRUE(whole["report"].is_null()) << "a half result";
    }
    // The filter has to agree with the verdict as listed, so it must find A2 and A3 and leave out
    // A1.
    const auto abandoned = toolstest::run(
        TAVO_STATION_PROGRAM,
        {"results", "sets", "--verdict", "abandoned", "--json", "--db", "sqlite:" + file}, 20s);
    EXPECT_EQ(tavotest::jsonRecords(abandoned.out).size(), 2u) << abandoned.out;
}

// A PostgreSQL server that is not there (nothing listens on port 1).
constexpr const char* unreachable = "postgresql://line@127.0.0.1:1/results";

TEST_F(RecordedLine, AStoreThatCannotBeReachedLosesNothingAndChangesNoVerdict) {
    const auto without = line({"--no-db"});
    ASSERT_EQ(without.status, 0) << without.err;
    const auto result = line({"--db", unreachable});
    EXPECT_EQ(result.status, without.status) << result.err;
    EXPECT_EQ(occurrences(result.err, "results store: "), 1u) << result.err;
    // The results wait in the spool beside the reports, one file a set.
    EXPECT_THAT(result.err, HasSubstr("the results are kept in the spool " + reports + "/.spool"));
    std::size_t spooled = 0;
    for (const auto& entry : std::filesystem::directory_iterator(reports + "/.spool"))
        spooled += entry.path().extension() == ".json" ? 1 : 0;
    EXPECT_EQ(spooled, names.size());
    const json ending = lineResult(result.out);
    EXPECT_THAT(ending["store"].get<std::string>(), StartsWith("failed: "));
    EXPECT_EQ(ending["exit_status"], 0);
    for (const std::string& name : names) {
        const json written = report(name);
        EXPECT_EQ(written["verdict"], "pass") << name;
        EXPECT_EQ(written["store"], ending["store"]) << name;
    }
}

// A SQLite store that cannot be opened for a whole run (a folder where its file should
// be): the run's results wait in the spool; the next run, the store back, writes them
// before its own, each once, and leaves the spool empty.
TEST_F(RecordedLine, ASpoolLeftByARunWithoutItsStoreIsWrittenByTheNext) {
    const std::string file = folder / "results.db";
    std::filesystem::create_directory(file);
    const auto away = line({"--db", "sqlite:" + file});
    ASSERT_EQ(away.status, 0) << away.err;
    const std::string spool = reports + "/.spool";
    const auto spooled = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
            count += entry.path().extension() == ".json" ? 1 : 0;
        return count;
    };
    EXPECT_EQ(spooled(), names.size());
    const std::string first = lineResult(away.out)["run"];

    std::filesystem::remove(file);
    const auto back = line({"--db", "sqlite:" + file});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(lineResult(back.out)["store"], "written");
    EXPECT_EQ(spooled(), 0u);
    std::map<std::string, std::size_t> perRun;
    for (const SetRow& set : openResultsStore("sqlite:" + file)->sets({})) ++perRun[set.runUuid];
    EXPECT_EQ(perRun.size(), 2u);
    EXPECT_EQ(perRun[first], names.size());
    EXPECT_EQ(perRun[lineResult(back.out)["run"]], names.size());
}

// Another application's SQLite file given as the store: warned of, left as it was, and
// the line goes on as without a store.
TEST_F(RecordedLine, AnotherApplicationsFileIsNoStoreAndIsLeftAlone) {
    const std::string file = folder / "notes.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(db, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto result = line({"--db", "sqlite:" + file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(occurrences(result.err, "not a results store"), 1u) << result.err;
    for (const std::string& name : names)
        EXPECT_THAT(report(name)["store"].get<std::string>(), HasSubstr("not a results store")) << name;
    sqlite3_stmt* tables = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master", -1, &tables, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(tables), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(tables, 0), 1) << "the file was given tables";
    sqlite3_finalize(tables);
}

TEST_F(RecordedLine, ACalibrateIsARunOfItsOwnWithTheSerialAndLineItIsGiven) {
    const std::string reportFile = folder / "calibrate.json";
    std::vector<std::string> uuids;
    for (int run = 0; run < 2; ++run) {
        const auto result = toolstest::run(
            TAVO_STATION_PROGRAM,
            {"--port", sets[0]->stationPort(), "calibrate", recipe, "--meter", "sim:" + sets[0]->meterPort(),
             "--report", reportFile, "--serial", serials[2], "--line", lineName, "--db", unreachable},
            120s);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(occurrences(result.err, "results store: "), 1u) << result.err;
        const json written = tavotest::readJsonFile(reportFile);
        EXPECT_EQ(written["set"]["serial"], serials[2]);
        EXPECT_EQ(written["set"]["port"], sets[0]->stationPort());
        EXPECT_EQ(written["run"]["line"], lineName);
        EXPECT_THAT(written["store"].get<std::string>(), StartsWith("failed: "));
        uuids.push_back(written["run"]["uuid"]);
        EXPECT_TRUE(std::regex_match(uuids.back(), uuidShape)) << uuids.back();
    }
    EXPECT_NE(uuids[0], uuids[1]) << "two calibrations, one run";
}

TEST(RecordOptions, ABadSerialOrStoreIsAUsageErrorBeforeAnythingIsSent) {
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--serial", "SN\n1"}, "holds a control character"},
        {{"--serial", ""}, "empty"},
        {{"--line", std::string(129, 'L')}, "at most 128"},
        // A bidi control shows the label as another: refused, and shown escaped.
        {{"--line", "L\u202e1"}, R"("L\u202e1" holds a control character)"},
        {{"--serial", "SN\u20671"}, R"("SN\u20671" holds a control character)"},
        {{"--db", "mysql://line"}, "sqlite:PATH, postgresql://... or postgres://..."},
        {{"--db", "sqlite:/tmp/x.db", "--no-db"}, "excludes"},
    };
    for (const auto& bad : cases) {
        std::vector<std::string> arguments = {
            "--port", "/nonexistent/tty", "calibrate", "/nonexistent/recipe.json", "--meter", "sim:/s"};
        arguments.insert(arguments.end(), bad.options.begin(), bad.options.end());
        const auto result = toolstest::run(TAVO_STATION_PROGRAM, arguments, 10s);
        EXPECT_EQ(result.status, 2) << bad.message;
        EXPECT_THAT(result.err, HasSubstr(bad.message));
    }
}

}  // namespace
