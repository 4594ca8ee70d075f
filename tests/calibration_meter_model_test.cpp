// The simulated meter's own behaviour apart from the simulator: its read time by class,
// its systematic error (the matrix a seed draws, its size on the nominal panel and how
// it moves with the panel's primaries), its drift and the reference's scatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Colour.h"
#include "ColourMatrix.h"
#include "MeterDrift.h"
#include "MeterNoise.h"
#include "MeterReadTime.h"
#include "MeterResponse.h"
#include "PanelModel.h"

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;
using namespace std::chrono_literals;

whitebalance::Words nominalWords() {
    whitebalance::Words words{};
    words.fill(whitebalance::nominalWord);
    return words;
}

// The nominal panel's white and its full red, green and blue fields at backlight 50.
std::array<Xyz, 4> nominalFields() {
    const PanelModel panel;
    return {panel.light(100, nominalWords(), 50), panel.light({100, 0, 0}, nominalWords(), 50),
            panel.light({0, 100, 0}, nominalWords(), 50), panel.light({0, 0, 100}, nominalWords(), 50)};
}

// How far the meter reads a light off in x and y.
Chromaticity errorOf(const ColourMatrix& meter, const Xyz& light) {
    const Chromaticity read = colour::chromaticity(meter * light);
    const Chromaticity truth = colour::chromaticity(light);
    return {read.x - truth.x, read.y - truth.y};
}

// The published figures at their points, between them and beyond them.
TEST(MeterReadTimeTest, EachClassTakesItsPublishedTimeForTheFieldsLuminance) {
    const struct {
        const char* meterClass;
        double luminance;
        std::chrono::milliseconds time;
    } cases[] = {
        {"analyser", 400, 50ms},
        {"analyser", 2.01, 50ms},
        {"analyser", 2, 200ms},
        {"analyser", 0.5, 200ms},
        {"analyser", 0.15, 1000ms},
        {"analyser", 0.002, 1000ms},
        {"analyser", 0.0001, 1000ms},
        {"colorimeter", 1000, 100ms},
        {"colorimeter", 100, 100ms},
        {"colorimeter", 10, 2067ms},
        {"colorimeter", 3.16227766, 3050ms},
        {"colorimeter", 1, 4033ms},
        {"colorimeter", 0.1, 6000ms},
        {"colorimeter", 0.001, 6000ms},
        {"reference", 400, 1000ms},
        {"reference", 0.05, 1000ms},
    };
    for (const auto& point : cases) {
        const auto readTime = MeterReadTime::ofClass(point.meterClass);
        ASSERT_TRUE(readTime) << point.meterClass;
        EXPECT_EQ(readTime->at(point.luminance), point.time) << point.meterClass << " at " << point.luminance;
    }
    EXPECT_FALSE(MeterReadTime::ofClass("custom"));
}

// The method the meter's error is built with, and the correlation's: from four
// colours' chromaticities it finds the matrix that made them, up to the scale that
// keeps the white's luminance.
TEST(ColourMatrixTest, FourColoursRecoverTheMatrixThatMadeThem) {
    const ColourMatrix made({{{1.02, 0.01, -0.015}, {-0.008, 0.99, 0.012}, {0.004, -0.02, 1.05}}});
    const std::array<Xyz, 4> fields = nominalFields();
    ColourMatrix::FourColours from{colour::chromaticity(fields[0]), {}};
    ColourMatrix::FourColours to{colour::chromaticity(made * fields[0]), {}};
    for (std::size_t c = 0; c < 3; ++c) {
        from.primaries.at(c) = colour::chromaticity(fields.at(c + 1));
        to.primaries.at(c) = colour::chromaticity(made * fields.at(c + 1));
    }
    const auto found = ColourMatrix::fourColour(from, to);
    ASSERT_TRUE(found);
    const double scale = fields[0].Y / (made * fields[0]).Y;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(found->at(r, c), scale * made.at(r, c), 1e-12);
    EXPECT_NEAR((*found * fields[0]).Y, fields[0].Y, 1e-9);

    ColourMatrix::FourColours collinear = from;
    collinear.primaries[2] = {(from.primaries[0].x + from.primaries[1].x) / 2,
                              (from.primaries[0].y + from.primaries[1].y) / 2};
    EXPECT_FALSE(ColourMatrix::fourColour(collinear, to));
}

TEST(MeterResponseTest, TheSameSeedIsTheSameMeterAndAnotherSeedAnotherOne) {
    const MeterResponse first(MeterResponse::analyser, 17);
    const MeterResponse again(MeterResponse::analyser, 17);
    const MeterResponse other(MeterResponse::analyser, 18);
    const PanelModel panel(5);
    EXPECT_EQ(first.on(panel.primaries()), again.on(panel.primaries()));
    EXPECT_EQ(first.fixedError(), again.fixedError());
    EXPECT_NE(first.fixedError(), other.fixedError());
    EXPECT_NE(first.on(panel.primaries()), first.on(PanelModel::nominalPrimaries))
        << "the panel's primaries move the meter's response";
    EXPECT_FALSE(MeterResponse::ofClass("reference")) << "the reference has no error of its own";
}

