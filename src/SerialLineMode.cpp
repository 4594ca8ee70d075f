#include "SerialLineMode.h"

namespace {

// Input translations and software flow control would alter or swallow frame bytes.
constexpr tcflag_t inputCleared = INPCK | INLCR | ICRNL | IUCLC | IXON | IXOFF;
// Canonical mode, signals and every kind of echo; IEXTEN, NOFLSH and TOSTOP stay.
constexpr tcflag_t localCleared = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE;
static_assert(inputCleared == 0x1750 && localCleared == 0xE7B);

}  // namespace

void SerialLineMode::enter(int fd) {
    tcgetattr(fd, &saved_);
    termios raw{};
    tcgetattr(fd, &raw);
    raw.c_iflag &= ~inputCleared;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~localCleared;
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    tcsetattr(fd, TCSANOW, &raw);
}

void SerialLineMode::restore(int fd) const { tcsetattr(fd, TCSANOW, &saved_); }
