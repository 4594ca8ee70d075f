/*
 * Reads a whole input into a string, with a size limit and an InputFileError for whatever goes
 * wrong. read checks the kind and size of an opened file before reading it, while readDescriptor
 * takes the descriptor as it is and waits before each read. Both end in readWhole, which enforces
 * the limit on the bytes that really arrive. readStandardInput goes the descriptor way for
 * std::cin and reads other streams itself.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "StopSignal.h"

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& problem) {
    throw InputFileError(name + ": " + problem);
}

// Call it straight after the failed system call, before anything else can change errno.
[[noreturn]] void failSystem(const std::string& name) {
    fail(name, std::string("cannot be read: ") + std::strerror(errno));
}

[[noreturn]] void tooLarge(const std::string& name) {
    fail(name, std::string("is larger than ") + InputFile::maxText + ", the most an input file may hold");
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of an unknown kind";
}

// Owns the descriptor and closes it on every way out, exceptions included. Copying is barred
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits until fd can be read (or has ended, or failed: the read then tells), or a stop
// signal arrives.
void waitForInput(int fd, const std::string& name) {
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
        // ppoll puts the wait mask in place for the wait alone, as one atomic step. The stop
        // signal is looked at before the result, so a stop wins over input that is ready too.
        const int ready = ::ppoll(&wanted, 1, nullptr, StopSignal::waitMask());
        if (StopSignal::received() != 0)
            throw InputFileError(name + ": reading stopped by a signal", StopSignal::received());
        if (ready > 0) return;
        // An interruption by some other signal just waits again.
        if (ready < 0 && errno != EINTR) failSystem(name);
    }
}

// The bytes up to the end, waiting for each read when told to (a regular file's reads
// never wait).
std::string readWhole(int fd, const std::string& name, bool wait) {
    std::string content;
    std::array<char, 65536> chunk{};
    for (;;) {
        if (wait) waitForInput(fd, name);
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count == 0) return content;
        if (count < 0) {
            // Neither is a failure: with wait set, the loop goes back to waiting for input.
            if (errno == EINTR || errno == EAGAIN) continue;
            failSystem(name);
        }
        // Checked before appending, so content never grows past the limit: exactly 1048576 bytes
        // are accepted, one more is refused.
        if (content.size() + static_cast<std::size_t>(count) > InputFile::maxBytes) tooLarge(name);
        content.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace

std::string InputFile::read(const std::string& path) {
    // O_NONBLOCK: a FIFO opens at once, writer or not, and is then refused below.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) failSystem(path);
    struct stat status {};
    // Asking the open descriptor, not the path, makes sure that the file checked is the file read.
    if (::fstat(file.get(), &status) != 0) failSystem(path);
    // Opening a directory for reading succeeds, so it has to be caught here.
    if (S_ISDIR(status.st_mode)) fail(path, "is a directory");
    if (!S_ISREG(status.st_mode))
        fail(path, std::string("is ") + kindOf(status.st_mode) + ", not a regular file");
    // Refuses a big file before reading any of it; one that grows afterwards is still stopped by
    // readWhole.
    if (static_cast<std::size_t>(status.st_size) > maxBytes) tooLarge(path);
    return readWhole(file.get(), path, false);
}

std::string InputFile::readStandardInput(std::istream& in, const std::string& name) {
    // Comparing buffers also catches another stream that shares std::cin's. The descriptor is read
    // past that buffer, so nothing may have been taken from std::cin before.
    if (in.rdbuf() == std::cin.rdbuf()) return readDescriptor(STDIN_FILENO, name);
    std::string content;
    std::array<char, 65536> chunk{};
    // The last, short chunk makes read fail but still counts: 70000 bytes come as 65536 and then
    // 4464, and gcount keeps the second.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        const auto count = static_cast<std::size_t>(in.gcount());
        if (content.size() + count > maxBytes) tooLarge(name);
        content.append(chunk.data(), count);
    }
    // Reaching the end also sets fail, so only bad tells a real error.
    if (in.bad()) fail(name, "cannot be read");
    return content;
}

// The kind of input is not checked, so an endless one is read until it passes maxBytes and is then
// refused.
std::string InputFile::readDescriptor(int fd, const std::string& name) { return readWhole(fd, name, true); }
