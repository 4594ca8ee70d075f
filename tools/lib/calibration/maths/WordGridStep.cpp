/*
 * Turns the learnt response into the next words to set. next() solves for four free words with
 * solveFor(), swaps a green word in where a red or blue one leaves the range, and then rounds the
 * result or hands it to bestOnGrid(). There the solutions for nearby green words seed a
 * WordGridSearch. The predictions of one step all start from the same anchor. The response is held
 * by reference, so it must outlive this object.
 */
#include "WordGridStep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "LinearSolve.h"
#include "WordGrid.h"
#include "WordGridSearch.h"

using whitebalance::Words;

// The two held indexes must differ: exactly four words then remain for the four slots, listed in
// ascending order. A held word takes its value from pins, the others keep the anchor's as the
// solver's starting point.
WordGridStep::FreeWords WordGridStep::freeWords(const WordValues& anchor, unsigned heldGain,
                                                unsigned heldOffset, const WordValues& pins) {
    FreeWords free{{}, anchor};
    unsigned n = 0;
    for (unsigned w = 0; w < 6; ++w) {
        if (w == heldGain || w == heldOffset) {
            free.held[w] = pins[w];
        } else {
            free.words[n++] = w;
        }
    }
    return free;
}

WordGridStep::Outcome WordGridStep::next(const WordValues& anchor, const Words& current,
                                         double damping) const {
    // Both green words start out pinned at the anchor's values.
    WordValues pins = anchor;
    unsigned heldGain = whitebalance::GreenGain;
    unsigned heldOffset = whitebalance::GreenOffset;
    FreeWords free = freeWords(anchor, heldGain, heldOffset, pins);
    WordValues solved = solveFor(free, anchor);
    // A red or blue word beyond the range is held at its bound, and the green one of
    // its kind moves instead.
    for (unsigned w :
         {whitebalance::RedGain, whitebalance::BlueGain, whitebalance::RedOffset, whitebalance::BlueOffset}) {
        const bool gain = w < whitebalance::RedOffset;
        unsigned& held = gain ? heldGain : heldOffset;
        const unsigned green = gain ? whitebalance::GreenGain : whitebalance::GreenOffset;
        // One swap per kind: once red or blue gain is held, green gain is free and the other gain
        // is no longer swapped. If red gain solves above the range, it is pinned at the highest
        // settable word and green gain is solved for instead. Later words are judged by the new
        // solution.
        if (wordgrid::settable(solved[w]) || held != green) continue;
        held = w;
        pins[w] = wordgrid::clampToSettable(solved[w]);
        free = freeWords(anchor, heldGain, heldOffset, pins);
        solved = solveFor(free, anchor);
    }
    Outcome outcome;
    for (unsigned w = 0; w < 6; ++w) {
        if (wordgrid::settable(solved[w])) continue;
        const bool below = solved[w] < wordgrid::lowestSettable;
        const double bound = below ? wordgrid::lowestSettable : wordgrid::highestSettable;
        // A word already at the bound it would have to pass cannot bring the target closer, so the
        // step fails with a reason and all-zero words. Otherwise the word goes to the bound, and a
        // later step can judge from there.
        if (current[w] == bound) {
            outcome.reason = wordgrid::beyondRange(w, below);
            return outcome;
        }
        solved[w] = bound;
    }
    // Damping shortens the way from the anchor: from 500 to a solution of 540, a damping of 0.5
    // gives 520.
    for (unsigned w = 0; w < 6; ++w) solved[w] = anchor[w] + damping * (solved[w] - anchor[w]);
    const bool greenHeld = heldGain == whitebalance::GreenGain && heldOffset == whitebalance::GreenOffset;
    // A damped step is deliberately short of the target, so it is just rounded; a search for the
    // least miss would undo the damping.
    outcome.words = damping < 1 ? nearest(solved) : bestOnGrid(solved, anchor, greenHeld);
    return outcome;
}

