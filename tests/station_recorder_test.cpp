// The recording of a run into the results store, against a store of the test's own that
// keeps every call and can be held or made to refuse: a store that refuses is warned of
// once and written no more, a held store never holds up a set's thread, a set's
// progress is written at most once a second and then its latest, and nothing of a set
// is written after its result. Also the identity every report carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ResultsRecorder.h"
#include "RunIdentity.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A store that keeps the calls it was given, as "beginRun U", "beginSet U N",
// "progress U N R" (R the readings) and "finishSet U N"; refuses every call from the
// one named in refuseFrom; and holds every call while held.
class KeptCalls : public ResultsStore {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> calls;
        std::string refuseFrom;  // the kind of call ("beginSet", ...) that starts refusing
        bool refusing = false;
        bool held = false;
    };

    explicit KeptCalls(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::string describe() const override { return "kept calls"; }
    int storedVersion() override { return schemaVersion; }
    void migrate() override {}
    void beginRun(const RunRecord& run) override { call("beginRun", "beginRun " + run.uuid); }
    void endRun(const std::string& uuid, const std::string&) override { call("endRun", "endRun " + uuid); }
    void beginSet(const SetRow& set) override {
        call("beginSet", "beginSet " + set.runUuid + " " + set.name);
    }
    void progress(const std::string& run, const std::string& name, const SetProgress& progress) override {
        call("progress", "progress " + run + " " + name + " " + std::to_string(progress.readings));
    }
    bool finishSet(const nlohmann::json& report) override {
        call("finishSet", "finishSet " + report["run"]["uuid"].get<std::string>() + " " +
                              report["set"]["name"].get<std::string>());
        return true;
    }
    std::vector<SetRow> sets(const SetQuery&) override { return {}; }
    std::vector<TemperatureRow> temperatures(const SetQuery&) override { return {}; }
    std::optional<nlohmann::json> report(const std::string&, const std::string&) override { return {}; }
    std::vector<nlohmann::json> learnt(const std::string& digest, std::size_t) override {
        call("learnt", "learnt " + digest);
        return {};
    }
    void teach(const std::string& digest, const std::string& run, const std::string& name,
               const nlohmann::json&) override {
        call("teach", "teach " + digest + " " + run + " " + name);
    }
    std::optional<std::string> runRecipe(const std::string&) override { return {}; }

private:
    void call(const std::string& kind, const std::string& text) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->changed.wait(lock, [&] { return !shared_->held; });
        if (kind == shared_->refuseFrom) shared_->refusing = true;
        if (shared_->refusing) throw StoreError("kept calls: disk full");
        shared_->calls.push_back(text);
        shared_->changed.notify_all();
    }

    std::shared_ptr<Shared> shared_;
};

nlohmann::json reportOf(const std::string& run, const std::string& name) {
    return {{"run", {{"uuid", run}}}, {"set", {{"name", name}}}, {"verdict", "pass"}};
}

RunRecord runOf(const std::string& uuid) {
    RunRecord run;
    run.uuid = uuid;
    return run;
}

SetRow rowOf(const std::string& run, const std::string& name) {
    SetRow row;
    row.runUuid = run;
    row.name = name;
    return row;
}

SetProgress progressWith(unsigned readings) {
    SetProgress progress;
    progress.state = "calibrating";
    progress.readings = readings;
    return progress;
}

class Recording : public testing::Test {
protected:
    std::unique_ptr<ResultsRecorder> recorder() {
        return std::make_unique<ResultsRecorder>(std::make_unique<KeptCalls>(shared), warnings, "reports");
    }
    std::vector<std::string> calls() {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->calls;
    }
    // Waits (at most 5 s, a hang guard) until a call is kept that starts with text.
    bool waitForCall(const std::string& text) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->changed.wait_for(lock, 5s, [&] {
            for (const std::string& call : shared->calls)
                if (call.starts_with(text)) return true;
            return false;
        });
    }

    std::shared_ptr<KeptCalls::Shared> shared = std::make_shared<KeptCalls::Shared>();
    std::ostringstream warnings;
};

