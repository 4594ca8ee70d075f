#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "PanelShape.h"
#include "WhiteBalanceTypes.h"

// What the sets of a line that passed taught of its panels, for one recipe: each set's
// shape of the panel's response (PanelShape) and its final words per colour
// temperature, the most recent sets kept. It gives the next set its first guess: where
// to start a colour temperature, and the shape that lets one reading of the grey
// predict the white there. Panels of one model differ most in their words (a word's
// spread over a population is several tens of units), less in their shape, so the
// guess is a start near the answer, not the answer: the loop checks it as any step.
class PanelLearning {
public:
    struct Temperature {
        unsigned choice = 0;
        whitebalance::Words words{};
    };
    // One set that passed.
    struct Set {
        PanelShape shape;
        std::vector<Temperature> temperatures;
    };
    // Where the next set starts a colour temperature: each word and each figure of the
    // shape the median of the sets that calibrated it.
    struct FirstGuess {
        whitebalance::Words words{};
        PanelShape shape;
        std::size_t sets = 0;  // how many taught it
    };

    static constexpr std::size_t defaultKeep = 200;

    explicit PanelLearning(std::size_t keep = defaultKeep) : keep_(keep) {}

    // The oldest sets beyond the number kept are forgotten.
    void teach(Set set);
    const std::deque<Set>& sets() const { return sets_; }
    std::size_t keep() const { return keep_; }

    std::optional<FirstGuess> firstGuess(unsigned choice) const;

private:
    std::size_t keep_;
    std::deque<Set> sets_;
};
