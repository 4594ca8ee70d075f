/*
 * Keeps the recorded host changes in one list, with one mutex held for each access, so threads can
 * record and take at the same time.
 */
#include "hostsim/ChangeLog.h"

#include <mutex>
#include <utility>

namespace hostsim {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<HostChange>& logged() {
    static std::vector<HostChange> changes;
    return changes;
}

}  // namespace

void ChangeLog::record(const HostChange& change) {
    const std::lock_guard<std::mutex> lock(logMutex());
    logged().push_back(change);
}

std::vector<HostChange> ChangeLog::take() {
    const std::lock_guard<std::mutex> lock(logMutex());
    // Taking and emptying under one lock means no change is lost or returned twice.
    return std::exchange(logged(), {});
}

void ChangeLog::clear() {
    const std::lock_guard<std::mutex> lock(logMutex());
    logged().clear();
}

}  // namespace hostsim
