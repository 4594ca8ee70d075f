#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"

namespace tavobench {

// A child's standard output read on a thread of its own as it comes, each line handed
// with the time it came to take, so that the child never waits on a full pipe and the
// benchmark times each line as it was written. take runs under the lines' lock; so
// do the conditions that wait() and with() are given, so that the state take keeps
// needs no lock of its own.
class TimedLines {
public:
    using Clock = std::chrono::steady_clock;
    using Take = std::function<void(const std::string& line, Clock::time_point at)>;

    TimedLines(toolstest::ChildProcess& child, Take take);
    // Waits for the child's output to end.
    ~TimedLines();
    TimedLines(const TimedLines&) = delete;
    TimedLines& operator=(const TimedLines&) = delete;

    // Waits until holds() is true, the output ended or the limit passed; holds() then.
    bool wait(const std::function<bool()>& holds, std::chrono::milliseconds limit);
    // Runs look under the lines' lock.
    void with(const std::function<void()>& look);
    // When the output ended (the child gone, or its output closed); nothing while it goes on.
    std::optional<Clock::time_point> ended();
    // Waits for the output to end.
    void join();

private:
    void read(toolstest::ChildProcess& child);

    Take take_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> ended_;
    std::thread reader_;
};

}  // namespace tavobench
