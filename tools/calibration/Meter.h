#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "WhiteBalanceTypes.h"

// The station's measuring equipment: a colour meter, and the pattern generator that
// puts a white or grey field of a given level on the set's screen.

// A reading or a pattern that could not be had: the meter failed, hung, or answered
// something that is not a reading. The text says which meter and why.
class MeterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Meter {
public:
    virtual ~Meter() = default;
    // One reading of the light in front of the meter. Throws MeterError.
    virtual whitebalance::Xyz read() = 0;
};

class PatternGenerator {
public:
    virtual ~PatternGenerator() = default;
    // Shows a field of level percent (0..100) of full white. Throws MeterError.
    virtual void show(double level) = 0;
};

// "X Y Z": three numbers and nothing else, as the meters answer a reading.
std::optional<whitebalance::Xyz> parseXyz(std::string_view text);

// The start of a program's output, on one line, for an error message.
std::string briefly(std::string_view output);
