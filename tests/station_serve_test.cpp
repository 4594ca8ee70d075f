// The line's page and its JSON API against a server on 127.0.0.1 with a store the test
// fills: each path's answer, read-only methods, set names that try to be paths, a 1 MB
// header, and 5,000 idle connections that neither keep a new client waiting nor stay
// open.
#include <arpa/inet.h>
#include <fnmatch.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>

#include "FailureKind.h"
#include "IdleConnections.h"
#include "IsoTime.h"
#include "LineFigures.h"
#include "LineServer.h"
#include "LocalTime.h"
#include "LoopbackClient.h"
#include "ResultsStore.h"
#include "SampleReport.h"
#include "SetVerdict.h"
#include "StationError.h"
#include "StoreSource.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// A store in memory: the rows a test puts there, read back as an engine does.
class MemoryStore : public ResultsStore {
public:
    std::string describe() const override { return "memory"; }
    // Equal to the version the program expects, so the store passes for an up-to-date one.
    int storedVersion() override { return schemaVersion; }
    void migrate() override {}
    void beginRun(const RunRecord&) override {}
    void endRun(const std::string&, const std::string&) override {}
    // The tests mostly fill the public members directly. The calls that would record runs,
    // progress or results do nothing here.
    void beginSet(const SetRow& set) override { rows.push_back(set); }
    void progress(const std::string&, const std::string&, const SetProgress&) override {}
    bool finishSet(const json&) override { return false; }
    std::vector<json> learnt(const std::string&, std::size_t) override { return {}; }
    void teach(const std::string&, const std::string&, const std::string&, const json&) override {}

    // An empty text in the query and a limit of 0 each mean no restriction.
    std::vector<SetRow> sets(const SetQuery& query) override {
        std::vector<SetRow> chosen;
        for (const SetRow& set : rows) {
            if (!query.verdict.empty() && set.verdict != query.verdict) continue;
            // Times are compared as text. That follows their order in time because they share one
            // form in UTC with a fixed width.
            if (!query.since.empty() && set.started < query.since) continue;
            // fnmatch returns 0 for a match. With no flags set, * and ? match a slash too, and a
            // backslash takes away the special meaning of the character after it.
            if (!query.nameGlob.empty() && ::fnmatch(query.nameGlob.c_str(), set.name.c_str(), 0) != 0)
                continue;
            chosen.push_back(set);
        }
        // Sorting has to come before the limit, which would otherwise keep the first sets added
        // instead of the newest. Sets with the same start have no fixed order, so tests give each
        // its own.
        std::sort(chosen.begin(), chosen.end(),
                  [](const SetRow& a, const SetRow& b) { return a.started > b.started; });
        if (query.limit > 0 && chosen.size() > query.limit) chosen.resize(query.limit);
        return chosen;
    }
    // The colour temperatures of the sets the query chooses, in their order.
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override {
        // The limit in the query counts sets, not the rows returned: a set with no temperature
        // rows uses up a place and adds nothing.
        std::vector<TemperatureRow> chosen;
        // sets() is virtual, so a derived store that holds or fails that call does the same to
        // this one.
        for (const SetRow& set : sets(query)) {
            for (const TemperatureRow& row : temperatureRows) {
                if (row.runUuid == set.runUuid && row.setName == set.name) chosen.push_back(row);
            }
        }
        return chosen;
    }
    // Reports are keyed by run and name with a slash between, as in "run-1/A2".
    std::optional<json> report(const std::string& runUuid, const std::string& name) override {
        for (const auto& [key, report] : reports) {
            if (key == runUuid + "/" + name) return report;
        }
        return std::nullopt;
    }
    std::optional<std::string> runRecipe(const std::string& runUuid) override {
        const auto found = recipes.find(runUuid);
        // A run without a recipe is a normal case and gives no value rather than an error.
        if (found == recipes.end()) return std::nullopt;
        return found->second;
    }

    std::vector<SetRow> rows;
    std::vector<TemperatureRow> temperatureRows;
    std::vector<std::pair<std::string, json>> reports;
    std::map<std::string, std::string> recipes;
};

// The target and the two tolerances agree with those temperatureOf() gives its rows.
const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string minutesAgo(int minutes) {
    // Each call reads the clock anew, so two of these times may differ by slightly more or less
    // than whole minutes. Checks on the gaps between them need some tolerance.
    return IsoTime::format(IsoTime::Clock::now() - std::chrono::minutes(minutes));
}

// The set starts one minute before it ends, so an endedAgo of 50 gives a start 51 minutes ago.
SetRow endedSet(const std::string& name, const std::string& serial, const std::string& verdict,
                int endedAgo) {
    SetRow set;
    set.runUuid = "run-1";
    set.line = "L1";
    set.name = name;
    set.serial = serial;
    set.port = "/dev/ttyUSB0";
    set.started = minutesAgo(endedAgo + 1);
    set.ended = minutesAgo(endedAgo);
    set.verdict = verdict;
    if (verdict == "fail") set.failure = "colour-temp 0: out of tolerance";
    return set;
}

// The set's one colour temperature, passed or failed with it; its red gain word tells
// the sets apart.
TemperatureRow temperatureOf(const SetRow& set, unsigned redGain) {
    TemperatureRow row;
    row.runUuid = set.runUuid;
    row.line = set.line;
    row.setName = set.name;
    row.serial = set.serial;
    row.setStarted = set.started;
    row.setEnded = set.ended;
    row.setVerdict = set.verdict;
    row.target = "9300 K";
    row.gainTolerance = 0.001;
    row.offsetTolerance = 0.002;
    row.verdict = set.verdict;
    row.readings = 6;
    row.words[0] = redGain;
    // Against the gain tolerance of 0.001, 0.0006 is inside and 0.0031 outside. The offset's
    // 0.0011 is within its 0.002 either way, so a failed set fails by its gain alone.
    row.gain.duv = set.verdict == "pass" ? 0.0006 : 0.0031;
    row.offset.duv = 0.0011;
    return row;
}

