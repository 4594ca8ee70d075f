// The results store's behaviour through its interface, the same for every engine: each
// engine is a parameter of the suite (a fresh store of its own for each test).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include "FailureKind.h"
#include "IsoTime.h"
#include "PostgresPlace.h"
#include "ResultsStore.h"
#include "SampleReport.h"
#include "SetVerdict.h"
#include "StorePlace.h"

namespace {

using nlohmann::json;
using storetest::sampleReport;
using storetest::SampleSet;

// One engine the suites run against. It holds a factory rather than a finished place, so each test
// makes its own, and a test that needs a second, untouched place can call makePlace again.
struct StoreEngine {
    std::string name;
    std::function<std::unique_ptr<storetest::StorePlace>()> makePlace;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would appear in failure messages as raw bytes, since a std::function has no readable
// form.
void PrintTo(const StoreEngine& engine, std::ostream* out) { *out << engine.name; }

// Builds the progress a station would report. The fields not given here keep SetProgress's own
// defaults, and a test that needs them fills them in afterwards. State and time are both strings,
// so swapping the two arguments would still compile.
SetProgress heard(const std::string& state, const std::string& at, unsigned readings = 0) {
    SetProgress progress;
    progress.state = state;
    progress.readings = readings;
    progress.at = at;
    return progress;
}

// A query, field by field: Query().line("L1").since(T).
struct Query {
    SetQuery query;
    // The comma operator assigns first and then yields *this, which is what lets the calls chain.
    // Calling the same setter twice keeps the later value.
    Query& since(const std::string& value) { return query.since = value, *this; }
    Query& until(const std::string& value) { return query.until = value, *this; }
    Query& line(const std::string& value) { return query.line = value, *this; }
    Query& verdict(const std::string& value) { return query.verdict = value, *this; }
    // Fills nameGlob, so the value is a pattern: "A*" finds both A1 and A2. The serial and line
    // setters take a text to be matched exactly.
    Query& name(const std::string& value) { return query.nameGlob = value, *this; }
    Query& serial(const std::string& value) { return query.serial = value, *this; }
    Query& limit(std::size_t value) { return query.limit = value, *this; }
    // Implicit, so that a chain can be passed wherever a SetQuery is expected. It returns a copy,
    // which stays valid after the temporary Query is gone.
    operator SetQuery() const { return query; }  // NOLINT(google-explicit-constructor)
};

class StoreEngineTest : public testing::TestWithParam<StoreEngine> {
protected:
    // The order matters: open() asks the place for its URL, and the store refuses queries until it
    // has been migrated. Every test therefore starts with an empty store of the current schema.
    void SetUp() override {
        place_ = GetParam().makePlace();
        store_ = open();
        store_->migrate();
    }

    // Each call makes another ResultsStore on the same place. Tests use it to look at the data
    // independently of store_, or to meet a schema that was changed behind store_'s back.
    std::unique_ptr<ResultsStore> open() const { return openResultsStore(place_->url()); }

    static RunRecord run(const std::string& uuid, const std::string& line = "L1") {
        RunRecord record;
        record.uuid = uuid;
        record.line = line;
        record.started = IsoTime::now();
        record.stationHost = "station-7";
        record.recipeText = R"({"max_reads":12})";
        record.recipeDigest = "sha256:5a1f";
        record.toolVersion = "0.9.0";
        record.meterKind = "simulated";
        return record;
    }

    // A set as it stands at its beginning. It carries no line, because the line belongs to the
    // run; the run must be begun with the same uuid for the two to meet.
    static SetRow set(const std::string& uuid, const std::string& name, const std::string& started) {
        SetRow row;
        row.runUuid = uuid;
        row.name = name;
        row.serial = "SN-" + name;
        row.port = "/dev/ttyUSB0";
        row.started = started;
        return row;
    }

    // The report's set, begun and ended as a line run records it.
    void record(ResultsStore& store, const SampleSet& sample) {
        const json report = sampleReport(sample);
        store.beginRun(run(sample.runUuid, sample.line));
        SetRow row = set(sample.runUuid, sample.name, sample.started);
        // set() made up a serial from the name. The sample's own serial replaces it, so that the
        // row begun here and the report that ends it agree.
        row.serial = sample.serial;
        store.beginSet(row);
        // ASSERT_TRUE leaves this helper, not the test that called it. The test is marked as
        // failed but carries on after the call.
        ASSERT_TRUE(store.finishSet(report));
    }

    // The store as version 4 left it, its sets keyed by their names: version 5 undone.
    void backToVersionFour() const {
        for (const char* statement : {
                 "DROP INDEX sets_listed_by_verdict",
                 "ALTER TABLE sets DROP COLUMN name",
                 "ALTER TABLE sets RENAME COLUMN set_id TO name",
                 "ALTER TABLE colour_temperatures RENAME COLUMN set_id TO set_name",
                 "ALTER TABLE readings RENAME COLUMN set_id TO set_name",
                 "ALTER TABLE copy_checks RENAME COLUMN set_id TO set_name",
                 "ALTER TABLE learnt RENAME COLUMN set_id TO set_name",
                 "DELETE FROM schema_version WHERE version = 5",
             })
            place_->execute(statement);
        place_->execute(
            "CREATE INDEX sets_listed_by_verdict ON sets (verdict, started, run_uuid, name, line, serial, "
            "port, "
            "ended, failure, progress_state, progress_temperature, progress_readings, progress_last_duv, "
            "progress_at, failure_kind)");
    }

