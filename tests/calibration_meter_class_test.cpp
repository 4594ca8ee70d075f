// The meter classes and what the verdict makes of them: each class scatters by its
// figures, the figures travel as text and through a recipe, the verdict counts on the
// meter's word before the recipe's, the report says which it used, and readings that
// scatter more than the stated figures say refute them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationReport.h"
#include "Calibrator.h"
#include "Colour.h"
#include "FailureKind.h"
#include "MeterNoise.h"
#include "MeterRepeatability.h"
#include "ModelSet.h"
#include "Recipe.h"
#include "ScatterCheck.h"
#include "StatedRepeatability.h"
#include "TwoWhitesRecipe.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using whitebalance::Xyz;

// A light of this luminance with a white's chromaticity (x 0.3127, y 0.3290).
Xyz whiteOf(double luminance) {
    return {0.3127 / 0.3290 * luminance, luminance, 0.3583 / 0.3290 * luminance};
}

struct Spread {
    double x;
    double y;
    double relativeY;
};

// The sample standard deviations of many readings of one light.
Spread spreadOf(MeterNoise& noise, const Xyz& truth, int count) {
    std::vector<Xyz> readings;
    for (int i = 0; i < count; ++i) readings.push_back(noise.read(truth));
    const auto deviation = [&](auto value) {
        double mean = 0;
        for (const Xyz& reading : readings) mean += value(reading) / count;
        double squares = 0;
        for (const Xyz& reading : readings) squares += std::pow(value(reading) - mean, 2);
        return std::sqrt(squares / (count - 1));
    };
    return {deviation([](const Xyz& r) { return colour::chromaticity(r).x; }),
            deviation([](const Xyz& r) { return colour::chromaticity(r).y; }),
            deviation([&](const Xyz& r) { return r.Y / truth.Y; })};
}

// The published figures, band by band: what each class's σ is at these luminances.
TEST(MeterClass, EachClassScattersByItsFiguresAtEveryLuminance) {
    const struct {
        MeterRepeatability figures;
        double luminance;
        double xy;
        double y;
    } cases[] = {
        {MeterRepeatability::analyser(), 400, 0.00025, 0.001},
        {MeterRepeatability::analyser(), 100, 0.00025, 0.001},
        {MeterRepeatability::analyser(), 60, 0.0005, 0.0025},
        {MeterRepeatability::analyser(), 12, 0.0005, 0.0025},
        {MeterRepeatability::analyser(), 0.2, 0.0005, 0.0025},
        {MeterRepeatability::analyser(), 0.05, 0.001, 0.005},
        {MeterRepeatability::colorimeter(), 400, 0.0005, 0.001},
        {MeterRepeatability::colorimeter(), 100, 0.0005, 0.001},
        {MeterRepeatability::colorimeter(), 25, 0.001, 0.002},
        {MeterRepeatability::colorimeter(), 4, 0.0025, 0.005},
    };
    // The sample σ of n normal readings scatters by about σ / √(2n): 1.1 % here, so
    // 8 % is a bound a right meter never misses and a wrong band always does.
    constexpr int count = 4000;
    constexpr double bound = 0.08;
    std::uint64_t seed = 1;
    for (const auto& band : cases) {
        SCOPED_TRACE(band.figures.name + " at " + std::to_string(band.luminance) + " cd/m²");
        EXPECT_DOUBLE_EQ(band.figures.xyAt(band.luminance), band.xy);
        EXPECT_DOUBLE_EQ(band.figures.yAt(band.luminance), band.y);
        MeterNoise noise(band.figures, seed++);
        const Spread spread = spreadOf(noise, whiteOf(band.luminance), count);
        EXPECT_NEAR(spread.x, band.xy, bound * band.xy);
        EXPECT_NEAR(spread.y, band.xy, bound * band.xy);
        EXPECT_NEAR(spread.relativeY, band.y, bound * band.y);
    }
}

