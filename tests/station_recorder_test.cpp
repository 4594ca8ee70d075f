// The recording of a run into the results store, against a store of the test's own that
// keeps every call and can be held or made to refuse: a held store never holds up a set
// (its start, its progress, its learning, its result's word, the run's end, the
// recorder's end), a write that fails is warned of and the store tried again at the next
// set, a report the store cannot take is refused alone, a set's progress is written at
// most once a second and then its latest, and nothing of a set is written after its
// result. Also the identity every report carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ResultsRecorder.h"
#include "RunIdentity.h"
#include "SampleReport.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Far above what any call here takes: a guard against a hang, never a figure.
constexpr auto hangGuard = 60s;

// A store that keeps the calls it was given, as "beginRun U", "beginSet U N",
// "progress U N R" (R the readings) and "finishSet U N"; refuses the next `refusals`
// calls of the kind named in refuse; and holds every call while held.
class KeptCalls : public ResultsStore {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> calls;
        std::string refuse;  // the kind of call ("beginSet", ...) refused
        int refusals = 0;
        bool held = false;
        int entered = 0;  // calls that have reached the store, held or not

        void hold(bool on) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                held = on;
            }
            changed.notify_all();
        }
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
        return {{{"taught", digest}}};
    }
    void teach(const std::string& digest, const std::string& run, const std::string& name,
               const nlohmann::json&) override {
        call("teach", "teach " + digest + " " + run + " " + name);
    }
    std::optional<std::string> runRecipe(const std::string&) override { return {}; }

private:
    void call(const std::string& kind, const std::string& text) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        ++shared_->entered;
        shared_->changed.notify_all();
        shared_->changed.wait(lock, [&] { return !shared_->held; });
        if (kind == shared_->refuse && shared_->refusals > 0) {
            --shared_->refusals;
            throw StoreError("kept calls: disk full");
        }
        shared_->calls.push_back(text);
        shared_->changed.notify_all();
    }

    std::shared_ptr<Shared> shared_;
};

nlohmann::json reportOf(const std::string& run, const std::string& name) {
    storetest::SampleSet set;
    set.runUuid = run;
    set.name = name;
    return storetest::sampleReport(set);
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
        return std::make_unique<ResultsRecorder>(std::make_unique<KeptCalls>(shared), warnings, "reports",
                                                 "");
    }
    std::vector<std::string> calls() {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->calls;
    }
    // Waits (a hang guard only) until a call is kept that starts with text.
    bool waitForCall(const std::string& text) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->changed.wait_for(lock, hangGuard, [&] {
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
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z"), 0u);
    EXPECT_EQ(recording->note(), "written");
    EXPECT_EQ(recording->health(), "ok");
    EXPECT_EQ(calls(), (std::vector<std::string>{"beginRun U", "beginSet U A1", "beginSet U A2",
                                                 "finishSet U A2", "finishSet U A1", "endRun U"}));
    EXPECT_EQ(warnings.str(), "");
}

// The trial's case of a store that fails mid-line: warned of once, that set's result
// lost to the store alone (its report is on disk), the next set's written.
TEST_F(Recording, AStoreThatFailsIsWarnedOfOnceAndTriedAgainAtTheNextSet) {
    shared->refuse = "finishSet";
    shared->refusals = 2;
    auto recording = recorder();
    recording->beginRun(runOf("U"));
    for (const std::string name : {"A1", "A2", "A3"}) recording->beginSet(rowOf("U", name));
    const std::string first = recording->finishSet(reportOf("U", "A1"));
    EXPECT_EQ(first, "failed: kept calls: disk full");
    EXPECT_EQ(recording->note(), first);
    EXPECT_EQ(recording->health(), "unreachable");
    EXPECT_EQ(recording->finishSet(reportOf("U", "A2")), first);
    EXPECT_EQ(recording->finishSet(reportOf("U", "A3")), "written");
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z"), 2u);
    EXPECT_EQ(recording->note(), "behind 2");
    EXPECT_EQ(recording->health(), "behind 2");
    EXPECT_EQ(calls(), (std::vector<std::string>{"beginRun U", "beginSet U A1", "beginSet U A2",
                                                 "beginSet U A3", "finishSet U A3", "endRun U"}));
    EXPECT_EQ(
        warnings.str(),
        "tavo-station: results store: kept calls: disk full: the reports are kept; load them later with "
        "tavo-station db import reports\n"
        "tavo-station: results store: 2 sets' results are not in it at the run's end: the reports are kept; "
        "load them later with tavo-station db import reports\n");
}

// A colour temperature left incomplete, as a meter that fails mid-temperature leaves it,
// in the old shape the store cannot take: that report alone is refused; the store is
// not counted as failed and the next set's result goes in.
TEST_F(Recording, AReportTheStoreCannotTakeIsRefusedAlone) {
    auto recording = recorder();
    nlohmann::json refused = reportOf("U", "A1");
    refused["colour_temperatures"][0]["final"].erase("de2000");
    EXPECT_THAT(recording->finishSet(refused), StartsWith("refused: "));
    EXPECT_EQ(recording->finishSet(reportOf("U", "A2")), "written");
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z"), 0u);
    EXPECT_EQ(recording->note(), "written");
    EXPECT_EQ(calls(), (std::vector<std::string>{"finishSet U A2", "endRun U"}));
    const std::string warned = warnings.str();
    EXPECT_THAT(warned, HasSubstr("the report of A1 is refused: "));
    EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
}

// A store that cannot be opened at first is opened anew at the next write: its folder,
// missing when the run began, is made meanwhile.
TEST_F(Recording, AStoreThatCouldNotBeOpenedIsOpenedAtTheNextSet) {
    const tavotest::TempFolder folder("tavo-recorder");
    const std::string place = folder / "later";
    ResultsRecorder recording("sqlite:" + place + "/results.db", warnings, "reports", "");
    EXPECT_THAT(recording.finishSet(reportOf("U", "A1")), StartsWith("failed: "));
    std::filesystem::create_directory(place);
    EXPECT_EQ(recording.finishSet(reportOf("U", "A2")), "written");
    EXPECT_EQ(recording.behind(), 1u);
    const auto store = openResultsStore("sqlite:" + place + "/results.db", StoreOpening::ExistingOnly);
    const std::vector<SetRow> sets = store->sets({});
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "A2");
}