    // Keeps the order in which the store answered, so comparing the result with a list checks the
    // sorting as well as the selection.
    std::vector<std::string> names(const SetQuery& query) {
        std::vector<std::string> found;
        for (const auto& row : store_->sets(query)) found.push_back(row.name);
        return found;
    }

    // Declared before store_ because members are destroyed in reverse order: the store is gone
    // before the place it was opened on.
    std::unique_ptr<storetest::StorePlace> place_;
    std::unique_ptr<ResultsStore> store_;
};

TEST_P(StoreEngineTest, AnEmptyStoreIsRefusedUntilMigratedThenMigratingAgainChangesNothing) {
    // SetUp has already migrated store_, so the unmigrated state needs a place of its own.
    auto fresh = GetParam().makePlace();
    auto store = openResultsStore(fresh->url());
    EXPECT_EQ(store->storedVersion(), 0);
    // Written as try and catch instead of EXPECT_THROW because the message matters too: it has to
    // name "db init", the command that gets the user out of this state.
    try {
        store->sets({});
        FAIL() << "an empty store answered";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("db init"), std::string::npos) << error.what();
    }
    store->migrate();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion);
    // The table holds one row for each version applied, so a second migration that recorded its
    // work again would push the count below past schemaVersion.
    store->migrate();
    EXPECT_EQ(fresh->count("SELECT COUNT(*) FROM schema_version"), ResultsStore::schemaVersion);
    EXPECT_TRUE(store->sets({}).empty());
    // Another connection sees the same schema.
    EXPECT_EQ(openResultsStore(fresh->url())->storedVersion(), ResultsStore::schemaVersion);
}

// A store of the version before keeps its sets through the migration, and lists them as
// it did.
TEST_P(StoreEngineTest, AStoreOfTheVersionBeforeIsMigratedWithItsSets) {
    ASSERT_TRUE(store_->finishSet(sampleReport(
        {.runUuid = "r1", .name = "A1", .started = "2026-12-25T08:00:00.000Z", .verdict = "fail"})));
    ASSERT_TRUE(store_->finishSet(
        sampleReport({.runUuid = "r1", .name = "A2", .started = "2026-12-25T09:00:00.000Z"})));
    // Version 2 as it was: its index by verdict, no totals or failure kind on the sets,
    // and no later version recorded.
    backToVersionFour();
    place_->execute("DROP INDEX sets_listed_by_verdict");
    place_->execute("DROP INDEX sets_summarised");
    place_->execute("CREATE INDEX sets_by_verdict ON sets (verdict, started)");
    for (const char* column : {"temperatures", "temperatures_passed", "temperature_readings", "failure_kind"})
        place_->execute(std::string("ALTER TABLE sets DROP COLUMN ") + column);
    place_->execute("DELETE FROM schema_version WHERE version >= 3");
    auto store = open();
    ASSERT_EQ(store->storedVersion(), 2);
    EXPECT_THROW(store->sets({}), StoreError);
    store->migrate();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion);
    EXPECT_EQ(names(Query().verdict("fail")), std::vector<std::string>{"A1"});
    EXPECT_EQ(names({}), (std::vector<std::string>{"A2", "A1"}));
    // The sets ended before have their totals: two colour temperatures each, the failed
    // set's second one failed.
    std::map<std::string, SetTotals> totals;
    store->summaryRows(
        {}, [&](const SetBrief& set) { totals[std::string(set.verdict)] = set.totals; },
        [](const TemperatureBrief&) {});
    const unsigned readings = sampleReport()["colour_temperatures"][0]["reads"].get<unsigned>() +
                              sampleReport()["colour_temperatures"][1]["reads"].get<unsigned>();
    EXPECT_EQ(totals["pass"], (SetTotals{2, 2, readings}));
    EXPECT_EQ(totals["fail"], (SetTotals{2, 1, readings}));
}

// Every failure kind a report carries is kept on its set's row and read back as it was.
TEST_P(StoreEngineTest, EachFailureKindIsKeptOnItsSet) {
    std::map<std::string, std::string> written;
    int hour = 0;
    for (const std::string_view kind : FailureKind::words) {
        const std::string name = "K" + std::to_string(hour);
        const std::string started = "2026-12-25T0" + std::to_string(hour++) + ":00:00.000Z";
        json report = sampleReport({.runUuid = "r1", .name = name, .started = started, .verdict = "fail"});
        report["failure"] = "why";
        report["failure_kind"] = kind;
        ASSERT_TRUE(store_->finishSet(report)) << kind;
        written[name] = kind;
    }
    std::map<std::string, std::string> kinds;
    for (const SetRow& set : store_->sets({})) kinds[set.name] = set.failureKind;
    EXPECT_EQ(kinds, written);
}

