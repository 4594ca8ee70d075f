#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include <array>

#include "PanelShape.h"
#include "WhiteBalanceTypes.h"

// What the sets of a line that passed taught of its panels, for one recipe: each set's
// shape of the panel's response (PanelShape) and its final words per colour
// temperature, the most recent sets kept. It gives the next set its first guess: where
// to start a colour temperature, and the shape that lets one reading of the grey
// predict the white there. Panels of one model differ most in their words (a word's
// spread over a population is several tens of units), less in their shape, so the
// guess is a start near the answer, not the answer: the loop checks it as any step.
//
// The model's own fit misses a panel by how far its primaries are from the nominal
// ones, which no population tells; but a set's miss at the end of one colour
// temperature, with the words it ended on, tells much of its miss at the next: the sets
// taught how (expectedMiss), and the next colour temperature starts from the model
// corrected by that.
class PanelLearning {
public:
    // u′, v′ of the white, then of the grey (a Response, FittedResponse.h).
    using Miss = std::array<double, 4>;
    struct Temperature {
        unsigned choice = 0;
        whitebalance::Words words{};
        // The panel's readings at the final words less the set's fitted response there
        // none from a set that did not say.
        std::optional<Miss> miss;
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

    // The fitted response's expected miss at the end of a colour temperature, from how
    // the set ended the one before it: a least-squares fit, over the sets that calibrated
    // both, of the miss on the earlier one's miss and words. None before enough sets.
    std::optional<Miss> expectedMiss(unsigned choice, const Temperature& before) const;

    // The fewest sets a fit of the miss takes: on fewer, over a line of like panels, it
    // foretold worse than the earlier readings carried by the fit.
    static constexpr std::size_t fewestForMiss = 60;

private:
    std::size_t keep_;
    std::deque<Set> sets_;
};