// Without a line end, find() gives npos and the whole answer is returned, so an empty answer stays
// empty.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Runs a real server over the memory store: four ended sets, one of them failed, and one still
// running. Requests read the store as it is at that moment, so a test may add rows or recipes
// between two of them.
class ServedStore : public testing::Test {
protected:
    void SetUp() override {
        // The third set's name and serial hold markup and quotes, to see them come through the API
        // unchanged.
        store.rows = {endedSet("A1", "SN1", "pass", 50), endedSet("A2", "SN2", "fail", 40),
                      endedSet("<script>", "\"quoted\" <b>", "pass", 30), endedSet("A3", "SN3", "pass", 20)};
        // A running set has no end time and no failure.
        SetRow running;
        running.runUuid = "run-1";
        running.name = "A4";
        running.started = minutesAgo(1);
        running.verdict = "running";
        // Temperature index 1, seven readings and a last distance of 0.0042: the figures that the
        // line must show for it.
        running.progress = {"calibrating", 1, 7, 0.0042, minutesAgo(0)};
        store.rows.push_back(running);
        // The bound of i + 1 leaves out the last row, the running set, which has no final words
        // yet. Red gain is 1000 + i, so A1 has 1000 and A2 has 1001.
        for (std::size_t i = 0; i + 1 < store.rows.size(); ++i)
            store.temperatureRows.push_back(temperatureOf(store.rows[i], 1000 + static_cast<unsigned>(i)));
        // Only A2 has a report, which leaves the others to show what a set without one looks like.
        store.reports.emplace_back("run-1/A2",
                                   json{{"verdict", "fail"}, {"colour_temperatures", json::array()}});
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The client can be made only after this, when port() is known.
        server.emplace(source, "127.0.0.1:0", warnings);
        client.emplace("127.0.0.1", server->port());
        client->set_read_timeout(10, 0);
    }

    json getJson(const std::string& path) {
        const httplib::Result result = client->Get(path.c_str());
        EXPECT_TRUE(result) << path;
        // A request that got no answer has no response to read, so it ends here with a JSON null
        // after the failure is recorded.
        if (!result) return nullptr;
        EXPECT_EQ(result->status, 200) << path << ": " << result->body;
        EXPECT_THAT(result->get_header_value("Content-Type"), HasSubstr("application/json")) << path;
        return json::parse(result->body);
    }

    static std::vector<std::string> names(const json& sets) {
        std::vector<std::string> list;
        // The conversion to a string throws if a name is missing or is not text, which fails the
        // test.
        for (const json& set : sets) list.push_back(set["name"]);
        return list;
    }

    // The order matters: the source refers to the store, and the server to the source and the
    // warnings, so each is built after what it uses and destroyed before it.
    MemoryStore store;
    StoreSource source{store};
    std::ostringstream warnings;
    std::optional<LineServer> server;
    std::optional<httplib::Client> client;
};

TEST_F(ServedStore, HealthSaysOk) {
    // The whole object is compared, so a field added to the answer would fail here.
    EXPECT_EQ(getJson("/api/health"), json({{"ok", true}, {"store", "ok"}}));
}

TEST_F(ServedStore, SetsAreNewestFirstAndFilteredByVerdictAndLimit) {
    // The running set is listed with the ended ones and, having started last, comes first.
    EXPECT_THAT(names(getJson("/api/sets")), testing::ElementsAre("A4", "A3", "<script>", "A2", "A1"));
    EXPECT_THAT(names(getJson("/api/sets?verdict=fail")), testing::ElementsAre("A2"));
    EXPECT_THAT(names(getJson("/api/sets?limit=2")), testing::ElementsAre("A4", "A3"));
    const json failed = getJson("/api/sets?verdict=fail")[0];
    EXPECT_EQ(failed["serial"], "SN2");
    EXPECT_EQ(failed["verdict"], "fail");
    EXPECT_EQ(failed["failure"], "colour-temp 0: out of tolerance");
}

TEST_F(ServedStore, BadQueriesAreRefusedNotGuessed) {
    // The last limit has twenty digits and is larger than 2^64 - 1, so it must be refused and not
    // wrapped round to some other number.
    for (const std::string path : {"/api/sets?verdict=maybe", "/api/sets?limit=0", "/api/sets?limit=x",
                                   "/api/sets?limit=99999999999999999999"}) {
        const httplib::Result result = client->Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
    }
}

TEST_F(ServedStore, TheLineShowsTheNewestRunWithItsFigures) {
    const json line = getJson("/api/line");
    // The line lists its sets oldest first, the reverse of /api/sets.
    EXPECT_THAT(names(line["sets"]), testing::ElementsAre("A1", "A2", "<script>", "A3", "A4"));
    const json& running = line["sets"][4];
    // The state is put together from the progress row's step and its temperature index.
    EXPECT_EQ(running["state"], "calibrating colour temperature 1");
    EXPECT_EQ(running["readings"], 7);
    EXPECT_DOUBLE_EQ(running["last_duv"].get<double>(), 0.0042);
    // Three of the four ended sets passed; every one ended within the hour, ten minutes
    // apart.
    EXPECT_DOUBLE_EQ(line["first_pass_yield"]["hour"].get<double>(), 0.75);
    EXPECT_NEAR(line["takt_s"].get<double>(), 600, 1);
    // The failures are today's: A2's, unless the day began since it started.
    const auto now = *IsoTime::parse(line["now"].get<std::string>());
    // A2 started 41 minutes ago, so a test run shortly after midnight finds it in the day before
    // and the list of failures empty. The day's start is worked out from the server's own "now",
    // not from a second reading of the clock.
    if (*IsoTime::parse(store.rows[1].started) >= LocalTime::startOfDay(now)) {
        ASSERT_EQ(line["failures"].size(), 1u);
        EXPECT_EQ(line["failures"][0]["name"], "A2");
    } else {
        EXPECT_TRUE(line["failures"].empty());
    }
    // Hours in which no set ended are listed too, so there are twelve however few sets there are.
    EXPECT_EQ(line["yield_per_hour"].size(), 12u);
}

