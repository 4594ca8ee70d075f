/*
 * Hands a child's output lines to a callback on a reader thread; one mutex guards the callback's
 * state and the end time, and waiters are woken after each line.
 */
#include "TimedLines.h"

namespace tavobench {

using namespace std::chrono_literals;

// reader_ is the last member declared, so the mutex, condition and end time exist before the
// thread uses them.
TimedLines::TimedLines(toolstest::ChildProcess& child, Take take)
    : take_(std::move(take)), reader_([this, &child] { read(child); }) {}

TimedLines::~TimedLines() { join(); }

void TimedLines::join() {
    if (reader_.joinable()) reader_.join();
}

void TimedLines::read(toolstest::ChildProcess& child) {
    // The child's output ends when it exits; a day is only the limit of one wait.
    while (const auto line = child.readLine(24h)) {
        // Stamped before locking, so waiting for the mutex does not shift the time.
        const auto at = Clock::now();
        const std::lock_guard<std::mutex> lock(mutex_);
        take_(*line, at);
        changed_.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = Clock::now();
    changed_.notify_all();
}

// holds runs with the mutex held, so it must not call with() or ended(), which lock it too.
bool TimedLines::wait(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return holds() || ended_.has_value(); });
    return holds();
}

void TimedLines::with(const std::function<void()>& look) {
    const std::lock_guard<std::mutex> lock(mutex_);
    look();
}

std::optional<TimedLines::Clock::time_point> TimedLines::ended() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

}  // namespace tavobench
