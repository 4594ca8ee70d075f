// The results store on SQLite, each figure against a baseline of the same run.
//
// Reading: a store of 1,000,000 sets of two colour temperatures each, written straight
// through SQL into a temporary file once per run (a line of 1,000 runs of 1,000 sets, a
// set every 3 s, 2 % failing). `results summary` and `results sets --verdict fail`, as
// the command runs them, against one full scan of the colour-temperature rows: a plain
// aggregate query over them. Each the best of four runs taken in turn, the file's pages
// warm for all.
//
// Recording: what the store costs a set (its row when it starts, its progress once a
// second, its whole result when it ends, from a typical report: two colour
// temperatures, 20 readings, three copies) against a typical set's calibration time
// on a line: 20 readings of a meter that takes 200 ms each, 4 s.
//
// Concurrency: 64 sets at once into one SQLite file, each on a thread with its own
// connection: every row there, and no write refused.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "IsoTime.h"
#include "ResultsStore.h"
#include "StationCli.h"
#include "TempFolder.h"

namespace tavobench {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// With setsARun this gives 1,000,000 sets and 2,000,000 colour-temperature rows. The table labels
// in figures() spell those totals out as text, so changing either count means changing the labels
// too.
constexpr unsigned runs = 1000;
constexpr unsigned setsARun = 1000;
// fill() fails each serial divisible by this, starting at 0: 20,000 sets in all, and as 1,000 is a
// multiple of 50, the same names in each run (S0, S50 ... S950).
constexpr unsigned failEvery = 50;  // 2 %
constexpr unsigned recordedSets = 200;
constexpr unsigned concurrentSets = 64;
// The limit of 2 % in figures() is taken from this: 0.02 * 4 s leaves 80 ms to record one set.
constexpr double typicalCalibrationSeconds = 20 * 0.200;
constexpr unsigned progressUpdates = 4;  // once a second over the calibration

// "S12": a set's name. (Built with append: "S" + std::to_string trips GCC 12's
// -Wrestrict at -O3.)
std::string setName(unsigned i) {
    std::string name = "S";
    name.append(std::to_string(i));
    return name;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string uuid(unsigned run) {
    char text[40];
    // Zero-padded to twelve digits, so uuid(1) ends in -000000000001 and the text stays at 36
    // characters whatever the number; with its terminator it fits the 40.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012u", run);
    return text;
}

// 2026-01-01 plus seconds, as the store keeps times.
std::string isoAt(long long seconds) {
    return IsoTime::format(IsoTime::Clock::from_time_t(1767225600 + seconds));
}

// One raw connection, for what the benchmark does beside the store: bulk inserts, the baseline
// scan and the row counts. Errors become exceptions carrying SQLite's own message. Statements from
// prepare() belong to the caller, who must finalize them before this object goes, since
// sqlite3_close refuses to close a connection that still has some.
class Sqlite {
public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void execute(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sql);
        return statement;
    }
    // For statements that return no rows: a row counts as a failure here, which is why the SELECTs
    // below call sqlite3_step themselves. The reset readies the statement for the next insert but
    // keeps its bound values, so a parameter not bound again repeats the last row's value.
    void step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) fail("step");
        sqlite3_reset(statement);
    }
    [[noreturn]] void fail(const std::string& what) {
        // sqlite3_errmsg describes the connection's latest call, so fail() has to come straight
        // after the one that failed.
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

void text(sqlite3_stmt* statement, int column, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries such as
    // isoAt(start), which are gone before the statement is stepped. The column is the number of
    // the statement's parameter, counted from 1.
    sqlite3_bind_text(statement, column, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
}

// A set's readings at each of its colour temperatures.
int readingsOf(unsigned serial) { return int(4 + serial % 9); }

// The million sets, written in one transaction into a store the engine made.
void fill(const std::string& path) {
    // The tables must exist before the inserts below can be prepared against them.
    openResultsStore("sqlite:" + path)->migrate();
    Sqlite db(path);
    // Skips waiting for the disk, at the price of a file that may not survive a power cut, which a
    // temporary one can afford. SQLite refuses to change this setting inside a transaction, so it
    // comes before BEGIN.
    db.execute("PRAGMA synchronous = OFF");
    // Without it each of the 3,001,000 inserts would be a transaction of its own.
    db.execute("BEGIN");
    sqlite3_stmt* run = db.prepare(
        "INSERT INTO line_runs (uuid, line, started, ended, station_host, recipe_text, recipe_digest, "
        "tool_version, meter_kind) VALUES (?, 'L1', ?, ?, 'station-1', '{}', 'sha256:00', '1.0.0', "
        "'simulated')");
    sqlite3_stmt* set = db.prepare(
        "INSERT INTO sets (run_uuid, set_id, name, line, serial, port, started, ended, verdict, failure, "
        "mode, "
        "temperatures, temperatures_passed, temperature_readings) "
        // A batch line's set: its id is its name.
        "VALUES (?1, ?2, ?2, 'L1', ?3, '/dev/ttyUSB0', ?4, ?5, ?6, ?7, 'calibrate', 2, ?8, ?9)");
    // No column list: the values must match the table's columns in number and order, so a
    // migration that adds or moves one has to be followed here. Of the 17 parameters, 1 to 5 say
    // which row it is, 6 is the verdict, 7 the readings, 8 to 13 the words, and 14 to 17 two pairs
    // of colour differences.
    sqlite3_stmt* temperature = db.prepare(
        "INSERT INTO colour_temperatures VALUES (?, ?, ?, ?, ?, 0.2848, 0.2932, 0.0015, 0.003, ?, NULL, ?, "
        "0, "
        "?, ?, ?, ?, ?, ?, 0.2848, 0.2932, ?, ?, 0.2849, 0.2931, ?, ?)");
    // Counts through the whole store, 0 to 999,999, while the names start again at S0 in every
    // run. The verdict, readings, words and colour differences all derive from it, so each build
    // writes the same rows.
    unsigned serial = 0;
    for (unsigned r = 0; r < runs; ++r) {
        const std::string id = uuid(r);
        // Runs follow each other without a gap: run 0 covers seconds 0 to 3000, and run 1 starts
        // at 3000.
        const long long start = (long long)r * setsARun * 3;
        text(run, 1, id);
        text(run, 2, isoAt(start));
        text(run, 3, isoAt(start + setsARun * 3));
        db.step(run);
        for (unsigned s = 0; s < setsARun; ++s, ++serial) {
            const bool fails = serial % failEvery == 0;
            const std::string name = setName(s);
            const std::string started = isoAt(start + s * 3);
            text(set, 1, id);
            text(set, 2, name);
            text(set, 3, "SN" + std::to_string(serial));
            text(set, 4, started);
            text(set, 5, started);
            text(set, 6, fails ? "fail" : "pass");
            if (fails) {
                // Names colour temperature 1 because that is the position given the fail verdict
                // below; the count of passed ones, 1 of 2, agrees with it.
                text(set, 7, "colour-temp 1: not within tolerance");
            } else {
                // Needed because bindings outlive the reset: the failure text of S0 would
                // otherwise be written for the 49 passing sets after it.
                sqlite3_bind_null(set, 7);
            }
            sqlite3_bind_int(set, 8, fails ? 1 : 2);
            // Has to equal the sum over the set's two colour-temperature rows. Serial 10 has 4 +
            // 10 % 9 = 5 readings at each, so 10 here.
            sqlite3_bind_int(set, 9, 2 * readingsOf(serial));
            db.step(set);
            for (int position = 0; position < 2; ++position) {
                // Runs from 0.0002 to 0.00116 as the serial goes round 97 values. That stays under
                // the row's 0.0015, and its double, at most 0.00232, under the 0.003. The verdict
                // comes from fails alone, not from this number.
                const double duv = 0.0002 + 0.00001 * (serial % 97);
                text(temperature, 1, id);
                text(temperature, 2, name);
                sqlite3_bind_int(temperature, 3, position);
                sqlite3_bind_int(temperature, 4, position);
                text(temperature, 5, position == 0 ? "9300 K" : "6500 K");
                text(temperature, 6, fails && position == 1 ? "fail" : "pass");
                sqlite3_bind_int(temperature, 7, readingsOf(serial));
                // Words of 1000, 1010 ... 1050 go to parameters 8 to 13; from serial 500,001 on
                // each is 40 higher.
                for (int word = 0; word < 6; ++word)
                    sqlite3_bind_int(temperature, 8 + word,
                                     int(1000 + word * 10 + (serial > 500000 ? 40 : 0)));
                sqlite3_bind_double(temperature, 14, duv);
                sqlite3_bind_double(temperature, 15, duv * 400);
                sqlite3_bind_double(temperature, 16, duv * 2);
                sqlite3_bind_double(temperature, 17, duv * 800);
                db.step(temperature);
            }
        }
    }
    // Also has to happen before db is destroyed, or the connection would not close.
    for (sqlite3_stmt* statement : {run, set, temperature}) sqlite3_finalize(statement);
    db.execute("COMMIT");
    // Leaves statistics in the file for SQLite's query planner, which the connections opened later
    // for the timed queries can use.
    db.execute("ANALYZE");
}

// The plain aggregate over every colour-temperature row.
double scanSeconds(const std::string& path) {
    Sqlite db(path);
    sqlite3_stmt* scan = db.prepare(
        "SELECT count(*), sum(readings), sum(gain_duv), sum(offset_duv), sum(verdict = 'pass') "
        "FROM colour_temperatures");
    // Started after opening and preparing, so the baseline holds the scan alone, whereas
    // commandSeconds() times a whole command.
    const auto start = Clock::now();
    // An aggregate without GROUP BY gives exactly one row, so this single step does all the
    // reading.
    if (sqlite3_step(scan) != SQLITE_ROW) db.fail("scan");
    const double seconds = secondsSince(start);
    // A baseline over fewer than 2,000,000 rows would make the ratios meaningless, so a short
    // count ends the benchmark.
    if (sqlite3_column_int64(scan, 0) != (long long)runs * setsARun * 2) db.fail("scan: not every row");
    sqlite3_finalize(scan);
    return seconds;
}

// Runs the command inside this process with its output kept in memory: the time covers the
// command's work and formatting, but no process start and no terminal. A status other than 0
// throws, so a failed command can't pass for a fast one.
double commandSeconds(const std::vector<std::string>& arguments, std::string& out) {
    std::istringstream in;
    std::ostringstream output, err;
    const auto start = Clock::now();
    const int status = StationCli::run(arguments, in, output, err);
    const double seconds = secondsSince(start);
    if (status != 0) throw std::runtime_error("results: " + err.str());
    out = output.str();
    return seconds;
}

void reading(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-results-bench");
        const std::string path = folder / "results.db";
        const auto building = Clock::now();
        fill(path);
        state.counters["build_s"] = secondsSince(building);
        const std::string db = "sqlite:" + path;
        std::string out;
        scanSeconds(path);  // the pages warm
        // Each figure the best of its runs, the runs taken in turn, so that a machine busy
        // for a while slows every figure alike rather than one of them.
        double scan = 1e9, summary = 1e9, fail = 1e9;
        for (int round = 0; round < 4; ++round) {
            scan = std::min(scan, scanSeconds(path));
            summary = std::min(summary, commandSeconds({"results", "summary", "--json", "--db", db}, out));
            // Read now because the next command overwrites out.
            state.counters["summary_sets"] = json::parse(out)["sets"].get<double>();
            fail = std::min(
                fail, commandSeconds({"results", "sets", "--verdict", "fail", "--json", "--db", db}, out));
        }
        state.counters["scan_s"] = scan;
        state.counters["summary_s"] = summary;
        state.counters["fail_s"] = fail;
        // After the loop out holds the last round's list of failing sets, counted as one line
        // each. From what fill() writes, 20,000 are expected.
        state.counters["fail_sets"] = double(std::count(out.begin(), out.end(), '\n'));
    }
}

json level(double duv) { return {{"x", 0.2848}, {"y", 0.2932}, {"duv", duv}, {"de2000", duv * 400}}; }

// One measured reading in the report's form. The flag picks both the level's name and its
// percentage, 80 or 20, and only the first word changes with i.
json pathReading(unsigned choice, bool gain, unsigned i) {
    return {{"choice", choice},
            {"level", gain ? "gain" : "offset"},
            {"level_percent", gain ? 80 : 20},
            {"words", {1024 + i, 1030u, 1010u, 512u, 515u, 505u}},
            {"X", 95.0},
            {"Y", 100.0},
            {"Z", 108.0},
            {"x", 0.2848},
            {"y", 0.2932},
            {"duv", 0.001},
            {"copy_check", false}};
}

// A set's report as a line writes it: two colour temperatures of ten readings each,
// three copies.
json typicalReport(const std::string& run, const std::string& name) {
    // The counts built here are those concurrent() checks for: 2 colour temperatures of 10
    // readings make 20, and 3 sources for each of the 2 make 6 copy checks. Change one and the
    // check must change with it.
    json temperatures = json::array();
    json copies = json::array();
    for (unsigned choice = 0; choice < 2; ++choice) {
        json path = json::array();
        // Even readings are gain and odd ones offset, five of each.
        for (unsigned i = 0; i < 10; ++i) path.push_back(pathReading(choice, i % 2 == 0, i));
        temperatures.push_back({{"choice", choice},
                                {"target", {{"text", "9300 K"}, {"x", 0.2848}, {"y", 0.2932}}},
                                {"tolerance_duv", {{"gain", 0.0015}, {"offset", 0.003}}},
                                {"verdict", "pass"},
                                {"reads", 10u},
                                {"copy_checks", 3u},
                                {"words", {1024u, 1030u, 1010u, 512u, 515u, 505u}},
                                {"words_in_set", {1024u, 1030u, 1010u, 512u, 515u, 505u}},
                                {"final", level(0.0004)},
                                {"final_offset", level(0.0011)},
                                {"path", path}});
        for (unsigned source = 0; source < 3; ++source) {
            json check = pathReading(choice, true, source);
            // Overrides the false that pathReading() sets. These readings go into copies rather
            // than a path, so they don't add to the 20.
            check["copy_check"] = true;
            copies.push_back(
                {{"source", source}, {"choice", choice}, {"verdict", "pass"}, {"reading", check}});
        }
    }
    return {{"mode", "calibrate"},
            {"verdict", "pass"},
            {"meter_noise", {{"class", "analyser"}}},
            {"colour_temperatures", temperatures},
            {"copies", copies},
            {"run",
             {{"uuid", run},
              {"line", "L1"},
              {"started", isoAt(0)},
              {"station_host", "station-1"},
              {"tool_version", "1.0.0"},
              {"recipe_digest", "sha256:00"},
              {"meter", {{"kind", "simulated"}}}}},
            {"recipe", {{"max_reads", 12}}},
            {"set", {{"name", name}, {"port", "/dev/ttyUSB0"}, {"started", isoAt(0)}, {"ended", isoAt(4)}}},
            {"store", "written"}};
}

// The line, host, version, digest and meter kind repeat those in the run block of typicalReport();
// keep the two in step.
RunRecord runRecord(const std::string& id) {
    RunRecord run;
    run.uuid = id;
    run.line = "L1";
    run.started = isoAt(0);
    run.stationHost = "station-1";
    run.recipeText = "{}";
    run.recipeDigest = "sha256:00";
    run.toolVersion = "1.0.0";
    run.meterKind = "simulated";
    return run;
}

// What the store does for one set of a line.
void recordSet(ResultsStore& store, const std::string& run, const std::string& name) {
    SetRow set;
    set.runUuid = run;
    set.line = "L1";
    set.name = name;
    set.port = "/dev/ttyUSB0";
    set.started = isoAt(0);
    set.verdict = "running";
    // The row is begun first, then updated, then finished. finishSet() receives only the report,
    // so the run's uuid and the set's name inside it must be the ones given here.
    store.beginSet(set);
    // Sent back to back, not a second apart, so only the store's work is timed. The third value
    // climbs 0, 5, 10, 15 while the time stamps advance by one second.
    for (unsigned i = 0; i < progressUpdates; ++i)
        store.progress(run, name, {"calibrating", 0, i * 5, 0.001, isoAt(i)});
    // The report is built inside the timed stretch, so set_s in recording() includes making the
    // JSON as well as storing it.
    store.finishSet(typicalReport(run, name));
}

void recording(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-results-bench");
        const auto store = openResultsStore("sqlite:" + (folder / "results.db"));
        store->migrate();
        const std::string run = uuid(1);
        store->beginRun(runRecord(run));
        // Opening, migrating and beginning the run are left out: a line pays for them once, not
        // for each set.
        const auto start = Clock::now();
        for (unsigned i = 0; i < recordedSets; ++i) recordSet(*store, run, setName(i));
        // A mean over the 200 sets, not a best or a median, so one slow commit shows in it.
        state.counters["set_s"] = secondsSince(start) / recordedSets;
    }
}

