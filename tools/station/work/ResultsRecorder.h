#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ResultsStore.h"

// What a run writes into the results store, written by a thread of its own so that a
// slow store never holds up a set's calibration: the run and each set's start are
// queued, a set's progress is kept as its latest and written at most once a second a
// set, and a set's result is written when it ends, its thread waiting for that write
// alone to learn how it went. The store's first failure is warned of once and ends
// every write of the run: the reports on disk are then the record, for `db import`.
// Off (no store), it writes nothing and every note says "off".
class ResultsRecorder {
public:
    static constexpr auto progressEvery = std::chrono::seconds(1);

    // Records nothing.
    ResultsRecorder();
    // Opens the store at url (empty: defaultStoreUrl()), making or migrating its schema; a store that cannot
    // be opened is warned of on warnings and records nothing, its note the reason. The warning names
    // reportDir, where the reports to load later are.
    ResultsRecorder(const std::string& url, std::ostream& warnings, std::string reportDir);
    ResultsRecorder(std::unique_ptr<ResultsStore> store, std::ostream& warnings, std::string reportDir);
    // Writes what is queued, then ends the writer.
    ~ResultsRecorder();
    ResultsRecorder(const ResultsRecorder&) = delete;
    ResultsRecorder& operator=(const ResultsRecorder&) = delete;

    void beginRun(const RunRecord& run);
    // Returns once it is written or refused.
    void endRun(const std::string& uuid, const std::string& ended);
    void beginSet(const SetRow& set);
    void progress(const std::string& runUuid, const std::string& name, const SetProgress& progress);
    // The set's whole result, from its report; returns once it is written or refused,
    // with the report's "store" word.
    std::string finishSet(const nlohmann::json& report);
    // What the store holds of the recipe's learning (ResultsStore::learnt); returns once
    // read, nothing when off or once the store has failed.
    std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep);
    // What a set that passed taught, written in turn with the rest.
    void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& name,
               const nlohmann::json& learnt);

    bool off() const { return off_; }

    // "written" while every write went in, "failed: <reason>" once one failed, or "off".
    std::string note() const;

private:
    using Clock = std::chrono::steady_clock;
    using SetKey = std::pair<std::string, std::string>;  // run UUID, name
    struct Write {
        std::function<void(ResultsStore&)> write;
        std::string* note = nullptr;  // the result's word, for the set that waits on it
        bool* done = nullptr;
    };
    struct Progress {
        SetProgress latest;
        bool pending = false;
        Clock::time_point written{};
    };

    void start(std::unique_ptr<ResultsStore> store);
    void queue(Write write);
    // Queues the write and waits for it; returns the store's word.
    std::string waitFor(std::function<void(ResultsStore&)> write);
    void writeAll();
    bool writeDueProgress(std::unique_lock<std::mutex>& lock);
    void perform(const std::function<void(ResultsStore&)>& write, std::unique_lock<std::mutex>& lock);
    void fail(const std::string& reason);
    std::string failedNote() const { return "failed: " + failure_; }

    std::ostream* warnings_ = nullptr;
    std::string reportDir_;
    std::string url_;  // as given (empty: the default store), for the hint
    std::unique_ptr<ResultsStore> store_;
    std::string failure_;  // the first failure's reason; empty while none
    bool off_ = false;
    bool stopping_ = false;
    std::deque<Write> queue_;
    std::map<SetKey, Progress> progress_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread writer_;
};
