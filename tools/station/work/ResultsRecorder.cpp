#include "ResultsRecorder.h"

#include <algorithm>
#include <exception>

#include "DefaultStorePath.h"

namespace {

// A connection URL as it may be shown: a password someone put in it anyway is left out,
// as libpq's own files and environment are the place for one.
std::string shown(const std::string& url) {
    std::string text = url;
    const auto scheme = text.find("://");
    if (scheme != std::string::npos) {
        const auto at = text.find('@', scheme + 3);
        const auto colon = text.find(':', scheme + 3);
        if (at != std::string::npos && colon < at) text.erase(colon, at - colon);
    }
    for (auto key = text.find("password="); key != std::string::npos; key = text.find("password=", key + 1)) {
        const auto end = text.find('&', key);
        text.replace(key, (end == std::string::npos ? text.size() : end) - key, "password=(left out)");
    }
    return text;
}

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

}  // namespace

ResultsRecorder::ResultsRecorder() : off_(true) {}

ResultsRecorder::ResultsRecorder(const std::string& url, std::ostream& warnings, std::string reportDir)
    : warnings_(&warnings), reportDir_(std::move(reportDir)), url_(url) {
    std::unique_ptr<ResultsStore> store;
    try {
        store = openResultsStore(url.empty() ? defaultStoreUrl() : url);
        if (store->storedVersion() < ResultsStore::schemaVersion) store->migrate();
    } catch (const std::exception& error) {
        // The reason may quote the URL it was given.
        std::string reason = error.what();
        if (!url.empty())
            for (auto at = reason.find(url); at != std::string::npos; at = reason.find(url, at + 1))
                reason.replace(at, url.size(), shown(url));
        // The store's errors name it already.
        fail(reason);
        return;
    }
    start(std::move(store));
}

ResultsRecorder::ResultsRecorder(std::unique_ptr<ResultsStore> store, std::ostream& warnings,
                                 std::string reportDir)
    : warnings_(&warnings), reportDir_(std::move(reportDir)) {
    start(std::move(store));
}

ResultsRecorder::~ResultsRecorder() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void ResultsRecorder::start(std::unique_ptr<ResultsStore> store) {
    store_ = std::move(store);
    writer_ = std::thread([this] { writeAll(); });
}

void ResultsRecorder::beginRun(const RunRecord& run) {
    queue({[run](ResultsStore& store) { store.beginRun(run); }});
}

void ResultsRecorder::endRun(const std::string& uuid, const std::string& ended) {
    waitFor([uuid, ended](ResultsStore& store) { store.endRun(uuid, ended); });
}

void ResultsRecorder::beginSet(const SetRow& set) {
    queue({[set](ResultsStore& store) { store.beginSet(set); }});
}

void ResultsRecorder::progress(const std::string& runUuid, const std::string& name,
                               const SetProgress& progress) {
    if (off_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty() || !store_) return;
        Progress& kept = progress_[{runUuid, name}];
        kept.latest = progress;
        kept.pending = true;
    }
    wake_.notify_all();
}

std::string ResultsRecorder::finishSet(const nlohmann::json& report) {
    if (off_) return "off";
    {
        // Its progress, once it has ended, would only be out of date.
        const std::lock_guard<std::mutex> lock(mutex_);
        progress_.erase({report["run"].value("uuid", ""), report["set"].value("name", "")});
    }
    return waitFor([report](ResultsStore& store) { store.finishSet(report); });
}

std::vector<nlohmann::json> ResultsRecorder::learnt(const std::string& recipeDigest, std::size_t keep) {
    std::vector<nlohmann::json> sets;
    waitFor([&](ResultsStore& store) { sets = store.learnt(recipeDigest, keep); });
    return sets;
}

void ResultsRecorder::teach(const std::string& recipeDigest, const std::string& runUuid,
                            const std::string& name, const nlohmann::json& learnt) {
    queue({[=](ResultsStore& store) { store.teach(recipeDigest, runUuid, name, learnt); }});
}

std::string ResultsRecorder::waitFor(std::function<void(ResultsStore&)> write) {
    if (off_) return "off";
    std::string note;
    bool done = false;
    queue({std::move(write), &note, &done});
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return done; });
    return note;
}

std::string ResultsRecorder::note() const {
    if (off_) return "off";
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_.empty() ? "written" : failedNote();
}

void ResultsRecorder::queue(Write write) {
    if (off_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty() || !store_) {
            if (write.note) *write.note = failedNote();
            if (write.done) *write.done = true;
            return;
        }
        queue_.push_back(std::move(write));
    }
    wake_.notify_all();
}

// Queued writes in their order, before any progress, so that a set's row is there
// before its progress; a set's progress no sooner than progressEvery after its last.
void ResultsRecorder::writeAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            Write next = std::move(queue_.front());
            queue_.pop_front();
            perform(next.write, lock);
            if (next.done) {
                *next.note = failure_.empty() ? "written" : failedNote();
                *next.done = true;
                done_.notify_all();
            }
            continue;
        }
        if (writeDueProgress(lock)) continue;
        if (stopping_) return;
        Clock::time_point due = Clock::time_point::max();
        for (const auto& [key, kept] : progress_) {
            if (kept.pending) due = std::min(due, kept.written + progressEvery);
        }
        if (due == Clock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, due);
        }
    }
}

bool ResultsRecorder::writeDueProgress(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point now = Clock::now();
    for (auto& [key, kept] : progress_) {
        if (!kept.pending || kept.written + progressEvery > now) continue;
        kept.pending = false;
        kept.written = now;
        const SetKey set = key;
        const SetProgress latest = kept.latest;
        perform([&](ResultsStore& store) { store.progress(set.first, set.second, latest); }, lock);
        return true;
    }
    return false;
}

// The write without the lock, so that the sets' threads queue and post meanwhile.
void ResultsRecorder::perform(const std::function<void(ResultsStore&)>& write,
                              std::unique_lock<std::mutex>& lock) {
    if (!failure_.empty()) return;
    std::string reason;
    lock.unlock();
    try {
        write(*store_);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    lock.lock();
    if (!reason.empty()) fail(reason);
}

void ResultsRecorder::fail(const std::string& reason) {
    failure_ = reason;
    progress_.clear();
    *warnings_ << "tavo-station: results store: " << reason << ": the reports are kept; load them later with "
               << "tavo-station db import " << (url_.empty() ? "" : "--db " + shellWord(shown(url_)) + " ")
               << (reportDir_.empty() ? "DIR" : shellWord(reportDir_)) << "\n"
               << std::flush;
}
