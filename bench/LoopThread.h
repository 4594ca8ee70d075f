#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tavobench {

using Clock = std::chrono::steady_clock;

// A receive loop run on a thread of its own, as the host runs the console. It tells
// when the loop returned and how much CPU its thread has used. The destructor asks
// the loop to stop until it has returned and joins the thread.
class LoopThread {
public:
    LoopThread(std::function<void()> loop, std::function<void()> requestStop);
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    void requestStop() { requestStop_(); }
    // When the loop returned, waiting at most `limit` for it; empty while it runs.
    std::optional<Clock::time_point> returned(std::chrono::milliseconds limit);
    // CPU time the loop's thread has used so far; empty when it cannot be read
    // (the thread has ended).
    std::optional<std::chrono::nanoseconds> cpuTime();

private:
    std::function<void()> requestStop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> returnedAt_;
    std::thread thread_;
};

}  // namespace tavobench
