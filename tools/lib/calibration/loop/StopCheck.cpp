/*
 * Sleeps in ppoll with no descriptors under the mask from StopSignal, so a stop signal gets
 * through only during the wait and then becomes a Stopped exception.
 */
#include "StopCheck.h"

#include <poll.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "StopSignal.h"

Stopped::Stopped(int signal) : std::runtime_error("stopped by signal " + std::to_string(signal)) {}

void waitOrStop(std::chrono::nanoseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        // Clamped at zero because ppoll refuses a negative time; a zero wait still makes one call,
        // which lets a pending signal in.
        const auto left =
            std::max(until - std::chrono::steady_clock::now(), std::chrono::nanoseconds::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<std::time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        ::ppoll(nullptr, 0, &wait, StopSignal::waitMask());
        if (StopSignal::received() != 0) throw Stopped(StopSignal::received());
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

void stopOnSignal() { waitOrStop(std::chrono::nanoseconds::zero()); }
