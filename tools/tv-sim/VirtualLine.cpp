#include "VirtualLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// What a line holds for a side that does not read: beyond it the oldest bytes are
// lost, as on a UART whose receiver overruns.
constexpr std::size_t queueLimit = std::size_t{64} * 1024;

// The reason comes from errno, so this is called before anything else can change it; a caller
// whose failure is no system error sets errno itself first.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A terminal end that behaves like a UART: raw bytes at 115200 baud.
void makeRaw(int fd) {
    termios settings{};
    // cfmakeraw changes only some of the flags, so the rest must come from the terminal's present
    // settings.
    if (::tcgetattr(fd, &settings) != 0) fail("tcgetattr");
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) fail("tcsetattr");
}

// What the master has; empty when it had nothing.
std::string readFrom(int master) {
    char buffer[4096];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    // The master is non-blocking: having no bytes, or being interrupted, is normal, and the caller
    // simply polls again.
    if (count < 0 && errno != EAGAIN && errno != EINTR) fail("reading the serial line");
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

void enqueue(std::string& queue, const std::string& bytes) {
    queue += bytes;
    // With 65,530 bytes queued and 10 added, the 65,540 are cut back to 65,536 by dropping the 4
    // oldest.
    if (queue.size() > queueLimit) queue.erase(0, queue.size() - queueLimit);
}

// The terminal may take only part of the queue: if 100 of 300 bytes go, the other 200 stay at the
// front in order, and eventsFor() then asks for POLLOUT.
void writeFrom(int master, std::string& queue) {
    if (queue.empty()) return;
    const ssize_t count = ::write(master, queue.data(), queue.size());
    if (count > 0) {
        queue.erase(0, static_cast<std::size_t>(count));
    } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
        fail("writing the serial line");
    }
}

// A master is read while the wire it feeds has room, and written while its queue
// holds bytes.
short eventsFor(const WirePacer& outgoing, const std::string& pending) {
    // Bytes left unread on a full wire stay in the terminal and hold back their sender. POLLOUT is
    // asked for only with something to write, else an idle line would wake poll at once, over and
    // over.
    return static_cast<short>((outgoing.hasRoom() ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT));
}

// timespec wants whole seconds and a rest below one second: 5.25 s becomes 5 and 250,000,000.
timespec monotonicTime(WirePacer::Clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

// poll reports these conditions without setting errno, so EIO is put there for fail() to tell.
void checkHealthy(short events) {
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        errno = EIO;
        fail("the serial line failed");
    }
}

}  // namespace

VirtualLine::VirtualLine(std::string consolePath, std::string stationLink, bool wirePacing,
                         const WireFaultPlan& faults)
    : consolePath_(std::move(consolePath)),
      stationLink_(std::move(stationLink)),
      toConsoleWire_(wirePacing ? WirePacer::lineByteTime : WirePacer::Clock::duration::zero()),
      toStationWire_(wirePacing ? WirePacer::lineByteTime : WirePacer::Clock::duration::zero()),
      faults_(faults) {
    if (faults.unplugs() && stationLink_.empty())
        throw std::runtime_error("an unplug needs a station link: a terminal's own path does not come back");
    try {
        if (!stationLink_.empty()) {
            requireFolderOf(stationLink_);
            pid_t holder = 0;
            stationLock_ = LockFile::tryTake(stationLink_ + ".lock", &holder);
            if (!stationLock_) {
                throw std::runtime_error("the station link " + stationLink_ + " is held by a live simulator" +
                                         (holder > 0 ? " (process " + std::to_string(holder) + ")" : ""));
            }
        }
        // The steady clock the wires are paced by is the monotonic one.
        wireTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (wireTimer_ < 0) fail("timerfd_create");
        openTerminal(console_);
        openTerminal(station_);
        placeLink(consolePath_, console_.path);
        if (!stationLink_.empty()) placeLink(stationLink_, station_.path);
    } catch (...) {
        release();
        throw;
    }
    stationPort_ = stationLink_.empty() ? station_.path : stationLink_;
}

VirtualLine::~VirtualLine() { release(); }

const std::string& VirtualLine::stationPort() const { return stationPort_; }

