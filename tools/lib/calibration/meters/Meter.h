#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MeterRepeatability.h"
#include "PanelField.h"
#include "WhiteBalanceTypes.h"

// The station's measuring equipment: a colour meter, and the pattern generator that
// puts a white or grey field of a given level on the set's screen.

// A reading or a pattern that could not be had: the meter failed, hung, or answered
// something that is not a reading. The text says which meter and why.
class MeterError : public std::runtime_error {
public:
    explicit MeterError(const std::string& text) : std::runtime_error(text), cause_(text) {}
    MeterError(const std::string& meter, const std::string& cause)
        : std::runtime_error(meter + ": " + cause), meter_(meter), cause_(cause) {}
    // The meter's name and the reason, when it was given apart.
    const std::string& meter() const { return meter_; }
    const std::string& cause() const { return cause_; }

private:
    std::string meter_;
    std::string cause_;
};

// A reading or a pattern cut short by a stop signal (SIGINT, SIGTERM, SIGHUP): the
// meter's program has been ended and reaped. Never retried.
class MeterStopped : public MeterError {
public:
    MeterStopped(const std::string& meter, int signal)
        : MeterError(meter, "stopped by signal " + std::to_string(signal)), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// A meter that can no longer answer at all (the simulator's connection is gone, or out
// of step): retrying it only fails again.
class MeterLost : public MeterError {
public:
    using MeterError::MeterError;
};

// Which instrument a meter is: its kind ("spotread", "command", "sim analyser") and
// its serial number, empty when it tells none.
struct MeterIdentity {
    std::string kind;
    std::string serial;

    bool operator==(const MeterIdentity&) const = default;
};

class Meter {
public:
    virtual ~Meter() = default;
    // One reading of the light in front of the meter. Throws MeterError.
    virtual whitebalance::Xyz read() = 0;
    // The meter as its messages name it, e.g. "spotread (spotread)".
    virtual std::string name() const { return "meter"; }
    // The meter's repeatability as it tells it itself; none for a meter that cannot.
    virtual std::optional<MeterRepeatability> repeatability() const { return std::nullopt; }
    // The instrument as far as it has told it.
    virtual MeterIdentity identity() const { return {"meter", {}}; }
    // The error in x and y its readings may carry on every reading alike, beside their
    // scatter (what a correction to the reference leaves): no averaging takes it away.
    virtual double systematicXy() const { return 0; }
};

class PatternGenerator {
public:
    virtual ~PatternGenerator() = default;
    // Shows a field of level percent (0..100) of full white. Throws MeterError.
    virtual void show(double level) = 0;
    // Shows that primary alone at full level, for a meter's correlation. Throws
    // MeterError, as a generator that shows only greys does.
    virtual void showPrimary(PanelField::Primary primary);
};

// "X Y Z": three numbers and nothing else, as the meters answer a reading.
std::optional<whitebalance::Xyz> parseXyz(std::string_view text);

// The start of a program's output, on one line, for an error message.
std::string briefly(std::string_view output);