// A store of version 3 has no failure kind on its rows: the migration takes it from the
// reports, and the summary and the listing then read it.
TEST_P(StoreEngineTest, AStoreOfVersionThreeGetsTheFailureKindFromItsReports) {
    json onTheWire = sampleReport(
        {.runUuid = "r1", .name = "A1", .started = "2026-12-25T08:00:00.000Z", .verdict = "fail"});
    onTheWire["failure"] = R"(wb-read: unexpected reply "failure_kind":"wire")";
    onTheWire["failure_kind"] = "wire";
    ASSERT_TRUE(store_->finishSet(onTheWire));
    json refused = sampleReport(
        {.runUuid = "r1", .name = "A2", .started = "2026-12-25T09:00:00.000Z", .verdict = "fail"});
    // The kind's words inside a text are not the report's kind.
    refused["failure"] = R"(source 3: NAK "failure_kind":"wire")";
    ASSERT_TRUE(store_->finishSet(refused));
    // Version 3 as it was: its indexes without the kind, and no kind on the sets.
    backToVersionFour();
    place_->execute("DROP INDEX sets_listed_by_verdict");
    place_->execute("DROP INDEX sets_summarised");
    place_->execute("ALTER TABLE sets DROP COLUMN failure_kind");
    place_->execute(
        "CREATE INDEX sets_summarised ON sets (serial, started, verdict, progress_at, temperatures, "
        "temperatures_passed, temperature_readings)");
    place_->execute(
        "CREATE INDEX sets_listed_by_verdict ON sets (verdict, started, run_uuid, name, line, serial, port, "
        "ended, failure, progress_state, progress_temperature, progress_readings, progress_last_duv, "
        "progress_at)");
    place_->execute("DELETE FROM schema_version WHERE version = 4");
    auto store = open();
    ASSERT_EQ(store->storedVersion(), 3);
    store->migrate();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion);
    std::map<std::string, std::string> kinds;
    for (const SetRow& set : store->sets({})) kinds[set.name] = set.failureKind;
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"A1", "wire"}, {"A2", ""}}));
    std::vector<std::string> summarised;
    store->summaryRows(
        {}, [&](const SetBrief& set) { summarised.emplace_back(set.failureKind); },
        [](const TemperatureBrief&) {});
    std::sort(summarised.begin(), summarised.end());
    EXPECT_EQ(summarised, (std::vector<std::string>{"", "wire"}));
}

// A store of version 4 keys its sets by their names: each becomes its set id, every row
// of a set stays its own, and the same name may then end twice in one run under two ids
// (a fixture's sets), each once.
TEST_P(StoreEngineTest, AStoreOfVersionFourKeysEachSetByItsNameAsItsId) {
    record(*store_,
           {.runUuid = "r1", .name = "A1", .started = "2026-12-25T08:00:00.000Z", .verdict = "fail"});
    record(*store_, {.runUuid = "r1", .name = "A2", .started = "2026-12-25T09:00:00.000Z"});
    store_->teach("sha256:5a1f", "r1", "A2", json{{"taught", 1}});
    backToVersionFour();
    auto store = open();
    ASSERT_EQ(store->storedVersion(), 4);
    EXPECT_THROW(store->sets({}), StoreError);
    store->migrate();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion);
    std::map<std::string, std::string> ids;
    for (const SetRow& set : store->sets({})) ids[set.name] = set.id;
    EXPECT_EQ(ids, (std::map<std::string, std::string>{{"A1", "A1"}, {"A2", "A2"}}));
    ASSERT_TRUE(store->report("r1", "A1"));
    EXPECT_EQ(store->temperatures(Query().name("A1")).size(), 2u);
    EXPECT_EQ(store->learnt("sha256:5a1f", 5), (std::vector<json>{json{{"taught", 1}}}));
    // Two sets at one fixture: one name, two ids; a second write of either is no row.
    for (const char* id : {"F1-1", "F1-2", "F1-1"})
        store->finishSet(sampleReport({.runUuid = "r1", .name = "F1", .id = id}));
    std::vector<std::string> fixture;
    for (const SetRow& set : store->sets(Query().name("F1"))) fixture.push_back(set.id);
    std::sort(fixture.begin(), fixture.end());
    EXPECT_EQ(fixture, (std::vector<std::string>{"F1-1", "F1-2"}));
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM colour_temperatures WHERE set_id LIKE 'F1-%'"), 4);
    EXPECT_EQ(store->report("r1", "F1-2").value()["set"]["id"], "F1-2");
}

// A result sent twice (its first commit's answer lost) and a set begun twice are one
// row each; neither second write is an error.
TEST_P(StoreEngineTest, AResultWrittenTwiceStaysOneRow) {
    store_->beginRun(run("r1"));
    store_->beginRun(run("r1"));
    store_->beginSet(set("r1", "A1", "2026-12-25T08:00:00.000Z"));
    store_->beginSet(set("r1", "A1", "2026-12-25T08:00:00.000Z"));
    const json report = sampleReport({.runUuid = "r1", .name = "A1", .started = "2026-12-25T08:00:00.000Z"});
    EXPECT_TRUE(store_->finishSet(report));
    EXPECT_FALSE(store_->finishSet(report));
    EXPECT_FALSE(open()->finishSet(report));
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM sets"), 1);
    const long long readings = place_->count("SELECT COUNT(*) FROM readings");
    EXPECT_GT(readings, 0);
    EXPECT_FALSE(store_->finishSet(report));
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM readings"), readings);
}