TEST_F(Recording, ARunsWritesGoInTheirOrderAndEachSetLearnsItsResultWasWritten) {
    auto recording = recorder();
    recording->beginRun(runOf("U"));
    recording->beginSet(rowOf("U", "A1"));
    recording->beginSet(rowOf("U", "A2"));
    EXPECT_EQ(recording->finishSet(reportOf("U", "A2")), "written");
    EXPECT_EQ(recording->finishSet(reportOf("U", "A1")), "written");
    recording->endRun("U", "2026-12-25T19:30:00.123Z");
    EXPECT_EQ(recording->note(), "written");
    EXPECT_EQ(calls(), (std::vector<std::string>{"beginRun U", "beginSet U A1", "beginSet U A2",
                                                 "finishSet U A2", "finishSet U A1", "endRun U"}));
    EXPECT_EQ(warnings.str(), "");
}

// The trial's case of a store that refuses mid-line: the failure is warned of once, and
// every later write of the run is left alone, its result "failed: <reason>".
TEST_F(Recording, AStoreThatRefusesIsWarnedOfOnceAndWrittenNoMore) {
    shared->refuseFrom = "finishSet";
    auto recording = recorder();
    recording->beginRun(runOf("U"));
    recording->beginSet(rowOf("U", "A1"));
    recording->beginSet(rowOf("U", "A2"));
    const std::string first = recording->finishSet(reportOf("U", "A1"));
    EXPECT_EQ(first, "failed: kept calls: disk full");
    recording->progress("U", "A2", progressWith(3));
    EXPECT_EQ(recording->finishSet(reportOf("U", "A2")), first);
    recording->endRun("U", "2026-12-25T19:30:00.123Z");
    EXPECT_EQ(recording->note(), first);
    EXPECT_EQ(calls(), (std::vector<std::string>{"beginRun U", "beginSet U A1", "beginSet U A2"}));
    EXPECT_EQ(
        warnings.str(),
        "tavo-station: results store: kept calls: disk full: the reports are kept; load them later with "
        "tavo-station db import reports\n");
}

TEST_F(Recording, AStoreThatCannotBeOpenedIsWarnedOfOnceWithoutItsPassword) {
    std::ostringstream warned;
    ResultsRecorder recording("postgresql://line:secret@127.0.0.1:1/results?password=other", warned,
                              "reports");
    recording.beginRun(runOf("U"));
    EXPECT_THAT(recording.finishSet(reportOf("U", "A1")),
                StartsWith("failed: PostgreSQL postgresql://line@127.0.0.1:1/"));
    const std::string warning = warned.str();
    // The hint names the store it was for, quoted for the shell, its password left out.
    EXPECT_THAT(warning, HasSubstr("tavo-station db import --db "
                                   "'postgresql://line@127.0.0.1:1/results?password=(left out)' reports\n"));
    EXPECT_EQ(warning.find("secret"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("other"), std::string::npos) << warning;
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    // The store named once before the hint: the engine's message names it, the recorder
    // adds nothing.
    const std::string reason = warning.substr(0, warning.find("load them later"));
    const std::string place = "127.0.0.1:1/results";
    EXPECT_NE(reason.find(place), std::string::npos) << warning;
    EXPECT_EQ(reason.find(place), reason.rfind(place)) << warning;
}

TEST_F(Recording, OffItWritesNothingAndSaysOff) {
    ResultsRecorder recording;
    recording.beginRun(runOf("U"));
    recording.progress("U", "A1", progressWith(1));
    EXPECT_EQ(recording.finishSet(reportOf("U", "A1")), "off");
    EXPECT_EQ(recording.note(), "off");
}

// A store held in one write: the set's thread goes on posting its progress and queuing,
// and only the write it waits for, its result, waits for the store.
TEST_F(Recording, AHeldStoreNeverHoldsUpASetsProgress) {
    auto recording = recorder();
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->held = true;
    }
    auto posting = std::async(std::launch::async, [&] {
        recording->beginSet(rowOf("U", "A1"));
        for (unsigned i = 1; i <= 200; ++i) recording->progress("U", "A1", progressWith(i));
        recording->beginSet(rowOf("U", "A2"));
    });
    ASSERT_EQ(posting.wait_for(5s), std::future_status::ready) << "a held store held up the set";
    auto finishing =
        std::async(std::launch::async, [&] { return recording->finishSet(reportOf("U", "A1")); });
    EXPECT_EQ(finishing.wait_for(100ms), std::future_status::timeout)
        << "the result did not wait for its write";
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->held = false;
    }
    shared->changed.notify_all();
    ASSERT_EQ(finishing.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(finishing.get(), "written");
    // Nothing of A1 after its result: its progress, superseded, is dropped.
    const std::vector<std::string> kept = calls();
    const auto finished = std::find(kept.begin(), kept.end(), "finishSet U A1");
    ASSERT_NE(finished, kept.end());
    for (auto call = finished; call != kept.end(); ++call)
        EXPECT_THAT(*call, Not(StartsWith("progress U A1")));
}

