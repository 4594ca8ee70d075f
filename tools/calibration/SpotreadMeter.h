#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Meter.h"

class ChildProcess;

// ArgyllCMS's spotread kept open as one co-process in emissive mode: a newline asks for a
// reading, and the reading is its " Result is XYZ: X Y Z, Yxy: Y x y" line. spotread ends
// with status 0 even after a failed read, and can hang while it probes serial ports, so
// only that line counts and every exchange has a time limit; a spotread that timed out
// is killed and the next reading starts a new one.
class SpotreadMeter : public Meter {
public:
    struct Options {
        std::string program = defaultProgram();
        std::vector<std::string> arguments;  // after "-e -x", e.g. {"-c", "2", "-N"}
        std::chrono::milliseconds timeout = std::chrono::seconds(20);  // per reading, start included
    };

    // $TAVO_SPOTREAD when set, otherwise "spotread" from PATH.
    static std::string defaultProgram();
    // "-c 2,-N" or "-c 2 -N": the words of a spotread:ARGS meter spec.
    static std::vector<std::string> splitArguments(const std::string& text);
    // The reading in a " Result is XYZ: X Y Z, Yxy: Y x y" line; nullopt for any other line.
    static std::optional<whitebalance::Xyz> parseResultLine(std::string_view line);

    explicit SpotreadMeter(Options options);
    // Sends "q" and waits a moment for spotread to close the instrument; kills it then.
    ~SpotreadMeter() override;

    whitebalance::Xyz read() override;

private:
    void start();
    [[noreturn]] void fail(const std::string& cause);

    Options options_;
    std::unique_ptr<ChildProcess> spotread_;
    std::string lastLine_;  // its last line of output, for error messages
};
