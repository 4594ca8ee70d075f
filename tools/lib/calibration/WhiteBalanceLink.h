#pragma once

#include <cstdint>
#include <stdexcept>

#include "WhiteBalanceTypes.h"

// What the calibration asks of the set, in the terms of the factory console: sources and
// colour temperatures are the choices the station's `source N` (0..3) and
// `colour-temp N` (0..2) take.
class WhiteBalanceLink {
public:
    virtual ~WhiteBalanceLink() = default;
    virtual void selectSource(unsigned choice) = 0;
    virtual void selectColourTemperature(unsigned choice) = 0;
    // The six words of the current source's current colour temperature.
    virtual whitebalance::Words readWords() = 0;
    // The direct set: word (0..5) of the source and colour-temperature choices becomes
    // level x factoryprotocol::directSetUnit (WordGrid.h).
    virtual void setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                         std::uint8_t level) = 0;
};

// The set refused a command, did not answer, or the line failed; the text says which.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
