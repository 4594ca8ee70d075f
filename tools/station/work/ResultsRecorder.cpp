#include "ResultsRecorder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "DefaultStorePath.h"
#include "RedactedUrl.h"
#include "ReportRows.h"
#include "StopSignal.h"

namespace {

// A word as a shell takes it back, for a command to be typed as shown.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789@%+=:,./_-") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that loads the kept reports into the store they were for.
std::string importCommand(const std::string& url, const std::string& reportDir) {
    return "tavo-station db import " +
           (url.empty() ? std::string() : "--db " + shellWord(redactedUrl(url)) + " ") +
           (reportDir.empty() ? std::string("DIR") : shellWord(reportDir));
}

// Opens the store at url as a run records into it: made when missing, its schema made
// or migrated. Its failure names the store (as the engines do), never with a password.
std::function<std::unique_ptr<ResultsStore>()> openerOf(const std::string& url) {
    return [url] {
        std::unique_ptr<ResultsStore> store;
        try {
            store = openResultsStore(url.empty() ? defaultStoreUrl() : url, StoreOpening::MakeMissing);
            if (store->storedVersion() < ResultsStore::schemaVersion) store->migrate();
        } catch (const std::exception& error) {
            // The reason may quote the URL it was given.
            std::string reason = error.what();
            if (!url.empty())
                for (auto at = reason.find(url); at != std::string::npos; at = reason.find(url, at + 1))
                    reason.replace(at, url.size(), redactedUrl(url));
            // The engines' errors name the store already.
            throw StoreError(reason);
        }
        return store;
    };
}

// Where the results the store lacks are kept, and how they get there.
std::string hintOf(const std::string& url, const std::string& reportDir, const std::string& spoolDir) {
    if (spoolDir.empty())
        return "the reports are kept; load them later with " + importCommand(url, reportDir);
    return "the results are kept in the spool " + spoolDir +
           " and go into the store when it answers again, in this run or the next";
}

std::unique_ptr<ResultSpool> spoolOf(const std::string& spoolDir) {
    return spoolDir.empty() ? nullptr : std::make_unique<ResultSpool>(spoolDir);
}

std::string setsOf(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " set's result is" : " sets' results are");
}

}  // namespace

ResultsRecorder::ResultsRecorder() = default;

ResultsRecorder::ResultsRecorder(const std::string& url, std::ostream& warnings, const std::string& reportDir,
                                 const std::string& spoolDir)
    : ResultsRecorder(openerOf(url), nullptr, spoolDir, warnings, hintOf(url, reportDir, spoolDir)) {}

ResultsRecorder::ResultsRecorder(std::unique_ptr<ResultsStore> store, std::ostream& warnings,
                                 const std::string& reportDir, const std::string& spoolDir)
    : ResultsRecorder(nullptr, std::move(store), spoolDir, warnings, hintOf("", reportDir, spoolDir)) {}

ResultsRecorder::ResultsRecorder(Opener open, std::unique_ptr<ResultsStore> store,
                                 const std::string& spoolDir, std::ostream& warnings, std::string hint)
    : state_(std::make_shared<RecorderState>(std::move(open), std::move(store), spoolOf(spoolDir), warnings,
                                             std::move(hint))) {
    // What an earlier run left in the spool goes in before anything of this run.
    if (state_->spool) {
        state_->behind = state_->spool->entries().size();
        if (state_->behind > 0) {
            Write leftover{[state = state_.get()](ResultsStore& store) { state->writeSpool(store); }};
            leftover.spooled = true;
            state_->queue.push_back(std::move(leftover));
        }
    }
    writer_ = std::thread([state = state_] { state->writeAll(); });
}

ResultsRecorder::~ResultsRecorder() {
    if (!state_) return;
    bool writing = false;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->queue.clear();
        state_->progress.clear();
        writing = state_->writing;
    }
    state_->wake.notify_all();
    // A store call cannot be cut short from here: the writer, holding its own share of
    // the state, ends when the call returns, and writes nothing more.
    if (writing) {
        writer_.detach();
    } else {
        writer_.join();
    }
}

void ResultsRecorder::beginRun(const RunRecord& run) {
    // The record is captured by value: the write runs later, when the caller's own may be gone.
    queue({[run](ResultsStore& store) { store.beginRun(run); }});
}

std::size_t ResultsRecorder::endRun(const std::string& uuid, const std::string& ended,
                                    std::chrono::milliseconds within) {
    if (off()) return 0;
    queue({[uuid, ended](ResultsStore& store) { store.endRun(uuid, ended); }});
    if (StopSignal::received() == 0) waitForQueue(Clock::now() + within);
    const std::lock_guard<std::mutex> lock(state_->mutex);
    const std::size_t missing = state_->behind;
    // A store that failed has been warned of already, with where the reports are.
    if (missing > 0 && state_->failure.empty()) {
        *state_->warnings << "tavo-station: results store: " << setsOf(missing)
                          << " not in it at the run's end: " << state_->hint << "\n"
                          << std::flush;
    }
    return missing;
}