TEST_P(StoreEngineTest, AReportWrittenAtTheSetsEndReadsBackWhole) {
    SampleSet sample;
    sample.verdict = "fail";
    // The first colour temperature's gain is the final furthest out of its tolerance,
    // though not the largest Δu′v′ nor the last one.
    const json report = [&] {
        json made = sampleReport(sample);
        made["colour_temperatures"][0]["final"]["duv"] = 0.0012;
        return made;
    }();
    store_->beginRun(run(sample.runUuid));
    store_->beginSet(set(sample.runUuid, sample.name, sample.started));
    store_->progress(sample.runUuid, sample.name, [] {
        SetProgress progress = heard("calibrating", IsoTime::now(), 4);
        progress.temperature = 1;
        progress.lastDuv = 0.0031;
        return progress;
    }());

    auto running = store_->sets({});
    ASSERT_EQ(running.size(), 1U);
    EXPECT_EQ(running[0].verdict, "running");
    EXPECT_EQ(running[0].progress.state, "calibrating");
    EXPECT_EQ(running[0].progress.temperature, 1U);
    EXPECT_EQ(running[0].progress.readings, 4U);
    EXPECT_EQ(running[0].progress.lastDuv, 0.0031);
    EXPECT_TRUE(store_->temperatures({}).empty());
    EXPECT_FALSE(store_->report(sample.runUuid, sample.name));

    ASSERT_TRUE(store_->finishSet(report));
    const auto sets = store_->sets({});
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_EQ(sets[0].runUuid, sample.runUuid);
    EXPECT_EQ(sets[0].line, "L1");
    EXPECT_EQ(sets[0].name, "A1");
    EXPECT_EQ(sets[0].serial, "SN1");
    EXPECT_EQ(sets[0].port, "/dev/ttyUSB3");
    EXPECT_EQ(sets[0].started, sample.started);
    EXPECT_EQ(sets[0].ended, sample.ended);
    EXPECT_EQ(sets[0].verdict, "fail");
    EXPECT_EQ(sets[0].failure, report["colour_temperatures"][1]["reason"]);
    // Its figures are its result's, not its last progress's.
    EXPECT_EQ(sets[0].progress.readings, 7U);
    EXPECT_EQ(sets[0].progress.temperature, 0U);
    EXPECT_EQ(sets[0].progress.lastDuv, 0.0012);

    const auto temperatures = store_->temperatures({});
    ASSERT_EQ(temperatures.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        const json& entry = report["colour_temperatures"][i];
        const TemperatureRow& row = temperatures[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.setName, "A1");
        EXPECT_EQ(row.serial, "SN1");
        EXPECT_EQ(row.setVerdict, "fail");
        EXPECT_EQ(row.setEnded, sample.ended);
        EXPECT_EQ(row.choice, entry["choice"]);
        EXPECT_EQ(row.target, entry["target"]["text"]);
        EXPECT_EQ(row.gainTolerance, entry["tolerance_duv"]["gain"]);
        EXPECT_EQ(row.offsetTolerance, entry["tolerance_duv"]["offset"]);
        EXPECT_EQ(row.verdict, entry["verdict"]);
        EXPECT_EQ(row.readings, entry["reads"]);
        for (std::size_t w = 0; w < 6; ++w) EXPECT_EQ(row.words[w], entry["words"][w]);
        EXPECT_EQ(row.gain.x, entry["final"]["x"]);
        EXPECT_EQ(row.gain.duv, entry["final"]["duv"]);
        EXPECT_EQ(row.gain.de2000, entry["final"]["de2000"]);
        EXPECT_EQ(row.offset.y, entry["final_offset"]["y"]);
        EXPECT_EQ(row.offset.duv, entry["final_offset"]["duv"]);
        EXPECT_EQ(row.offset.de2000, entry["final_offset"]["de2000"]);
    }
    EXPECT_EQ(store_->report(sample.runUuid, sample.name), report);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM readings"), 6);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM copy_checks"), 2);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM copy_checks WHERE x IS NULL"), 1);

    // An ended set is never written twice: the same report again changes nothing.
    EXPECT_FALSE(store_->finishSet(report));
    EXPECT_EQ(store_->temperatures({}).size(), 2U);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM readings"), 6);
}

TEST_P(StoreEngineTest, ARunsRecipeIsReadBackFromItsBeginningBeforeAnySetEnds) {
    const std::string uuid = "c0ffee00-0000-4000-8000-000000000002";
    // A run that was never begun gives an empty optional, not an error and not an empty text.
    EXPECT_FALSE(store_->runRecipe(uuid));
    store_->beginRun(run(uuid));
    EXPECT_EQ(store_->runRecipe(uuid), std::optional<std::string>(R"({"max_reads":12})"));
    EXPECT_FALSE(store_->runRecipe("c0ffee00-0000-4000-8000-000000000003"));
}

TEST_P(StoreEngineTest, AReportOfASetNeverBegunHereIsWrittenWithItsRun) {
    const json report = sampleReport({.runUuid = "c0ffee00-0000-4000-8000-000000000001", .line = ""});
    // No beginRun or beginSet comes before this, so finishSet has to create the run and the set
    // from the report alone.
    ASSERT_TRUE(store_->finishSet(report));
    const auto sets = store_->sets({});
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_EQ(sets[0].line, "");
    EXPECT_EQ(sets[0].verdict, "pass");
    // There was no recipe file to keep here, so the text comes from the report's JSON. It has
    // sorted keys and no spaces, which is how nlohmann::json writes an object by default. A recipe
    // given to beginRun, by contrast, reads back as the text passed in.
    EXPECT_EQ(
        place_->count("SELECT COUNT(*) FROM line_runs WHERE recipe_text = '{\"colour_temperatures\":[0,1],"
                      "\"max_reads\":12}'"),
        1);
}

