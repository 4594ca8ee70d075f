#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A program the station runs beside itself: a meter's co-process or a one-shot command.
// It runs in its own process group, so that ending it also ends whatever it started,
// and talks through one socket that is its standard input and output (and its standard
// error when merged), so that writing to a program that has gone never raises SIGPIPE.
// The destructor kills and reaps a child that still runs.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    enum class Errors { Merged, Inherited };
    enum class Read { Line, Timeout, End, Stopped };

    // environment: "NAME=VALUE" entries added to (or replacing in) the station's own.
    // Throws std::system_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                 Errors errors);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the child no longer reads its input.
    bool write(std::string_view text);
    // The child sees the end of its input.
    void closeInput();

    // The next line of output without its line end, unless the deadline passed, the
    // output ended or a stop signal came first; then line holds what came of an
    // unfinished line.
    Read readLine(std::string& line, Clock::time_point deadline);
    // What has come so far and not been read as a line.
    const std::string& pending() const { return buffer_; }

    // The exit status (128 + the signal when one ended it) once it has exited before the
    // deadline; nothing while it still runs, or when a stop signal came first.
    std::optional<int> wait(Clock::time_point deadline);
    // Kills the whole process group and reaps the child; returns its status.
    int kill();

    struct Outcome {
        std::optional<int> status;  // nothing when it was killed for taking too long
        bool stopped = false;       // killed because a stop signal came
        std::string output;
    };
    // Runs a command line through /bin/sh to its end, killed after the time limit or
    // at once when a stop signal comes.
    static Outcome runShell(const std::string& commandLine, Errors errors, std::chrono::milliseconds limit);

private:
    // Reads what is there before the deadline: Line when something came.
    Read fill(Clock::time_point deadline);

    pid_t pid_ = -1;
    int socket_ = -1;
    bool ended_ = false;
    std::string buffer_;
    std::optional<int> status_;
};
