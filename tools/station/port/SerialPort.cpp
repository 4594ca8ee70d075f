#include "SerialPort.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "LockHolder.h"
#include "StationError.h"
#include "StopSignal.h"

namespace {

struct Speed {
    unsigned baud;
    speed_t code;
};

constexpr std::array speeds{
    Speed{9600, B9600},     Speed{19200, B19200},   Speed{38400, B38400},   Speed{57600, B57600},
    Speed{115200, B115200}, Speed{230400, B230400}, Speed{460800, B460800}, Speed{921600, B921600},
};

speed_t speedCode(unsigned baud) {
    for (const auto& speed : speeds) {
        if (speed.baud == baud) return speed.code;
    }
    return B0;
}

timespec timeUntil(SerialPort::Clock::time_point deadline) {
    const auto left =
        std::max(std::chrono::ceil<std::chrono::nanoseconds>(deadline - SerialPort::Clock::now()),
                 std::chrono::nanoseconds(0));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
}

// The group that may open the port, for the advice on how to get access: the device's
// own group, or dialout where it belongs to root (as a link or a plain file may).
std::string accessGroup(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) == 0 && device.st_gid != 0) {
        if (const group* owner = ::getgrgid(device.st_gid)) return owner->gr_name;
    }
    return "dialout";
}

}  // namespace

SerialPort::SerialPort(std::string path, unsigned baud) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) failToOpen(errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        std::string holder = error == EWOULDBLOCK ? LockHolder::inUse(fd_) : std::string();
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) fail(holder, 0);
        fail("cannot lock", error);
    }
    if (::tcgetattr(fd_, &saved_) != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail("not a serial device", error);
    }
    setUp(baud);
}

SerialPort::~SerialPort() {
    // TCSADRAIN: the last frame may still be in the adapter's buffer; changing the
    // speed under it would garble its tail.
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
    ::close(fd_);
}

std::vector<unsigned> SerialPort::supportedBauds() {
    std::vector<unsigned> bauds;
    bauds.reserve(speeds.size());
    for (const auto& speed : speeds) bauds.push_back(speed.baud);
    return bauds;
}

void SerialPort::setUp(unsigned baud) {
    termios raw = saved_;
    ::cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    raw.c_cflag |= CLOCAL | CREAD;
    // With O_NONBLOCK a read then returns EAGAIN when the line is idle and 0 only on
    // a hang-up; VMIN 0 would make the two look alike.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, speedCode(baud));
    ::cfsetospeed(&raw, speedCode(baud));
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail("cannot set the line to raw " + std::to_string(baud) + " baud 8N1", error);
    }
}

void SerialPort::discardInput() { ::tcflush(fd_, TCIFLUSH); }

void SerialPort::write(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) fail("cannot send", errno);
        if (!await(POLLOUT, deadline)) fail("cannot send: the line does not take bytes", 0);
    }
}

bool SerialPort::readSome(std::string& into, Clock::time_point deadline) {
    for (;;) {
        char buffer[256];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) fail("the line hung up", n == 0 ? 0 : errno);
        if (!await(POLLIN, deadline)) return false;
    }
}

bool SerialPort::await(short events, Clock::time_point deadline) {
    for (;;) {
        pollfd pfd{fd_, events, 0};
        const timespec left = timeUntil(deadline);
        // The stop signals are unblocked only inside ppoll, so one that came earlier is
        // pending and ends this wait at once.
        int ready = ::ppoll(&pfd, 1, &left, StopSignal::waitMask());
        if (StopSignal::received() != 0) throw StationError(ExitStatus::Interrupted, "interrupted");
        // A hang-up also ends the wait; the read or write that follows reports it.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) fail("cannot wait for the line", errno);
    }
}

void SerialPort::failToOpen(int error) const {
    if (error == EACCES || error == EPERM) {
        const std::string group = accessGroup(path_);
        fail("cannot open: " + std::string(std::strerror(error)) + "; to get access, add your user to the " +
                 group + " group: sudo adduser $USER " + group + ", then log in again",
             0);
    }
    if (error == EBUSY) {
        fail("cannot open: " + std::string(std::strerror(error)) +
                 ": another program has opened it for itself alone",
             0);
    }
    fail("cannot open", error);
}

void SerialPort::fail(const std::string& what, int error) const {
    std::string message = path_ + ": " + what;
    if (error != 0) message += ": " + std::string(std::strerror(error));
    throw StationError(ExitStatus::PortFailure, message);
}