void VirtualLine::openTerminal(Terminal& terminal) {
    char name[256] = {};
    if (::openpty(&terminal.master, &terminal.slave, name, nullptr, nullptr) != 0) fail("openpty");
    terminal.path = name;
    makeRaw(terminal.slave);
    // A full or empty terminal must not block the relay loop, which serves both directions and the
    // caller's descriptors on one thread.
    if (::fcntl(terminal.master, F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
    ::fcntl(terminal.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal.slave, F_SETFD, FD_CLOEXEC);
}

void VirtualLine::closeTerminal(Terminal& terminal) {
    if (terminal.slave >= 0) ::close(terminal.slave);
    if (terminal.master >= 0) ::close(terminal.master);
    // Back to -1 and an empty path, so that a later close or removeLink() finds nothing to do.
    terminal = Terminal{};
}

void VirtualLine::requireFolderOf(const std::string& link) {
    const std::filesystem::path folder = std::filesystem::path(link).parent_path();
    // A bare name such as "station" has an empty parent path and passes, since it lies in the
    // current folder.
    if (!folder.empty() && !std::filesystem::is_directory(folder)) {
        throw std::runtime_error("cannot link " + link + ": there is no folder " + folder.string());
    }
}

void VirtualLine::placeLink(const std::string& link, const std::string& target) {
    requireFolderOf(link);
    struct stat existing {};
    // lstat looks at the link itself; stat would follow it and miss one whose terminal is gone.
    if (::lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            fail(link + " is in the way and is not a link");
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) fail("cannot link " + link);
}

// Only a link that still points at this line is removed: another run may have taken
// the path over since.
void VirtualLine::removeLink(const std::string& link, const std::string& target) {
    if (link.empty() || target.empty()) return;
    char pointsAt[256] = {};
    const ssize_t length = ::readlink(link.c_str(), pointsAt, sizeof pointsAt - 1);
    // readlink adds no terminating zero, so the text is built from the returned length.
    if (length > 0 && target == std::string(pointsAt, static_cast<std::size_t>(length))) {
        ::unlink(link.c_str());
    }
}

// The links go first, while the paths are still known and this line holds its terminals: once
// closed, their names can be given to another run. The lock goes after the links, so that no
// successor's link is touched.
void VirtualLine::release() {
    removeLink(consolePath_, console_.path);
    removeLink(stationLink_, station_.path);
    closeTerminal(console_);
    closeTerminal(station_);
    stationLock_.reset();
    if (wireTimer_ >= 0) ::close(wireTimer_);
    wireTimer_ = -1;
}

bool VirtualLine::awaitConsoleText(const std::string& text, std::chrono::milliseconds limit, bool passOn) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    for (;;) {
        const auto found = seen.find(text);
        if (found != std::string::npos) {
            if (!passOn) seen.erase(found, text.size());
            // Sent once the relay runs: a fault it strikes is told after the ports are.
            consoleText_ = seen;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd console{console_.master, POLLIN, 0};
        if (::poll(&console, 1, static_cast<int>(left.count())) > 0) {
            checkHealthy(console.revents);
            seen += readFrom(console_.master);
        }
    }
}

std::size_t VirtualLine::relayUntilReadable(const std::vector<int>& watched) {
    sendTowardsStation(std::exchange(consoleText_, {}), WirePacer::Clock::now());
    armWireTimer();
    for (;;) {
        // A negative descriptor is left out of the poll: the station's end while unplugged.
        std::vector<pollfd> fds{{console_.master, eventsFor(toStationWire_, toConsole_), 0},
                                {station_.master, eventsFor(toConsoleWire_, toStation_), 0},
                                {wireTimer_, POLLIN, 0}};
        for (int fd : watched) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (fds[3 + i].revents != 0) return i;
        }
        if (fds[2].revents & POLLIN) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const auto ignored = ::read(wireTimer_, &expirations, sizeof expirations);
        }
        relay(fds[0].revents, fds[1].revents);
    }
}

void VirtualLine::relay(short consoleEvents, short stationEvents) {
    const std::string fromConsole = (consoleEvents & POLLIN) ? readFrom(console_.master) : std::string();
    const std::string fromStation = (stationEvents & POLLIN) ? readFrom(station_.master) : std::string();
    checkHealthy(consoleEvents);
    checkHealthy(stationEvents);
    // Taken after the reads: no byte starts on its wire before it came.
    const auto now = WirePacer::Clock::now();
    replugWhenDue(now);
    enqueue(toConsole_, toConsoleWire_.carry(faults_.toSet(fromStation, now), now));
    unplugWhenStruck(now);
    sendTowardsStation(fromConsole, now);
    writeFrom(console_.master, toConsole_);
    if (!unplugged()) writeFrom(station_.master, toStation_);
    armWireTimer();
}

// While the station's end is away, what the set sends is lost.
void VirtualLine::sendTowardsStation(const std::string& bytes, WirePacer::Clock::time_point now) {
    if (unplugged()) return;
    enqueue(toStation_, toStationWire_.carry(faults_.fromSet(bytes, now), now));
    unplugWhenStruck(now);
}

// The station's end goes as a pulled cable takes it: what was sent before the fault
// is written first, then its link goes, so that a station reopening finds nothing,
// then its terminal, which hangs up the station's open descriptor (and may take
// with it the bytes the station had not read yet).
void VirtualLine::unplugWhenStruck(WirePacer::Clock::time_point now) {
    const auto lasting = faults_.takeUnplug();
    if (!lasting || unplugged()) return;
    enqueue(toStation_, toStationWire_.takeAll());
    writeFrom(station_.master, toStation_);
    removeLink(stationLink_, station_.path);
    closeTerminal(station_);
    toStation_.clear();
    pluggedBackAt_ = now + *lasting;
}

void VirtualLine::replugWhenDue(WirePacer::Clock::time_point now) {
    if (!unplugged() || now < *pluggedBackAt_) return;
    openTerminal(station_);
    placeLink(stationLink_, station_.path);
    pluggedBackAt_.reset();
    std::printf("wire fault: station port back at %s\n", stationLink_.c_str());
}

void VirtualLine::armWireTimer() {
    constexpr auto never = WirePacer::Clock::time_point::max();
    const auto next =
        std::min({toConsoleWire_.nextEnd().value_or(never), toStationWire_.nextEnd().value_or(never),
                  faults_.nextRelease().value_or(never), pluggedBackAt_.value_or(never)});
    itimerspec setting{};
    if (next != never) setting.it_value = monotonicTime(next);
    // A zero setting disarms the timer: no wire holds a byte.
    if (::timerfd_settime(wireTimer_, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) fail("timerfd_settime");
}

termios VirtualLine::consoleSettings() const {
    termios settings{};
    // Settings belong to the terminal and not to a descriptor, so the simulator's own open end
    // shows what the console has set.
    if (::tcgetattr(console_.slave, &settings) != 0) fail("tcgetattr on the console's end");
    return settings;
}
