#include "StopAwareWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "StopSignal.h"

namespace {

using Clock = std::chrono::steady_clock;

timespec timeUntil(Clock::time_point deadline) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return {static_cast<std::time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

Waited awaitInput(int fd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (StopSignal::received() != 0) return Waited::Stopped;
        pollfd waiting{fd, POLLIN, 0};
        const timespec left = deadline ? timeUntil(*deadline) : timespec{};
        const int ready = ::ppoll(&waiting, 1, deadline ? &left : nullptr, StopSignal::waitMask());
        if (StopSignal::received() != 0) return Waited::Stopped;
        if (ready > 0) return Waited::Ready;
        // Another signal (not a stop signal) ends the wait early: wait on for the rest.
        if (ready < 0 && errno == EINTR) continue;
        // A failed ppoll is a descriptor that cannot be waited on: the read that
        // follows reports it.
        if (ready < 0) return Waited::Ready;
        return Waited::Timeout;
    }
}
