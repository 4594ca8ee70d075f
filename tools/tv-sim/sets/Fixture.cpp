/*
 * Takes one fixture through its sets as a state machine: transport, booting, present, leaving,
 * then transport again, or empty or stopped. Three inputs move it: advance() for due times and a
 * simulator's end, readable() for output lines and andon releases, and stop() for the conveyor's
 * end. Departures asked for go through leave(), which signals the simulator; gone() then clears
 * the place and picks the next stage. The meaning of due_ depends on the stage, while leaveAt_
 * counts only while a set is present.
 */
#include "Fixture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// A simulator announces its ports once its console listens (it allows itself 10 s).
constexpr auto bootLimit = 30s;
// How long a leaving set's simulator has to stop; then it is killed.
constexpr auto stopLimit = 10s;

constexpr std::string_view stationPrefix = "station port: ";
constexpr std::string_view meterPrefix = "meter port: ";

// SplitMix64 of the seed and the set's place: the key is one of its own for each
// fixture and set, and the mix a bijection, so no two sets of a shift share a seed.
std::uint64_t seedOf(std::uint64_t seed, unsigned fixture, unsigned set) {
    // The fixture fills the upper 32 bits and the set the lower: fixture 2, set 3 gives
    // 0x200000003, which no other pair can give.
    const std::uint64_t key = (static_cast<std::uint64_t>(fixture) << 32U) | set;
    std::uint64_t mixed = seed + 0x9e3779b97f4a7c15U * key;
    mixed = (mixed ^ (mixed >> 30U)) * 0xbf58476d1ce4e5b9U;
    mixed = (mixed ^ (mixed >> 27U)) * 0x94d049bb133111ebU;
    return mixed ^ (mixed >> 31U);
}

// Bytes a scanner sends when its decoder misreads: drawn from the set's seed, never a
// line end, so the station gets one line it cannot use.
std::string garbageFrom(std::uint64_t seed) {
    std::string bytes;
    for (unsigned i = 0; i < 12; ++i) {
        // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never a null byte. The index i
        // takes the set's place in seedOf, so each of the 12 bytes has its own draw.
        auto byte = static_cast<char>(1 + seedOf(seed, 0, i) % 255);
        if (byte == '\n' || byte == '\r') byte = '\x7f';
        bytes += byte;
    }
    return bytes;
}

// What the station's andon passed on, fit for one line of output.
std::string printable(std::string text) {
    // Control characters become question marks, so a release holding a line break cannot start a
    // false line of output. Where char is signed, the bytes of UTF-8 characters are negative and
    // pass unchanged.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c >= 0 && c < ' '; }, '?');
    return text;
}

std::unique_ptr<LockFile> holdFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    pid_t holder = 0;
    auto lock = LockFile::tryTake((folder / ".tavo-conveyor.lock").string(), &holder);
    if (!lock)
        throw std::runtime_error("the fixture folder " + folder.string() +
                                 " is in use by a live conveyor (process " + std::to_string(holder) + ")");
    return lock;
}

}  // namespace

// The lock has to be held before the scanner and the andon are made, because the andon removes
// whatever socket it finds in the folder. With due_ set to now, the first set arrives at the first
// advance, without a transport time.
Fixture::Fixture(const ConveyorPlan& plan, unsigned number, const sigset_t& childMask)
    : plan_(plan),
      number_(number),
      name_("fixture" + std::to_string(number)),
      folder_(plan.dir / name_),
      childMask_(childMask),
      lock_(holdFolder(folder_)),
      scanner_((folder_ / "scanner").string()),
      andon_(folder_.string()),
      due_(Clock::now()) {}

Fixture::~Fixture() {
    // The simulator goes first: it removes its own station link.
    set_.reset();
}

std::vector<int> Fixture::watched() const {
    std::vector<int> fds{andon_.fd(), scanner_.master()};
    if (set_ && set_->output() >= 0) fds.push_back(set_->output());
    if (deadPort_) fds.push_back(deadPort_->master());
    return fds;
}

// The descriptor may be stale, as a release handled just before can have removed the dead port. It
// is therefore matched against the current members, and one that matches none is ignored.
void Fixture::readable(int fd) {
    const auto now = Clock::now();
    if (fd == andon_.fd()) {
        for (const auto& release : andon_.take()) hear(release, now);
    } else if (fd == scanner_.master()) {
        scanner_.discardInput();
    } else if (deadPort_ && fd == deadPort_->master()) {
        deadPort_->discardInput();
    } else if (set_ && fd == set_->output()) {
        for (const auto& line : set_->readLines()) take(line, now);
    }
}