// Sets that ended on the wire are no first pass and are counted by their port: two on
// the worn cable of ttyUSB1, one on ttyUSB2, none from the panel that failed.
TEST(LineFigures, WireFaultsAreCountedByPortAndAreNoFirstPass) {
    const auto now = IsoTime::Clock::now();
    // A start two hours back, not the real midnight, keeps the sets inside the day at whatever
    // hour the test runs.
    const auto dayStart = now - 2h;
    std::vector<SetRow> recent;
    struct Case {
        const char* name;
        const char* port;
        const char* verdict;
        const char* kind;
    };
    // A1 to A3 ended on the wire; A4 failed and A5 passed with no failure kind.
    for (const Case& c :
         {Case{"A1", "/dev/ttyUSB1", "fail", "wire"}, Case{"A2", "/dev/ttyUSB1", "fail", "wire"},
          Case{"A3", "/dev/ttyUSB2", "fail", "wire"}, Case{"A4", "/dev/ttyUSB3", "fail", ""},
          Case{"A5", "/dev/ttyUSB2", "pass", ""}}) {
        SetRow set;
        set.runUuid = "run-1";
        set.name = c.name;
        set.port = c.port;
        set.started = IsoTime::format(now - 30min);
        set.ended = IsoTime::format(now - 20min);
        set.verdict = c.verdict;
        set.failureKind = c.kind;
        recent.push_back(set);
    }
    // The first rows are the sets shown on the line, the second those its yields and counts are
    // taken from; here they are the same. The empty braces are the recipes by run.
    const json line = LineFigures::line(recent, recent, {}, now, dayStart);
    // Comparing the whole list also shows its order, the port with more faults first, and that
    // A4's port is absent.
    EXPECT_EQ(line["wire_faults"], json::parse(R"([{"port": "/dev/ttyUSB1", "sets": 2},
                                                   {"port": "/dev/ttyUSB2", "sets": 1}])"));
    // A4 failed, A5 passed: the only two that reached a verdict.
    EXPECT_DOUBLE_EQ(line["first_pass_yield"]["today"].get<double>(), 0.5);
    EXPECT_EQ(line["sets"][0]["failure_kind"], "wire");
    // A failure with no kind gives null and not an empty string.
    EXPECT_TRUE(line["sets"][3]["failure_kind"].is_null());
}

// Just after midnight the last hour and the hours shown still hold the sets that ended
// before it; today's figures do not.
TEST(LineFigures, TheLastHourReachesBackOverMidnight) {
    const auto midnight = LocalTime::startOfDay(IsoTime::Clock::now());
    // Ten past midnight: the sets below ended at 23:30, 23:50 and 00:05.
    const auto now = midnight + 10min;
    const auto at = [&](std::chrono::minutes before) { return IsoTime::format(now - before); };
    std::vector<SetRow> recent;
    for (const auto& [name, verdict, ended] :
         {std::tuple{"Y1", "fail", 40min}, std::tuple{"Y2", "pass", 20min}, std::tuple{"T1", "pass", 5min}}) {
        SetRow set;
        set.runUuid = "run-1";
        set.name = name;
        set.started = at(ended + 1min);
        set.ended = at(ended);
        set.verdict = verdict;
        recent.push_back(set);
    }
    // The day is only ten minutes old, so rows fetched from its start alone would miss most of the
    // last hour.
    EXPECT_LE(LineFigures::recentSince(now, midnight), now - 1h);
    // No sets are shown on the line in this case. The figures must come from the recent rows
    // alone.
    const json line = LineFigures::line({}, recent, {}, now, midnight);
    // Y1 failed, Y2 and T1 passed, and all three ended within the hour: 2 of 3.
    EXPECT_NEAR(line["first_pass_yield"]["hour"].get<double>(), 2.0 / 3, 1e-12);
    // The mean of the two gaps is 17.5 minutes, which is 1050 s.
    EXPECT_NEAR(line["takt_s"].get<double>(), 1050, 1);  // 20 and 15 minutes between ends
    // T1 is the only one of the three that belongs to today, so the yield is 1 of 1, and Y1's
    // failure is not listed.
    EXPECT_DOUBLE_EQ(line["first_pass_yield"]["today"].get<double>(), 1.0);
    EXPECT_TRUE(line["failures"].empty());
    // The hours shown hold all three, those before midnight too.
    const json& hours = line["yield_per_hour"];
    ASSERT_EQ(hours.size(), 12u);
    unsigned shown = 0;
    for (const json& hour : hours) shown += hour["sets"].get<unsigned>();
    // The twelve hours are added up because the three sets fall on both sides of midnight and so
    // in different hours.
    EXPECT_EQ(shown, 3u);
}