TEST_F(Recording, AStoreThatCannotBeOpenedIsWarnedOfOnceWithoutItsPassword) {
    std::ostringstream warned;
    {
        ResultsRecorder recording("postgresql://line:secret@127.0.0.1:1/results?password=other", warned,
                                  "reports", "");
        recording.beginRun(runOf("U"));
        EXPECT_THAT(recording.finishSet(reportOf("U", "A1")),
                    StartsWith("failed: PostgreSQL postgresql://line@127.0.0.1:1/"));
        EXPECT_EQ(recording.endRun("U", "2026-12-25T19:30:00.123Z"), 1u);
    }
    const std::string warning = warned.str();
    // The hint names the store it was for, its password left out, as a command that runs.
    EXPECT_THAT(warning,
                HasSubstr("tavo-station db import --db postgresql://line@127.0.0.1:1/results reports\n"));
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
    EXPECT_TRUE(recording.learnt("D", 5).empty());
    EXPECT_EQ(recording.endRun("U", "2026-12-25T19:30:00.123Z"), 0u);
    EXPECT_EQ(recording.note(), "off");
    EXPECT_EQ(recording.health(), "off");
}

// With a spool: each result is kept there first, and what a failing store could not
// take is written, in its order and each once, as soon as the store takes writes again.
class SpooledRecording : public Recording {
protected:
    std::unique_ptr<ResultsRecorder> recorder() {
        return std::make_unique<ResultsRecorder>(std::make_unique<KeptCalls>(shared), warnings, "reports",
                                                 spool);
    }
    std::size_t spooled() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
            count += entry.path().extension() == ".json" ? 1 : 0;
        return count;
    }

    tavotest::TempFolder folder{"tavo-spool"};
    const std::string spool = folder / ".spool";
};

TEST_F(SpooledRecording, AStoreAwayForPartOfARunGetsEverySetOnceInOrder) {
    shared->refuse = "finishSet";
    shared->refusals = 2;
    auto recording = recorder();
    recording->beginRun(runOf("U"));
    EXPECT_EQ(recording->finishSet(reportOf("U", "A1")), "failed: kept calls: disk full");
    EXPECT_EQ(recording->finishSet(reportOf("U", "A2")), "failed: kept calls: disk full");
    EXPECT_EQ(spooled(), 2u);
    EXPECT_EQ(recording->behind(), 2u);
    EXPECT_EQ(recording->health(), "unreachable");
    EXPECT_EQ(recording->finishSet(reportOf("U", "A3")), "written");
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z"), 0u);
    EXPECT_EQ(recording->note(), "written");
    EXPECT_EQ(spooled(), 0u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"beginRun U", "finishSet U A1", "finishSet U A2",
                                                 "finishSet U A3", "endRun U"}));
    EXPECT_THAT(warnings.str(), HasSubstr("kept in the spool " + spool));
}

// No set comes after the store's return: the writer tries the spool again by itself.
TEST_F(SpooledRecording, TheSpoolIsWrittenWhenTheStoreReturnsWithoutAnotherSet) {
    shared->refuse = "finishSet";
    shared->refusals = 1;
    auto recording = recorder();
    EXPECT_THAT(recording->finishSet(reportOf("U", "A1")), StartsWith("failed: "));
    ASSERT_TRUE(waitForCall("finishSet U A1")) << "the spool was not tried again";
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z", hangGuard), 0u);
    EXPECT_EQ(spooled(), 0u);
}

