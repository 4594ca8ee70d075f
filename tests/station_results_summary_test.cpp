// The line's figures on a small population made by hand, each figure worked out in the
// comments: the first-pass yield with a recalibrated serial, sets without a serial, an
// abandoned set and a set that failed before its first colour temperature; the yield,
// readings, Δu′v′ spread and Cpk of each colour temperature; and the percentile and Cpk
// rules on their own.
#include <gtest/gtest.h>

#include <cmath>

#include "ResultsSummary.h"
#include "Statistics.h"

namespace {

SetRow set(const std::string& run, const std::string& name, const std::string& serial,
           const std::string& started, const std::string& verdict) {
    SetRow row;
    row.runUuid = run;
    row.name = name;
    row.serial = serial;
    row.started = started;
    row.ended = verdict == "abandoned" ? "" : started;
    row.verdict = verdict;
    return row;
}

TemperatureRow temperature(const SetRow& set, unsigned choice, const std::string& verdict, unsigned readings,
                           double gainDuv, double offsetDuv) {
    TemperatureRow row;
    row.runUuid = set.runUuid;
    row.setName = set.name;
    row.serial = set.serial;
    row.setStarted = set.started;
    row.setVerdict = set.verdict;
    row.choice = choice;
    row.target = choice == 0 ? "9300 K" : "6500 K";
    row.gainTolerance = choice == 0 ? 0.001 : 0.0015;
    row.offsetTolerance = choice == 0 ? 0.002 : 0.003;
    row.verdict = verdict;
    row.readings = readings;
    row.gain.duv = gainDuv;
    row.offset.duv = offsetDuv;
    return row;
}

// Seven set records. Units that reached a verdict on their panel: S1, S2 (twice: its
// first calibration failed), R2/A2 (no serial), S4: 4. Abandoned R2/A3 never ended; S3's
// only calibration was incomplete, no verdict on its panel. First pass: S1 and R2/A2;
// S2's first failed, S4 (stored as a fail) failed before any colour temperature.
class Population : public testing::Test {
protected:
    Population() {
        const SetRow a1 = set("R1", "A1", "S1", "2026-01-01T08:00:00.000Z", "pass");
        const SetRow a2 = set("R1", "A2", "S2", "2026-01-01T08:00:01.000Z", "fail");
        const SetRow again = set("R2", "A1", "S2", "2026-01-01T09:00:00.000Z", "pass");
        const SetRow noSerial = set("R2", "A2", "", "2026-01-01T09:00:01.000Z", "pass");
        const SetRow abandoned = set("R2", "A3", "", "2026-01-01T09:00:02.000Z", "abandoned");
        const SetRow incomplete = set("R3", "A1", "S3", "2026-01-01T10:00:00.000Z", "incomplete");
        const SetRow portFailed = set("R3", "A2", "S4", "2026-01-01T10:00:01.000Z", "fail");
        sets = {a1, a2, again, noSerial, abandoned, incomplete, portFailed};
        rows = {temperature(a1, 0, "pass", 4, 0.0002, 0.0010), temperature(a1, 1, "pass", 6, 0.0004, 0.0012),
                temperature(a2, 0, "pass", 5, 0.0006, 0.0008), temperature(a2, 1, "fail", 12, 0.0020, 0.0040),
                temperature(again, 0, "pass", 3, 0.0004, 0.0006),
                temperature(again, 1, "pass", 7, 0.0010, 0.0014),
                temperature(noSerial, 0, "pass", 8, 0.0008, 0.0016),
                temperature(noSerial, 1, "pass", 5, 0.0006, 0.0020),
                // No final reading: left out of the readings and the Δu′v′ figures.
                temperature(incomplete, 0, "incomplete", 2, 0.5, 0.5)};
    }

