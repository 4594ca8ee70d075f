/*
 * Opens a pseudo-terminal pair, publishes its terminal end under a fixed path by a symbolic link,
 * and moves bytes through the master end as the station. Sending loops until everything is
 * written; both ways of receiving poll with a time limit and build on the same single-read helper,
 * so silence ends them with what has come so far. Both ends stay open from construction to
 * destruction, when the link goes too.
 */
#include "PtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tavotest {
namespace {

// Reads errno, so it must follow the failed call directly.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyLine::PtyLine(std::string devicePath) : path_(std::move(devicePath)) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    termios raw{};
    // Raw mode switches off echo and line editing, which would otherwise send the station its own
    // bytes back and hold input until a newline.
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    std::filesystem::path link(path_);
    // A bare file name has an empty parent path, for which there is no folder to create.
    if (link.has_parent_path()) std::filesystem::create_directories(link.parent_path());
    ::unlink(path_.c_str());
    if (::symlink(name, path_.c_str()) != 0) fail("symlink " + path_);
}

PtyLine::~PtyLine() {
    ::unlink(path_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

// A write may take only part of the bytes, so the loop goes on from where the last one stopped. A
// full or interrupted line is tried again; other errors throw.
void PtyLine::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail("write to pseudo-terminal");
        }
        done += static_cast<std::size_t>(n);
    }
}

void PtyLine::send(std::initializer_list<std::uint8_t> bytes) {
    std::string data;
    for (auto byte : bytes) data.push_back(static_cast<char>(byte));
    send(data);
}

namespace {

// Waits up to the given time for bytes and appends what one read gives; false when
// nothing came.
bool readSome(int fd, std::string& into, std::chrono::milliseconds wait) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(wait.count()));
    // A poll that wakes for a hang-up or error alone, without POLLIN, counts as nothing received.
    if (ready <= 0 || !(pfd.revents & POLLIN)) return false;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

// The timeout covers the whole call, so each wait gets only the time left. A remainder under 1 ms
// rounds down to 0 and ends the loop. One read takes up to 512 waiting bytes, so more than count
// can come back.
std::string PtyLine::receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        readSome(master_, received, left);
    }
    return received;
}

// The quiet time starts afresh after each read. The limit is checked only between reads, so with
// the defaults a last wait can end near 2100 ms.
std::string PtyLine::receiveUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!readSome(master_, received, quiet)) break;
    }
    return received;
}

termios PtyLine::attributes() const {
    termios attributes{};
    if (tcgetattr(slave_, &attributes) != 0) fail("tcgetattr");
    return attributes;
}

void PtyLine::setAttributes(const termios& attributes) {
    if (tcsetattr(slave_, TCSANOW, &attributes) != 0) fail("tcsetattr");
}

std::string frame(std::uint8_t command, std::initializer_list<std::uint8_t> arguments) {
    if (arguments.size() > factoryprotocol::maxArguments) {
        throw std::invalid_argument("a frame holds at most three argument bytes");
    }
    const factoryprotocol::Frame encoded = factoryprotocol::encode(command, arguments);
    // The length is passed explicitly, since a frame may hold zero bytes that would end a C
    // string.
    return std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size());
}

}  // namespace tavotest