// A run whose store never answered leaves its results in the spool; the next run's
// recorder writes them before anything of its own, and counts them until then.
TEST_F(SpooledRecording, ASpoolLeftByOneRunIsWrittenFirstByTheNext) {
    shared->refuse = "finishSet";
    shared->refusals = 1000;
    {
        auto first = recorder();
        first->beginRun(runOf("U"));
        for (const std::string name : {"A1", "A2"}) first->finishSet(reportOf("U", name));
        EXPECT_EQ(first->endRun("U", "2026-12-25T19:30:00.123Z"), 2u);
    }
    ASSERT_EQ(spooled(), 2u);
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->refusals = 0;
        shared->calls.clear();
        shared->held = true;
    }
    auto next = recorder();
    EXPECT_EQ(next->behind(), 2u);
    shared->hold(false);
    next->beginRun(runOf("V"));
    EXPECT_EQ(next->finishSet(reportOf("V", "B1")), "written");
    EXPECT_EQ(next->endRun("V", "2026-12-25T19:40:00.123Z"), 0u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"finishSet U A1", "finishSet U A2", "beginRun V",
                                                 "finishSet V B1", "endRun V"}));
    EXPECT_EQ(spooled(), 0u);
}

// A spooled file cut short is set aside with a warning, kept on disk, never retried.
TEST_F(SpooledRecording, ADamagedSpoolFileIsSetAsideWithAWarning) {
    std::filesystem::create_directories(spool);
    const std::string damaged = spool + "/00000000000000000001-1-1-A0.json";
    {
        std::ofstream out(damaged);
        out << reportOf("U", "A0").dump().substr(0, 200);
    }
    auto recording = recorder();
    EXPECT_EQ(recording->finishSet(reportOf("U", "A1")), "written");
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z"), 0u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"finishSet U A1", "endRun U"}));
    EXPECT_TRUE(std::filesystem::exists(damaged + ".damaged"));
    EXPECT_EQ(spooled(), 0u);
    EXPECT_THAT(warnings.str(), HasSubstr(damaged + " is damaged"));
    EXPECT_THAT(warnings.str(), HasSubstr("set aside as " + damaged + ".damaged"));
}

// A store held in one write from the start, as a server that accepts and never answers
// holds it: the run and the set go on with all they ask of it, and each answer it waits
// for is given up on, the run's end saying how many sets the store lacks. Released, the
// store takes what was queued.
TEST_F(Recording, AHeldStoreNeverHoldsUpASet) {
    auto recording = recorder();
    shared->hold(true);
    auto set = std::async(std::launch::async, [&] {
        recording->beginRun(runOf("U"));
        const std::vector<nlohmann::json> learnt = recording->learnt("D", 5);
        recording->beginSet(rowOf("U", "A1"));
        for (unsigned i = 1; i <= 200; ++i) recording->progress("U", "A1", progressWith(i));
        recording->teach("D", "U", "A1", nlohmann::json::object());
        const std::string word = recording->finishSet(reportOf("U", "A1"));
        const std::size_t behind = recording->endRun("U", "2026-12-25T19:30:00.123Z", 100ms);
        return std::make_tuple(learnt.size(), word, behind);
    });
    ASSERT_EQ(set.wait_for(hangGuard), std::future_status::ready) << "a held store held up the set";
    EXPECT_EQ(set.get(), std::make_tuple(std::size_t{0}, std::string("pending"), std::size_t{1}));
    EXPECT_EQ(recording->health(), "unreachable");
    EXPECT_EQ(recording->note(), "behind 1");
    EXPECT_TRUE(calls().empty()) << "the store answered while held";
    EXPECT_THAT(warnings.str(), HasSubstr("1 set's result is not in it at the run's end"));
    shared->hold(false);
    EXPECT_EQ(recording->endRun("U", "2026-12-25T19:30:00.123Z", hangGuard), 0u);
    EXPECT_EQ(recording->health(), "ok");
    // Nothing of A1 after its result: its progress, superseded, is dropped.
    const std::vector<std::string> kept = calls();
    const auto finished = std::find(kept.begin(), kept.end(), "finishSet U A1");
    ASSERT_NE(finished, kept.end());
    for (auto call = finished; call != kept.end(); ++call)
        EXPECT_THAT(*call, Not(StartsWith("progress U A1")));
}

// While the store answers, a set's question waits for it: what the store taught comes
// back, and a result's word is the store's.
TEST_F(Recording, AnAnsweringStoreIsWaitedFor) {
    auto recording = recorder();
    const std::vector<nlohmann::json> learnt = recording->learnt("D", 5);
    ASSERT_EQ(learnt.size(), 1u);
    EXPECT_EQ(learnt[0]["taught"], "D");
}

// The recorder's end (a process on its way out) never waits for a store call that does
// not return; the call, released later, writes nothing more.
TEST_F(Recording, ItsEndLeavesAHeldStoreBehind) {
    auto recording = recorder();
    shared->hold(true);
    recording->beginRun(runOf("U"));
    recording->beginSet(rowOf("U", "A1"));
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ASSERT_TRUE(shared->changed.wait_for(lock, hangGuard, [&] { return shared->entered == 1; }));
    }
    auto ending = std::async(std::launch::async, [&] { recording.reset(); });
    ASSERT_EQ(ending.wait_for(hangGuard), std::future_status::ready) << "the end waited for the store";
    shared->hold(false);
    ASSERT_TRUE(waitForCall("beginRun U"));
    EXPECT_EQ(calls(), std::vector<std::string>{"beginRun U"});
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
