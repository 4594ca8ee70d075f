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
    // The six words of the current source's current colour temperature, as the set holds
    // them: a read that could be damaged is confirmed before it is given.
    virtual whitebalance::Words readWords() = 0;
    // The direct set: word (0..5) of the source and colour-temperature choices becomes
    // value, a multiple of factoryprotocol::directSetUnit within the direct set's range
    // (WordGrid.h); any other value is refused before anything is sent.
    virtual void setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                         std::uint16_t value) = 0;
};

// The set refused a command, did not answer, or the line failed; the text says which.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply the set cannot have given: it failed a check of its form or of the words a set
// can hold, two reads of the same words disagreed, or the set holds other words than
// were sent to it. The wire damaged something; nothing in such a reply is data.
class WireFault : public LinkError {
public:
    using LinkError::LinkError;
};
