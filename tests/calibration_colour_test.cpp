// The calibration's colour maths against published figures: the daylight locus as
// Little CMS gives it, u′v′ by the CIE 1976 definitions, and the size of a 0.002 step in
// x near D65 in Δu′v′ and CIEDE2000.
#include <gtest/gtest.h>

#include <cmath>

#include "Colour.h"

namespace {

using whitebalance::Chromaticity;

// A colour temperature and the x, y expected for it; each pair becomes one run of the test below.
struct DaylightCase {
    double kelvin;
    Chromaticity expected;
};

class DaylightWhite : public testing::TestWithParam<DaylightCase> {};

TEST_P(DaylightWhite, LiesOnTheDaylightLocus) {
    const auto white = colour::daylightWhite(GetParam().kelvin);
    // The result is empty outside the locus's range, so this must stop the test before white is
    // dereferenced.
    ASSERT_TRUE(white);
    EXPECT_NEAR(white->x, GetParam().expected.x, 0.0002);
    EXPECT_NEAR(white->y, GetParam().expected.y, 0.0002);
}

// The CIE formula for x changes polynomial at 7000 K: two cases lie below that and one above.
INSTANTIATE_TEST_SUITE_P(Temperatures, DaylightWhite,
                         testing::Values(DaylightCase{5500, {0.3325, 0.3476}},
                                         DaylightCase{6504, {0.3127, 0.3291}},
                                         DaylightCase{9300, {0.28315, 0.29711}}));

// Both ends belong to the range; one kelvin beyond either gives no white.
TEST(DaylightWhite, IsOnlyDefinedFrom4000To25000Kelvin) {
    EXPECT_FALSE(colour::daylightWhite(3999));
    EXPECT_TRUE(colour::daylightWhite(4000));
    EXPECT_TRUE(colour::daylightWhite(25000));
    EXPECT_FALSE(colour::daylightWhite(25001));
}

TEST(Chromaticity, OfLightAndOfNoLight) {
    // The sum is 303.93, so x = 95.047 / 303.93 = 0.3127 and y = 100 / 303.93 = 0.3290.
    const Chromaticity d65 = colour::chromaticity({95.047, 100.0, 108.883});
    EXPECT_NEAR(d65.x, 0.3127, 0.0001);
    EXPECT_NEAR(d65.y, 0.3290, 0.0001);
    // With no light the sum is zero, and the result must be exactly 0, 0 rather than a NaN from
    // the division.
    const Chromaticity none = colour::chromaticity({0, 0, 0});
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
}

TEST(UvPrime, OfD65) {
    // The denominator -2x + 12y + 3 is 6.3226, giving u′ = 4x / 6.3226 = 0.1978 and v′ = 9y /
    // 6.3226 = 0.4683.
    const colour::Uv uv = colour::uvPrime({0.3127, 0.3290});
    EXPECT_NEAR(uv.u, 0.1978, 0.0001);
    EXPECT_NEAR(uv.v, 0.4683, 0.0001);
}

TEST(WhiteDistance, AStepOf0002InXNearD65) {
    const Chromaticity target{0.3127, 0.3290};
    const Chromaticity shifted{0.3147, 0.3290};
    // The step moves u′ by about 0.0014 and v′ by 0.0003, since x is in the denominator of both.
    EXPECT_NEAR(colour::deltaUv(shifted, target), 0.0014, 0.0001);
    EXPECT_NEAR(colour::deltaE2000(shifted, target), 1.58, 0.05);
    EXPECT_NEAR(colour::deltaE2000(target, target), 0, 1e-9);
    EXPECT_NEAR(colour::deltaUv(target, target), 0, 1e-12);
}

}  // namespace
