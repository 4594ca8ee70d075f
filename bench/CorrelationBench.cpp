// A meter's correlation to the plant's reference and its checks on the golden set, in
// the benchmark's process on the panel model. Accuracy: 16 meters of each class, each
// with a seeded response of its own, correlated on one golden set (the reference and
// the meter both reading its four fields, the mean of 5 readings each), then judged on
// 20 other panels of the model: the white Δu′v′ of the mean of 4 readings against the
// panel's true light, before the matrix and through it. Drift: the EWMA charts of the
// checks (5 readings of the white each), on a meter stable since its correlation and
// on one whose white stepped by 0.5 σ of a check's scatter at once, over 400 seeds
// each: the number of checks until the chart alarms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "BenchMain.h"
#include "Colour.h"
#include "DriftChart.h"
#include "FourFields.h"
#include "GoldenSet.h"
#include "MeterMatrix.h"
#include "MeterNoise.h"
#include "MeterResponse.h"
#include "PanelModel.h"

namespace tavobench {
namespace {

using whitebalance::Xyz;

constexpr int meters = 16;
constexpr int judgedPanels = 20;
constexpr int judgedReadings = 4;
constexpr int correlationReadings = 10;
constexpr int driftSeeds = 400;
constexpr int checkReadings = 5;
constexpr int longestRun = 20000;

whitebalance::Words nominalWords() {
    whitebalance::Words words{};
    words.fill(whitebalance::nominalWord);
    return words;
}

// A meter in front of a panel of the model, which is its own pattern generator: each
// reading its response times the field's true light, then its scatter.
class ModelMeter : public Meter, public PatternGenerator {
public:
    ModelMeter(const PanelModel& panel, ColourMatrix response, MeterRepeatability scatter, std::uint64_t seed)
        : panel_(panel), response_(response), noise_(std::move(scatter), seed) {}

    Xyz read() override { return noise_.read(response_ * truth_); }
    void show(double level) override { truth_ = panel_.light(level, nominalWords()); }
    void showPrimary(PanelField::Primary primary) override {
        truth_ = panel_.light(PanelField::full(primary).channelLevels(), nominalWords());
    }
    const Xyz& truth() const { return truth_; }

private:
    const PanelModel& panel_;
    ColourMatrix response_;
    MeterNoise noise_;
    Xyz truth_;
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)))];
}

Xyz meanReading(Meter& meter, int count) {
    Xyz sum;
    for (int i = 0; i < count; ++i) {
        const Xyz light = meter.read();
        sum = {sum.X + light.X, sum.Y + light.Y, sum.Z + light.Z};
    }
    return {sum.X / count, sum.Y / count, sum.Z / count};
}

double missOf(const Xyz& reading, const Xyz& truth) {
    return colour::deltaUv(colour::chromaticity(reading), colour::chromaticity(truth));
}

void correlationAccuracy(benchmark::State& state, const char* meterClass) {
    const MeterResponse::Figures figures = *MeterResponse::ofClass(meterClass);
    const MeterRepeatability scatter = *MeterRepeatability::ofClass(meterClass);
    std::vector<double> before;
    std::vector<double> after;
    for (auto _ : state) {
        const PanelModel golden(1000);
        ModelMeter reference(golden, ColourMatrix(), MeterRepeatability::reference(), 1);
        const GoldenSet set{"golden",
                            "G1",
                            {"sim reference", "1"},
                            "",
                            FourFields::measure(reference, reference, correlationReadings)};
        for (int m = 0; m < meters; ++m) {
            const MeterResponse response(figures, 100 + m);
            ModelMeter meter(golden, response.on(golden.primaries()), scatter, 200 + m);
            const auto matrix =
                MeterMatrix::correlate(set, FourFields::measure(meter, meter, correlationReadings),
                                       {meterClass, std::to_string(m)}, "");
            if (!matrix) return state.SkipWithError("a meter's fields made no matrix");
            for (int p = 0; p < judgedPanels; ++p) {
                const PanelModel panel(2000 + m * judgedPanels + p);
                ModelMeter judged(panel, response.on(panel.primaries()), scatter, 300 + m * judgedPanels + p);
                judged.show(100);
                const Xyz raw = meanReading(judged, judgedReadings);
                before.push_back(missOf(raw, judged.truth()));
                after.push_back(missOf(matrix->corrected(raw), judged.truth()));
            }
        }
    }
    state.counters["before_median"] = quantile(before, 0.5);
    state.counters["before_p95"] = quantile(before, 0.95);
    state.counters["after_median"] = quantile(after, 0.5);
    state.counters["after_p95"] = quantile(after, 0.95);
}

