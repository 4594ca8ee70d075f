/*
 * Keeps a bounded queue of sets and turns it into a starting point for the next one: teach appends
 * at the back and drops from the front, and firstGuess takes the median of each figure on its own
 * over the sets that hold the asked choice. The medians are worked out afresh on each call, so a
 * guess follows whatever was taught last.
 */
#include "PanelLearning.h"

#include <algorithm>
#include <utility>

namespace {

// The lower of the middle two for an even count, so that the median of words on the
// direct set's grid is on the grid.
double median(std::vector<double> values) {
    // values must not be empty, or size() - 1 would wrap. Four values give index 1, the second
    // smallest; five give index 2.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

void PanelLearning::teach(Set set) {
    sets_.push_back(std::move(set));
    while (sets_.size() > keep_) sets_.pop_front();
}

std::optional<PanelLearning::FirstGuess> PanelLearning::firstGuess(unsigned choice) const {
    // taught[i] and words[i] belong together, and both point into sets_, which must not change
    // until the medians are taken.
    std::vector<const Set*> taught;
    std::vector<const whitebalance::Words*> words;
    for (const Set& set : sets_) {
        for (const Temperature& temperature : set.temperatures) {
            if (temperature.choice != choice) continue;
            taught.push_back(&set);
            words.push_back(&temperature.words);
            break;
        }
    }
    // This also keeps median from being called without values.
    if (taught.empty()) return std::nullopt;
    const auto medianOf = [&](const auto& figure) {
        std::vector<double> values;
        values.reserve(taught.size());
        for (std::size_t i = 0; i < taught.size(); ++i) values.push_back(figure(*taught[i], *words[i]));
        return median(std::move(values));
    };
    FirstGuess guess;
    guess.sets = taught.size();
    for (std::size_t w = 0; w < guess.words.size(); ++w) {
        guess.words[w] = static_cast<std::uint16_t>(medianOf(
            [w](const Set&, const whitebalance::Words& final) { return static_cast<double>(final[w]); }));
    }
    for (std::size_t c = 0; c < 3; ++c)
        guess.shape.gamma[c] = medianOf([c](const Set& set, const auto&) { return set.shape.gamma[c]; });
    guess.shape.black = {medianOf([](const Set& set, const auto&) { return set.shape.black.X; }),
                         medianOf([](const Set& set, const auto&) { return set.shape.black.Y; }),
                         medianOf([](const Set& set, const auto&) { return set.shape.black.Z; })};
    return guess;
}