// Each round measures the miss, takes the slopes by moving each free word up by 1, and solves for
// the change of the four words. The result may lie off the grid and outside the settable range,
// which is how next() learns that a word has to be held.
WordValues WordGridStep::solveFor(const FreeWords& free, const WordValues& anchor) const {
    const auto predict = response_.predictorFrom(anchor);
    WordValues words = free.held;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const Response at = predict(words);
        std::array<double, 4> miss{};
        for (unsigned row = 0; row < 4; ++row) miss[row] = target_[row] - at[row];
        std::array<std::array<double, 4>, 4> jacobian{};
        for (unsigned k = 0; k < 4; ++k) {
            WordValues moved = words;
            moved[free.words[k]] += 1;
            const Response there = predict(moved);
            for (unsigned row = 0; row < 4; ++row) jacobian[row][k] = there[row] - at[row];
        }
        // From here on miss holds the changes of the words, no longer the miss of the light. A
        // singular slope ends the search with the words reached so far.
        if (!solveLinear(jacobian, miss)) break;
        // Far outside the range the response means nothing: steps stay within reach.
        double largest = 0;
        for (double m : miss) largest = std::max(largest, std::abs(m));
        // All four changes shrink by one factor, which keeps their direction: a largest change of
        // 512 halves them all.
        const double scale = largest > 256 ? 256 / largest : 1;
        for (unsigned k = 0; k < 4; ++k) {
            words[free.words[k]] = std::clamp(words[free.words[k]] + scale * miss[k], -1024.0, 4096.0);
        }
        // Tested after the change is applied, so the last small correction is kept.
        if (largest < 0.01) break;
    }
    return words;
}

Words WordGridStep::nearest(const WordValues& words) {
    Words result{};
    for (unsigned w = 0; w < 6; ++w) {
        // The bounds are themselves multiples of the step, so clamping after rounding stays on the
        // grid.
        result[w] = static_cast<std::uint16_t>(
            wordgrid::clampToSettable(std::round(words[w] / wordgrid::step) * wordgrid::step));
    }
    return result;
}

double WordGridStep::expectedMiss(const Words& words) const {
    const WordValues at = valuesOf(words);
    // The words serve as their own anchor here, unlike in a step, where the anchor stays put.
    const Response expected = response_.predict(at, at);
    double worst = 0;
    for (std::size_t level = 0; level < 2; ++level) {
        const double miss = std::hypot(expected[2 * level] - target_[2 * level],
                                       expected[2 * level + 1] - target_[2 * level + 1]);
        // Tolerances are stored per row, two to a level; entries 0 and 2 stand for the levels, as
        // in bestOnGrid().
        worst = std::max(worst, miss / tolerances_[2 * level]);
    }
    return worst;
}

Words WordGridStep::bestOnGrid(const WordValues& solved, const WordValues& anchor, bool greenHeld) const {
    constexpr int step = wordgrid::step;
    const Words rounded = nearest(solved);
    // A green word the solution had to move is the centre of its own reach.
    WordValues centre = start_;
    if (!greenHeld) centre = valuesOf(rounded);
    WordGridSearch search(response_.predictorFrom(anchor), target_, {tolerances_[0], tolerances_[2]}, centre);
    // Considered in either case, and the only seed when a green word had to move.
    search.consider(rounded);
    if (greenHeld) {
        for (int gain = -WordGridSearch::greenGainReach; gain <= WordGridSearch::greenGainReach;
             gain += step) {
            for (int offset = -WordGridSearch::greenOffsetReach; offset <= WordGridSearch::greenOffsetReach;
                 offset += step) {
                WordValues pins = anchor;
                // Pins outside the range need no check here: nearest() clamps them, and the search
                // refuses a candidate beyond the green words' reach.
                pins[whitebalance::GreenGain] = centre[whitebalance::GreenGain] + gain;
                pins[whitebalance::GreenOffset] = centre[whitebalance::GreenOffset] + offset;
                const FreeWords free =
                    freeWords(anchor, whitebalance::GreenGain, whitebalance::GreenOffset, pins);
                const WordValues there = solveFor(free, anchor);
                // Rounding each word by itself can miss the best combination, so all 16 corners of
                // the grid cell around the solution are tried. Bit j of corner picks the upper
                // neighbour for free word j: corner 5 raises the first and third.
                for (unsigned corner = 0; corner < 16; ++corner) {
                    Words candidate = nearest(there);
                    for (unsigned j = 0; j < 4; ++j) {
                        const unsigned w = free.words[j];
                        const double below = std::floor(there[w] / step) * step;
                        candidate[w] = static_cast<std::uint16_t>(
                            wordgrid::clampToSettable((corner >> j & 1) ? below + step : below));
                    }
                    search.consider(candidate);
                }
            }
        }
    }
    // When no candidate was allowed, the rounded solution stands.
    return search.best().value_or(rounded);
}
