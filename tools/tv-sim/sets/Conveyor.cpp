/*
 * Drives all fixtures from one thread with a poll loop. Each round first advances every fixture to
 * the present time, then sleeps until a descriptor is readable or the earliest due time comes, and
 * hands each readable descriptor to the fixture that owns it. A stop signal or the first failure
 * sets stopping_, after which the loop goes on until every fixture has ended, so that their
 * simulators can still be collected.
 */
#include "Conveyor.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ChildSignals.h"

namespace {

// Quoted for /bin/sh: the station runs the andon's command through it.
std::string shellQuoted(const std::string& word) {
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

Conveyor::Conveyor(ConveyorPlan plan) : plan_(std::move(plan)) {}

Conveyor::~Conveyor() {
    fixtures_.clear();
    if (signals_ >= 0) ::close(signals_);
}

int Conveyor::run() {
    start();
    for (;;) {
        advance();
        // Checked after advance and before the wait: once the last fixture has ended there may be
        // nothing left to wake poll. Fixtures that have shown all their sets do not end the loop
        // by themselves.
        if (stopping_ && allEnded()) break;
        waitForEvents();
    }
    if (!failed_) std::puts("all fixtures stopped");
    return failed_ ? 1 : 0;
}

void Conveyor::start() {
    // Comes before any fixture is made: each needs childMask_ for its simulators, and a SIGCHLD
    // must already be blocked when the first child starts.
    signals_ = takeChildSignals(childMask_);
    for (unsigned number = 1; number <= plan_.count; ++number)
        fixtures_.push_back(std::make_unique<Fixture>(plan_, number, childMask_));
    for (const auto& fixture : fixtures_) {
        const char* name = fixture->name().c_str();
        std::printf("%s: station port: %s\n", name, fixture->stationLink().c_str());
        std::printf("%s: meter port: %s\n", name, fixture->meterPort().c_str());
        std::printf("%s: scanner: %s\n", name, fixture->scannerLink().c_str());
    }
    if (!plan_.lineFile.empty()) {
        writeLineFile();
        std::printf("line file: %s\n", plan_.lineFile.c_str());
    }
    std::printf("fixtures running: %zu\n", fixtures_.size());
}

// Written beside its place and renamed, so that a station never reads half a file.
void Conveyor::writeLineFile() const {
    nlohmann::json sets = nlohmann::json::array();
    for (const auto& fixture : fixtures_) {
        const std::string andon =
            "command:" + shellQuoted(plan_.self) + " --release " + shellQuoted(fixture->folder().string());
        sets.push_back({{"name", fixture->name()},
                        {"port", fixture->stationLink()},
                        {"meter", "sim:" + fixture->meterPort()},
                        {"scanner", fixture->scannerLink()},
                        {"andon", andon}});
    }
    const std::string partial = plan_.lineFile + ".partial";
    {
        std::ofstream file(partial);
        file << nlohmann::json{{"sets", sets}}.dump(2) << '\n';
        // Flushed and checked before the rename, so a failed write, such as on a full disk, leaves
        // an earlier line file in place.
        if (!file.flush()) throw std::system_error(errno, std::generic_category(), "cannot write " + partial);
    }
    std::filesystem::rename(partial, plan_.lineFile);
}

void Conveyor::advance() {
    const auto now = Fixture::Clock::now();
    for (const auto& fixture : fixtures_) {
        fixture->advance(now);
        // Only the first failure is printed, but failed_ stays set, so run() returns 1 even when
        // the other fixtures stop well.
        if (!fixture->failure().empty() && !failed_) {
            std::fprintf(stderr, "tavo-tv-sims: %s\n", fixture->failure().c_str());
            failed_ = true;
            stopAll();
        }
    }
}

void Conveyor::stopAll() {
    if (stopping_) return;
    stopping_ = true;
    const auto now = Fixture::Clock::now();
    for (const auto& fixture : fixtures_) fixture->stop(now);
}

void Conveyor::takeSignals() {
    signalfd_siginfo info{};
    // The descriptor does not block, so this reads until nothing is pending. Several children's
    // ends can merge into one SIGCHLD, so they are not counted here; each fixture asks after its
    // own simulator.
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        // A child's end is collected by the next advance.
        if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) stopAll();
    }
}

void Conveyor::waitForEvents() {
    std::vector<pollfd> fds{{signals_, POLLIN, 0}};
    // Runs parallel to fds: owners[i] is the fixture that watches fds[i]. Slot 0 is the signal
    // descriptor and has no owner.
    std::vector<Fixture*> owners{nullptr};
    std::optional<Fixture::Clock::time_point> next;
    for (const auto& fixture : fixtures_) {
        for (const int fd : fixture->watched()) {
            fds.push_back({fd, POLLIN, 0});
            owners.push_back(fixture.get());
        }
        if (const auto due = fixture->nextDue(); due && (!next || *due < *next)) next = due;
    }
    int timeout = -1;
    if (next) {
        // Rounded up, so poll does not wake early: with 0.4 ms left it waits 1 ms, where 0 would
        // spin until the time came. A time already past is clamped to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Fixture::Clock::now());
        timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 3'600'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) return;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) takeSignals();
    // An earlier event in this round may have closed a descriptor listed here; readable() compares
    // it with those the fixture holds now and ignores one it no longer knows.
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0) owners[i]->readable(fds[i].fd);
    }
}

bool Conveyor::allEnded() const {
    return std::all_of(fixtures_.begin(), fixtures_.end(),
                       [](const auto& fixture) { return fixture->ended(); });
}
