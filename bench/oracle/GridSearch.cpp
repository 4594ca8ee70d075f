/*
 * Searches for the words with the lowest TrueMiss score in passes that each begin from the best
 * point so far: descents from several starts, a sweep over the gains, then a check of all
 * neighbours. A point is replaced only by one that scores strictly lower, which is also what makes
 * the loops end. Moves are made first and checked by allowed() before they are scored.
 */
#include "GridSearch.h"

#include <array>
#include <cstdlib>

#include "WordGrid.h"

namespace {

using whitebalance::Words;

// Coarse to fine, so that long distances are covered in few trials. Each step has to be a multiple
// of wordgrid::step, or allowed() refuses every move from a grid point.
constexpr std::array<int, 4> descentSteps = {64, 32, 16, 8};

// The restarts: the starting words moved by this much in each word, in these
// directions, so that the descent also comes at the best point from the far side.
constexpr int restartDistance = 128;
// One sign per word, in word order; best() skips the green gain's entry.
constexpr std::array<std::array<int, 6>, 4> restartSigns = {{
    {1, 1, 1, 1, 1, 1},
    {-1, -1, -1, -1, -1, -1},
    {1, -1, 1, -1, 1, -1},
    {-1, 1, -1, 1, -1, 1},
}};

// The gains a point's neighbourhood of whole gain steps is tried over, each with its
// best offsets: one gain step moves the white about ten times as far as an offset step,
// so a better point often lies a gain step away with the offsets moved by many steps.
constexpr int gainWindow = 8;

// The cast wraps below zero, 8 moved by -16 becoming 65528, so callers pass the result to
// allowed() before using it.
Words moved(Words words, std::size_t word, int by) {
    words[word] = static_cast<std::uint16_t>(words[word] + by);
    return words;
}

}  // namespace

// The TrueMiss is held by reference and must outlive the search; the starting words are copied.
GridSearch::GridSearch(const TrueMiss& truth, const Words& start) : truth_(truth), start_(start) {}

bool GridSearch::allowed(const Words& words) const {
    for (const std::uint16_t word : words) {
        if (!wordgrid::settable(word) || word % wordgrid::step != 0) return false;
    }
    // Measured from the words as given, not from their snapped form.
    return std::abs(words[whitebalance::GreenGain] - start_[whitebalance::GreenGain]) <= greenReach;
}

Words GridSearch::snapped() const {
    Words words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Rounds to the nearest multiple, halves upwards: with a step of 8, 1003 becomes 1000 and
        // 1004 becomes 1008. The clamp comes last because rounding can leave the settable range.
        words[i] = static_cast<std::uint16_t>(
            wordgrid::clampToSettable((start_[i] + wordgrid::step / 2) / wordgrid::step * wordgrid::step));
    }
    return words;
}

Words GridSearch::descend(Words words, const WordSet& which) const {
    double score = truth_.score(words);
    for (const int step : descentSteps) {
        for (bool better = true; better;) {
            better = false;
            for (const std::size_t word : which) {
                for (const int by : {step, -step}) {
                    const Words trial = moved(words, word, by);
                    if (!allowed(trial)) continue;
                    const double trialScore = truth_.score(trial);
                    // An equal score is refused too; accepting it could send the loop back and
                    // forth between two equal points for ever.
                    if (trialScore >= score) continue;
                    // Taken at once, so the remaining words and directions of this round are tried
                    // from the new point.
                    words = trial;
                    score = trialScore;
                    better = true;
                }
            }
        }
    }
    return words;
}

Words GridSearch::bestWithin(const Words& around, int reach) const {
    return bestWithin(around, reach, allWords);
}

Words GridSearch::bestWithin(const Words& around, int reach, const WordSet& which) const {
    const int side = 2 * reach + 1;
    int count = 1;
    // With all six words, reach 1 gives 3^6 = 729 points; reach 17 is the largest whose count fits
    // a 32-bit int.
    for (std::size_t i = 0; i < which.size(); ++i) count *= side;
    Words best = around;
    double bestScore = truth_.score(around);
    for (int index = 0; index < count; ++index) {
        Words trial = around;
        // The index is read as a number in base side, one digit per word. For reach 1, index 5 has
        // the digits 2, 1, 0, which move the first three words by +1, 0 and -1 steps.
        int rest = index;
        for (const std::size_t word : which) {
            trial = moved(trial, word, (rest % side - reach) * wordgrid::step);
            rest /= side;
        }
        if (!allowed(trial)) continue;
        const double score = truth_.score(trial);
        if (score < bestScore) {
            best = trial;
            bestScore = score;
        }
    }
    return best;
}

Words GridSearch::settled(Words words, const WordSet& which) const {
    for (;;) {
        const Words neighbour = bestWithin(words, 1, which);
        // Equality is a sound stop, since bestWithin returns its own centre unless a neighbour
        // scores strictly lower.
        if (neighbour == words) return words;
        words = descend(neighbour, which);
    }
}

Words GridSearch::bestOverGains(const Words& around) const {
    Words best = around;
    for (int red = -gainWindow; red <= gainWindow; ++red) {
        for (int blue = -gainWindow; blue <= gainWindow; ++blue) {
            for (int green = -greenReach; green <= greenReach; green += wordgrid::step) {
                // Only the offsets carry over from the best point so far, as a nearer start for
                // the descent; all three gains are overwritten below.
                Words gains = best;
                gains[whitebalance::RedGain] =
                    static_cast<std::uint16_t>(around[whitebalance::RedGain] + red * wordgrid::step);
                gains[whitebalance::BlueGain] =
                    static_cast<std::uint16_t>(around[whitebalance::BlueGain] + blue * wordgrid::step);
                // Counted from start_, as in allowed(), whereas red and blue are counted from
                // around.
                gains[whitebalance::GreenGain] =
                    static_cast<std::uint16_t>(start_[whitebalance::GreenGain] + green);
                if (!allowed(gains)) continue;
                const Words found = settled(descend(gains, offsetWords), offsetWords);
                if (truth_.score(found) < truth_.score(best)) best = found;
            }
        }
    }
    return best;
}

Words GridSearch::best() const {
    const Words start = snapped();
    Words best = descend(start, allWords);
    for (const auto& signs : restartSigns) {
        Words from = start;
        for (std::size_t word = 0; word < from.size(); ++word) {
            // A shift of 128 would put the green gain beyond greenReach, and no descent step could
            // bring it back, so every trial from there would be refused.
            if (word == whitebalance::GreenGain) continue;
            from[word] = static_cast<std::uint16_t>(
                wordgrid::clampToSettable(from[word] + signs[word] * restartDistance));
        }
        const Words found = descend(from, allWords);
        if (truth_.score(found) < truth_.score(best)) best = found;
    }
    return settled(bestOverGains(best), allWords);
}
