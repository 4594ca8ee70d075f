/*
 * Carries releases from a sending process to a running conveyor as JSON datagrams over a Unix
 * socket. The receiving side keeps the socket bound while the object lives, and take() empties its
 * queue without blocking, so it can run whenever poll reports the descriptor readable. The static
 * send() opens a socket of its own for one message and reports trouble with the path, the socket
 * or the delivery as text. Both sides build the path with socketPath(), so they meet at the same
 * place.
 */
#include "AndonSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

namespace {

// Far above a serial, a verdict and a reason; a longer reason is cut.
constexpr std::size_t largestRelease = 4096;
constexpr std::size_t longestReason = 1024;

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // On Linux sun_path holds 108 bytes with the closing null: a path of 107 characters fits, one
    // of 108 is refused rather than cut to name another file.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the andon's socket path " + path + " is too long for a socket");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string socketPath(const std::string& folder) { return folder + "/andon"; }

}  // namespace

AndonSocket::AndonSocket(const std::string& folder) : path_(socketPath(folder)) {
    const sockaddr_un address = addressOf(path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // The fixture folder's lock is held: a socket here is an ended conveyor's.
    ::unlink(path_.c_str());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, so bind's reason is kept first. The destructor does not run
        // when the constructor throws, so the descriptor is closed here.
        const int why = errno;
        ::close(fd_);
        throw std::system_error(why, std::generic_category(), "cannot listen at " + path_);
    }
}

AndonSocket::~AndonSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::vector<AndonSocket::Release> AndonSocket::take() {
    std::vector<Release> releases;
    char datagram[largestRelease];
    for (;;) {
        const ssize_t size = ::recv(fd_, datagram, sizeof datagram, 0);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0) break;
        const auto message = nlohmann::json::parse(datagram, datagram + size, nullptr, false);
        // A datagram that does not parse gives a discarded value instead of an exception; it is
        // skipped, and those queued behind it are still read.
        if (!message.is_object()) continue;
        releases.push_back(
            {message.value("serial", ""), message.value("verdict", ""), message.value("reason", "")});
    }
    return releases;
}

std::string AndonSocket::send(const std::string& folder, const Release& release) {
    const std::string path = socketPath(folder);
    sockaddr_un address{};
    try {
        address = addressOf(path);
    } catch (const std::runtime_error& tooLong) {
        return tooLong.what();
    }
    // Cutting the reason at 1024 bytes can split a UTF-8 character; the replace handler
    // substitutes it, where the default handler would throw.
    const std::string message = nlohmann::json{{"serial", release.serial},
                                               {"verdict", release.verdict},
                                               {"reason", release.reason.substr(0, longestReason)}}
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    // A conveyor that stopped taking its releases is not waited for long.
    const timeval patience{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int why = errno;
    ::close(fd);
    if (sent == static_cast<ssize_t>(message.size())) return {};
    return "no conveyor listens at " + path + ": " + std::strerror(why);
}