// Checks until the chart alarms: each check's difference the mean of its readings, each
// off by shift σ and scattered by σ, its own scatter estimated from them.
int runLength(double shiftSigmas, std::uint64_t seed) {
    constexpr double sigma = 0.0005;
    std::mt19937_64 random(seed);
    std::normal_distribution<double> reading(shiftSigmas * sigma / std::sqrt(checkReadings), sigma);
    DriftChart chart(0);
    for (int check = 1; check <= longestRun; ++check) {
        std::array<double, 2> mean{};
        std::array<double, 2> squares{};
        std::array<std::array<double, checkReadings>, 2> values{};
        for (int axis = 0; axis < 2; ++axis) {
            for (double& value : values[axis]) {
                value = reading(random);
                mean[axis] += value / checkReadings;
            }
            for (const double value : values[axis])
                squares[axis] += (value - mean[axis]) * (value - mean[axis]);
        }
        const auto error = [&](int axis) {
            return std::sqrt(squares[axis] / (checkReadings - 1) / checkReadings);
        };
        // The step is in x alone; y stays at rest, as its own chart's false alarms count.
        if (chart.add({mean[0], mean[1] - shiftSigmas * sigma / std::sqrt(checkReadings), error(0), error(1)})
                .drifted)
            return check;
    }
    return longestRun;
}

void driftRunLength(benchmark::State& state) {
    std::vector<double> stepped;
    std::vector<double> stable;
    for (auto _ : state) {
        for (int seed = 0; seed < driftSeeds; ++seed) {
            stepped.push_back(runLength(0.5, 1000 + seed));
            stable.push_back(runLength(0, 5000 + seed));
        }
    }
    state.counters["step_median"] = quantile(stepped, 0.5);
    state.counters["stable_median"] = quantile(stable, 0.5);
}

BENCHMARK_CAPTURE(correlationAccuracy, analyser, "analyser")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(correlationAccuracy, colorimeter, "colorimeter")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(driftRunLength)->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<Figure> figures(CollectingReporter& results) {
    std::vector<Figure> figures;
    for (const char* meterClass : {"analyser", "colorimeter"}) {
        const std::string run = std::string("correlationAccuracy/") + meterClass + "/iterations:1";
        const double median = results.counter(run, "after_median");
        const double p95 = results.counter(run, "after_p95");
        const std::string name =
            std::string("correlation, ") + meterClass + " (16 meters × 20 panels): white Δu′v′ ";
        figures.push_back({name + "median through the matrix", number(median, 5),
                           "before: " + number(results.counter(run, "before_median"), 5), "", "<= 0.00050",
                           median <= 0.0005});
        figures.push_back({name + "p95 through the matrix", number(p95, 5),
                           "before: " + number(results.counter(run, "before_p95"), 5), "", "<= 0.00100",
                           p95 <= 0.001});
    }
    const std::string drift = "driftRunLength/iterations:1";
    const double step = results.counter(drift, "step_median");
    const double stable = results.counter(drift, "stable_median");
    const std::string chart = "drift check, EWMA λ " + number(DriftChart::lambda, 2) + " L " +
                              number(DriftChart::limitSigmas, 1) + " on x and y: checks ";
    figures.push_back({chart + "to alarm at a 0.5 σ step in x, median of 400", number(step, 0), "", "",
                       "<= 50", step <= 50});
    figures.push_back({chart + "to a false alarm when stable, median of 400", number(stable, 0), "", "",
                       ">= 350", stable >= 350});
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