void concurrent(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-results-bench");
        const std::string db = "sqlite:" + (folder / "results.db");
        const std::string run = uuid(2);
        {
            const auto store = openResultsStore(db);
            // Schema and run row are in place, and this store has gone out of scope, before any
            // thread opens the file; the threads then compete only over the sets' own rows.
            store->migrate();
            store->beginRun(runRecord(run));
        }
        std::atomic<unsigned> errors{0};
        std::vector<std::thread> sets;
        for (unsigned i = 0; i < concurrentSets; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference, which holds because the threads are joined before those
            // variables end.
            sets.emplace_back([&, i] {
                try {
                    const auto store = openResultsStore(db);
                    recordSet(*store, run, setName(i));
                } catch (const StoreError&) {
                    // Counted here because an exception that leaves a thread's function ends the
                    // whole process.
                    ++errors;
                }
            });
        }
        for (std::thread& set : sets) set.join();
        // Opened after the joins, so the counts cover what every thread committed.
        Sqlite check(folder / "results.db");
        sqlite3_stmt* count = check.prepare(
            "SELECT (SELECT count(*) FROM sets WHERE ended IS NOT NULL), (SELECT count(*) FROM "
            "colour_temperatures), (SELECT count(*) FROM readings), (SELECT count(*) FROM copy_checks)");
        if (sqlite3_step(count) != SQLITE_ROW) check.fail("count");
        // Counts only sets that have an end time, so one that was begun but not finished is
        // missing from it. For 64 sets the check below expects 128, 1,280 and 384 rows.
        state.counters["ended"] = double(sqlite3_column_int64(count, 0));
        // Every row of every set: 2 colour temperatures, 20 readings, 6 copy checks.
        const bool whole = sqlite3_column_int64(count, 1) == 2 * concurrentSets &&
                           sqlite3_column_int64(count, 2) == 20 * concurrentSets &&
                           sqlite3_column_int64(count, 3) == 6 * concurrentSets;
        sqlite3_finalize(count);
        // Counters are numbers, so this is kept as 1 or 0 and figures() tests it with > 0.
        state.counters["whole"] = whole;
        state.counters["errors"] = errors.load();
    }
}