void ResultsRecorder::beginSet(const SetRow& set) {
    queue({[set](ResultsStore& store) { store.beginSet(set); }});
}

void ResultsRecorder::progress(const std::string& runUuid, const std::string& setId,
                               const SetProgress& progress) {
    if (off()) return;
    {
        // A store that failed is tried again at the next set, not at each reading.
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->failure.empty() || state_->stopping) return;
        RecorderState::Progress& kept = state_->progress[{runUuid, setId}];
        kept.latest = progress;
        kept.pending = true;
    }
    state_->wake.notify_all();
}

std::string ResultsRecorder::finishSet(const nlohmann::json& report) {
    if (off()) return "off";
    try {
        const ReportRows refusedOrNot(report);
    } catch (const StoreError& error) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        *state_->warnings << "tavo-station: results store: the report of " << report["set"].value("name", "")
                          << " is refused: " << error.what() << "\n"
                          << std::flush;
        return std::string("refused: ") + error.what();
    }
    {
        // Its progress, once it has ended, would only be out of date.
        const std::lock_guard<std::mutex> lock(state_->mutex);
        const nlohmann::json& set = report["set"];
        state_->progress.erase({report["run"].value("uuid", ""), set.value("id", set.value("name", ""))});
    }
    std::optional<std::string> word;
    if (!spooled(report, word))
        word = ask({[report](ResultsStore& store) { store.finishSet(report); }, {}, true});
    return word.value_or("pending");
}

bool ResultsRecorder::spooled(const nlohmann::json& report, std::optional<std::string>& word) {
    if (!state_->spool) return false;
    {
        // Counted before its file is there, which the writer may take at once.
        const std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->behind;
    }
    try {
        state_->spool->keep(report);
    } catch (const std::exception& error) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        --state_->behind;
        *state_->warnings << "tavo-station: results store: the result of " << report["set"].value("name", "")
                          << " cannot be kept in the spool: " << error.what() << "\n"
                          << std::flush;
        return false;
    }
    Write write{[state = state_.get()](ResultsStore& store) { state->writeSpool(store); }};
    write.spooled = true;
    word = ask(std::move(write));
    return true;
}

std::vector<nlohmann::json> ResultsRecorder::learnt(const std::string& recipeDigest, std::size_t keep) {
    if (off()) return {};
    // The writer fills it, and keeps it alive should this wait give up first.
    auto sets = std::make_shared<std::vector<nlohmann::json>>();
    const std::optional<std::string> word =
        ask({[sets, recipeDigest, keep](ResultsStore& store) { *sets = store.learnt(recipeDigest, keep); }});
    if (word != "written") return {};
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return *sets;
}

void ResultsRecorder::teach(const std::string& recipeDigest, const std::string& runUuid,
                            const std::string& setId, const nlohmann::json& learnt) {
    queue({[=](ResultsStore& store) { store.teach(recipeDigest, runUuid, setId, learnt); }});
}

std::string ResultsRecorder::health() const {
    if (off()) return "off";
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->failure.empty() || state_->stalled) return "unreachable";
    return state_->behind > 0 ? "behind " + std::to_string(state_->behind) : "ok";
}

std::string ResultsRecorder::note() const {
    if (off()) return "off";
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->failure.empty()) return "failed: " + state_->failure;
    return state_->behind > 0 ? "behind " + std::to_string(state_->behind) : "written";
}

std::size_t ResultsRecorder::behind() const {
    if (off()) return 0;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->behind;
}

void ResultsRecorder::queue(Write write) {
    if (off()) return;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping) return;
        if (write.result) ++state_->behind;
        state_->queue.push_back(std::move(write));
    }
    state_->wake.notify_all();
}

std::optional<std::string> ResultsRecorder::ask(Write write) {
    auto answer = std::make_shared<RecorderState::Answer>();
    write.answer = answer;
    queue(std::move(write));
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->stalled) state_->answered.wait_for(lock, answerWait, [&] { return answer->done; });
    if (answer->done) return answer->word;
    state_->stalled = true;
    return std::nullopt;
}

void ResultsRecorder::waitForQueue(Clock::time_point deadline) {
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->queue.empty() && !state_->writing) return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                               static_cast<long>(left.count() % 1000000000)};
        // Woken by each write's end, and by a stop signal, which is blocked but here.
        pollfd written{state_->written, POLLIN, 0};
        ::ppoll(&written, 1, &timeout, StopSignal::waitMask());
        if (StopSignal::received() != 0) return;
        std::uint64_t count = 0;
        if ((written.revents & POLLIN) != 0 && ::read(state_->written, &count, sizeof count) < 0) count = 0;
    }
}
