#pragma once

#include <array>
#include <string>

#include "FittedResponse.h"
#include "LearntResponse.h"
#include "WhiteBalanceTypes.h"

// One step of the model method: solves the learnt response for the red and blue gains
// and offsets that hit the target at both levels together (the green words stay as the
// reference), and takes the best point on the direct set's grid near that solution with
// all six words (WordGridSearch), the green words within reach of the colour temperature's
// starting ones.
class WordGridStep {
public:
    WordGridStep(const LearntResponse& response, const Response& target, std::array<double, 4> tolerances,
                 const whitebalance::Words& start)
        : response_(response), target_(target), tolerances_(tolerances), start_(valuesOf(start)) {}

    // The words that hit the target as the response sees it from the anchor, or why
    // there are none: the word that would have to leave the set's range.
    struct Outcome {
        whitebalance::Words words{};
        std::string reason;
    };
    Outcome next(const WordValues& anchor, const whitebalance::Words& current, double damping) const;

    // The larger of the two levels' expected misses, in tolerances.
    double expectedMiss(const whitebalance::Words& words) const;

private:
    // The words a step may move: two gains and two offsets, the third of each held.
    struct FreeWords {
        std::array<unsigned, 4> words;
        WordValues held;  // the anchor with any held word at its bound
    };
    static FreeWords freeWords(const WordValues& anchor, unsigned heldGain, unsigned heldOffset,
                               const WordValues& pins);

    // Newton's method on the learnt response for the four free words.
    WordValues solveFor(const FreeWords& free, const WordValues& anchor) const;

    static whitebalance::Words nearest(const WordValues& words);

    // The best grid point near the solution as the response sees it from the anchor.
    // With the green words held, the search starts from the grid points around the
    // solutions for each green gain and green offset within reach: the two words the
    // solution leaves free are what make the grid of reachable lights fine.
    whitebalance::Words bestOnGrid(const WordValues& solved, const WordValues& anchor, bool greenHeld) const;

    const LearntResponse& response_;
    Response target_;
    std::array<double, 4> tolerances_;
    WordValues start_;  // the colour temperature's starting words
};