// One iteration, since each function does its own repeating and timing, and a second would build
// the million sets again. It also puts "/iterations:1" into the result's name, which figures()
// looks up, so the two must change together.
BENCHMARK(reading)->Name("reading")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(recording)->Name("recording")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(concurrent)->Name("concurrent")->Iterations(1)->Unit(benchmark::kSecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string reading = "reading/iterations:1";
    const double scan = results.counter(reading, "scan_s");
    const double summary = results.counter(reading, "summary_s");
    const double fail = results.counter(reading, "fail_s");
    const std::string baseline = "scan of 2,000,000 colour-temperature rows: " + number(scan * 1000, 0, "ms");
    // Each limit stands twice, as the text shown and as the comparison that decides. With a scan
    // of 200 ms, the summary may take 400 ms and the list of failing sets 20 ms.
    std::vector<Figure> figures{
        {"results summary over 1,000,000 sets (store built in " +
             number(results.counter(reading, "build_s"), 0, "s") + ")",
         number(summary * 1000, 0, "ms") + " (" + number(results.counter(reading, "summary_sets"), 0) +
             " sets)",
         baseline, number(summary / scan, 2), "<= 2 x", summary <= 2 * scan},
        {"results sets --verdict fail over 1,000,000 sets",
         number(fail * 1000, 0, "ms") + " (" + number(results.counter(reading, "fail_sets"), 0) + " sets)",
         baseline, number(fail / scan, 3), "<= 0.1 x", fail <= 0.1 * scan}};
    const double set = results.counter("recording/iterations:1", "set_s");
    // A set recorded in 5 ms would show as 100 * 0.005 / 4 = 0.125 %.
    figures.push_back(
        {"SQLite recording of a set: its row, 4 progress updates, its report", number(set * 1000, 2, "ms"),
         "a set's calibration, 20 readings of 200 ms: " + number(typicalCalibrationSeconds, 0, "s"),
         number(100 * set / typicalCalibrationSeconds, 3, "%"), "<= 2 %",
         set <= 0.02 * typicalCalibrationSeconds});
    const std::string concurrentRun = "concurrent/iterations:1";
    const double ended = results.counter(concurrentRun, "ended");
    const double errors = results.counter(concurrentRun, "errors");
    const bool whole = results.counter(concurrentRun, "whole") > 0;
    // The baseline and ratio stay empty because this is no comparison of times: it passes only if
    // all 64 sets ended, every row is there and no thread met a store error.
    figures.push_back({"64 sets at once into one SQLite file, a connection each",
                       number(ended, 0) + " of 64 sets" + (whole ? ", every row" : ", rows missing") + ", " +
                           number(errors, 0) + " errors",
                       "", "", "all, no error", ended == concurrentSets && whole && errors == 0});
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