TEST(MeterClass, TheFiguresTravelAsTextAndNothingElseIsTakenForThem) {
    for (const auto& figures : {MeterRepeatability::analyser(), MeterRepeatability::colorimeter(),
                                MeterRepeatability::ofSigma(0.0012)})
        EXPECT_EQ(MeterRepeatability::parse(figures.text()), figures) << figures.text();
    EXPECT_EQ(MeterRepeatability::analyser().text(), "analyser bands 0.00025 0.0005 0.001 0.0025");
    for (const char* odd : {"", "analyser", "analyser bands 0.00025 0.0005 0.001", "analyser flat 1 1 1 1",
                            "analyser bands 0.00025 0.0005 0.001 0.0025 more", "analyser bands -1 1 1 1",
                            "analyser bands nan 1 1 1", "analyser bands x 1 1 1"})
        EXPECT_EQ(MeterRepeatability::parse(odd), std::nullopt) << odd;
}

json recipeWith(const json& meterNoise) {
    json recipe = json::parse(R"({
        "reference_source": 3, "copy_to_sources": [], "pattern_levels": {"gain": 80, "offset": 20},
        "max_reads": 12,
        "colour_temperatures": [{"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]
    })");
    recipe["meter_noise"] = meterNoise;
    return recipe;
}

std::string recipeErrorOf(const json& meterNoise) {
    try {
        Recipe::parse(recipeWith(meterNoise).dump());
    } catch (const RecipeError& error) {
        return error.what();
    }
    return "<accepted>";
}

TEST(MeterClassRecipe, MeterNoiseTakesAClassNameOrTheSigmaAt100) {
    const struct {
        json value;
        MeterRepeatability figures;
    } cases[] = {
        {"analyser", MeterRepeatability::analyser()},
        {"colorimeter", MeterRepeatability::colorimeter()},
        {"reference", MeterRepeatability::reference()},
        {0.0003, MeterRepeatability::ofSigma(0.0003)},
    };
    for (const auto& taken : cases) {
        const Recipe recipe = Recipe::parse(recipeWith(taken.value).dump());
        EXPECT_EQ(recipe.meterNoise, taken.figures) << taken.value;
        EXPECT_TRUE(recipe.meterNoiseStated) << taken.value;
    }
    EXPECT_THAT(
        recipeErrorOf("Analyser"),
        HasSubstr("meter_noise: \"Analyser\" is not a meter class: analyser, colorimeter or reference"));
    EXPECT_THAT(recipeErrorOf("custom"), HasSubstr("is not a meter class"));
    EXPECT_THAT(recipeErrorOf(true), HasSubstr("meter_noise: must be a number or a meter class"));
    EXPECT_THAT(recipeErrorOf(json::array()), HasSubstr("meter_noise: must be a number or a meter class"));
}

// A meter that may tell its own figures.
class TellingMeter : public Meter {
public:
    explicit TellingMeter(std::optional<MeterRepeatability> told) : told_(std::move(told)) {}
    Xyz read() override { return whiteOf(100); }
    std::optional<MeterRepeatability> repeatability() const override { return told_; }

private:
    std::optional<MeterRepeatability> told_;
};

TEST(MeterClassStated, TheMetersWordComesFirstThenTheRecipesThenTheColorimeters) {
    Recipe stated = Recipe::parse(recipeWith("analyser").dump());
    Recipe silent = stated;
    silent.meterNoise = MeterRepeatability::colorimeter();
    silent.meterNoiseStated = false;
    const MeterRepeatability custom = MeterRepeatability::ofSigma(0.0008);
    const struct {
        std::optional<MeterRepeatability> told;
        const Recipe& recipe;
        MeterRepeatability figures;
        std::string source;
    } cases[] = {
        {custom, stated, custom, "the meter"},
        {std::nullopt, stated, MeterRepeatability::analyser(), "the recipe's meter_noise"},
        {std::nullopt, silent, MeterRepeatability::colorimeter(), "default"},
    };
    for (const auto& expected : cases) {
        const auto chosen = StatedRepeatability::of(TellingMeter(expected.told), expected.recipe);
        EXPECT_EQ(chosen.figures, expected.figures) << expected.source;
        EXPECT_EQ(chosen.source, expected.source);
    }
}

TEST(MeterClassReport, TheReportSaysWhichFigureTheVerdictUsedAndWhence) {
    CalibrationResult result;
    result.meterNoise = {MeterRepeatability::analyser(), StatedRepeatability::recipeSource};
    const json report = CalibrationReport(result).json();
    EXPECT_EQ(report.at("meter_noise"), json::parse(R"({"class": "analyser", "shape": "bands",
        "sigma_xy_100": 0.00025, "sigma_xy_below_100": 0.0005, "sigma_y_100": 0.001,
        "sigma_y_below_100": 0.0025, "source": "the recipe's meter_noise"})"));
}

TEST(MeterClassScatterCheck, TheChiSquareTailIsRightForEvenFreedoms) {
    // Tabled 0.001 points of the chi-square distribution, and its mean.
    EXPECT_NEAR(ScatterCheck::chanceOfAtLeast(13.816, 2), 0.001, 1e-5);
    EXPECT_NEAR(ScatterCheck::chanceOfAtLeast(29.588, 10), 0.001, 1e-5);
    EXPECT_NEAR(ScatterCheck::chanceOfAtLeast(59.703, 30), 0.001, 1e-5);
    EXPECT_NEAR(ScatterCheck::chanceOfAtLeast(0, 8), 1, 1e-12);
    EXPECT_NEAR(ScatterCheck::chanceOfAtLeast(2, 2), std::exp(-1.0), 1e-12);
}

// Readings of one level at one set of words, as the loop records them.
std::vector<CalibrationReading> repeatedReadings(MeterNoise& meter, const Xyz& truth, unsigned count,
                                                 whitebalance::Words words) {
    std::vector<CalibrationReading> path;
    for (unsigned i = 0; i < count; ++i) {
        CalibrationReading reading;
        reading.words = words;
        reading.light = meter.read(truth);
        reading.xy = colour::chromaticity(reading.light);
        path.push_back(reading);
    }
    return path;
}

// Two groups of six readings (a white of 150 cd/m², then other words): an honest meter
// is refuted about once in a thousand, one twice as noisy as stated nearly always.
TEST(MeterClassScatterCheck, ReadingsNoisierThanStatedRefuteTheFigureAndHonestOnesDoNot) {
    const ScatterCheck check({MeterRepeatability::analyser(), StatedRepeatability::meterSource});
    constexpr int trials = 500;
    const struct {
        MeterRepeatability meter;
        int fewestRefuted;
        int mostRefuted;
    } cases[] = {
        {MeterRepeatability::analyser(), 0, 5},
        {MeterRepeatability::ofSigma(0.0005), 450, trials},
    };
    for (const auto& meterCase : cases) {
        SCOPED_TRACE(meterCase.meter.text());
        int refuted = 0;
        std::string reason;
        for (int trial = 0; trial < trials; ++trial) {
            MeterNoise meter(meterCase.meter, 1000 + trial);
            auto path = repeatedReadings(meter, whiteOf(150), 6, {1024, 1024, 1024, 1024, 1024, 1024});
            const auto more = repeatedReadings(meter, whiteOf(150), 6, {1032, 1024, 1024, 1024, 1024, 1024});
            path.insert(path.end(), more.begin(), more.end());
            if (const auto excess = check.excess(path)) {
                ++refuted;
                reason = *excess;
            }
        }
        EXPECT_GE(refuted, meterCase.fewestRefuted);
        EXPECT_LE(refuted, meterCase.mostRefuted);
        if (refuted > 0) {
            EXPECT_THAT(reason,
                        HasSubstr("the meter scatters more than its stated repeatability: 12 readings at "
                                  "unchanged words give chi-square"));
            EXPECT_THAT(reason, HasSubstr("on 20 degrees of freedom"));
            EXPECT_THAT(reason, HasSubstr("(analyser, from the meter)"));
        }
    }
}

// Only readings of one light weigh: other words, another level or another colour
// temperature are other lights however far apart they read; a copy check at the words
// of its colour temperature reads the same light again.
TEST(MeterClassScatterCheck, OnlyReadingsOfOneLightAreEvidence) {
    const ScatterCheck check({MeterRepeatability::analyser(), StatedRepeatability::meterSource});
    MeterNoise wild(MeterRepeatability::ofSigma(0.01), 3);
    const whitebalance::Words words{1024, 1024, 1024, 1024, 1024, 1024};
    std::vector<CalibrationReading> path;
    for (std::uint16_t word = 1000; word < 1010; ++word) {
        const auto one = repeatedReadings(wild, whiteOf(150), 1, {word, 1024, 1024, 1024, 1024, 1024});
        path.insert(path.end(), one.begin(), one.end());
    }
    auto grey = repeatedReadings(wild, whiteOf(150), 1, words);
    grey.front().level = CalibrationReading::Level::Offset;
    auto other = repeatedReadings(wild, whiteOf(150), 1, words);
    other.front().choice = 1;
    for (const auto& more : {grey, other, repeatedReadings(wild, whiteOf(150), 1, words)})
        path.insert(path.end(), more.begin(), more.end());
    EXPECT_EQ(check.excess(path), std::nullopt);

    auto copies = repeatedReadings(wild, whiteOf(150), 3, words);
    for (auto& reading : copies) reading.copyCheck = true;
    path.insert(path.end(), copies.begin(), copies.end());
    EXPECT_THAT(check.excess(path), testing::Optional(HasSubstr("4 readings at unchanged words")));
}

// The station told it has an analyser in front of a colorimeter: the verdicts, counting
// on the analyser's figures, pass lights the readings cannot prove; the final readings
// and the copy checks at the same words show the meter scatters more, and the run
// passes nothing. Told the truth, the same panels are never refuted for their scatter.
// The readings at unchanged words refute the analyser's figures in about 45 runs of 100
// (2,000 seeded panels), so at least a third of the runs here must be refused.
TEST(MeterClassCalibration, AMeterNoisierThanTheStationIsToldIsRefusedAndNotPassed) {
    const Recipe recipe = tavotest::twoWhitesRecipe();
    constexpr unsigned runs = 24;
    unsigned confirmed = 0;
    const auto refusals = [&](const MeterRepeatability& told) {
        unsigned refused = 0;
        for (std::uint64_t seed = 1; seed <= runs; ++seed) {
            ModelSet set(seed, MeterRepeatability::colorimeter(), 7919 * seed + 1);
            Calibrator::Options options;
            options.meterNoise = {told, StatedRepeatability::recipeSource};
            const CalibrationResult result = Calibrator(recipe, set, set, set, {}, options).run();
            EXPECT_EQ(result.meterNoise.figures, told);
            EXPECT_EQ(result.temperatures.size(), 2u);
            const auto scatters = [](const TemperatureResult& temperature) {
                return temperature.reason.starts_with(
                    "the meter scatters more than its stated repeatability");
            };
            if (!scatters(result.temperatures.front())) continue;
            ++refused;
            // Where max_reads left room, the readings taken again confirmed the alarm.
            const bool retaken =
                std::any_of(result.temperatures.begin(), result.temperatures.end(),
                            [](const TemperatureResult& t) { return t.repeatabilityReads > 0; });
            if (retaken) {
                ++confirmed;
                EXPECT_THAT(result.temperatures.front().reason,
                            HasSubstr("8 readings taken again at unchanged words confirm it"));
            }
            EXPECT_FALSE(result.passed) << seed;
            EXPECT_EQ(failureKindOf(result), FailureKind::scatter) << seed;
            for (const TemperatureResult& temperature : result.temperatures) {
                EXPECT_FALSE(temperature.passed) << seed;
                EXPECT_TRUE(scatters(temperature)) << seed << ": " << temperature.reason;
            }
        }
        return refused;
    };
    EXPECT_GE(refusals(MeterRepeatability::analyser()), runs / 3);
    EXPECT_GE(confirmed, 1u);
    EXPECT_EQ(refusals(MeterRepeatability::colorimeter()), 0u);
}

// A meter that scatters as stated on the reference source and by a colorimeter's figures
// on the others: the copy checks, read with the reference source's final white, raise the
// run's alarm by readings that were noisy for a while, as a meter's can be. The readings
// taken again at a colour temperature's final words are honest and confirm it
// only by chance, 1 time in 100 (confirmingAlarm): the runs pass, one at most excepted.
class BurstingMeter : public Meter {
public:
    BurstingMeter(ModelSet& set, unsigned reference, std::uint64_t seed)
        : set_(set),
          reference_(reference),
          honest_(MeterRepeatability::analyser(), seed),
          bursting_(MeterRepeatability::colorimeter(), seed + 1) {}

    whitebalance::Xyz read() override {
        return set_.source() == reference_ ? honest_.read(set_.truth()) : bursting_.read(set_.truth());
    }

private:
    ModelSet& set_;
    unsigned reference_;
    MeterNoise honest_;
    MeterNoise bursting_;
};

TEST(MeterClassCalibration, AnAlarmThatReadingsTakenAgainDoNotConfirmStopsNothing) {
    Recipe recipe = tavotest::twoWhitesRecipe();
    for (Recipe::ColourTemperature& t : recipe.colourTemperatures) {
        t.gainTolerance = 0.0015;
        t.offsetTolerance = 0.003;
    }
    constexpr std::size_t perLevel = ScatterCheck::confirmingReadings;
    unsigned retaken = 0;
    unsigned refused = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        ModelSet set(seed, 0);
        BurstingMeter meter(set, recipe.referenceSource, 7919 * seed + 1);
        Calibrator::Options options;
        options.meterNoise = {MeterRepeatability::analyser(), StatedRepeatability::recipeSource};
        const CalibrationResult result = Calibrator(recipe, set, meter, set, {}, options).run();
        ASSERT_EQ(result.temperatures.size(), 2u);
        // The readings are taken again on one colour temperature, the one with the most
        // of max_reads left.
        const auto again = std::find_if(result.temperatures.begin(), result.temperatures.end(),
                                        [](const TemperatureResult& t) { return t.repeatabilityReads > 0; });
        if (again == result.temperatures.end()) continue;
        ++retaken;
        if (!result.passed) ++refused;
        // No colour temperature reads more than the recipe allows.
        for (const TemperatureResult& t : result.temperatures) {
            EXPECT_LE(t.reads, recipe.maxReads);
            if (&t != &*again) {
                EXPECT_EQ(t.repeatabilityReads, 0u);
            }
        }
        ASSERT_EQ(again->repeatabilityReads, 2 * perLevel);
        ASSERT_GE(again->path.size(), 2 * perLevel);
        for (std::size_t i = again->path.size() - 2 * perLevel; i < again->path.size(); ++i) {
            const CalibrationReading& reading = again->path[i];
            EXPECT_EQ(reading.words, again->words);
            const bool white = i < again->path.size() - perLevel;
            EXPECT_EQ(reading.level,
                      white ? CalibrationReading::Level::Gain : CalibrationReading::Level::Offset);
        }
    }
    // The copies' scatter raises the alarm in most of these runs.
    EXPECT_GE(retaken, 4u);
    EXPECT_LE(refused, 1u);
}

}  // namespace
