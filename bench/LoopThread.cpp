#include "LoopThread.h"

#include <pthread.h>

#include <ctime>

namespace tavobench {

LoopThread::LoopThread(std::function<void()> loop, std::function<void()> requestStop)
    : requestStop_(std::move(requestStop)), thread_([this, loop = std::move(loop)] {
          loop();
          const Clock::time_point now = Clock::now();
          std::lock_guard lock(mutex_);
          returnedAt_ = now;
          changed_.notify_all();
      }) {}

LoopThread::~LoopThread() {
    // A loop that clears its stop flag on entry can miss a request made before it got
    // there, so the request is repeated until the loop has returned.
    while (!returned(std::chrono::milliseconds(20))) requestStop();
    thread_.join();
}

std::optional<Clock::time_point> LoopThread::returned(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return returnedAt_.has_value(); });
    return returnedAt_;
}

std::optional<std::chrono::nanoseconds> LoopThread::cpuTime() {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return std::nullopt;
    }
    return std::chrono::seconds{used.tv_sec} + std::chrono::nanoseconds{used.tv_nsec};
}

}  // namespace tavobench