    std::vector<SetRow> sets;
    std::vector<TemperatureRow> rows;
};

TEST_F(Population, CountsSetsByVerdictAndFirstPassByUnit) {
    const ResultsSummary summary(sets, rows);
    EXPECT_EQ(summary.sets(), 7u);
    EXPECT_EQ(summary.verdicts(), (std::map<std::string, std::size_t>{
                                      {"abandoned", 1}, {"fail", 2}, {"incomplete", 1}, {"pass", 3}}));
    // 2 of 4 units passed every colour temperature on their first calibration.
    const ResultsSummary::FirstPass first = summary.firstPass();
    EXPECT_EQ(first.passed, 2u);
    EXPECT_EQ(first.units, 4u);
    ASSERT_TRUE(first.yield);
    EXPECT_DOUBLE_EQ(*first.yield, 0.5);
}

TEST_F(Population, FirstPassIsTheEarliestCalibrationWhateverTheRowOrder) {
    std::reverse(sets.begin(), sets.end());
    std::reverse(rows.begin(), rows.end());
    EXPECT_DOUBLE_EQ(*ResultsSummary(sets, rows).firstPass().yield, 0.5);
}

// Sets that ended on the wire reached no verdict: S5's only calibration is no unit of
// the first pass, and S1's earlier one on the wire leaves its pass the first. Both are
// counted apart from the panels that failed, under "wire".
TEST_F(Population, ACalibrationThatEndedOnTheWireIsNoFirstPass) {
    SetRow onlyOnTheWire = set("R4", "A1", "S5", "2026-01-01T11:00:00.000Z", "fail");
    onlyOnTheWire.failureKind = "wire";
    SetRow beforeS1 = set("R0", "A1", "S1", "2026-01-01T07:00:00.000Z", "fail");
    beforeS1.failureKind = "wire";
    sets.push_back(onlyOnTheWire);
    sets.push_back(beforeS1);
    rows.push_back(temperature(onlyOnTheWire, 0, "incomplete", 1, 0.5, 0.5));

    const ResultsSummary summary(sets, rows);
    EXPECT_EQ(summary.verdicts(),
              (std::map<std::string, std::size_t>{
                  {"abandoned", 1}, {"fail", 2}, {"incomplete", 1}, {"pass", 3}, {"wire", 2}}));
    const ResultsSummary::FirstPass first = summary.firstPass();
    EXPECT_EQ(first.passed, 2u);
    EXPECT_EQ(first.units, 4u);
}

TEST_F(Population, ReadingsASetOverItsColourTemperatures) {
    // Judged sets' readings (not the incomplete one's 2): 10, 17, 10, 13 and 0 (the port
    // failure): sorted 0 10 10 13 17; median 10; p95 at rank 3.8: 13 + 0.8 × 4 = 16.2.
    const ResultsSummary::Spread readings = ResultsSummary(sets, rows).readings();
    EXPECT_EQ(readings.count, 5u);
    EXPECT_DOUBLE_EQ(*readings.median, 10);
    EXPECT_DOUBLE_EQ(*readings.p95, 16.2);
}

TEST_F(Population, FiguresOfEachColourTemperature) {
    const std::vector<ResultsSummary::Temperature> temperatures = ResultsSummary(sets, rows).temperatures();
    ASSERT_EQ(temperatures.size(), 2u);
    const ResultsSummary::Temperature& cool = temperatures[0];
    EXPECT_EQ(cool.choice, 0u);
    EXPECT_EQ(cool.target, "9300 K");
    // 4 of 5 passed; the fifth is incomplete.
    EXPECT_EQ(cool.sets, 5u);
    EXPECT_EQ(cool.passed, 4u);
    EXPECT_EQ(cool.incomplete, 1u);
    EXPECT_DOUBLE_EQ(*cool.yield, 0.8);
    // Readings 3 4 5 8: median 4.5; p95 at rank 2.85: 5 + 0.85 × 3 = 7.55.
    EXPECT_DOUBLE_EQ(*cool.readings.median, 4.5);
    EXPECT_NEAR(*cool.readings.p95, 7.55, 1e-12);
    // Gain Δu′v′ 0.0002 0.0004 0.0006 0.0008: median 0.0005, p95 0.0006 + 0.85 × 0.0002
    // = 0.00077; mean 0.0005, σ = √(20e-8 / 3) = 2.58199e-4; Cpk = 0.0005 / (3σ) = 0.645497.
    EXPECT_EQ(cool.gain.duv.count, 4u);
    EXPECT_NEAR(*cool.gain.duv.median, 0.0005, 1e-12);
    EXPECT_NEAR(*cool.gain.duv.p95, 0.00077, 1e-12);
    EXPECT_NEAR(*cool.gain.sigma, 2.581989e-4, 1e-9);
    EXPECT_NEAR(*cool.gain.cpk, 0.645497, 1e-6);
    EXPECT_DOUBLE_EQ(cool.gain.tolerance, 0.001);

    const ResultsSummary::Temperature& warm = temperatures[1];
    EXPECT_EQ(warm.sets, 4u);
    EXPECT_EQ(warm.failed, 1u);
    EXPECT_DOUBLE_EQ(*warm.yield, 0.75);
    // Offset Δu′v′ 0.0012 0.0014 0.0020 0.0040: median 0.0017, p95 0.0020 + 0.85 × 0.0020
    // = 0.0037; mean 0.00215, σ = √(4.91e-6 / 3) = 1.279323e-3; Cpk against 0.003:
    // 0.00085 / (3σ) = 0.221471.
    EXPECT_NEAR(*warm.offset.duv.median, 0.0017, 1e-12);
    EXPECT_NEAR(*warm.offset.duv.p95, 0.0037, 1e-12);
    EXPECT_NEAR(*warm.offset.mean, 0.00215, 1e-12);
    EXPECT_NEAR(*warm.offset.cpk, 0.221471, 1e-6);
}

TEST_F(Population, JsonCarriesTheFigures) {
    const nlohmann::json json = ResultsSummary(sets, rows).json();
    EXPECT_EQ(json["sets"], 7);
    EXPECT_DOUBLE_EQ(json["first_pass_yield"].get<double>(), 0.5);
    EXPECT_EQ(json["first_pass"]["units"], 4);
    ASSERT_EQ(json["colour_temperatures"].size(), 2u);
    EXPECT_NEAR(json["colour_temperatures"][1]["final_duv"]["offset"]["cpk"].get<double>(), 0.221471, 1e-6);
    EXPECT_NEAR(json["colour_temperatures"][0]["final_duv"]["gain"]["p95"].get<double>(), 0.00077, 1e-12);
}

TEST(Summary, ARecipeWithAnotherToleranceIsAnotherColourTemperature) {
    const SetRow a = set("R1", "A1", "", "2026-01-01T08:00:00.000Z", "pass");
    TemperatureRow tight = temperature(a, 0, "pass", 4, 0.0002, 0.001);
    TemperatureRow loose = tight;
    loose.gainTolerance = 0.002;
    EXPECT_EQ(ResultsSummary({a}, {tight, loose}).temperatures().size(), 2u);
}

TEST(Summary, NothingToSumIsNoFigureNotZero) {
    const ResultsSummary summary({}, {});
    EXPECT_EQ(summary.sets(), 0u);
    EXPECT_FALSE(summary.firstPass().yield);
    EXPECT_TRUE(summary.json()["first_pass_yield"].is_null());
    EXPECT_EQ(summary.json()["colour_temperatures"], nlohmann::json::array());
}

TEST(Summary, Percentiles) {
    struct Case {
        std::vector<double> values;
        double fraction;
        double expected;
    };
    const std::vector<double> oneToTwenty = {20, 3,  1, 19, 2, 18, 4, 17, 5,  16,
                                             6,  15, 7, 14, 8, 13, 9, 12, 10, 11};
    const std::vector<Case> cases = {
        {{7}, 0.95, 7},
        {{7}, 0.5, 7},
        {{1, 3}, 0.5, 2},
        {{3, 1, 2}, 0.5, 2},
        // Rank 0.95 × 19 = 18.05: 19 + 0.05 × 1.
        {oneToTwenty, 0.95, 19.05},
        {oneToTwenty, 0.5, 10.5},
        {oneToTwenty, 1.0, 20},
        {oneToTwenty, 0.0, 1},
        // Zeros and repeats. Rank 2.85: 0 + 0.85 × 1.
        {{0, 1, 0, 0}, 0.95, 0.85},
        {{5, 0, 9, 5, 0, 5}, 0.5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, fraction " << c.fraction);
        ASSERT_TRUE(Statistics::percentile(c.values, c.fraction));
        EXPECT_NEAR(*Statistics::percentile(c.values, c.fraction), c.expected, 1e-12);
        // The same whole numbers given as how many there are of each.
        std::vector<std::size_t> counts;
        for (const double value : c.values) {
            const auto n = static_cast<std::size_t>(value);
            if (n >= counts.size()) counts.resize(n + 1);
            ++counts[n];
        }
        ASSERT_TRUE(Statistics::percentileOfCounts(counts, c.fraction));
        EXPECT_NEAR(*Statistics::percentileOfCounts(counts, c.fraction), c.expected, 1e-12);
    }
    EXPECT_FALSE(Statistics::percentile({}, 0.5));
    EXPECT_FALSE(Statistics::percentileOfCounts({}, 0.5));
    EXPECT_FALSE(Statistics::percentileOfCounts({0, 0}, 0.5));
}

TEST(Summary, Cpk) {
    // Mean 2, σ 1: (5 − 2) / 3 = 1.
    EXPECT_NEAR(*Statistics::cpk({1, 2, 3}, 5), 1.0, 1e-12);
    // Mean 5 above the tolerance 2, σ √2: −3 / (3√2) = −0.707107: a process out of limits.
    EXPECT_NEAR(*Statistics::cpk({4, 6}, 2), -0.7071068, 1e-6);
    // No spread to judge from.
    EXPECT_FALSE(Statistics::cpk({3}, 5));
    EXPECT_FALSE(Statistics::cpk({3, 3, 3}, 5));
    EXPECT_FALSE(Statistics::cpk({}, 5));
}

}  // namespace
