/*
 * Holds an optional value for each word of each source and temperature, with where it came from.
 * sent() and read() fill the table, forget() empties a word, and contradiction() compares a new
 * read with it. A place outside the table is ignored by the writers and has nothing known.
 */
#include "KnownWords.h"

#include <algorithm>

void KnownWords::sent(Place place, std::size_t word, unsigned value) {
    if (Words* known = at(place); known && word < known->size()) (*known)[word] = Known{value, Origin::Sent};
}

void KnownWords::forget(Place place, std::size_t word) {
    if (Words* known = at(place); known && word < known->size()) (*known)[word].reset();
}

void KnownWords::read(Place place, const WordValues& words) {
    Words* known = at(place);
    if (!known) return;
    for (std::size_t w = 0; w < words.size(); ++w) {
        // Only gaps are filled: a word sent as 5 stays 5 and Sent even if 7 is read here.
        if (!(*known)[w]) (*known)[w] = Known{words[w], Origin::Read};
    }
}

bool KnownWords::allKnown(Place place) const {
    const Words* known = at(place);
    return known && std::all_of(known->begin(), known->end(),
                                [](const std::optional<Known>& word) { return word.has_value(); });
}

std::optional<KnownWords::Contradiction> KnownWords::contradiction(Place place,
                                                                   const WordValues& words) const {
    const Words* known = at(place);
    for (std::size_t w = 0; known && w < words.size(); ++w) {
        // Unknown words are passed over. With 5 known and 7 read at word 2, the result is word 2,
        // read 7, known 5.
        if ((*known)[w] && (*known)[w]->value != words[w]) return Contradiction{w, words[w], *(*known)[w]};
    }
    return std::nullopt;
}

bool KnownWords::exists(Place place) {
    return place.source < factoryprotocol::inputSourceOfChoice.size() &&
           place.temperature < factoryprotocol::colourTemperatureOfChoice.size();
}

KnownWords::Words* KnownWords::at(Place place) {
    return exists(place) ? &places_[place.source][place.temperature] : nullptr;
}

const KnownWords::Words* KnownWords::at(Place place) const {
    return exists(place) ? &places_[place.source][place.temperature] : nullptr;
}