void Fixture::advance(Clock::time_point now) {
    if (set_ && set_->running() && set_->reap()) {
        // What the simulator wrote before it ended may still be in the pipe; it is read out first,
        // so that its last lines are told before the set is said to have left.
        while (set_->output() >= 0)
            for (const auto& line : set_->readLines()) take(line, now);
        const std::string status = std::to_string(*set_->reap());
        // An end nobody asked for is a failure even with status 0. After a requested leave only a
        // status other than 0 is one.
        if (stage_ != Stage::leaving) {
            fail("set " + std::to_string(setNumber_) + " ended by itself with status " + status);
            whyLeaving_ = "its simulator ended";
        } else if (*set_->reap() != 0) {
            fail("set " + std::to_string(setNumber_) + "'s simulator exited with status " + status);
        }
        // The failure is recorded before this call, because gone() looks at it to choose between
        // stopping and bringing the next set.
        gone(now);
        return;
    }
    if (stage_ == Stage::transport && now >= due_) {
        arrive(now);
    } else if (stage_ == Stage::booting && now >= due_) {
        fail("set " + std::to_string(setNumber_) + " did not boot within " +
             std::to_string(bootLimit.count()) + " s");
        leave(now, "it did not boot");
        // leave() has already moved the stage to leaving, so the simulator's end is later
        // collected as that of any leaving set; the kill spares the wait for stopLimit.
        set_->signal(SIGKILL);
    } else if (stage_ == Stage::present && leaveAt_ && now >= *leaveAt_) {
        leave(now, leaveAtReason_);
    } else if (stage_ == Stage::leaving && now >= due_) {
        tell("set " + std::to_string(setNumber_) + " did not stop in time; killed");
        set_->signal(SIGKILL);
        // Keeps the kill from being repeated each round. nextDue() gives no time for this value,
        // so only the child's end is still awaited.
        due_ = Clock::time_point::max();
    }
}

std::optional<Fixture::Clock::time_point> Fixture::nextDue() const {
    switch (stage_) {
        case Stage::transport:
        case Stage::booting:
        case Stage::leaving:
            if (due_ != Clock::time_point::max()) return due_;
            return std::nullopt;
        case Stage::present:
            return leaveAt_;
        default:
            return std::nullopt;
    }
}

// A set that is booting or present has to leave first, and gone() then sees stopping_ and ends in
// stopped. One already leaving needs only the flag; in transport or when empty there is nothing to
// wait for.
void Fixture::stop(Clock::time_point now) {
    stopping_ = true;
    if (stage_ == Stage::booting || stage_ == Stage::present) {
        leave(now, "the conveyor stopped");
    } else if (stage_ != Stage::leaving) {
        stage_ = Stage::stopped;
    }
}

void Fixture::arrive(Clock::time_point now) {
    // The number comes first, since the serial, the seeds and the faults all derive from it. The
    // faults and the panel seed must be in place before the command is built or the scanner sends.
    ++setNumber_;
    serial_ = serialOf(setNumber_);
    panelSeed_ = seedOf(plan_.firstSeed, number_, setNumber_);
    faults_ = plan_.faults.of(number_, setNumber_);
    // A fresh set: nothing of the one before it is kept.
    const auto setFolder = folder_ / "set";
    std::filesystem::remove_all(setFolder);
    std::filesystem::create_directory(setFolder);
    // No simulator is started: the station link leads to a terminal where nothing answers. The set
    // counts as present at once, so it is scanned and can be released like the others.
    if (faults_.neverBoots) {
        deadPort_ = std::make_unique<LinkedTerminal>(stationLink());
        becomePresent(now);
        return;
    }
    set_ = std::make_unique<SimulatedSet>(name_, simulatorCommand(), childMask_);
    stage_ = Stage::booting;
    due_ = now + bootLimit;
}

std::vector<std::string> Fixture::simulatorCommand() const {
    std::vector<std::string> command{
        plan_.simulator, "--set-dir",    (folder_ / "set").string(), "--station-link",
        stationLink(),   "--panel-seed", std::to_string(panelSeed_), "--announce-start"};
    if (plan_.wireSeed) {
        command.insert(command.end(),
                       {"--wire-seed", std::to_string(seedOf(*plan_.wireSeed, number_, setNumber_))});
    }
    if (plan_.meterBias) {
        // Drawn apart from the wire's seeds, and the same for every set at the fixture.
        constexpr std::uint64_t apart = 0x6d65746572626961U;
        // Set number 0 stands for all sets here, so the result changes with the fixture but not
        // with setNumber_.
        command.insert(command.end(),
                       {"--meter-bias", std::to_string(seedOf(*plan_.meterBias ^ apart, number_, 0))});
    }
    command.insert(command.end(), plan_.commonOptions.begin(), plan_.commonOptions.end());
    for (const auto& fault : faults_.wireFaults) command.insert(command.end(), {"--wire-fault", fault});
    return command;
}