// At most once a second a set, however often the set posts; and the latest is written
// in the end, not the first.
TEST_F(Recording, ProgressIsWrittenAtMostOnceASecondASetAndItsLatestIsWritten) {
    auto recording = recorder();
    recording->beginSet(rowOf("U", "A1"));
    recording->beginSet(rowOf("U", "A2"));
    const auto started = std::chrono::steady_clock::now();
    for (unsigned i = 1; i <= 400; ++i) {
        recording->progress("U", "A1", progressWith(i));
        recording->progress("U", "A2", progressWith(i));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitForCall("progress U A1 400")) << testing::PrintToString(calls());
    ASSERT_TRUE(waitForCall("progress U A2 400")) << testing::PrintToString(calls());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<std::string> kept = calls();
    for (const std::string set : {"A1", "A2"}) {
        const auto written = std::count_if(kept.begin(), kept.end(), [&](const std::string& call) {
            return call.starts_with("progress U " + set + " ");
        });
        EXPECT_LE(written, static_cast<long>(seconds) + 1) << set << " in " << seconds << " s";
    }
}

TEST(RunIdentityOf, AUuidIsVersion4InItsTextFormAndNeverRepeats) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = RunIdentity::newUuid();
        ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
        EXPECT_TRUE(seen.insert(uuid).second) << uuid << " twice";
    }
}

TEST(RunIdentityOf, TimesAreIsoInUtcWithMilliseconds) {
    const struct {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1798227000123, "2026-12-25T19:30:00.123Z"},
        {951782400999, "2000-02-29T00:00:00.999Z"},
    };
    for (const auto& time : cases) {
        EXPECT_EQ(
            RunIdentity::isoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(time.ms))),
            time.text);
    }
}

TEST(RunIdentityOf, TheRunCarriesTheHostTheRecipesDigestAndTheMeter) {
    const Recipe recipe =
        Recipe::parse(R"({"reference_source": 3, "copy_to_sources": [], "meter_noise": "analyser",
      "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 6, "colour_temperatures": [
      {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})");
    const RunIdentity run(recipe, "L1", "9.8.7");
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const nlohmann::json json = run.json(RunIdentity::meterOf("spotread:-c,2", recipe));
    EXPECT_EQ(json["uuid"], run.uuid());
    EXPECT_EQ(json["line"], "L1");
    EXPECT_EQ(json["station_host"], host);
    EXPECT_EQ(json["tool_version"], "9.8.7");
    EXPECT_EQ(json["recipe_digest"], recipe.digest);
    EXPECT_EQ(json["meter"], (nlohmann::json{{"kind", "spotread"}, {"class", "analyser"}}));
    EXPECT_EQ(RunIdentity::meterOf("sim:/s", recipe).kind, "simulated");
    EXPECT_EQ(RunIdentity::meterOf("command:echo 1 1 1", recipe).kind, "command");
    EXPECT_FALSE(RunIdentity(recipe, "", "1").json(RunIdentity::meterOf("sim:/s", recipe)).contains("line"));
}

}  // namespace
