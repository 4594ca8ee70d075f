/*
 * Keeps a process-wide list of text entries in the order they were recorded, with recording,
 * copying, prefix filtering and clearing serialised by one mutex.
 */
#include "hostsim/Journal.h"

#include <mutex>

namespace hostsim {
namespace {

std::mutex& journalMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& journalEntries() {
    static std::vector<std::string> entries;
    return entries;
}

}  // namespace

void Journal::record(std::string entry) {
    std::lock_guard<std::mutex> lock(journalMutex());
    journalEntries().push_back(std::move(entry));
}

// The copy is made before the lock is released, so later records do not alter the caller's list.
std::vector<std::string> Journal::entries() {
    std::lock_guard<std::mutex> lock(journalMutex());
    return journalEntries();
}

std::vector<std::string> Journal::entriesStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(journalMutex());
    std::vector<std::string> matching;
    for (const auto& entry : journalEntries()) {
        // Searching backwards from position 0 can match only at the start; an empty prefix selects
        // all entries.
        if (entry.rfind(prefix, 0) == 0) matching.push_back(entry);
    }
    return matching;
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(journalMutex());
    journalEntries().clear();
}

}  // namespace hostsim
