#pragma once

#include <vector>

#include "TrueMiss.h"
#include "WhiteBalanceTypes.h"

// The best words on the grid the direct set stores, by the panel's true light: every
// word a multiple of wordgrid::step within the settable range, the green gain within
// greenReach of its starting word (so that the best white is not a dimmer one), and
// best the least TrueMiss score.
//
// Six words of some 250 values each are too many to try them all, so the search is a
// coordinate descent (each word up and down by 64, then 32, 16 and 8, while that
// helps), started from the starting words and from a few points around them; then
// every red and blue gain within gainWindow steps of the best (and every green gain
// allowed), each with its offsets settled by the same descent; then an exhaustive look
// at every point one step from the best in any of the six words (3^6 points), a better
// one starting the descent again. What it returns is at least as good as all its
// neighbours on the grid; it is not proven the best of the whole grid.
class GridSearch {
public:
    GridSearch(const TrueMiss& truth, const whitebalance::Words& start);

    whitebalance::Words best() const;

    // Whether the grid holds these words.
    bool allowed(const whitebalance::Words& words) const;

    // The best of the points within reach steps of these words in every word at once
    // ((2 reach + 1)^6 points), these words included.
    whitebalance::Words bestWithin(const whitebalance::Words& around, int reach) const;

    static constexpr int greenReach = 16;

private:
    using WordSet = std::vector<std::size_t>;
    inline static const WordSet allWords = {0, 1, 2, 3, 4, 5};
    inline static const WordSet offsetWords = {whitebalance::RedOffset, whitebalance::GreenOffset,
                                               whitebalance::BlueOffset};

    // Coordinate descent over these words.
    whitebalance::Words descend(whitebalance::Words words, const WordSet& which) const;
    whitebalance::Words bestWithin(const whitebalance::Words& around, int reach, const WordSet& which) const;
    // Descent and the look at every neighbour one step away in these words, until no
    // neighbour is better.
    whitebalance::Words settled(whitebalance::Words words, const WordSet& which) const;
    // The best point over the gains within gainWindow steps of these (the green gain
    // within its reach), each with its best offsets.
    whitebalance::Words bestOverGains(const whitebalance::Words& around) const;
    // The starting words moved onto the grid.
    whitebalance::Words snapped() const;

    const TrueMiss& truth_;
    whitebalance::Words start_;
};
