/*
 * Searches the grid downhill: consider() seeds the search with candidate points, and best() walks
 * from the best of them to a local minimum. Both score a point by miss() and share best_ and
 * bestMiss_, so best() needs at least one allowed point considered first.
 */
#include "WordGridSearch.h"

#include <cmath>

#include "WordGrid.h"

using whitebalance::Words;

double WordGridSearch::miss(const Words& words) const {
    const Response at = predict_(valuesOf(words));
    double worst = 0;
    for (std::size_t level = 0; level < 2; ++level) {
        const double duv =
            std::hypot(at[2 * level] - target_[2 * level], at[2 * level + 1] - target_[2 * level + 1]);
        worst = std::max(worst, duv / tolerances_[level]);
    }
    return worst;
}

bool WordGridSearch::allowed(const Words& words) const {
    for (const std::uint16_t word : words) {
        if (word % wordgrid::step != 0 || !wordgrid::settable(word)) return false;
    }
    return std::abs(words[whitebalance::GreenGain] - centre_[whitebalance::GreenGain]) <= greenGainReach &&
           std::abs(words[whitebalance::GreenOffset] - centre_[whitebalance::GreenOffset]) <=
               greenOffsetReach;
}

void WordGridSearch::consider(const Words& words) {
    if (!allowed(words)) return;
    const double m = miss(words);
    // A miss is never negative, so -1 can mark "none yet"; on a tie the earlier point stays.
    if (bestMiss_ < 0 || m < bestMiss_) {
        best_ = words;
        bestMiss_ = m;
    }
}

std::optional<Words> WordGridSearch::best() {
    if (bestMiss_ < 0) return std::nullopt;
    constexpr int neighbours = 729;  // 3^6: each word down a step, held or up a step
    for (;;) {
        const Words from = best_;
        for (int n = 0; n < neighbours; ++n) {
            Words candidate = from;
            int code = n;
            for (unsigned w = 0; w < 6; ++w, code /= 3) {
                // The base-3 digits of n choose the moves: n = 0 lowers all six words, and n =
                // 364, all digits 1, holds them all.
                candidate[w] = static_cast<std::uint16_t>(from[w] + (code % 3 - 1) * wordgrid::step);
            }
            consider(candidate);
        }
        // The best changes only for a strictly smaller miss, so no point comes round again and the
        // loop ends.
        if (best_ == from) return best_;
    }
}
