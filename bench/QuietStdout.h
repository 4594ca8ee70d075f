#pragma once

namespace tavobench {

// Sends the process's standard output to /dev/null for its lifetime. The console
// prints a diagnostic line for some replies and at every exit; thousands of them would
// bury the benchmark report, and the cost of printing stays in the measurement.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

}  // namespace tavobench