// The process's time zone for a test, the one it had put back after.
class ZoneForTest {
public:
    // The change applies to the whole process, so the object must live as long as local times are
    // worked out and no other thread may be reading the zone meanwhile.
    explicit ZoneForTest(const char* zone) {
        // The text is copied before setenv runs, since the pointer from getenv may no longer be
        // valid after it.
        if (const char* held = std::getenv("TZ")) held_ = held;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest() {
        // A variable that was not set is removed again, which is not the same as setting it to an
        // empty text.
        if (held_) {
            ::setenv("TZ", held_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would put the old zone back a second time, perhaps while another zone was in use.
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    // No value means that TZ was not set before.
    std::optional<std::string> held_;
};

// Takes the times as they are, for tests that depend on exact moments; an empty end is that of a
// set still running.
SetRow endedAt(const std::string& name, const std::string& verdict, const std::string& started,
               const std::string& ended) {
    SetRow set;
    set.runUuid = "run-1";
    set.name = name;
    set.started = started;
    set.ended = ended;
    set.verdict = verdict;
    return set;
}

// A serial calibrated again counts its first set only; one fixture's sets without a
// serial, one name and a set id each, are units of their own.
TEST(LineFigures, TheFirstPassYieldCountsASerialsFirstSetAndEachUnscannedSet) {
    // All six share one run and one name, so only the serials and set ids given below can tell
    // units apart.
    std::vector<SetRow> sets = {
        endedAt("F1", "fail", "2026-01-01T01:00:00.000Z", "2026-01-01T01:01:00.000Z"),
        endedAt("F1", "pass", "2026-01-01T02:00:00.000Z", "2026-01-01T02:01:00.000Z"),
        endedAt("F1", "fail", "2026-01-01T14:00:00.000Z", "2026-01-01T14:01:00.000Z"),
        endedAt("F1", "pass", "2026-01-01T16:00:00.000Z", "2026-01-01T16:01:00.000Z"),
        endedAt("F1", "pass", "2026-01-01T17:00:00.000Z", "2026-01-01T17:01:00.000Z"),
        endedAt("F1", "pass", "2026-01-01T18:00:00.000Z", "2026-01-01T18:01:00.000Z")};
    const char* serials[] = {"S8", "S8", "S9", "S9", "", ""};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i].serial = serials[i];
        // The ids run from F1-0 to F1-5. For the two sets without a serial they are what makes
        // each a unit.
        sets[i].id = "F1-" + std::to_string(i);
    }
    // Units: S8 (its first failed), S9 (its first failed), F1-4, F1-5.
    EXPECT_EQ(LineFigures::firstPassYield(sets), 2.0 / 4.0);
}

// "Today" and the hours are the station's local ones, in zones whose day and hours are
// not UTC's: at 16:40 UTC it is 01:40 the next day in Tokyo and 22:10 in Kolkata, whose
// hours begin at half past the UTC hour.
TEST(LineFigures, TodayAndTheHoursAreTheStationsLocalOnes) {
    // The last hour is the one that holds 16:40 UTC, and the first begins eleven hours earlier: 22
    // - 11 = 11 in Kolkata, 16 - 11 = 05 in UTC, and in Tokyo 01 goes back over midnight to 14.
    const struct {
        const char* zone;
        const char* name;
        const char* offset;
        const char* dayStart;
        const char* lastHour;
        const char* lastFrom;
        const char* lastUntil;
        const char* firstFrom;
    } zones[] = {
        {"Asia/Tokyo", "JST", "+09:00", "2026-03-10T15:00:00.000Z", "2026-03-10T16:00:00.000Z", "01", "02",
         "14"},
        {"Asia/Kolkata", "IST", "+05:30", "2026-03-09T18:30:00.000Z", "2026-03-10T16:30:00.000Z", "22", "23",
         "11"},
        {"UTC", "UTC", "+00:00", "2026-03-10T00:00:00.000Z", "2026-03-10T16:00:00.000Z", "16", "17", "05"},
    };
    const auto now = *IsoTime::parse("2026-03-10T16:40:00.000Z");
    // A failure late on the UTC day that is yesterday in Tokyo, a pass since.
    const std::vector<SetRow> recent = {
        endedAt("Y1", "fail", "2026-03-10T14:50:00.000Z", "2026-03-10T14:55:00.000Z"),
        endedAt("T1", "pass", "2026-03-10T16:32:00.000Z", "2026-03-10T16:35:00.000Z")};
    for (const auto& expected : zones) {
        SCOPED_TRACE(expected.zone);
        // Made before any local time is worked out and gone at the end of each turn, so each zone
        // starts from the process's own.
        const ZoneForTest zone(expected.zone);
        const auto dayStart = LocalTime::startOfDay(now);
        EXPECT_EQ(IsoTime::format(dayStart), expected.dayStart);
        const json line = LineFigures::line({}, recent, {}, now, dayStart);
        EXPECT_EQ(line["day_start"], expected.dayStart);
        EXPECT_EQ(line["zone"]["name"], expected.name);
        EXPECT_EQ(line["zone"]["utc_offset"], expected.offset);
        const bool failedToday = std::string(expected.zone) != "Asia/Tokyo";
        // Where both sets are today's, one of two passed; in Tokyo only the pass is left.
        EXPECT_DOUBLE_EQ(line["first_pass_yield"]["today"].get<double>(), failedToday ? 0.5 : 1.0);
        EXPECT_EQ(line["failures"].size(), failedToday ? 1u : 0u);
        // Twelve local hours, each named by its start and end, each ending where the next
        // begins: an hour alone on a plot has a label at each end.
        const json& hours = line["yield_per_hour"];
        ASSERT_EQ(hours.size(), 12u);
        EXPECT_EQ(hours.back()["hour"], expected.lastHour);
        EXPECT_EQ(hours.back()["from"], expected.lastFrom);
        EXPECT_EQ(hours.back()["until"], expected.lastUntil);
        EXPECT_EQ(hours.front()["from"], expected.firstFrom);
        for (std::size_t i = 0; i + 1 < hours.size(); ++i) {
            EXPECT_NE(hours[i]["from"], hours[i]["until"]) << i;
            EXPECT_EQ(hours[i]["until"], hours[i + 1]["from"]) << i;
        }
        EXPECT_EQ(hours.back()["sets"], 1);
    }
}

// Two lines writing one store: every run of the day shows, each run's sets together
// with its own recipe; yesterday's run that has ended does not.
TEST(StoreSource, EveryRunOfTheDayIsTheLine) {
    const ZoneForTest zone("Asia/Tokyo");
    MemoryStore store;
    const auto at = [](const char* time) { return std::string("2026-03-10T") + time + ".000Z"; };
    const auto made = [&](const char* run, const char* line, const char* name, const char* started,
                          const char* verdict) {
        // A running set has no end; for the others the end is put at the start, as only the order
        // and the day matter here.
        SetRow set =
            endedAt(name, verdict, at(started), verdict == std::string("running") ? "" : at(started));
        set.runUuid = run;
        set.line = line;
        store.rows.push_back(set);
    };
    made("run-old", "L1", "Z1", "14:00:00", "pass");  // 23:00 JST the day before
    made("run-a", "L1", "A1", "15:10:00", "pass");
    made("run-b", "L2", "B1", "15:20:00", "fail");
    made("run-a", "L1", "A2", "15:30:00", "pass");
    made("run-b", "L2", "B2", "16:00:00", "running");
    // run-a is left without a recipe, to see that one run's recipe is not shown for the other.
    store.recipes["run-b"] = recipeText;
    StoreSource source(store);
    // 16:05 UTC is 01:05 in Tokyo, whose day began at 15:00 UTC.
    const auto now = *IsoTime::parse(at("16:05:00"));
    const auto dayStart = LocalTime::startOfDay(now);
    const std::vector<SetRow> rows = source.line(dayStart);
    std::vector<std::string> shown;
    for (const SetRow& set : rows) shown.push_back(set.runUuid + "/" + set.name);
    // By time the order would be A1, B1, A2, B2. The sets are grouped by run instead, and oldest
    // first within each.
    EXPECT_THAT(shown, testing::ElementsAre("run-a/A1", "run-a/A2", "run-b/B1", "run-b/B2"));
    std::map<std::string, Recipe> recipes;
    for (const std::string run : {"run-a", "run-b"}) {
        // A run without a recipe gets no entry, and the line then gives null for it.
        if (const auto recipe = source.recipe(run)) recipes.emplace(run, *recipe);
    }
    const json line = LineFigures::line(rows, rows, recipes, now, dayStart);
    ASSERT_EQ(line["runs"].size(), 2u);
    EXPECT_EQ(line["runs"][0]["run"], "run-a");
    EXPECT_EQ(line["runs"][0]["line"], "L1");
    EXPECT_EQ(line["runs"][0]["sets"], 2);
    EXPECT_TRUE(line["runs"][0]["recipe"].is_null());
    EXPECT_EQ(line["runs"][1]["line"], "L2");
    EXPECT_EQ(line["runs"][1]["recipe"]["max_reads"], 12);
    // The run that began last is the one a single line's page names.
    EXPECT_EQ(line["run"], "run-b");
    EXPECT_EQ(line["recipe"], line["runs"][1]["recipe"]);
}

// The newest run goes on over midnight: its sets of the day before stay on the line.
TEST(StoreSource, TheNewestRunKeepsItsSetsFromBeforeMidnight) {
    const ZoneForTest zone("Asia/Tokyo");
    MemoryStore store;
    // 14:50 UTC is 23:50 in Tokyo, on the day before. endedAt() gives both sets the same run,
    // which is what keeps N1 on the line.
    SetRow before = endedAt("N1", "pass", "2026-03-10T14:50:00.000Z", "2026-03-10T14:55:00.000Z");
    SetRow after = endedAt("N2", "pass", "2026-03-10T15:05:00.000Z", "2026-03-10T15:10:00.000Z");
    store.rows = {before, after};
    StoreSource source(store);
    const std::vector<SetRow> rows = source.line(LocalTime::startOfDay(*IsoTime::parse(after.ended)));
    // The elements are read next, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "N1");
    EXPECT_EQ(rows[1].name, "N2");
}

// Progress is written at most once a second: an ended set's figures on the line are its
// result's, read from a real store.
TEST(StoreSource, AnEndedSetShowsItsResultsReadingsAndFinalDuv) {
    // Declared before the store, so that the database is closed before the folder object goes.
    const tavotest::TempFolder folder("tavo-serve-result");
    const std::unique_ptr<ResultsStore> store = openResultsStore("sqlite:" + folder / "results.db");
    // The database is new, so it has to be brought to the current schema before anything is
    // written.
    store->migrate();
    // The run, the set and the report are all made from this one sample, so that finishSet() finds
    // the set it belongs to.
    const storetest::SampleSet sample;
    RunRecord run;
    run.uuid = sample.runUuid;
    run.line = sample.line;
    run.started = sample.started;
    run.stationHost = "station-7";
    run.recipeText = recipeText;
    run.recipeDigest = "sha256:5a1f";
    run.toolVersion = "0.9.0";
    run.meterKind = "simulated";
    store->beginRun(run);
    SetRow set;
    set.runUuid = sample.runUuid;
    set.line = sample.line;
    set.name = sample.name;
    set.started = sample.started;
    set.verdict = "running";
    store->beginSet(set);
    // The last sample: two readings in, far off target.
    store->progress(sample.runUuid, sample.name, {"calibrating", 0, 2, 0.024, sample.started});
    // False would mean that the result was not taken, and the figures below would then be those of
    // the last progress.
    ASSERT_TRUE(store->finishSet(storetest::sampleReport(sample)));

    StoreSource source(*store);
    // The day is taken to start an hour before the sample did, so the set is in it whatever date
    // the sample bears.
    const std::vector<SetRow> rows = source.line(*IsoTime::parse(sample.started) - 1h);
    ASSERT_EQ(rows.size(), 1u);
    const json shown = LineFigures::set(rows[0]);
    EXPECT_EQ(shown["state"], "pass");
    // Three and four readings of its two colour temperatures; the second's offset is the
    // final furthest out of its tolerance.
    EXPECT_EQ(shown["readings"], 7);
    EXPECT_EQ(shown["temperature"], 1);
    EXPECT_DOUBLE_EQ(shown["last_duv"].get<double>(), 0.0013);
}

TEST_F(ServedStore, ASetIsFoundByItsNameWithItsReport) {
    const json set = getJson("/api/sets/A2");
    EXPECT_EQ(set["serial"], "SN2");
    EXPECT_EQ(set["report"]["verdict"], "fail");
    // A set without a report is still found; its report is null and the answer is not 404.
    EXPECT_TRUE(getJson("/api/sets/A1")["report"].is_null());
    // The name is matched as it is, never as a pattern.
    store.rows.push_back(endedSet("A*", "SN9", "pass", 5));
    // %2A is an asterisk. Taken as a pattern, A* would match each set whose name begins with A;
    // the serial SN9 shows that the one really named so was found.
    EXPECT_EQ(getJson("/api/sets/A%2A")["serial"], "SN9");
    // %3F is a question mark. As a pattern A? would match A1, but no set has that name.
    EXPECT_EQ(client->Get("/api/sets/A%3F")->status, 404);
}

TEST_F(ServedStore, TheSummaryIsTheResultsSummaryOfTheStore) {
    const json summary = getJson("/api/summary");
    // The total includes the running set, while the yield counts only the four that ended: 3 of 4.
    EXPECT_EQ(summary["sets"], 5);
    EXPECT_DOUBLE_EQ(summary["first_pass_yield"].get<double>(), 0.75);
    EXPECT_EQ(summary["verdicts"], json({{"fail", 1}, {"pass", 3}, {"running", 1}}));
    ASSERT_EQ(summary["colour_temperatures"].size(), 1u);
    const json& temperature = summary["colour_temperatures"][0];
    EXPECT_EQ(temperature["target"], "9300 K");
    // The running set has no temperature rows, so four sets are counted here against five above.
    EXPECT_EQ(temperature["sets"], 4);
    EXPECT_EQ(temperature["failed"], 1);
    EXPECT_DOUBLE_EQ(temperature["final_duv"]["gain"]["tolerance"].get<double>(), 0.001);
    // The gains are 0.0006 three times and 0.0031 once; the median stays at 0.0006, where a mean
    // would be pulled up by the failed set.
    EXPECT_DOUBLE_EQ(temperature["final_duv"]["gain"]["median"].get<double>(), 0.0006);
}

TEST_F(ServedStore, TheLineCarriesItsRunAndItsRecipesTolerancesOnceTheRunIsKnown) {
    EXPECT_EQ(getJson("/api/line")["run"], "run-1");
    EXPECT_TRUE(getJson("/api/line")["recipe"].is_null());
    // Added while the server runs: an earlier answer without a recipe must not be remembered for
    // the run.
    store.recipes["run-1"] = recipeText;
    const json recipe = getJson("/api/line")["recipe"];
    EXPECT_EQ(recipe["max_reads"], 12);
    // The store hands over only the recipe's text here, so the digest has to be made from that
    // text.
    EXPECT_THAT(recipe["digest"].get<std::string>(), testing::StartsWith("sha256:"));
    ASSERT_EQ(recipe["colour_temperatures"].size(), 1u);
    EXPECT_EQ(
        recipe["colour_temperatures"][0],
        json({{"choice", 0}, {"target", "9300 K"}, {"tolerance_duv", {{"gain", 0.001}, {"offset", 0.002}}}}));
}

TEST_F(ServedStore, TheTrendGivesEachSetsFinalWordsAndDuvOldestFirst) {
    const json trend = getJson("/api/trend");
    ASSERT_EQ(trend["colour_temperatures"].size(), 1u);
    const json& temperature = trend["colour_temperatures"][0];
    EXPECT_EQ(temperature["tolerance_duv"], json({{"gain", 0.001}, {"offset", 0.002}}));
    // The running set is absent, as it has no final words to plot.
    EXPECT_THAT(names(temperature["sets"]), testing::ElementsAre("A1", "A2", "<script>", "A3"));
    const json& failed = temperature["sets"][1];
    EXPECT_EQ(failed["serial"], "SN2");
    EXPECT_EQ(failed["verdict"], "fail");
    // A2 is row 1 of the store, so its red gain is 1000 + 1. This ties the words to the right set.
    EXPECT_EQ(failed["words"][0], 1001);
    EXPECT_DOUBLE_EQ(failed["final_duv"]["gain"].get<double>(), 0.0031);
    // The limit counts the newest sets, the running one among them.
    EXPECT_THAT(names(getJson("/api/trend?limit=2")["colour_temperatures"][0]["sets"]),
                testing::ElementsAre("A3"));
    // A limit of 0 means no limit to the store's own query, but over the API it is refused.
    EXPECT_EQ(client->Get("/api/trend?limit=0")->status, 400);
}

TEST_F(ServedStore, ThePageAndItsPartsComeFromTheProgram) {
    // /sets/A1 is the page for a set; its data comes from /api/sets/A1 as JSON.
    for (const auto& [path, type] :
         std::vector<std::pair<std::string, std::string>>{{"/", "text/html"},
                                                          {"/sets/A1", "text/html"},
                                                          {"/page.css", "text/css"},
                                                          {"/words.js", "text/javascript"},
                                                          {"/page.js", "text/javascript"},
                                                          {"/plots.js", "text/javascript"},
                                                          {"/board.js", "text/javascript"},
                                                          {"/set.js", "text/javascript"}}) {
        const httplib::Result result = client->Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        EXPECT_THAT(result->get_header_value("Content-Type"), HasSubstr(type)) << path;
        // The policy lets the browser load only from this server and blocks inline scripts and
        // styles, so the parts have to be files of their own.
        EXPECT_EQ(result->get_header_value("Content-Security-Policy"), "default-src 'self'") << path;
        // Nothing from elsewhere: a line's PC has no internet.
        EXPECT_THAT(result->body, Not(HasSubstr("http://"))) << path;
        // The text itself is searched, so a full web address would fail here even if nothing
        // fetched it, as in a comment or an XML namespace.
        EXPECT_THAT(result->body, Not(HasSubstr("https://"))) << path;
    }
}

// The scripts compare the API's words with the station's own, served from its lists.
TEST_F(ServedStore, TheScriptsTakeEveryVerdictAndFailureKindFromTheStation) {
    const httplib::Result result = client->Get("/words.js");
    ASSERT_TRUE(result);
    // Each word must be there as a key with itself as its value, written without spaces. A word
    // added to the station's list is checked without a change here.
    for (const std::string_view word : SetVerdict::words)
        EXPECT_THAT(result->body, HasSubstr("\"" + std::string(word) + "\":\"" + std::string(word) + "\""))
            << word;
    for (const std::string_view word : FailureKind::words)
        EXPECT_THAT(result->body, HasSubstr("\"" + std::string(word) + "\":\"" + std::string(word) + "\""))
            << word;
    EXPECT_THAT(result->body, HasSubstr("const verdicts = "));
    EXPECT_THAT(result->body, HasSubstr("const failureKinds = "));
}

TEST_F(ServedStore, UnknownPathsAre404AndOtherMethods405) {
    // The paths fail in different ways: an API path without a resource, a file of the system,
    // something below a real file, and a well-formed name that no set has.
    for (const std::string path : {"/api", "/api/nothing", "/etc/passwd", "/page.js/x", "/api/sets/NONE"}) {
        const httplib::Result result = client->Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
    const httplib::Result head = client->Head("/api/health");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        // The request is written out by hand, and asks for the connection to be closed after the
        // answer.
        const std::string answer = tavotest::exchange(
            server->port(),
            method + " /api/sets HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 405 Method Not Allowed") << method;
        // HTTP requires a 405 to name the methods that are allowed.
        EXPECT_THAT(answer, HasSubstr("Allow: GET, HEAD")) << method;
    }
}

TEST_F(ServedStore, NamesThatTryToBePathsFindNoFile) {
    // Names that only look like paths are looked up and not found, 404. Names with a control
    // character (%00, %0A, %0D) or an invisible direction mark are refused as malformed, 400. The
    // escapes are plain text here, so %00 does not cut the string short.
    const struct {
        std::string target;
        std::string status;
    } cases[] = {
        {"/api/sets/../../../../etc/passwd", "404"},
        {"/api/sets/..%2F..%2Fetc%2Fpasswd", "404"},
        {"/api/sets/%2e%2e/%2e%2e/etc/passwd", "404"},
        {"/api/sets/A1%00.json", "400"},
        {"/api/sets/%00", "400"},
        {"/api/sets/A1%0D", "400"},
        {"/api/sets/A1%0Ax", "400"},
        {"/sets/A1%0A", "400"},
        {"/sets/A1%00", "400"},
        // A name that shows as another set's: a bidi override, and an isolate.
        {"/api/sets/SN%E2%80%AE12.json", "400"},
        {"/sets/A%E2%81%A61", "400"},
        {"/../../etc/passwd", "404"},
    };
    for (const auto& attempt : cases) {
        // Sent as raw text, so that the dots and escapes arrive exactly as spelt in the table.
        const std::string answer = tavotest::exchange(
            server->port(), "GET " + attempt.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // The spaces round the code tie the match to the status itself and not to digits elsewhere
        // in the line.
        EXPECT_THAT(statusLine(answer), HasSubstr(" " + attempt.status + " ")) << attempt.target;
        // root: is how a line of /etc/passwd usually begins, so finding it would mean the file had
        // been served.
        EXPECT_THAT(answer, Not(HasSubstr("root:"))) << attempt.target;
    }
}

TEST_F(ServedStore, AOneMegabyteHeaderIsRefusedAndTheServerGoesOn) {
    const std::string answer = tavotest::exchange(
        server->port(), "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') +
                            "\r\nConnection: close\r\n\r\n");
    // Any 4xx status will do: what matters is that the request is refused with an answer.
    EXPECT_THAT(statusLine(answer), testing::StartsWith("HTTP/1.1 4"));
    // A new request shows that the refusal ended one connection and not the server.
    EXPECT_EQ(getJson("/api/health"), json({{"ok", true}, {"store", "ok"}}));
}

TEST_F(ServedStore, NoWarningOnLoopback) { EXPECT_EQ(warnings.str(), ""); }

TEST(ServeAddress, OnlyLoopbackIsServedWithoutAWarning) {
    for (const std::string host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(LineServer::loopback(host)) << host;
    for (const std::string host : {"0.0.0.0", "::", "192.168.1.2", "10.0.0.1"})
        EXPECT_FALSE(LineServer::loopback(host)) << host;
    MemoryStore store;
    StoreSource source(store);
    std::ostringstream warnings;
    const LineServer open(source, "0.0.0.0:0", warnings);
    EXPECT_THAT(warnings.str(), HasSubstr("warning: the line's page is open to the network"));
}

TEST(ServeAddress, ABadSpellingIsAUsageError) {
    MemoryStore store;
    StoreSource source(store);
    std::ostringstream warnings;
    // In order: no port, no host, an empty port, a port by name, one above 65535, and an IPv6
    // bracket left open.
    for (const std::string address :
         {"127.0.0.1", ":8080", "127.0.0.1:", "127.0.0.1:http", "127.0.0.1:70000", "[::1:80"}) {
        try {
            const LineServer server(source, address, warnings);
            // ADD_FAILURE() lets the loop go on, so that each spelling that was wrongly taken is
            // named.
            ADD_FAILURE() << address << " was taken";
        } catch (const StationError& error) {
            EXPECT_EQ(error.status(), ExitStatus::Usage) << address;
        }
    }
}

TEST(ServeAddress, AnAddressAnotherServerHoldsIsAPortFailureSayingSo) {
    MemoryStore store;
    StoreSource source(store);
    std::ostringstream warnings;
    const LineServer first(source, "127.0.0.1:0", warnings);
    // The port that the first server was given is asked for outright, while that server still
    // listens on it.
    const std::string address = "127.0.0.1:" + std::to_string(first.port());
    try {
        const LineServer second(source, address, warnings);
        ADD_FAILURE() << address << " was served twice";
    } catch (const StationError& error) {
        // The address is spelt correctly but in use, so this is a port failure and not a usage
        // error.
        EXPECT_EQ(error.status(), ExitStatus::PortFailure);
        EXPECT_EQ(error.what(), "--listen " + address + ": cannot be bound: address in use");
    }
}

// Whether the server has closed the connection within the limit (what it wrote before
// is read and dropped).
bool closedByServer(int sock, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[512];
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting 100 ms at a time brings the loop back to its deadline even when nothing arrives.
        pollfd entry{sock, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative value an error such as a reset; either way the
        // connection is over.
        if (got <= 0) return true;
    }
    return false;
}

TEST_F(ServedStore, FiveThousandIdleConnectionsNeitherHoldUpANewClientNorStayOpen) {
    // The connections stay open on this side until the test ends, so any close that is seen below
    // is the server's.
    const tavotest::IdleConnections idle(server->port(), 5000);
    // A new client is answered at once, with the page's data or "busy" while the idle
    // connections hold every place, and served once their idle time is up.
    httplib::Client fresh("127.0.0.1", server->port());
    // A client left in a queue behind the idle ones would get no answer within these six seconds.
    fresh.set_read_timeout(6, 0);
    const httplib::Result first = fresh.Get("/api/health");
    ASSERT_TRUE(first) << "no answer within 6 s";
    EXPECT_THAT(first->status, testing::AnyOf(200, 503));
    int status = first->status;
    // Asks again every 200 ms for up to 30 s, until places have come free. A request without an
    // answer leaves the status as it was, and the loop goes on.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         status != 200 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        const httplib::Result again = fresh.Get("/api/health");
        if (again) status = again->status;
    }
    EXPECT_EQ(status, 200);
    // Each was refused at once or closed after its idle time.
    std::size_t open = 0;
    for (const int sock : idle.sockets()) {
        // The idle times run side by side, so the 10 s are mostly spent on the first sockets, if
        // at all; the later ones have been closed by then.
        if (!closedByServer(sock, 10s)) ++open;
    }
    EXPECT_EQ(open, 0u);
}

// The served store held in a call, as a server that accepts and never answers holds it,
// or failing every call, as a store that went away does.
class TroubledStore : public MemoryStore {
public:
    // temperatures() goes through this call too and so is held or fails with it, while report()
    // and runRecipe() are not touched.
    std::vector<SetRow> sets(const SetQuery& query) override {
        enter();
        return MemoryStore::sets(query);
    }
    int storedVersion() override {
        enter();
        return schemaVersion;
    }
    void hold(bool on) { set(held_, on); }
    void fail(bool on) { set(failing_, on); }
    // Counts the calls since the store was made, not those inside at the moment. A caller has to
    // allow for any earlier ones.
    void waitUntilEntered(int calls) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= calls; });
    }

private:
    void set(bool& flag, bool on) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            flag = on;
        }
        // The waiting threads are woken after the lock is released, so that they do not wake only
        // to wait for it.
        changed_.notify_all();
    }
    void enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the wait, so that waitUntilEntered() can see a call that is being held.
        ++entered_;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets hold() change the flag and further calls come in
        // and be held as well.
        changed_.wait(lock, [&] { return !held_; });
        // Looked at after the wait, so a call that was held while the store was set to fail throws
        // when it is let go.
        if (failing_) throw StoreError("memory: the connection is gone");
    }

    // Guards the two flags and the count, which the test and the server's threads share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool failing_ = false;
    int entered_ = 0;
};

