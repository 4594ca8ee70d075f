/*
 * Opens a pseudo-terminal pair in raw mode and hangs a symbolic link on its slave end, which the
 * destructor removes along with the pair. The constructor makes the master non-blocking, and both
 * send and discardInput count on that: they stop where the kernel would otherwise make them wait.
 * When openpty or symlink fails, the constructor leaves through fail, which turns errno into the
 * exception.
 */
#include "LinkedTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LinkedTerminal::LinkedTerminal(std::string link) : link_(std::move(link)) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    path_ = name;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Raw: no echo of what is sent back to the conveyor, no line editing.
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    std::error_code ignored;
    if (std::filesystem::is_symlink(link_, ignored)) ::unlink(link_.c_str());
    if (::symlink(path_.c_str(), link_.c_str()) != 0) {
        // A close may overwrite errno, and no destructor runs after a constructor that throws, so
        // the reason is saved and both ends are closed here.
        const int why = errno;
        ::close(slave_);
        ::close(master_);
        errno = why;
        fail("cannot link " + link_);
    }
}

LinkedTerminal::~LinkedTerminal() {
    char pointsAt[256] = {};
    const ssize_t length = ::readlink(link_.c_str(), pointsAt, sizeof pointsAt - 1);
    // Another terminal may have taken the link over by now; then it stays.
    if (length > 0 && path_ == std::string(pointsAt, static_cast<std::size_t>(length)))
        ::unlink(link_.c_str());
    ::close(slave_);
    ::close(master_);
}

void LinkedTerminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void LinkedTerminal::discardInput() {
    char chunk[512];
    while (::read(master_, chunk, sizeof chunk) > 0) {
    }
}