std::string Fixture::serialOf(unsigned set) const {
    return "SIM-F" + std::to_string(number_) + "-" + std::to_string(set);
}

void Fixture::becomePresent(Clock::time_point now) {
    stage_ = Stage::present;
    scan();
    const std::string set = "set " + std::to_string(setNumber_);
    tell(set + " arrived: " + serial_ + " (panel seed " + std::to_string(panelSeed_) + ")");
    const std::string faultOfSet = set + " fault: ";
    for (const auto& fault : faults_.told) tell(faultOfSet + fault);
    // Without a dwell or an early pull this stays empty, and the set remains until the andon
    // releases it, a line matches pullAt, its simulator ends or the conveyor stops.
    leaveAt_.reset();
    if (plan_.dwell) {
        leaveAt_ = now + *plan_.dwell;
        leaveAtReason_ = "its dwell is over";
    }
    // The earlier time wins and brings its own reason: with a dwell of 60 s and a pull after 5 s
    // the set leaves after 5 s as pulled early. At equal times the dwell's reason stays.
    if (faults_.pullAfter && (!leaveAt_ || now + *faults_.pullAfter < *leaveAt_)) {
        leaveAt_ = now + *faults_.pullAfter;
        leaveAtReason_ = "pulled early";
    }
}

void Fixture::scan() {
    switch (faults_.scan) {
        case SetFaults::Scan::serial:
            scanner_.send(serial_ + "\r\n");
            break;
        case SetFaults::Scan::garbage:
            scanner_.send(garbageFrom(panelSeed_) + "\r\n");
            break;
        case SetFaults::Scan::silent:
            break;
    }
}

void Fixture::take(const std::string& line, Clock::time_point now) {
    if (stage_ == Stage::booting) {
        if (line.starts_with(stationPrefix)) return;
        // The meter port is the later of the two announcements, so the set counts as ready only
        // here. Both lines are kept from the output while booting.
        if (line.starts_with(meterPrefix)) {
            becomePresent(now);
            return;
        }
    }
    tell(line);
    // The line must equal pullAt in full; a part of it does not count. The stage check keeps a
    // line that comes while the set is already leaving from starting a second leave.
    if (stage_ == Stage::present && !faults_.pullAt.empty() && line == faults_.pullAt)
        leave(now, "pulled early");
}

void Fixture::hear(const AndonSocket::Release& release, Clock::time_point now) {
    const std::string serial = release.serial.empty() ? "no serial" : printable(release.serial);
    // A serial is held only against the set before this one. With SIM-F2-5 present and SIM-F2-4
    // gone, a release for SIM-F2-4 comes late and is ignored, while SIM-F2-5, no serial, or the
    // text of a garbage scan lets the present set go.
    if (stage_ == Stage::present && (release.serial.empty() || release.serial != lastSerial_)) {
        const std::string verdict = release.verdict.empty() ? "" : " (" + printable(release.verdict) + ")";
        leave(now, "released by the andon" + verdict);
    } else if (!release.serial.empty() && release.serial == lastSerial_) {
        tell("andon for " + serial + " ignored: that set has left");
    } else {
        tell("andon for " + serial + " ignored: no set is here");
    }
}

void Fixture::leave(Clock::time_point now, std::string why) {
    whyLeaving_ = std::move(why);
    leaveAt_.reset();
    // A set that never boots has no process to end, so it is gone at once. Otherwise gone() waits
    // until advance() has collected the simulator.
    if (!set_) {
        gone(now);
        return;
    }
    set_->signal(SIGTERM);
    stage_ = Stage::leaving;
    due_ = now + stopLimit;
}

void Fixture::gone(Clock::time_point now) {
    // The old simulator and the dead port are dropped before the next set can arrive, as both
    // kinds of set use the same station link and folder.
    set_.reset();
    deadPort_.reset();
    tell("set " + std::to_string(setNumber_) + " left: " + whyLeaving_);
    lastSerial_ = serial_;
    if (stopping_ || !failure_.empty()) {
        stage_ = Stage::stopped;
    } else if (plan_.sets && setNumber_ >= *plan_.sets) {
        stage_ = Stage::empty;
        tell("no more sets");
    } else {
        stage_ = Stage::transport;
        due_ = now + plan_.transport;
    }
}

void Fixture::fail(std::string why) {
    // Keeps the first cause; a later failure, such as a bad exit status after a failed boot, does
    // not replace it.
    if (failure_.empty()) failure_ = name_ + ": " + std::move(why);
}

void Fixture::tell(const std::string& what) const { std::printf("%s: %s\n", name_.c_str(), what.c_str()); }
