/*
 * Gathers a reply in received_ until the caller's condition holds or the deadline passes.
 * Successive waits add to the same buffer and share one deadline, so bytes read by an earlier wait
 * count for the next.
 */
#include "ReplyReader.h"

#include <algorithm>

// The timeout starts here, in the port's own time, so a reader serves one reply.
ReplyReader::ReplyReader(Port& port, std::chrono::milliseconds timeout)
    : port_(port), deadline_(port_.now() + timeout) {}

bool ReplyReader::awaitBytes(std::size_t count) {
    while (received_.size() < count) {
        if (!readBefore(deadline_)) return false;
    }
    return true;
}

bool ReplyReader::awaitLines(std::size_t count) {
    while (static_cast<std::size_t>(std::count(received_.begin(), received_.end(), '\n')) < count) {
        if (!readBefore(deadline_)) return false;
    }
    return true;
}

void ReplyReader::awaitQuiet() {
    // Each read that brings bytes restarts the gap, but never past the deadline: with 30 ms left,
    // the wait is 30 ms, not 100.
    while (readBefore(std::min(deadline_, port_.now() + quietGap))) {
    }
}

bool ReplyReader::awaitAnything() {
    if (!awaitBytes(1)) return false;
    awaitQuiet();
    return true;
}

bool ReplyReader::readBefore(Port::Clock::time_point until) { return port_.readSome(received_, until); }