// A set that failed before its grey was read (its first white no light of the screen,
// say) has no final reading there: its result is recorded whole, the level as none.
TEST_P(StoreEngineTest, ALevelNeverReadIsRecordedAsNoneNotAsAReadingAtZero) {
    json report = sampleReport();
    report["verdict"] = "fail";
    report["colour_temperatures"][1]["verdict"] = "fail";
    report["colour_temperatures"][1]["reason"] = "placement fault: ...";
    // Assigning nullptr makes the entry a JSON null: the key is still there, but it holds no
    // reading.
    report["colour_temperatures"][1]["final_offset"] = nullptr;
    ASSERT_TRUE(store_->finishSet(report));
    const auto rows = store_->temperatures({});
    ASSERT_EQ(rows.size(), 2U);
    // Found by its choice rather than its position, so the test does not lean on the order of the
    // rows. The assertion after it stops the test before end() could be dereferenced.
    const auto second =
        std::find_if(rows.begin(), rows.end(), [](const TemperatureRow& r) { return r.choice == 1; });
    ASSERT_NE(second, rows.end());
    EXPECT_TRUE(second->gain.read());
    EXPECT_FALSE(second->offset.read());
    // A level that was not read is NaN in the row and NULL in the table. NaN compares unequal even
    // to itself, so an equality check could not show this.
    EXPECT_TRUE(std::isnan(second->offset.x) && std::isnan(second->offset.de2000));
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM colour_temperatures WHERE offset_duv IS NULL"), 1);
    EXPECT_EQ(store_->sets({})[0].verdict, "fail");
}

TEST_P(StoreEngineTest, ABrokenReportIsRefusedAndWritesNothing) {
    // Three ways to break a report: no set at all, three words where six belong, and a text where
    // a number belongs. The last two sit in the second colour temperature, after a good first one,
    // so a store that wrote as it read would leave rows behind.
    json noSet = sampleReport();
    noSet.erase("set");
    json badWords = sampleReport();
    badWords["colour_temperatures"][1]["words"] = {1, 2, 3};
    json badReading = sampleReport();
    badReading["colour_temperatures"][1]["path"][2]["duv"] = "near";
    for (const json& report : {noSet, badWords, badReading}) {
        EXPECT_THROW(store_->finishSet(report), StoreError);
    }
    // Even the run must be missing. finishSet creates one for a report whose run it does not know,
    // and that has to be undone or never started when the rest is refused.
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM line_runs"), 0);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM sets"), 0);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM colour_temperatures"), 0);
}

TEST_P(StoreEngineTest, ARunningSetWithNoProgressForHalfAMinuteIsAbandoned) {
    const auto now = std::chrono::system_clock::now();
    const std::string longAgo = IsoTime::format(now - std::chrono::minutes(5));
    store_->beginRun(run("r"));
    store_->beginSet(set("r", "quiet", longAgo));
    store_->beginSet(set("r", "talking", longAgo));
    store_->progress("r", "talking", heard("calibrating", IsoTime::format(now)));
    store_->beginSet(set("r", "fresh", IsoTime::format(now)));
    store_->beginSet(set("r", "fallen-silent", longAgo));
    store_->progress("r", "fallen-silent", heard("copying", IsoTime::format(now - std::chrono::seconds(40))));

    EXPECT_EQ(names(Query().verdict("abandoned")), (std::vector<std::string>{"quiet", "fallen-silent"}));
    EXPECT_EQ(names(Query().verdict("running")), (std::vector<std::string>{"fresh", "talking"}));
    for (const auto& row : store_->sets({}))
        EXPECT_EQ(row.verdict, row.name == "quiet" || row.name == "fallen-silent" ? "abandoned" : "running")
            << row.name;
    // An abandoned set is never a half result.
    EXPECT_TRUE(store_->temperatures(Query().verdict("abandoned")).empty());
}

// The abandoned rule is kept twice, in C++ for the rows a store reads back
// (ResultsStore::storedVerdict) and in SQL for the verdict filter (SetFilter): both run
// on the same rows, and each verdict's filter chooses exactly the sets whose rows read
// back with that verdict. The times lie minutes from the 30 s edge, so that a slow
// machine moves no set across it between the two reads.
TEST_P(StoreEngineTest, TheAbandonedRuleInSqlChoosesTheSetsItsRowsReadBackAs) {
    const auto now = std::chrono::system_clock::now();
    const std::string longAgo = IsoTime::format(now - std::chrono::minutes(5));
    const std::string recent = IsoTime::format(now);
    store_->beginRun(run("r"));
    const auto begin = [&](const std::string& name, const std::string& started,
                           const std::string& progressAt) {
        store_->beginSet(set("r", name, started));
        if (!progressAt.empty()) store_->progress("r", name, heard("calibrating", progressAt));
    };
    begin("old, no progress", longAgo, "");
    begin("old, progress now", longAgo, recent);
    begin("old, progress old", longAgo, longAgo);
    begin("new, no progress", recent, "");
    begin("new, progress old", recent, longAgo);
    for (const char* verdict : {"pass", "fail", "incomplete"}) {
        ASSERT_TRUE(store_->finishSet(sampleReport({.runUuid = "r2",
                                                    .name = std::string("ended ") + verdict,
                                                    .started = longAgo,
                                                    .verdict = verdict})));
    }

    std::map<std::string, std::string> readBack;
    for (const SetRow& row : store_->sets({})) readBack[row.name] = row.verdict;
    ASSERT_EQ(readBack.size(), 8U);
    for (const std::string_view word : SetVerdict::words) {
        SCOPED_TRACE(word);
        std::vector<std::string> chosen = names(Query().verdict(std::string(word)));
        std::vector<std::string> byRows;
        for (const auto& [name, verdict] : readBack)
            if (verdict == word) byRows.push_back(name);
        std::sort(chosen.begin(), chosen.end());
        EXPECT_EQ(chosen, byRows);
    }
    // The rule itself: silent since before the edge is abandoned, whatever its start.
    EXPECT_EQ(readBack["old, no progress"], "abandoned");
    EXPECT_EQ(readBack["old, progress now"], "running");
    EXPECT_EQ(readBack["new, progress old"], "abandoned");
    EXPECT_EQ(readBack["new, no progress"], "running");
}

