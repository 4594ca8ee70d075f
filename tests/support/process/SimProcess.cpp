#include "tools_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "TavoToolPaths.h"

namespace toolstest {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The text after prefix on the simulator's next line.
std::string announced(ChildProcess& child, const std::string& prefix) {
    const auto line = child.readLine(10s);
    if (!line || line->compare(0, prefix.size(), prefix) != 0) {
        throw std::runtime_error("tavo-tv-sim did not announce \"" + prefix + "PATH\"; its line \"" +
                                 line.value_or("") + "\", error output: " + child.errorOutput());
    }
    return line->substr(prefix.size());
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments)
    : child_(TAVO_TV_SIM_PROGRAM, arguments),
      stationPort_(announced(child_, "station port: ")),
      meterPort_(announced(child_, "meter port: ")) {}

std::optional<int> SimProcess::stop(int signal, std::vector<std::string>* printed) {
    child_.signal(signal);
    const auto status = child_.wait(5s);
    if (printed != nullptr) {
        while (auto line = child_.readLine(100ms)) printed->push_back(*line);
    }
    return status;
}

SerialPeer::SerialPeer(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail("open " + path);
    termios raw{};
    if (::tcgetattr(fd_, &raw) != 0) fail("tcgetattr " + path);
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) fail("tcsetattr " + path);
}

SerialPeer::~SerialPeer() {
    if (fd_ >= 0) ::close(fd_);
}

void SerialPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::string SerialPeer::receive(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd peer{fd_, POLLIN, 0};
        if (::poll(&peer, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, count - received.size()));
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
    }
    return received;
}

MeterLine::MeterLine(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot connect to the meter at " + path + ": " + std::strerror(errno));
    }
}

MeterLine::~MeterLine() { ::close(fd_); }

void MeterLine::send(const std::string& request) {
    const std::string line = request + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        fail("send to the meter");
}

std::optional<std::string> MeterLine::answer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> MeterLine::exchange(const std::string& request) {
    send(request);
    return answer();
}

}  // namespace toolstest
