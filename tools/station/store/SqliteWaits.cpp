#include "SqliteWaits.h"

#include <algorithm>
#include <chrono>

#include "StopAwareWait.h"

namespace {

using namespace std::chrono_literals;

// How long one statement waits inside SQLite for another writer, in steps of
// busyStep, and how long a transaction keeps trying to begin before it gives up.
constexpr auto busyTimeout = 10s;
constexpr auto busyStep = 20ms;
constexpr auto busyGiveUpAfter = 60s;

// A pause that a stop signal ends at once: false when it did.
bool pauseUnlessStopped(std::chrono::milliseconds pause) {
    return awaitInput(-1, std::chrono::steady_clock::now() + pause) != Waited::Stopped;
}

}  // namespace

int SqliteWaits::forOtherWriter(void*, int waitedBefore) {
    if (waitedBefore * busyStep >= busyTimeout) return 0;
    return pauseUnlessStopped(busyStep) ? 1 : 0;
}

int SqliteWaits::execute(sqlite3* db, const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + busyGiveUpAfter;
    auto pause = 5ms;
    for (;;) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return result;
        if (!pauseUnlessStopped(pause)) return result;
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}
