#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>

// An input file of the station (a recipe, a line file, a script), read whole. Only what
// is fit to be read whole is read: a regular file, or standard input, of at most
// maxBytes. Opening never blocks (a FIFO without a writer is refused, not waited on), a
// device such as /dev/zero is refused rather than read without end, and a wait on
// standard input ends when a stop signal arrives (see StopSignal).
class InputFile {
public:
    // Far above any recipe, line file or script; a bigger one is a mistake.
    static constexpr std::size_t maxBytes = std::size_t{1} << 20;
    static constexpr const char* maxText = "1 MiB";

    // The content of the regular file at path. A regular file's reads never wait, so a
    // stop signal does not end this one: it ends the station's next wait. Throws
    // InputFileError.
    static std::string read(const std::string& path);
    // The content of standard input, read from in: from file descriptor 0 itself when in
    // is std::cin, so that the wait ends on a stop signal. name names it in messages.
    // Throws InputFileError.
    static std::string readStandardInput(std::istream& in, const std::string& name);
    // The content of the open descriptor fd (left open), up to its end, each read waited
    // for until input comes or a stop signal arrives (InputFileError with its signal()).
    // Throws InputFileError.
    static std::string readDescriptor(int fd, const std::string& name);
};

// What() is "NAME: problem": "r.json: is a directory", "r.json: cannot be read: No such
// file or directory", "(standard input): is larger than 1 MiB, ...".
class InputFileError : public std::runtime_error {
public:
    explicit InputFileError(const std::string& message, int signal = 0)
        : std::runtime_error(message), signal_(signal) {}
    // The stop signal that ended the read, or 0 when the input was at fault.
    int signal() const { return signal_; }

private:
    int signal_;
};
