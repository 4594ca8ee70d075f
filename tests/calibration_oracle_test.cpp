// The benchmark oracle's search for the best words on the grid, on seeded panels of the
// simulator's model: no point near it, nor any point of a full sweep of two words with
// the others held, is better.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "Colour.h"
#include "GridSearch.h"
#include "PanelModel.h"
#include "TrueMiss.h"
#include "WordGrid.h"

namespace {

using whitebalance::Words;

constexpr double backlight = 50;

// One case of the suite: a panel and what its search aims for. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct Aimed {
    const char* name;
    std::uint64_t seed;
    double kelvin;  // 0: D65 by x, y
    double gainTolerance;
    double offsetTolerance;
};

class OracleGrid : public testing::TestWithParam<Aimed> {
protected:
    // The members build on one another, the model of the miss on the panel and the search on that
    // model, so they must stay declared in this order.
    OracleGrid() : panel_(GetParam().seed), truth_(panel_, backlight, aim()), search_(truth_, start()) {}

    // Static because it runs while the members are still being built; it uses only the test's
    // parameter.
    static TrueMiss::Aim aim() {
        const Aimed& a = GetParam();
        // The result of daylightWhite is dereferenced unchecked, so a case's kelvin must be one
        // for which it gives a white.
        const whitebalance::Chromaticity target =
            a.kelvin > 0 ? *colour::daylightWhite(a.kelvin) : whitebalance::Chromaticity{0.3127, 0.3290};
        return {target, 80, 20, a.gainTolerance, a.offsetTolerance};
    }
    static Words start() {
        Words words{};
        words.fill(whitebalance::nominalWord);
        return words;
    }

    PanelModel panel_;
    TrueMiss truth_;
    GridSearch search_;
};

TEST_P(OracleGrid, BestIsOnTheGridAndKeepsTheGreenGainNearItsStart) {
    const Words best = search_.best();
    EXPECT_TRUE(search_.allowed(best));
    for (const std::uint16_t word : best) EXPECT_EQ(word % wordgrid::step, 0);
    // The words are unsigned 16-bit values but are subtracted as int, so a gain below the nominal
    // gives a negative number and abs works.
    EXPECT_LE(std::abs(best[whitebalance::GreenGain] - whitebalance::nominalWord), GridSearch::greenReach);
    // The simulator's panels all reach well inside the tolerance on the grid.
    EXPECT_LT(truth_.score(best), 0.5);
}

// Every point within two grid steps of the best in all six words at once (5^6 of
// them), walked here rather than by the search, which ends on its own neighbourhood.
TEST_P(OracleGrid, NoPointWithinTwoStepsInAllSixWordsIsBetter) {
    const Words best = search_.best();
    const double score = truth_.score(best);
    constexpr int reach = 2;
    constexpr int side = 2 * reach + 1;
    int tried = 0;
    for (int index = 0; index < side * side * side * side * side * side; ++index) {
        Words trial = best;
        for (int word = 0, rest = index; word < 6; ++word, rest /= side) {
            trial[static_cast<std::size_t>(word)] = static_cast<std::uint16_t>(
                trial[static_cast<std::size_t>(word)] + (rest % side - reach) * wordgrid::step);
        }
        if (!search_.allowed(trial)) continue;
        ++tried;
        ASSERT_GE(truth_.score(trial), score) << "point " << index;
    }
    // The green gain's reach leaves at least the other five words' neighbourhood.
    EXPECT_GE(tried, side * side * side * side * side);
}

TEST_P(OracleGrid, NoPointOfAFullSweepOfTwoWordsIsBetter) {
    const Words best = search_.best();
    const double score = truth_.score(best);
    // None of these pairs holds the green gain, whose reach is limited, so the sweep can run over
    // the full settable range.
    constexpr std::array<std::pair<std::size_t, std::size_t>, 3> pairs = {{
        {whitebalance::RedGain, whitebalance::BlueGain},
        {whitebalance::RedOffset, whitebalance::BlueOffset},
        {whitebalance::BlueGain, whitebalance::GreenOffset},
    }};
    for (const auto& [first, second] : pairs) {
        // Counts in int, so the step past the highest word ends the loop and cannot wrap as a
        // 16-bit value might.
        for (int a = static_cast<int>(wordgrid::lowestSettable); a <= wordgrid::highestSettable;
             a += wordgrid::step) {
            for (int b = static_cast<int>(wordgrid::lowestSettable); b <= wordgrid::highestSettable;
                 b += wordgrid::step) {
                Words trial = best;
                trial[first] = static_cast<std::uint16_t>(a);
                trial[second] = static_cast<std::uint16_t>(b);
                // A lower score is better and a tie is allowed. ASSERT stops at the first better
                // point, which spares a flood of failures from the sweep.
                ASSERT_GE(truth_.score(trial), score) << whitebalance::wordNames[first] << " " << a << ", "
                                                      << whitebalance::wordNames[second] << " " << b;
            }
        }
    }
}

TEST_P(OracleGrid, AllowsNoWordOffTheGridNorAGreenGainBeyondItsReach) {
    Words words = search_.best();
    EXPECT_TRUE(search_.allowed(words));
    Words offStep = words;
    // The best word lies on the grid, so adding 4 leaves it as long as 4 is not a multiple of the
    // step.
    offStep[whitebalance::RedOffset] = static_cast<std::uint16_t>(offStep[whitebalance::RedOffset] + 4);
    EXPECT_FALSE(search_.allowed(offStep));
    Words dimmer = words;
    // One step below the lowest green gain allowed, so only just out of reach.
    dimmer[whitebalance::GreenGain] = whitebalance::nominalWord - GridSearch::greenReach - wordgrid::step;
    EXPECT_FALSE(search_.allowed(dimmer));
    Words beyond = words;
    beyond[whitebalance::BlueOffset] = static_cast<std::uint16_t>(wordgrid::highestSettable + wordgrid::step);
    EXPECT_FALSE(search_.allowed(beyond));
}

// A kelvin of 0 selects the fixed D65 point in aim(), and the "line" cases have tolerances half as
// wide again as the "tight" ones: 0.0015 against 0.001.
INSTANTIATE_TEST_SUITE_P(SeededPanels, OracleGrid,
                         testing::Values(Aimed{"panel1_9300K_tight", 1, 9300, 0.001, 0.002},
                                         Aimed{"panel2_D65_tight", 2, 0, 0.001, 0.002},
                                         Aimed{"panel17_9300K_line", 17, 9300, 0.0015, 0.003},
                                         Aimed{"panel404_D65_line", 404, 0, 0.0015, 0.003}),
                         [](const testing::TestParamInfo<Aimed>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
