// The simulated panel's response to each word and the meter's scatter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Colour.h"
#include "MeterNoise.h"
#include "PanelModel.h"

namespace {

using whitebalance::Words;

// Every word gets the same nominal value, so a test that then changes one word measures the effect
// of that word alone.
Words nominal() {
    Words words{};
    words.fill(whitebalance::nominalWord);
    return words;
}

// Dropping the luminance leaves only colour to compare. No backlight is passed, so both sides of a
// comparison get the panel's light under the same setting.
colour::Chromaticity xyAt(const PanelModel& panel, double level, const Words& words) {
    return colour::chromaticity(panel.light(level, words));
}

// One row of the table. The change is signed and added to the word's nominal value, and level is
// the pattern the panel shows while x and y are compared.
struct WordCase {
    std::string name;
    unsigned word;
    int change;
    double level;
    double dxSign;  // +1, -1, or 0 when x may go either way
    double dySign;
};

class PanelWordTest : public testing::TestWithParam<WordCase> {};

// Multiplying by the expected sign lets one EXPECT_GT serve both directions: for a row with dxSign
// -1, an x that falls by 0.002 gives +0.002, which clears 1e-4. A sign of 0 skips that axis.
TEST_P(PanelWordTest, MovesTheWhiteTheWayThePrimariesSay) {
    const WordCase& c = GetParam();
    // The direction has to hold for the panel without a seed as well as for a seeded one.
    for (std::optional<std::uint64_t> seed :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{7}}) {
        const PanelModel panel(seed);
        Words changed = nominal();
        // The sum is cast back to 16 bits, so a new row must keep nominal plus change within
        // 0..65535 or the word wraps without notice.
        changed[c.word] = static_cast<std::uint16_t>(changed[c.word] + c.change);
        const auto before = xyAt(panel, c.level, nominal());
        const auto after = xyAt(panel, c.level, changed);
        if (c.dxSign != 0) {
            EXPECT_GT(c.dxSign * (after.x - before.x), 1e-4) << c.name;
        }
        if (c.dySign != 0) {
            EXPECT_GT(c.dySign * (after.y - before.y), 1e-4) << c.name;
        }
    }
}

