#include "SetLauncher.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "ChildSignals.h"

namespace {

using namespace std::chrono_literals;

// A simulator announces its station port once its console listens (it allows itself
// 10 s for that).
constexpr auto startLimit = 20s;
// A simulator announces its meter right after its station port; a set whose meter
// port has not come within the grace is refused.
constexpr auto meterGrace = 1s;
// How long the sets have to stop once told to; then they are killed.
constexpr auto stopLimit = 10s;

// These must match what the simulator prints to the letter, trailing space included, as the rest
// of the line is taken as the port.
constexpr std::string_view stationPrefix = "station port: ";
constexpr std::string_view meterPrefix = "meter port: ";

void report(const std::string& message) { std::fprintf(stderr, "tavo-tv-sims: %s\n", message.c_str()); }

}  // namespace

SetLauncher::SetLauncher(SetPlan plan) : plan_(std::move(plan)) {}

SetLauncher::~SetLauncher() {
    members_.clear();
    if (signals_ >= 0) ::close(signals_);
}

int SetLauncher::run() {
    start();
    // Progress is checked before each wait: the child's end it collects may be the
    // last one.
    for (;;) {
        checkProgress();
        if (allEnded()) break;
        waitForEvents();
    }
    for (const auto& member : members_) {
        // A set without a known status counts as failed, through the -1.
        const int status = member.set->reap().value_or(-1);
        if (status != 0) {
            report(member.set->name() + " exited with status " + std::to_string(status));
            failed_ = true;
        }
    }
    if (!failed_) std::puts("all sets stopped");
    return failed_ ? 1 : 0;
}

void SetLauncher::start() {
    signals_ = takeChildSignals(childMask_);
    // Every folder first: one that cannot be made stops the launch before any set runs.
    for (unsigned index = 1; index <= plan_.count; ++index)
        std::filesystem::create_directories(plan_.dir / ("set" + std::to_string(index)));
    startDeadline_ = Clock::now() + startLimit;
    for (unsigned index = 1; index <= plan_.count; ++index) {
        const std::string name = "set" + std::to_string(index);
        members_.push_back({std::make_unique<SimulatedSet>(name, commandFor(index), childMask_),
                            Stage::awaitingStationPort,
                            {}});
    }
}

std::vector<std::string> SetLauncher::commandFor(unsigned index) const {
    const auto folder = plan_.dir / ("set" + std::to_string(index));
    std::vector<std::string> command{plan_.simulator,
                                     "--set-dir",
                                     folder.string(),
                                     "--station-link",
                                     (folder / "station").string(),
                                     "--panel-seed",
                                     std::to_string(plan_.firstSeed + index - 1)};
    if (plan_.wireSeed)
        command.insert(command.end(), {"--wire-seed", std::to_string(wireSeedOf(*plan_.wireSeed, index))});
    if (plan_.meterBias)
        command.insert(command.end(), {"--meter-bias", std::to_string(meterBiasOf(*plan_.meterBias, index))});
    command.insert(command.end(), plan_.commonOptions.begin(), plan_.commonOptions.end());
    return command;
}

// SplitMix64 of the seed and the set's number: neighbouring sets' draws share nothing,
// and the same seed gives each set the same draws again.
std::uint64_t SetLauncher::wireSeedOf(std::uint64_t seed, unsigned index) {
    std::uint64_t mixed = seed + 0x9e3779b97f4a7c15U * index;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9U;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebU;
    return mixed ^ (mixed >> 31);
}

// Drawn apart from the wire's seeds: one number given to both makes unrelated draws.
std::uint64_t SetLauncher::meterBiasOf(std::uint64_t seed, unsigned index) {
    return wireSeedOf(seed ^ 0x6d65746572626961U, index);
}

// The two port lines are kept and not printed; other lines are passed on under the set's name.
void SetLauncher::take(Member& member, const std::string& line) {
    if (member.stage == Stage::awaitingStationPort && line.starts_with(stationPrefix)) {
        member.set->stationPort = line.substr(stationPrefix.size());
        member.stage = Stage::awaitingMeterPort;
        member.meterDeadline = Clock::now() + meterGrace;
        return;
    }
    if (member.stage == Stage::awaitingMeterPort) {
        if (line.starts_with(meterPrefix)) {
            settleMeterPort(member, line.substr(meterPrefix.size()));
            return;
        }
        // The meter line must follow the station line directly. Any other line settles the set as
        // having no meter port, and is still printed below.
        settleMeterPort(member, "");
    }
    std::printf("%s: %s\n", member.set->name().c_str(), line.c_str());
}

void SetLauncher::settleMeterPort(Member& member, std::string port) {
    // Set even when the port is missing, so that the next progress check does not refuse the same
    // set again.
    member.stage = Stage::announced;
    if (port.empty()) {
        failWith(member.set->name() + " did not announce its meter port");
        return;
    }
    member.set->meterPort = std::move(port);
}