// Like the fixture above, but over a store that can be held or made to fail, and with a new client
// for each request.
class StoreInTrouble : public testing::Test {
protected:
    void SetUp() override {
        store.rows = {endedSet("A1", "SN1", "pass", 5)};
        server.emplace(source, "127.0.0.1:0", warnings);
    }
    // A store call left held would keep the server's end waiting.
    void TearDown() override { store.hold(false); }

    httplib::Result get(const std::string& path) const {
        // A client of its own for each call lets one request hang in another thread while the test
        // sends more. The long read timeout keeps the held request from giving up first.
        httplib::Client client("127.0.0.1", server->port());
        client.set_read_timeout(60, 0);
        return client.Get(path.c_str());
    }
    void expectHealth(int status, const json& body) const {
        const httplib::Result health = get("/api/health");
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, status);
        EXPECT_EQ(json::parse(health->body), body);
    }

    TroubledStore store;
    StoreSource source{store};
    std::ostringstream warnings;
    std::optional<LineServer> server;
};

TEST_F(StoreInTrouble, AFailingStoreIs503UntilItAnswersAgain) {
    store.fail(true);
    // Each path that reads the store must report its failure in the same way, with the store's own
    // message in the body.
    for (const std::string path : {"/api/line", "/api/sets", "/api/sets/A1", "/api/summary", "/api/trend"}) {
        const httplib::Result answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 503) << path << ": " << answer->body;
        EXPECT_THAT(answer->body, HasSubstr("the connection is gone")) << path;
    }
    expectHealth(503, {{"ok", false}, {"store", "unreachable"}});
    // The server is not restarted: the next call that succeeds is enough to bring it back.
    store.fail(false);
    expectHealth(200, {{"ok", true}, {"store", "ok"}});
    const httplib::Result sets = get("/api/sets");
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->status, 200);
}

// One request caught in a store call that does not return: the others that need the
// store answer 503 rather than queue behind it, the page itself is served, and once the
// call returns the store is served again.
TEST_F(StoreInTrouble, ARequestBehindAHeldStoreCallIs503) {
    store.hold(true);
    // launch::async forces a thread. A deferred call would not start until first.get(), and the
    // wait on the next line would never end.
    auto first = std::async(std::launch::async, [&] { return get("/api/sets"); });
    // Without this wait the health request could reach the store first, and would itself be the
    // one held.
    store.waitUntilEntered(1);
    expectHealth(503, {{"ok", false}, {"store", "unreachable"}});
    const httplib::Result behind = get("/api/line");
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->status, 503);
    EXPECT_THAT(behind->body, HasSubstr("does not answer"));
    // The page is part of the program and needs no store call, so it is served even now.
    const httplib::Result page = get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Has to come before first.get(), which waits for the held request to be answered.
    store.hold(false);
    const httplib::Result held = first.get();
    ASSERT_TRUE(held);
    // The held request was not given up: it gets its sets once the store lets it go.
    EXPECT_EQ(held->status, 200);
    expectHealth(200, {{"ok", true}, {"store", "ok"}});
}

}  // namespace
