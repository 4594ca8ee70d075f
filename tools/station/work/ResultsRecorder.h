#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "RecorderState.h"
#include "ResultsStore.h"

// What a run writes into the results store, written by a thread of its own so that a
// slow or silent store never holds up a set: the store is opened there, the run and each
// set's start are queued, a set's progress is kept as its latest and written at most
// once a second a set, and a set's result is written when it ends, its thread waiting
// at most answerWait for that write to learn how it went ("pending" when the store has
// not answered by then). A set's result is first kept in the spool (ResultSpool), and
// the writer writes the spool into the store in its order, each set once, so that a
// store away (a server down, a full disk, a call past its deadline) loses nothing: what
// it could not take stays in the spool, tried again soon and then less often (as
// RecorderState says) and at every set, and a spool left by an earlier run is written
// before this run's writes. A write that fails is warned of (once until one goes in
// again); the next write tries the store again, opening it anew. Without a spool (or
// one that cannot be written), a result that fails is dropped alone and the reports on
// disk are the record, for `db import`. A report the store would refuse is refused
// alone. The run's end waits at most endWait for what is queued, and says how many
// sets' results the store lacks. Off (no store), it writes nothing and every note says
// "off".
class ResultsRecorder {
public:
    static constexpr auto progressEvery = RecorderState::progressEvery;
    // How long a set waits for the store's answer: its result's word, the learning it
    // starts from. Once one wait has given up, the next do not wait until the store
    // answers again.
    static constexpr auto answerWait = std::chrono::seconds(2);
    static constexpr auto endWait = std::chrono::seconds(10);

    // Records nothing.
    ResultsRecorder();
    // The store at url (empty: defaultStoreUrl()), made when missing, its schema made or
    // migrated; opened by the writer, so the run never waits for it. A store that cannot
    // be opened is warned of on warnings, naming where the results are kept: the spool
    // folder spoolDir, or (none given) reportDir, where the reports are.
    ResultsRecorder(const std::string& url, std::ostream& warnings, const std::string& reportDir,
                    const std::string& spoolDir);
    // The store as it is; a failed write tries the same store again.
    ResultsRecorder(std::unique_ptr<ResultsStore> store, std::ostream& warnings, const std::string& reportDir,
                    const std::string& spoolDir);
    // Drops what is still queued and ends the writer; a writer caught in a store call that
    // does not return is left to end on its own, so that the process never waits for it.
    ~ResultsRecorder();
    ResultsRecorder(const ResultsRecorder&) = delete;
    ResultsRecorder& operator=(const ResultsRecorder&) = delete;

    void beginRun(const RunRecord& run);
    // Ends the run in the store, then waits for every write queued, at most within, and
    // not at all once a stop signal has come (the wait ends on one too). Returns how many
    // sets' results are not in the store, warning of them; their reports are on disk.
    std::size_t endRun(const std::string& uuid, const std::string& ended,
                       std::chrono::milliseconds within = endWait);
    void beginSet(const SetRow& set);
    void progress(const std::string& runUuid, const std::string& setId, const SetProgress& progress);
    // The set's whole result, from its report; returns its "store" word: "written",
    // "failed: <reason>", "refused: <reason>" for a report the store cannot take,
    // "pending" when the store has not answered within answerWait, or "off".
    std::string finishSet(const nlohmann::json& report);
    // What the store holds of the recipe's learning (ResultsStore::learnt); nothing when
    // off, when the store fails, or when it has not answered within answerWait.
    std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep);
    // What a set that passed taught, written in turn with the rest.
    void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& setId,
               const nlohmann::json& learnt);

    bool off() const { return !state_; }

    // The store as /api/health tells it: "ok", "behind N" while N sets' results are not
    // in it, "unreachable" while its latest write failed, or "off".
    std::string health() const;
    // The run's word: "failed: <reason>" while its latest write failed, else "behind N"
    // while N sets' results are not in the store, else "written"; or "off".
    std::string note() const;
    // How many ended sets' results are not in the store: queued, failed, or in the spool
    // (an earlier run's too).
    std::size_t behind() const;

private:
    using Clock = RecorderState::Clock;
    using Opener = RecorderState::Opener;
    using Write = RecorderState::Write;

    // hint: where what the store lacks is kept, for the warnings.
    ResultsRecorder(Opener open, std::unique_ptr<ResultsStore> store, const std::string& spoolDir,
                    std::ostream& warnings, std::string hint);
    void queue(Write write);
    // Queues the write and waits for its word at most answerWait; nothing when it did not come.
    std::optional<std::string> ask(Write write);
    // The set's result kept in the spool and the spool's writing queued; false, warned
    // of, when it could not be kept there.
    bool spooled(const nlohmann::json& report, std::optional<std::string>& word);
    // Waits until nothing is queued or being written, until the deadline or a stop signal.
    void waitForQueue(Clock::time_point deadline);

    std::shared_ptr<RecorderState> state_;
    std::thread writer_;
};