TEST_P(StoreEngineTest, QueriesSelectTheirSetsNewestFirst) {
    const std::vector<SampleSet> samples = {
        {.runUuid = "r1", .line = "L1", .name = "A1", .serial = "S1", .started = "2026-12-25T08:00:00.000Z"},
        {.runUuid = "r1",
         .line = "L1",
         .name = "A2",
         .serial = "S2",
         .started = "2026-12-25T09:00:00.000Z",
         .verdict = "fail"},
        {.runUuid = "r2", .line = "L2", .name = "B1", .serial = "S1", .started = "2026-12-25T10:00:00.000Z"},
        {.runUuid = "r2",
         .line = "L2",
         .name = "B2",
         .serial = "",
         .started = "2026-12-25T11:00:00.000Z",
         .verdict = "incomplete"},
    };
    // Written oldest first, so the newest-first answers below cannot simply be the order of
    // writing.
    for (const auto& sample : samples) ASSERT_TRUE(store_->finishSet(sampleReport(sample)));
    struct Case {
        const char* what;
        SetQuery query;
        std::vector<std::string> names;
    };
    // The bounds are half open. "since" 09:00 includes A2, which started exactly then, while
    // "until" 10:00 leaves out B1, which started exactly then. Adjoining periods therefore share
    // no set. Conditions given together must all hold: after 08:30 and on L1 leaves A2 alone.
    const std::vector<Case> cases = {
        {"all", {}, {"B2", "B1", "A2", "A1"}},
        {"since", Query().since("2026-12-25T09:00:00.000Z"), {"B2", "B1", "A2"}},
        {"until", Query().until("2026-12-25T10:00:00.000Z"), {"A2", "A1"}},
        {"line", Query().line("L2"), {"B2", "B1"}},
        {"fail", Query().verdict("fail"), {"A2"}},
        {"pass", Query().verdict("pass"), {"B1", "A1"}},
        {"incomplete", Query().verdict("incomplete"), {"B2"}},
        {"glob", Query().name("A*"), {"A2", "A1"}},
        {"serial", Query().serial("S1"), {"B1", "A1"}},
        {"limit", Query().limit(3), {"B2", "B1", "A2"}},
        {"together", Query().since("2026-12-25T08:30:00.000Z").line("L1"), {"A2"}},
    };
    for (const auto& test : cases) EXPECT_EQ(names(test.query), test.names) << test.what;
    EXPECT_EQ(store_->temperatures(Query().line("L1")).size(), 4U);
    // The limit counts sets, not colour temperatures: a limit of 1 still gives both rows of the
    // newest set, B2.
    EXPECT_EQ(store_->temperatures(Query().limit(1)).size(), 2U);
    EXPECT_EQ(store_->temperatures(Query().limit(1))[0].setName, "B2");
    // This verdict is refused with an error rather than answered with an empty list.
    EXPECT_THROW(store_->sets(Query().verdict("pass' OR 1=1 --")), StoreError);
}

