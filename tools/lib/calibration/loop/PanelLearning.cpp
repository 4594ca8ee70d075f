/*
 * Keeps the results of the latest sets and predicts from them how the next one will behave. teach
 * feeds the history; firstGuess takes medians over the sets that hold a colour temperature, for
 * starting words and a panel shape. expectedMiss fits a ridge regression over the sets that have a
 * miss at both of two colour temperatures, and applies it to the miss and words just seen at the
 * earlier one. Both return none when the history has too little to go on.
 */
#include "PanelLearning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "LinearSolve.h"

namespace {

// The lower of the middle two for an even count, so that the median of words on the
// direct set's grid is on the grid.
double median(std::vector<double> values) {
    // The values must not be empty, as size() - 1 would wrap around; firstGuess returns before it
    // gets here with none. For 10, 20, 30, 40 the index is 3 / 2 = 1, giving 20.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

const PanelLearning::Temperature* temperatureOf(const PanelLearning::Set& set, unsigned choice) {
    for (const PanelLearning::Temperature& t : set.temperatures)
        if (t.choice == choice) return &t;
    return nullptr;
}

// What the miss at the next colour temperature is fitted on: the earlier one's miss and
// its six words.
constexpr std::size_t terms = 10;
using Terms = std::array<double, terms>;

// Dereferences the miss without a check, so callers must have made sure there is one. Places 0 to
// 3 hold the miss, 4 to 9 the words.
Terms termsOf(const PanelLearning::Temperature& t) {
    Terms x{};
    for (std::size_t i = 0; i < 4; ++i) x[i] = (*t.miss)[i];
    for (std::size_t w = 0; w < 6; ++w) x[4 + w] = t.words[w];
    return x;
}

}  // namespace

void PanelLearning::teach(Set set) {
    sets_.push_back(std::move(set));
    while (sets_.size() > keep_) sets_.pop_front();
}

std::optional<PanelLearning::FirstGuess> PanelLearning::firstGuess(unsigned choice) const {
    std::vector<const Set*> taught;
    std::vector<const whitebalance::Words*> words;
    for (const Set& set : sets_) {
        for (const Temperature& temperature : set.temperatures) {
            if (temperature.choice != choice) continue;
            taught.push_back(&set);
            words.push_back(&temperature.words);
            // One entry per set keeps taught and words parallel by index and gives each set one
            // vote in the medians.
            break;
        }
    }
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
        // Each word's median is taken on its own, so the guess may mix words of different sets. It
        // is one of the taught values, not an average, so the cast back loses nothing.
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

std::optional<PanelLearning::Miss> PanelLearning::expectedMiss(unsigned choice,
                                                               const Temperature& before) const {
    if (!before.miss) return std::nullopt;
    std::vector<Terms> xs;
    std::vector<Miss> ys;
    for (const Set& set : sets_) {
        const Temperature* earlier = temperatureOf(set, before.choice);
        const Temperature* later = temperatureOf(set, choice);
        if (!earlier || !later || !earlier->miss || !later->miss) continue;
        xs.push_back(termsOf(*earlier));
        ys.push_back(*later->miss);
    }
    const auto n = static_cast<double>(xs.size());
    if (xs.size() < fewestForMiss) return std::nullopt;
    // Each term centred and scaled to its spread over the sets, so that one small ridge
    // keeps a term that never varied (the green words the loop holds) out of the fit.
    Terms mean{};
    // Holds the variance; standard takes its root.
    Terms spread{};
    Miss meanMiss{};
    for (std::size_t k = 0; k < xs.size(); ++k) {
        for (std::size_t i = 0; i < terms; ++i) mean[i] += xs[k][i] / n;
        for (std::size_t r = 0; r < 4; ++r) meanMiss[r] += ys[k][r] / n;
    }
    for (const Terms& x : xs)
        for (std::size_t i = 0; i < terms; ++i) spread[i] += std::pow(x[i] - mean[i], 2) / n;
    const auto standard = [&](const Terms& x) {
        Terms z{};
        // A term without spread becomes 0 instead of a division by zero. Its moments are then 0
        // too, so it gets no coefficient, even if the words in before differ from the sets' there.
        for (std::size_t i = 0; i < terms; ++i)
            z[i] = spread[i] > 0 ? (x[i] - mean[i]) / std::sqrt(spread[i]) : 0;
        return z;
    };
    constexpr double ridge = 1;
    std::array<std::array<double, terms>, terms> normal{};
    std::array<Terms, 4> moments{};
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const Terms z = standard(xs[k]);
        for (std::size_t i = 0; i < terms; ++i) {
            for (std::size_t j = 0; j < terms; ++j) normal[i][j] += z[i] * z[j];
            for (std::size_t r = 0; r < 4; ++r) moments[r][i] += z[i] * (ys[k][r] - meanMiss[r]);
        }
    }
    // Each varying term's diagonal is n before this, as the terms are scaled to unit variance:
    // with 9 sets it goes from 9 to 10, so a term unrelated to the others keeps 9/10 of its
    // least-squares slope. The ridge also keeps the matrix invertible with fewer sets than terms.
    for (std::size_t i = 0; i < terms; ++i) normal[i][i] += ridge;
    const Terms z = standard(termsOf(before));
    // The fit is on centred misses and has no intercept, so the mean is the starting value and the
    // answer for a set with average terms.
    Miss expected = meanMiss;
    for (std::size_t r = 0; r < 4; ++r) {
        // The solution is read back from moments[r]. All four components share normal, so each
        // solve has to start from the same matrix.
        if (!solveLinear(normal, moments[r])) return std::nullopt;
        for (std::size_t i = 0; i < terms; ++i) expected[r] += moments[r][i] * z[i];
    }
    return expected;
}
