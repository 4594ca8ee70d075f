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
    // X Y Z from spotread's " Result is XYZ: X Y Z, Yxy: Y x y" line; nothing for any
    // other line, or one without the Yxy part that -x prints.
    static std::optional<whitebalance::Xyz> parseResultLine(std::string_view line);
    // The serial number from a line of spotread's that tells one ("Serial Number: 1234",
    // "serial no = 1234", in any case); nothing for any other line.
    static std::optional<std::string> parseSerialLine(std::string_view line);
    // "-c 2,-N" or "-c 2 -N": the words of a spotread:ARGS meter spec.
    static std::vector<std::string> splitArguments(const std::string& text);

    explicit SpotreadMeter(Options options);
    // Sends "q" and waits a moment for spotread to close the instrument; kills it then.
    ~SpotreadMeter() override;

    // A stop signal kills spotread at once and throws MeterStopped.
    whitebalance::Xyz read() override;
    std::string name() const override;
    MeterIdentity identity() const override { return {"spotread", serial_}; }

private:
    void start();
    // Kills spotread, so that the next reading starts a new one, and throws.
    [[noreturn]] void fail(const std::string& cause);
    [[noreturn]] void stop();

    Options options_;
    std::unique_ptr<ChildProcess> spotread_;
    std::string lastLine_;  // its last line of output, for error messages
    std::string serial_;    // the instrument's, once spotread has told it
};