// The summary's read gives what sets() and temperatures() give, in its own order: the
// same sets with the same verdicts ("abandoned" included), the same colour temperatures,
// under every filter; a reader that stops leaves the store as it was.
TEST_P(StoreEngineTest, TheSummaryReadGivesTheSetsAndColourTemperaturesTheRowsDo) {
    const std::vector<SampleSet> samples = {
        {.runUuid = "r1", .line = "L1", .name = "A1", .serial = "S1", .started = "2026-12-25T08:00:00.000Z"},
        {.runUuid = "r1",
         .line = "L1",
         .name = "A2",
         .serial = "",
         .started = "2026-12-25T09:00:00.000Z",
         .verdict = "fail"},
        {.runUuid = "r2", .line = "L2", .name = "B1", .serial = "S1", .started = "2026-12-25T10:00:00.000Z"},
    };
    for (const auto& sample : samples) ASSERT_TRUE(store_->finishSet(sampleReport(sample)));
    const auto now = std::chrono::system_clock::now();
    store_->beginRun(run("r3"));
    store_->beginSet(set("r3", "quiet", IsoTime::format(now - std::chrono::minutes(5))));
    store_->beginSet(set("r3", "busy", IsoTime::format(now)));

    // A set: its serial, start, verdict and totals over its colour temperatures.
    using Set = std::tuple<std::string, std::string, std::string, unsigned, unsigned, unsigned>;
    using Temperature =
        std::tuple<unsigned, std::string, double, double, std::string, unsigned, double, double>;
    const auto read = [&](const SetQuery& query) {
        std::vector<Set> sets;
        std::vector<Temperature> temperatures;
        store_->summaryRows(
            query,
            [&](const SetBrief& s) {
                sets.emplace_back(s.serial, s.started, s.verdict, s.totals.temperatures, s.totals.passed,
                                  s.totals.readings);
            },
            [&](const TemperatureBrief& t) {
                temperatures.emplace_back(t.choice, t.target, t.gainTolerance, t.offsetTolerance, t.verdict,
                                          t.readings, t.gainDuv, t.offsetDuv);
            });
        std::sort(sets.begin(), sets.end());
        std::sort(temperatures.begin(), temperatures.end());
        return std::pair(sets, temperatures);
    };
    // The same from the rows, each set's totals counted from its colour temperatures.
    const auto rows = [&](const SetQuery& query) {
        std::map<std::pair<std::string, std::string>, SetTotals> totals;
        std::vector<Temperature> temperatures;
        for (const TemperatureRow& t : store_->temperatures(query)) {
            totals[{t.runUuid, t.setName}].add(t.verdict, t.readings);
            temperatures.emplace_back(t.choice, t.target, t.gainTolerance, t.offsetTolerance, t.verdict,
                                      t.readings, t.gain.duv, t.offset.duv);
        }
        std::vector<Set> sets;
        for (const SetRow& s : store_->sets(query)) {
            const SetTotals set = totals[{s.runUuid, s.name}];
            sets.emplace_back(s.serial, s.started, s.verdict, set.temperatures, set.passed, set.readings);
        }
        std::sort(sets.begin(), sets.end());
        std::sort(temperatures.begin(), temperatures.end());
        return std::pair(sets, temperatures);
    };
    struct Case {
        const char* what;
        SetQuery query;
        std::size_t sets, temperatures;
    };
    const std::vector<Case> cases = {
        {"all", {}, 5, 6},
        {"since", Query().since("2026-12-25T09:00:00.000Z"), 4, 4},
        {"until", Query().until("2026-12-25T10:00:00.000Z"), 2, 4},
        {"line", Query().line("L2"), 1, 2},
        {"fail", Query().verdict("fail"), 1, 2},
        {"abandoned", Query().verdict("abandoned"), 1, 0},
        {"serial", Query().serial("S1"), 2, 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto streamed = read(test.query);
        EXPECT_EQ(streamed, rows(test.query));
        EXPECT_EQ(streamed.first.size(), test.sets);
        EXPECT_EQ(streamed.second.size(), test.temperatures);
    }
    const auto all = read({});
    EXPECT_EQ(std::count_if(all.first.begin(), all.first.end(),
                            [](const Set& s) { return std::get<2>(s) == "abandoned"; }),
              1);

    const auto stop = [](const TemperatureBrief&) { throw std::runtime_error("the reader stops"); };
    EXPECT_THROW(store_->summaryRows(
                     {}, [](const SetBrief&) {}, stop),
                 StoreError);
    EXPECT_EQ(read({}), all);
    store_->beginSet(set("r3", "after", IsoTime::format(now)));
    EXPECT_EQ(read({}).first.size(), 6U);
}

TEST_P(StoreEngineTest, NamesSerialsAndLinesOfAnyTextAreStoredAndReadBackExactly) {
    const std::vector<std::string> texts = {
        "it's \"quoted\"", "a;b;c", "'; DROP TABLE sets; --", "Fernseher-Prüfstand Nº 3 — 東京",
        "100% _*?[a]\\",
    };
    // Each text gets a run of its own, because the line is stored with the run and one run could
    // not hold several.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const SampleSet sample{
            .runUuid = "run-" + std::to_string(i), .line = texts[i], .name = texts[i], .serial = texts[i]};
        record(*store_, sample);
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // The last text is full of wildcard characters. Finding exactly one set for each text
        // shows that serials are compared literally and not as patterns.
        const auto bySerial = store_->sets(Query().serial(text));
        ASSERT_EQ(bySerial.size(), 1U);
        EXPECT_EQ(bySerial[0].name, text);
        EXPECT_EQ(bySerial[0].line, text);
        const auto byLine = store_->temperatures(Query().line(text));
        ASSERT_EQ(byLine.size(), 2U);
        EXPECT_EQ(byLine[0].serial, text);
        const auto report = store_->report(bySerial[0].runUuid, text);
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["set"]["serial"], text);
    }
    // All five rows are still there, so the text that contains a DROP TABLE statement was stored
    // as data.
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM sets"), static_cast<long long>(texts.size()));
}

// What passes teach, per recipe: a set once, however often it is taught, and the most
// recent `keep` sets read back oldest first, as the learn file keeps them.
TEST_P(StoreEngineTest, LearntSetsAreKeptPerRecipeOnceEachAndReadBackNewestKept) {
    // The word is what tells one lesson from another in the comparisons below; the gamma is the
    // same in each.
    const auto learnt = [](unsigned word) { return json{{"gamma", {2.2, 2.2, 2.2}}, {"word", word}}; };
    for (unsigned i = 0; i < 4; ++i) {
        store_->teach("sha256:a", "run-1", "A" + std::to_string(i), learnt(i));
        // Two set times in one millisecond still keep their order of teaching.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Teaching A0 of the same run again changes nothing: the list below still has four entries,
    // and its first holds word 0, not 99. Under another recipe the same set is an entry of its
    // own.
    store_->teach("sha256:a", "run-1", "A0", learnt(99));
    store_->teach("sha256:b", "run-1", "A0", learnt(7));
    const std::vector<json> all = store_->learnt("sha256:a", 10);
    ASSERT_EQ(all.size(), 4U);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(all[i], learnt(i)) << i;
    // Of words 0 to 3, keeping two leaves 2 and 3. The newest are chosen, but the older of them is
    // still listed first.
    const std::vector<json> kept = store_->learnt("sha256:a", 2);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0], learnt(2));
    EXPECT_EQ(kept[1], learnt(3));
    EXPECT_EQ(store_->learnt("sha256:b", 10), std::vector<json>{learnt(7)});
    EXPECT_TRUE(open()->learnt("sha256:none", 10).empty());
}

