/*
 * Opens a serial port on demand and holds it until lost() or close(). A failed open() leaves its
 * reason in problem_, and the caller can then wait on the folder watch that appearances() makes at
 * first need and keeps for later calls.
 */
#include "FixturePort.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "StationError.h"

FixturePort::FixturePort(std::string path, unsigned baud) : path_(std::move(path)), baud_(baud) {}

FixturePort::~FixturePort() {
    if (watch_ >= 0) ::close(watch_);
}

SerialPort* FixturePort::open() {
    if (port_) return &*port_;
    // What was made before this try is seen by it; what comes after wakes the next wait.
    if (watch_ >= 0) {
        std::array<char, 4096> events{};
        // The descriptor is non-blocking, so this ends once the queue is empty; events left in it
        // would end the next wait at once.
        while (::read(watch_, events.data(), events.size()) > 0) {
        }
    }
    try {
        port_.emplace(path_, baud_);
        problem_.clear();
    } catch (const StationError& error) {
        problem_ = error.what();
        return nullptr;
    }
    return &*port_;
}

void FixturePort::lost(const std::string& why) {
    port_.reset();
    problem_ = why;
}

void FixturePort::close() { port_.reset(); }

int FixturePort::appearances() {
    if (watch_ >= 0) return watch_;
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (watch_ >= 0 && ::inotify_add_watch(watch_, folder.empty() ? "." : folder.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        ::close(watch_);
        // Back to -1, so that the next call tries to watch again.
        watch_ = -1;
    }
    return watch_;
}