// Gains are tried at level 80 and offsets at level 20, where an offset shows most. More blue pulls
// the white towards a primary that lies lower in both x and y, so the blue rows fix both signs;
// the red and green rows fix only the axis their primary dominates.
INSTANTIATE_TEST_SUITE_P(Words, PanelWordTest,
                         testing::Values(WordCase{"red gain up", whitebalance::RedGain, 64, 80, +1, 0},
                                         WordCase{"green gain up", whitebalance::GreenGain, 64, 80, 0, +1},
                                         WordCase{"blue gain up", whitebalance::BlueGain, 64, 80, -1, -1},
                                         WordCase{"blue gain down", whitebalance::BlueGain, -64, 80, +1, +1},
                                         WordCase{"red offset up", whitebalance::RedOffset, 200, 20, +1, 0},
                                         WordCase{"blue offset up", whitebalance::BlueOffset, 200, 20, -1,
                                                  -1}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts no spaces in a parameter name, so "red gain up"
                             // becomes "red_gain_up". The unsigned char cast matters because
                             // isalnum is undefined for a negative char.
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(PanelModelTest, OffsetsMatterAtTheGreyMoreThanAtTheWhite) {
    const PanelModel panel(std::nullopt);
    for (unsigned word : {whitebalance::RedOffset, whitebalance::GreenOffset, whitebalance::BlueOffset}) {
        Words changed = nominal();
        changed[word] = 1024 + 300;
        const double atGrey = colour::deltaUv(xyAt(panel, 20, nominal()), xyAt(panel, 20, changed));
        const double atWhite = colour::deltaUv(xyAt(panel, 80, nominal()), xyAt(panel, 80, changed));
        EXPECT_GT(atGrey, 0.003) << whitebalance::wordNames[word];
        // The ratio is the point of the test: if the grey moves by 0.006, the white may move by
        // less than 0.002.
        EXPECT_GT(atGrey, 3 * atWhite) << whitebalance::wordNames[word];
    }
}

TEST(PanelModelTest, NominalWordsShowACoolNativeWhite) {
    const PanelModel panel(std::nullopt);
    // At the stand-in host's start backlight: a bright television's white and grey.
    const auto white = panel.light(100, nominal(), 50);
    const auto xy = colour::chromaticity(white);
    EXPECT_NEAR(xy.x, 0.272, 0.002);
    EXPECT_NEAR(xy.y, 0.280, 0.002);
    EXPECT_NEAR(white.Y, 400, 1);
    // 12 out of 400 is a ratio of 0.03, close to 0.2 to the power 2.2, which is 0.029.
    EXPECT_NEAR(panel.light(20, nominal(), 50).Y, 12, 1);
    // Off the usual targets by far more than any tolerance.
    EXPECT_GT(colour::deltaUv(xy, {0.3127, 0.3290}), 0.01);
}

TEST(PanelModelTest, BacklightScalesTheLightAndKeepsItsColour) {
    const PanelModel panel(3);
    for (double level : {20.0, 80.0}) {
        const auto full = panel.light(level, nominal(), 100);
        const auto half = panel.light(level, nominal(), 50);
        // The tolerance is relative to the luminance, so the dim and the bright level are held to
        // the same precision.
        EXPECT_NEAR(half.Y, full.Y / 2, 1e-9 * full.Y);
        EXPECT_LT(colour::deltaUv(colour::chromaticity(full), colour::chromaticity(half)), 1e-9);
    }
}

TEST(PanelModelTest, EachSeedIsAnotherPanelAndTheSameEachTime) {
    const Words words = nominal();
    std::vector<colour::Chromaticity> whites;
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        // Two separate panels are built from one seed and compared exactly, so the seed alone has
        // to settle the light.
        const auto first = PanelModel(seed).light(80, words);
        const auto again = PanelModel(seed).light(80, words);
        EXPECT_EQ(first.X, again.X);
        EXPECT_EQ(first.Y, again.Y);
        EXPECT_EQ(first.Z, again.Z);
        whites.push_back(colour::chromaticity(first));
    }
    // Each pair is compared once, ten pairs for five seeds. Seeds start at 1, hence the index plus
    // one in the message.
    for (std::size_t i = 0; i < whites.size(); ++i) {
        for (std::size_t j = i + 1; j < whites.size(); ++j) {
            EXPECT_GT(colour::deltaUv(whites[i], whites[j]), 1e-4) << "seeds " << i + 1 << " and " << j + 1;
        }
        // Still a panel of the same model: near the native white.
        EXPECT_LT(colour::deltaUv(whites[i], {0.272, 0.280}), 0.04);
    }
}

// The scatter of x at a luminance, from many readings.
double scatterOfX(MeterNoise& noise, double luminance) {
    // X and Z scale with the luminance, so the true x stays at 0.95 / 3.04 = 0.3125 and only the
    // scatter can differ between luminances.
    const whitebalance::Xyz truth{0.95 * luminance, luminance, 1.09 * luminance};
    // With 4000 normally scattered readings the estimated sigma is itself uncertain by about 1.1
    // %, so the callers' 10 % tolerance is some nine times that.
    constexpr int count = 4000;
    double sum = 0;
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const double x = colour::chromaticity(noise.read(truth)).x;
        sum += x;
        squares += x * x;
    }
    const double mean = sum / count;
    return std::sqrt(squares / count - mean * mean);
}

TEST(MeterNoiseTest, ScattersAsSetAndMoreOnDimFields) {
    MeterNoise noise(0.0005, 11);
    EXPECT_NEAR(scatterOfX(noise, 200), 0.0005, 0.00005);
    EXPECT_NEAR(scatterOfX(noise, 100), 0.0005, 0.00005);
    EXPECT_NEAR(scatterOfX(noise, 25), 0.0010, 0.0001);
    EXPECT_DOUBLE_EQ(noise.sigmaAt(4), 0.0025);
}

TEST(MeterNoiseTest, KeepsTheLuminanceAndRepeatsBySeed) {
    const whitebalance::Xyz truth{95, 100, 109};
    MeterNoise first(0.0005, 5);
    MeterNoise again(0.0005, 5);
    MeterNoise other(0.0005, 6);
    const auto a = first.read(truth);
    const auto b = again.read(truth);
    const auto c = other.read(truth);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Z, b.Z);
    EXPECT_NE(a.X, c.X);
    EXPECT_NEAR(a.Y, 100, 0.5);
    // With a sigma of 0 the reading must come back as the truth, apart from rounding.
    MeterNoise silent(0, 5);
    const auto exact = silent.read(truth);
    EXPECT_NEAR(exact.X, truth.X, 1e-9);
    EXPECT_NEAR(exact.Z, truth.Z, 1e-9);
}

}  // namespace
