#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include "ResultSpool.h"
#include "ResultsStore.h"

// What a ResultsRecorder shares with its writer thread, and the writer's loop: queued
// writes in their order, then each set's latest progress at most once every
// progressEvery; each write with the lock released; a failure warned of once until a
// write goes in again. The spool's results are written in their order, each removed
// once the store has it; while some are left after a failure, they are tried again
// soon (spoolFirstRetry), then less and less often, at most spoolLastRetry apart, so
// that a store that returns, or a standby promoted in place of a failed primary, takes
// them within a second or two without a next set, while a store away for an hour is
// not asked more than every spoolLastRetry. The writer holds its own share, so that it
// can outlive the recorder while a store call that does not return holds it.
struct RecorderState {
    using Clock = std::chrono::steady_clock;
    using SetKey = std::pair<std::string, std::string>;  // run UUID, set id
    using Opener = std::function<std::unique_ptr<ResultsStore>()>;
    static constexpr auto progressEvery = std::chrono::seconds(1);
    static constexpr auto spoolFirstRetry = std::chrono::milliseconds(250);
    static constexpr auto spoolLastRetry = std::chrono::seconds(2);

    // The word of a write that someone waits on; shared, as the one waiting may give up.
    struct Answer {
        bool done = false;
        std::string word;
    };
    struct Write {
        std::function<void(ResultsStore&)> write;
        std::shared_ptr<Answer> answer{};  // none when nobody waits
        bool result = false;               // a set's result, counted in behind until it is in
        bool spooled = false;              // the spool's writing, its results counted as it goes
    };
    struct Progress {
        SetProgress latest;
        bool pending = false;
        Clock::time_point written{};
    };

    // open: how to open the store anew after a failure; none to try the same store again.
    // spool: where results wait for the store; none to keep them in the reports alone.
    // hint: where what the store lacks is kept and how it gets there, for the warnings.
    RecorderState(Opener open, std::unique_ptr<ResultsStore> store, std::unique_ptr<ResultSpool> spool,
                  std::ostream& warnings, std::string hint);
    ~RecorderState();
    RecorderState(const RecorderState&) = delete;
    RecorderState& operator=(const RecorderState&) = delete;

    // The writer's loop, until stopping.
    void writeAll();
    // Writes the spool's results into the store in their order, each once, removing each
    // file once it is in; a damaged file is set aside and warned of. Throws the store's
    // failure, which leaves that result and the later ones for the next try. With the
    // lock released, as every write.
    void writeSpool(ResultsStore& store);

    const Opener open;
    std::unique_ptr<ResultsStore> store;  // the writer's alone
    const std::unique_ptr<ResultSpool> spool;
    std::ostream* const warnings;
    const std::string hint;
    const int written;  // an eventfd, counted up after each write, for the end's wait
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable answered;
    std::deque<Write> queue;
    std::map<SetKey, Progress> progress;
    std::string failure;  // the latest write's reason; empty once one went in
    std::size_t behind = 0;
    bool spoolLeft = false;  // the spool's latest writing failed, leaving results in it
    Clock::time_point spoolDue{};
    Clock::duration spoolWait = spoolFirstRetry;  // before the next try, once one has failed
    bool writing = false;
    bool stalled = false;  // a wait for an answer gave up, and nothing has been written since
    bool stopping = false;

private:
    bool writeDueProgress(std::unique_lock<std::mutex>& lock);
    // The write, with the lock released; returns the failure's reason, empty when it
    // went in.
    std::string perform(const std::function<void(ResultsStore&)>& write, std::unique_lock<std::mutex>& lock);
    void fail(const std::string& reason);
    // After the spool's writing: tried again in spoolWait when it failed, each wait twice
    // the last up to spoolLastRetry; a writing that went in starts the waits afresh.
    void spoolFailed(bool failed);
    void wakeEndWait() const;
};
