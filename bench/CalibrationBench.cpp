// The white-balance calibration on a seeded population of simulated panels at the
// meter's default scatter, against the per-register baseline on the same panels and
// meter seeds. Each panel is calibrated for 9300 K and for x 0.3127 y 0.3290
// (tolerances Δu′v′ 0.001 at the 80 % white, 0.002 at the 20 % grey, at most 12
// readings); success is judged on the panel's true light, not on the meter, and so is
// a false pass (the verdict passes a level whose true light is outside). The set is
// the model set of the calibration tests (the console's white-balance semantics over
// the panel model), not the console itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchMain.h"
#include "Calibrator.h"
#include "Colour.h"
#include "RegisterCalibrator.h"
#include "calibration_model_set.h"

namespace tavobench {
namespace {

constexpr int panels = 1000;

Recipe recipe() {
    Recipe r;
    r.referenceSource = 3;
    r.copyToSources = {0, 1, 2};
    r.colourTemperatures = {{0, *colour::daylightWhite(9300), "9300 K", 0.001, 0.002},
                            {1, {0.3127, 0.3290}, "x 0.3127 y 0.3290", 0.001, 0.002}};
    return r;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

template <typename Method>
void population(benchmark::State& state) {
    const Recipe r = recipe();
    std::vector<double> reads;
    std::vector<double> gainMiss;
    std::vector<double> offsetMiss;
    int passed = 0;
    int falsePasses = 0;
    for (auto _ : state) {
        for (int seed = 1; seed <= panels; ++seed) {
            ModelSet set(seed, MeterNoise::defaultSigma, 7919u * seed + 1);
            Method method(r, set, set, set);
            const CalibrationResult result = method.run();
            for (const TemperatureResult& t : result.temperatures) {
                set.selectSource(r.referenceSource);
                set.selectColourTemperature(t.choice);
                const double gain = colour::deltaUv(colour::chromaticity(set.truthAt(r.gainLevel)), t.target);
                const double offset =
                    colour::deltaUv(colour::chromaticity(set.truthAt(r.offsetLevel)), t.target);
                reads.push_back(t.reads);
                gainMiss.push_back(gain);
                offsetMiss.push_back(offset);
                const bool truly = gain <= t.gainTolerance && offset <= t.offsetTolerance;
                if (t.passed && truly) ++passed;
                if (t.passed && !truly) ++falsePasses;
            }
        }
    }
    state.counters["success"] = 100.0 * passed / static_cast<double>(reads.size());
    state.counters["false_passes"] = 100.0 * falsePasses / static_cast<double>(reads.size());
    state.counters["reads_median"] = quantile(reads, 0.5);
    state.counters["reads_p95"] = quantile(reads, 0.95);
    state.counters["reads_max"] = quantile(reads, 1);
    state.counters["gain_duv_median"] = quantile(gainMiss, 0.5);
    state.counters["gain_duv_p95"] = quantile(gainMiss, 0.95);
    state.counters["offset_duv_median"] = quantile(offsetMiss, 0.5);
    state.counters["offset_duv_p95"] = quantile(offsetMiss, 0.95);
}

BENCHMARK_TEMPLATE(population, Calibrator)->Name("model")->Iterations(1);
BENCHMARK_TEMPLATE(population, RegisterCalibrator)->Name("register")->Iterations(1);

Figure goal(std::string name, std::string ours, std::string baseline, std::string goal, bool met) {
    return {std::move(name), std::move(ours), std::move(baseline), "", std::move(goal), met};
}

std::vector<Figure> figures(CollectingReporter& results) {
    const auto model = [&](const std::string& name) { return results.counter("model/iterations:1", name); };
    const auto baseline = [&](const std::string& name) {
        return results.counter("register/iterations:1", name);
    };
    const std::string per = "readings per colour temperature";
    std::vector<Figure> figures = {
        goal("calibration first-pass success (true light)", number(model("success"), 1, "%"),
             "per register: " + number(baseline("success"), 1, "%"), ">= 99.5 %", model("success") >= 99.5),
        goal("calibration success against the baseline", number(model("success"), 1, "%"),
             "per register: " + number(baseline("success"), 1, "%"), ">= baseline",
             model("success") >= baseline("success")),
        goal("calibration " + per + ", median", number(model("reads_median"), 0),
             "per register: " + number(baseline("reads_median"), 0), "<= 6", model("reads_median") <= 6),
        goal("calibration " + per + ", p95", number(model("reads_p95"), 0),
             "per register: " + number(baseline("reads_p95"), 0), "<= 8", model("reads_p95") <= 8),
        goal("calibration " + per + ", max", number(model("reads_max"), 0),
             "per register: " + number(baseline("reads_max"), 0), "<= 12", model("reads_max") <= 12),
    };
    figures.push_back(goal(
        "calibration false passes (verdict pass, true light outside)", number(model("false_passes"), 2, "%"),
        "per register: " + number(baseline("false_passes"), 2, "%"), "0", model("false_passes") == 0));
    Figure ratio = goal("calibration readings, median against the baseline", number(model("reads_median"), 0),
                        "per register: " + number(baseline("reads_median"), 0), ">= 2 x fewer",
                        2 * model("reads_median") <= baseline("reads_median"));
    ratio.ratio = number(baseline("reads_median") / model("reads_median"), 2);
    figures.push_back(ratio);
    for (const char* level : {"gain", "offset"}) {
        const std::string key = level;
        figures.push_back({"calibration final true Δu′v′ at the " + key + " level, median / p95",
                           number(model(key + "_duv_median"), 5) + " / " + number(model(key + "_duv_p95"), 5),
                           "per register: " + number(baseline(key + "_duv_median"), 5) + " / " +
                               number(baseline(key + "_duv_p95"), 5),
                           "", "", std::nullopt});
    }
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