void SetLauncher::checkProgress() {
    const auto now = Clock::now();
    for (auto& member : members_) {
        // reap() stands before the test of stopDeadline_ so that children are collected during a
        // stop too. The first early end sets that deadline, so further ends in the same pass are
        // not told as failures.
        if (member.set->running() && member.set->reap() && !stopDeadline_) {
            failWith(member.set->name() + " ended before it was told to stop");
        }
        if (member.stage == Stage::awaitingMeterPort && now >= member.meterDeadline)
            settleMeterPort(member, "");
    }
    // From here on only the stop matters: neither the announcement nor the start limit applies any
    // more.
    if (stopDeadline_) {
        if (now >= *stopDeadline_ && !killed_) killTheRest();
        return;
    }
    // Also true with no sets at all; then zero sets are announced and run() ends at once.
    const bool allAnnounced = std::all_of(members_.begin(), members_.end(), [](const Member& member) {
        return member.stage == Stage::announced;
    });
    if (allAnnounced && !announced_) {
        announce();
    } else if (!allAnnounced && now >= startDeadline_) {
        failWith("not every set announced its station port within " + std::to_string(startLimit.count()) +
                 " s");
    }
}

void SetLauncher::announce() {
    announced_ = true;
    for (const auto& member : members_) {
        const auto& set = *member.set;
        std::printf("%s: station port: %s\n", set.name().c_str(), set.stationPort.c_str());
        std::printf("%s: meter port: %s\n", set.name().c_str(), set.meterPort.c_str());
    }
    // The file is in place before the closing "sets running" line, so whoever waits for that line
    // can open it.
    if (!plan_.lineFile.empty()) {
        writeLineFile();
        std::printf("line file: %s\n", plan_.lineFile.c_str());
    }
    std::printf("sets running: %zu\n", members_.size());
}

// Written beside its place and renamed, so that a station never reads half a file.
void SetLauncher::writeLineFile() const {
    nlohmann::json sets = nlohmann::json::array();
    for (const auto& member : members_) {
        const auto& set = *member.set;
        sets.push_back({{"name", set.name()}, {"port", set.stationPort}, {"meter", "sim:" + set.meterPort}});
    }
    const std::string partial = plan_.lineFile + ".partial";
    {
        // The inner block closes the file before it is renamed. Streams do not throw by default,
        // so the flush is tested; it also fails when the file could not be opened.
        std::ofstream file(partial);
        file << nlohmann::json{{"sets", sets}}.dump(2) << '\n';
        if (!file.flush()) throw std::system_error(errno, std::generic_category(), "cannot write " + partial);
    }
    std::filesystem::rename(partial, plan_.lineFile);
}

void SetLauncher::killTheRest() {
    // Keeps checkProgress() from coming here again, and lets allEnded() stop waiting for output.
    killed_ = true;
    for (auto& member : members_) {
        if (!member.set->running()) continue;
        report(member.set->name() + " did not stop in time; killed");
        member.set->signal(SIGKILL);
        failed_ = true;
    }
}

void SetLauncher::stopAll() {
    // The first stop fixes the deadline; a second signal or a later failure does not extend it.
    if (stopDeadline_) return;
    stopDeadline_ = Clock::now() + stopLimit;
    for (auto& member : members_) member.set->signal(SIGTERM);
}

// One failing set ends the whole launch. During a stop already under way this only reports and
// marks the failure.
void SetLauncher::failWith(const std::string& message) {
    report(message);
    failed_ = true;
    stopAll();
}

void SetLauncher::takeSignals() {
    signalfd_siginfo info{};
    // Empties the descriptor; the read that finds nothing fails and ends the loop. SIGCHLD needs
    // no action here, having already woken the poll.
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        // A child's end is collected by the next progress check.
        if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) stopAll();
    }
}

void SetLauncher::waitForEvents() {
    std::vector<pollfd> fds{{signals_, POLLIN, 0}};
    // Runs beside fds, one place behind it because of the signal descriptor: readers[i] belongs to
    // fds[i + 1]. Sets whose output has closed are left out of both.
    std::vector<Member*> readers;
    for (auto& member : members_) {
        if (member.set->output() < 0) continue;
        fds.push_back({member.set->output(), POLLIN, 0});
        readers.push_back(&member);
    }
    // Once the rest are killed, their ends come as signals.
    auto next = killed_ ? Clock::time_point::max()
                        : stopDeadline_.value_or(announced_ ? Clock::time_point::max() : startDeadline_);
    // The nearest deadline wins: a station port that came 5 s after the start makes the wait end
    // at 6 s, not at the start limit of 20 s.
    for (const auto& member : members_) {
        if (member.stage == Stage::awaitingMeterPort) next = std::min(next, member.meterDeadline);
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
        // Rounded up: with 0.3 ms left, a timeout of 0 would make the loop spin until the deadline
        // had passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        // A deadline already passed gives 0, since poll takes a negative timeout as waiting
        // without limit.
        timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) return;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) takeSignals();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        // A hangup counts as well as bytes, so that the end of a set's output is noticed.
        if (fds[i + 1].revents == 0) continue;
        for (const auto& line : readers[i]->set->readLines()) take(*readers[i], line);
    }
}

// Every child has exited and said all it had to say, or was killed.
bool SetLauncher::allEnded() const {
    const bool exited = std::none_of(members_.begin(), members_.end(),
                                     [](const Member& member) { return member.set->running(); });
    const bool silent = std::all_of(members_.begin(), members_.end(),
                                    [](const Member& member) { return member.set->output() < 0; });
    // A child may exit with lines still unread, so its end alone is not enough. After a kill the
    // output is no longer waited for.
    return exited && (silent || killed_);
}
