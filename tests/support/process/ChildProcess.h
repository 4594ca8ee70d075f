#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The tools of this build as child processes, for the integration tests.
namespace toolstest {

using namespace std::chrono_literals;

// A tool of this build running as a child (under the build's emulator in a cross
// build), its standard output and error read through pipes. The destructor kills and
// reaps a child that still runs, so a failed assertion never leaves one behind.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, without its line end; nothing when none
    // came within the limit or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = 5s);
    // Reads lines until one equal to line has come; the lines before it are appended
    // to skipped when given. False when it did not come within the limit.
    bool waitForLine(const std::string& line, std::chrono::milliseconds limit = 5s,
                     std::vector<std::string>* skipped = nullptr);

    void signal(int number);
    // The exit status once the child has exited within the limit (128 + the signal
    // when a signal ended it); nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit = 5s);

    // What is left of standard output, once the child has ended.
    std::string restOfOutput();
    // Standard error so far.
    std::string errorOutput();

private:
    // Reads whatever the pipes have within the limit; false when nothing came.
    bool pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::optional<int> status_;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs a program to its end (killed when it takes longer than the limit, status -1).
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds limit = 20s);

}  // namespace toolstest