// Sets whose passes were taught in the same millisecond come back in one order on every
// engine and every read, by run and then name, and the most recent `keep` are the last
// of that order: the guess and what is cut from it do not hang on how the engine breaks
// the tie.
TEST_P(StoreEngineTest, LearntSetsOfTheSameMillisecondComeBackInOneOrder) {
    const auto learnt = [](unsigned word) { return json{{"gamma", {2.2, 2.2, 2.2}}, {"word", word}}; };
    store_->teach("sha256:a", "run-2", "A1", learnt(3));
    store_->teach("sha256:a", "run-1", "B1", learnt(2));
    store_->teach("sha256:a", "run-1", "A1", learnt(1));
    store_->teach("sha256:a", "run-2", "A0", learnt(4));
    place_->execute("UPDATE learnt SET taught = (SELECT MIN(taught) FROM learnt)");
    const std::vector<json> all = store_->learnt("sha256:a", 10);
    EXPECT_EQ(all, (std::vector<json>{learnt(1), learnt(2), learnt(4), learnt(3)}));
    EXPECT_EQ(store_->learnt("sha256:a", 10), all);
    for (std::size_t keep = 1; keep <= all.size(); ++keep)
        EXPECT_EQ(store_->learnt("sha256:a", keep),
                  std::vector<json>(all.end() - static_cast<std::ptrdiff_t>(keep), all.end()))
            << keep;
}

TEST_P(StoreEngineTest, ANewerSchemaIsRefusedByEveryCallAndNothingIsWritten) {
    record(*store_, {.runUuid = "before"});
    place_->execute("INSERT INTO schema_version (version, applied) VALUES (" +
                    std::to_string(ResultsStore::schemaVersion + 1) + ", '2027-01-01T00:00:00.000Z')");
    auto store = open();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion + 1);
    const json report = sampleReport({.runUuid = "after"});
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"migrate", [&] { store->migrate(); }},
        {"beginRun", [&] { store->beginRun(run("after")); }},
        {"endRun", [&] { store->endRun("before", IsoTime::now()); }},
        {"beginSet", [&] { store->beginSet(set("before", "A9", IsoTime::now())); }},
        {"progress", [&] { store->progress("before", "A1", heard("copying", IsoTime::now())); }},
        {"finishSet", [&] { store->finishSet(report); }},
        {"sets", [&] { store->sets({}); }},
        {"temperatures", [&] { store->temperatures({}); }},
        {"report", [&] { store->report("before", "A1"); }},
        {"learnt", [&] { store->learnt("sha256:5a1f", 10); }},
        {"teach", [&] { store->teach("sha256:5a1f", "before", "A1", json::object()); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " answered a store of a newer schema";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos)
                << name << ": " << error.what();
        }
    }
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM line_runs"), 1);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM sets"), 1);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM line_runs WHERE ended IS NOT NULL"), 0);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM sets WHERE progress_state IS NOT NULL"), 0);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM learnt"), 0);
    EXPECT_EQ(place_->count("SELECT COUNT(*) FROM schema_version"), ResultsStore::schemaVersion + 1);
}

// 64 sets of one line ending at once, each writer with a connection of its own, or all
// of them on one store.
class StoreEngineThreads : public StoreEngineTest {
protected:
    void writeAtOnce(const std::function<ResultsStore&(unsigned)>& storeOf) {
        constexpr unsigned writers = 64;
        store_->beginRun(run("line"));
        std::atomic<unsigned> failures{0};
        std::vector<std::string> problems(writers);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                const std::string name = "S" + std::to_string(i);
                try {
                    ResultsStore& store = storeOf(i);
                    store.beginSet(set("line", name, IsoTime::now()));
                    store.progress("line", name, heard("calibrating", IsoTime::now(), 1));
                    if (!store.finishSet(sampleReport({.runUuid = "line", .name = name})))
                        problems[i] = "not written";
                } catch (const std::exception& error) {
                    problems[i] = error.what();
                }
                if (!problems[i].empty()) ++failures;
            });
        }
        for (auto& thread : threads) thread.join();
        for (unsigned i = 0; i < writers; ++i) EXPECT_EQ(problems[i], "") << "set S" << i;
        EXPECT_EQ(failures.load(), 0U);
        EXPECT_EQ(store_->sets(Query().verdict("pass")).size(), writers);
        EXPECT_EQ(store_->temperatures({}).size(), 2 * writers);
        EXPECT_EQ(place_->count("SELECT COUNT(*) FROM readings"), 6 * writers);
    }
};

TEST_P(StoreEngineThreads, SixtyFourWritersEachWithAConnectionLoseNoRow) {
    std::vector<std::unique_ptr<ResultsStore>> stores;
    // Must open at least as many stores as writeAtOnce has writers, since each one indexes this
    // list by its own number. All are opened before the threads start, so the list no longer
    // changes while they read it.
    for (unsigned i = 0; i < 64; ++i) stores.push_back(open());
    writeAtOnce([&](unsigned i) -> ResultsStore& { return *stores[i]; });
}

TEST_P(StoreEngineThreads, SixtyFourWritersSharingOneStoreLoseNoRow) {
    // Every writer calls this one object at the same time, so the store itself has to keep their
    // calls apart. It outlives them because writeAtOnce joins its threads before returning.
    auto shared = open();
    writeAtOnce([&](unsigned) -> ResultsStore& { return *shared; });
}

const StoreEngine sqlite{"SQLite", storetest::sqlitePlace};
const StoreEngine postgres{"PostgreSQL", storetest::postgresPlace};

// Gives the tests readable suffixes in place of 0 and 1. GoogleTest accepts letters, digits and
// underscores here, and the names must differ, so an engine's name cannot hold spaces or dashes.
std::string engineName(const testing::TestParamInfo<StoreEngine>& info) { return info.param.name; }

// A derived fixture does not inherit its parent's instantiation, so each suite needs its own line,
// and a new engine has to be added to both.
INSTANTIATE_TEST_SUITE_P(Engines, StoreEngineTest, testing::Values(sqlite, postgres), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, StoreEngineThreads, testing::Values(sqlite, postgres), engineName);

}  // namespace
