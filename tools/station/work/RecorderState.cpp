#include "RecorderState.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>

RecorderState::RecorderState(Opener open, std::unique_ptr<ResultsStore> store,
                             std::unique_ptr<ResultSpool> spool, std::ostream& warnings, std::string hint)
    : open(std::move(open)),
      store(std::move(store)),
      spool(std::move(spool)),
      warnings(&warnings),
      hint(std::move(hint)),
      written(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RecorderState::~RecorderState() {
    if (written >= 0) ::close(written);
}

// Queued writes in their order, before any progress, so that a set's row is there
// before its progress; a set's progress no sooner than progressEvery after its last.
void RecorderState::writeAll() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stopping) return;
        if (!queue.empty()) {
            Write next = std::move(queue.front());
            queue.pop_front();
            const std::string reason = perform(next.write, lock);
            if (next.result && reason.empty()) --behind;
            if (next.spooled) spoolFailed(!reason.empty());
            if (next.answer) {
                next.answer->word = reason.empty() ? "written" : "failed: " + reason;
                next.answer->done = true;
                answered.notify_all();
            }
            continue;
        }
        if (writeDueProgress(lock)) continue;
        Clock::time_point due = Clock::time_point::max();
        if (spoolLeft) {
            if (Clock::now() >= spoolDue) {
                spoolFailed(!perform([this](ResultsStore& store) { writeSpool(store); }, lock).empty());
                continue;
            }
            due = spoolDue;
        }
        for (const auto& [key, kept] : progress) {
            if (kept.pending) due = std::min(due, kept.written + progressEvery);
        }
        if (due == Clock::time_point::max()) {
            wake.wait(lock);
        } else {
            wake.wait_until(lock, due);
        }
    }
}

void RecorderState::writeSpool(ResultsStore& store) {
    for (const std::string& path : spool->entries()) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
        }
        std::string damage;
        const std::optional<nlohmann::json> report = spool->take(path, damage);
        if (report) {
            store.finishSet(*report);
            // A file that stays is written again at the next try, which changes nothing.
            if (!ResultSpool::remove(path)) continue;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        // Another station process's result on the same spool was never counted here.
        if (behind > 0) --behind;
        if (!report && !damage.empty())
            *warnings << "tavo-station: results store: the spooled result " << path << " is damaged ("
                      << damage << "): set aside as " << path << ".damaged\n"
                      << std::flush;
    }
}

void RecorderState::spoolFailed(bool failed) {
    spoolLeft = failed;
    if (!failed) {
        spoolWait = spoolFirstRetry;
        return;
    }
    spoolDue = Clock::now() + spoolWait;
    spoolWait = std::min<Clock::duration>(2 * spoolWait, spoolLastRetry);
}

bool RecorderState::writeDueProgress(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point now = Clock::now();
    for (auto& [key, kept] : progress) {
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

// The write without the lock, so that the sets' threads queue and post meanwhile. A
// store opened by the recorder is closed when it fails, and opened anew at the next write.
std::string RecorderState::perform(const std::function<void(ResultsStore&)>& write,
                                   std::unique_lock<std::mutex>& lock) {
    writing = true;
    lock.unlock();
    std::string reason;
    try {
        if (!store) store = open();
        write(*store);
    } catch (const std::exception& error) {
        // The engines' errors name the store already.
        reason = error.what();
        if (open) store.reset();
    }
    lock.lock();
    writing = false;
    stalled = false;
    if (reason.empty()) {
        failure.clear();
    } else {
        fail(reason);
    }
    wakeEndWait();
    return reason;
}

void RecorderState::fail(const std::string& reason) {
    const bool first = failure.empty();
    failure = reason;
    progress.clear();
    if (!first || stopping) return;
    *warnings << "tavo-station: results store: " << reason << ": " << hint << "\n" << std::flush;
}

void RecorderState::wakeEndWait() const {
    const std::uint64_t one = 1;
    if (::write(written, &one, sizeof one) < 0) {
        // Only a counter at its limit refuses, and the end's wait is woken already then.
    }
}
