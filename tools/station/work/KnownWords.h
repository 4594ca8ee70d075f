#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "FactoryProtocol.h"
#include "Station.h"

// What the station knows each source and colour temperature of the set holds, word by
// word: a value it set outright and the set acknowledged, or one that two reads in a row
// agreed on. Nothing else changes a word during a calibration, so a read that gives
// another value for a known word was damaged on the wire.
class KnownWords {
public:
    // A source choice (0..3) and a colour-temperature choice (0..2).
    struct Place {
        unsigned source;
        unsigned temperature;
    };
    enum class Origin { Sent, Read };
    struct Known {
        unsigned value;
        Origin origin;
    };
    // A known word that a read gives otherwise.
    struct Contradiction {
        std::size_t word;
        unsigned read;
        Known known;
    };

    void sent(Place place, std::size_t word, unsigned value);
    // A word whose direct set was not acknowledged: the set holds either value.
    void forget(Place place, std::size_t word);
    // Two reads agreed: every word of the place is known.
    void read(Place place, const WordValues& words);

    bool allKnown(Place place) const;
    // The first known word that these words, read at the place, contradict.
    std::optional<Contradiction> contradiction(Place place, const WordValues& words) const;

private:
    using Words = std::array<std::optional<Known>, factoryprotocol::whiteBalanceWords>;
    // Null for a place the set does not have: nothing is known of it.
    static bool exists(Place place);
    Words* at(Place place);
    const Words* at(Place place) const;

    std::array<std::array<Words, factoryprotocol::colourTemperatureOfChoice.size()>,
               factoryprotocol::inputSourceOfChoice.size()>
        places_{};
};
