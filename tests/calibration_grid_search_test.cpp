// The model method's aim on the direct set's grid: the step's words are the best its
// response sees among their neighbours with all six words moved, the green gain stays
// within reach of the colour temperature's starting one, and a search with nothing
// settable to start from has no answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "Colour.h"
#include "FittedResponse.h"
#include "LearntResponse.h"
#include "MeterScatter.h"
#include "PanelModel.h"
#include "WordGrid.h"
#include "WordGridSearch.h"
#include "WordGridStep.h"

namespace {

using whitebalance::Words;

constexpr double gainLevel = 80;
constexpr double offsetLevel = 20;
constexpr std::array<double, 2> tolerances = {0.001, 0.002};

struct StepCase {
    std::uint64_t panel;
    whitebalance::Chromaticity target;
    std::uint16_t startingGreenGain;
};

class WordGridStepTest : public testing::TestWithParam<StepCase> {};

// Before any reading is taken at other words the learnt response is the fitted one, so
// the step's words can be judged against every neighbour by the fit alone.
TEST_P(WordGridStepTest, ChoosesAPointNoNeighbourBeats) {
    const PanelModel panel(GetParam().panel);
    Words start = {1024, GetParam().startingGreenGain, 1024, 1024, 1024, 1024};
    FittedResponse fitted(gainLevel, offsetLevel);
    ASSERT_TRUE(fitted.fit(start, panel.light(gainLevel, start), panel.light(offsetLevel, start)));
    const LearntResponse learnt(fitted, MeterScatter(MeterRepeatability::ofSigma(0.0005)));
    const colour::Uv target = colour::uvPrime(GetParam().target);
    const Response targets = {target.u, target.v, target.u, target.v};
    const WordGridStep step(learnt, targets, {tolerances[0], tolerances[0], tolerances[1], tolerances[1]},
                            start);

    const WordGridStep::Outcome outcome = step.next(valuesOf(start), start, 1);
    ASSERT_TRUE(outcome.reason.empty()) << outcome.reason;
    const Words chosen = outcome.words;
    EXPECT_LE(std::abs(chosen[whitebalance::GreenGain] - start[whitebalance::GreenGain]), 16);
    EXPECT_LE(std::abs(chosen[whitebalance::GreenOffset] - start[whitebalance::GreenOffset]), 32);

    const WordGridSearch judge([&](const WordValues& words) { return fitted.response(words); }, targets,
                               tolerances, valuesOf(start));
    ASSERT_TRUE(judge.allowed(chosen));
    const double chosenMiss = judge.miss(chosen);
    // A grid point this near the solution is well inside the tolerances by the fit.
    EXPECT_LT(chosenMiss, 0.5);
    int compared = 0;
    for (int n = 0; n < 729; ++n) {
        Words neighbour = chosen;
        int code = n;
        for (unsigned w = 0; w < 6; ++w, code /= 3) {
            neighbour[w] = static_cast<std::uint16_t>(chosen[w] + (code % 3 - 1) * wordgrid::step);
        }
        if (!judge.allowed(neighbour)) continue;
        ++compared;
        EXPECT_GE(judge.miss(neighbour), chosenMiss) << "neighbour " << n;
    }
    // The green words' reach leaves at least the neighbours that hold them.
    EXPECT_GE(compared, 81);
}

INSTANTIATE_TEST_SUITE_P(Panels, WordGridStepTest,
                         testing::Values(StepCase{1, *colour::daylightWhite(9300), 1024},
                                         StepCase{2, {0.3127, 0.3290}, 1024},
                                         StepCase{7, *colour::daylightWhite(9300), 1000},
                                         StepCase{42, {0.3127, 0.3290}, 1040},
                                         StepCase{977, *colour::daylightWhite(9300), 1024}));

constexpr WordValues nominal = {1024, 1024, 1024, 1024, 1024, 1024};

// A prediction that only gets better with more green, and with less green offset: the
// search stops at the edge of each green word's reach, whatever else it may move.
TEST(WordGridSearchTest, KeepsTheGreenWordsWithinReachOfTheirStart) {
    const Response target = {0.2, 0.45, 0.2, 0.45};
    WordGridSearch search(
        [](const WordValues& words) {
            const double shift = (2000 - words[whitebalance::GreenGain]) * 1e-5;
            const double lift = (words[whitebalance::GreenOffset] - 100) * 1e-5;
            return Response{0.2 + shift, 0.45 + lift, 0.2, 0.45};
        },
        target, tolerances, nominal);
    search.consider({1024, 1024, 1024, 1024, 1024, 1024});
    const std::optional<Words> best = search.best();
    ASSERT_TRUE(best);
    EXPECT_EQ((*best)[whitebalance::GreenGain], 1040);
    EXPECT_EQ((*best)[whitebalance::GreenOffset], 992);
    EXPECT_FALSE(search.allowed({1024, 1048, 1024, 1024, 1024, 1024}));
    EXPECT_FALSE(search.allowed({1024, 1024, 1024, 1024, 984, 1024}));
}

// Words off the grid, beyond the settable range or with the green gain out of reach
// are no start; with none, there is no best.
TEST(WordGridSearchTest, HasNoAnswerWithoutAnAllowedStart) {
    WordGridSearch search([](const WordValues&) { return Response{}; }, {}, tolerances, nominal);
    for (const Words& words :
         {Words{1025, 1024, 1024, 1024, 1024, 1024}, Words{1024, 1024, 2040, 1024, 1024, 1024},
          Words{1024, 1064, 1024, 1024, 1024, 1024}}) {
        EXPECT_FALSE(search.allowed(words));
        search.consider(words);
    }
    EXPECT_FALSE(search.best());
}

}  // namespace