// Over many meters, each colour's error on the nominal panel stays within its class's
// figure and reaches near it: the draws are uniform over the whole range.
TEST(MeterResponseTest, OnTheNominalPanelEachColourErrsWithinItsClasssFigure) {
    constexpr int meters = 300;
    const std::array<Xyz, 4> fields = nominalFields();
    const std::array<const char*, 4> names = {"white", "red", "green", "blue"};
    for (const char* meterClass : {"analyser", "colorimeter"}) {
        const MeterResponse::Figures figures = *MeterResponse::ofClass(meterClass);
        std::array<double, 4> largest{};
        for (int seed = 0; seed < meters; ++seed) {
            const ColourMatrix meter =
                MeterResponse(figures, static_cast<std::uint64_t>(seed)).on(PanelModel::nominalPrimaries);
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const Chromaticity error = errorOf(meter, fields.at(f));
                largest.at(f) = std::max({largest.at(f), std::abs(error.x), std::abs(error.y)});
            }
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            SCOPED_TRACE(std::string(meterClass) + " " + names.at(f));
            const double figure = f == 0 ? figures.white : figures.primaries;
            EXPECT_LE(largest.at(f), figure * (1 + 1e-6));
            EXPECT_GE(largest.at(f), 0.95 * figure);
        }
    }
}

// Every corner of the model's spread (each primary's x and y ±0.01): the worst moves the
// white's error by a quarter of the class's white figure, to first order.
TEST(MeterResponseTest, APanelAtTheEdgeOfTheSpreadMovesTheWhitesErrorByAQuarterOfTheFigure) {
    const Xyz white = nominalFields()[0];
    for (const char* meterClass : {"analyser", "colorimeter"}) {
        const MeterResponse::Figures figures = *MeterResponse::ofClass(meterClass);
        for (const std::uint64_t seed : {1u, 2u, 99u}) {
            SCOPED_TRACE(std::string(meterClass) + " seed " + std::to_string(seed));
            const MeterResponse meter(figures, seed);
            const Chromaticity onNominal = errorOf(meter.on(PanelModel::nominalPrimaries), white);
            double worst = 0;
            for (unsigned corner = 0; corner < 64; ++corner) {
                auto primaries = PanelModel::nominalPrimaries;
                for (unsigned axis = 0; axis < 6; ++axis) {
                    const double offset =
                        (corner >> axis & 1U) != 0 ? PanelModel::primarySpread : -PanelModel::primarySpread;
                    (axis % 2 == 0 ? primaries.at(axis / 2).x : primaries.at(axis / 2).y) += offset;
                }
                const Chromaticity error = errorOf(meter.on(primaries), white);
                worst = std::max({worst, std::abs(error.x - onNominal.x), std::abs(error.y - onNominal.y)});
            }
            EXPECT_NEAR(worst, figures.white / 4, 0.01 * figures.white / 4);
        }
    }
}

TEST(MeterDriftTest, AStepOrARampMovesTheReadingsAfterTheGivenOne) {
    const struct {
        const char* drift;
        std::uint64_t reading;
        Chromaticity shift;
    } cases[] = {
        {"step:3:0.01:-0.002", 1, {0, 0}},
        {"step:3:0.01:-0.002", 3, {0, 0}},
        {"step:3:0.01:-0.002", 4, {0.01, -0.002}},
        {"step:3:0.01:-0.002", 50, {0.01, -0.002}},
        {"ramp:2:0.001:0", 2, {0, 0}},
        {"ramp:2:0.001:0", 3, {0.001, 0}},
        {"ramp:2:0.001:0", 5, {0.003, 0}},
        {"step:0:0:0.0005", 1, {0, 0.0005}},
    };
    const Xyz light = nominalFields()[0];
    for (const auto& drifted : cases) {
        SCOPED_TRACE(std::string(drifted.drift) + " reading " + std::to_string(drifted.reading));
        const auto drift = MeterDrift::parse(drifted.drift);
        ASSERT_TRUE(drift);
        const Xyz read = drift->apply(light, drifted.reading);
        const Chromaticity before = colour::chromaticity(light);
        const Chromaticity after = colour::chromaticity(read);
        EXPECT_NEAR(after.x - before.x, drifted.shift.x, 1e-12);
        EXPECT_NEAR(after.y - before.y, drifted.shift.y, 1e-12);
        EXPECT_DOUBLE_EQ(read.Y, light.Y);
    }
    for (const char* bad :
         {"step:3:0.01", "step:-1:0:0", "slide:1:0:0", "ramp:1:x:0", "step:1:0:0:0", "", "ramp:1:nan:0"})
        EXPECT_FALSE(MeterDrift::parse(bad)) << bad;
}

// The plant's spectroradiometer: σ 0.0002 in x and y on the white and on a dim grey.
TEST(MeterNoiseTest, TheReferenceScattersByItsFigure) {
    constexpr int count = 4000;
    MeterNoise noise(MeterRepeatability::reference(), 3);
    for (const double luminance : {400.0, 2.0}) {
        SCOPED_TRACE(luminance);
        const Xyz truth{luminance * 0.95, luminance, luminance * 1.09};
        const Chromaticity xy = colour::chromaticity(truth);
        double squares = 0;
        for (int i = 0; i < count; ++i) {
            const Chromaticity read = colour::chromaticity(noise.read(truth));
            squares += (read.x - xy.x) * (read.x - xy.x) + (read.y - xy.y) * (read.y - xy.y);
        }
        // The sample σ over 8000 deviations scatters by under 1 % of σ.
        EXPECT_NEAR(std::sqrt(squares / (2 * count)), 0.0002, 0.00001);
    }
}

}  // namespace
