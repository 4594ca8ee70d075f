// The white-balance calibration end to end through the console, on a seeded population
// of simulated panels at the meter's default scatter, against the per-register
// baseline on the same panels and meter seeds. Each panel is a set of its own: a fresh
// stand-in host with the console's loop on a pseudo-terminal, the station's session
// on the other end, and a meter that sees the light the panel shows for the words the
// host stores. The console is started again for each panel because the host's state
// is only put back to its start while no loop runs on it (the reset replaces the
// services the loop calls); the unlock stays for the process, as it does on a set.
// The station unlocks the set and calibrates 9300 K and x 0.3127 y 0.3290
// (tolerances Δu′v′ 0.001 at the 80 % white, 0.002 at the 20 % grey, at most 12
// readings) on source 3, then copies the words to sources 0, 1 and 2. Success is
// judged on the panel's true light at the words the set stores, not on the meter, and
// so is a false pass (the verdict passes a colour temperature whose true light is
// outside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Calibrator.h"
#include "Colour.h"
#include "ConsoleSet.h"
#include "FactoryProtocol.h"
#include "HostPanelMeter.h"
#include "QuietStdout.h"
#include "RegisterCalibrator.h"
#include "SerialPort.h"
#include "Station.h"
#include "StationLink.h"
#include "StationSecrets.h"
#include "TwoWhitesRecipe.h"

namespace tavobench {
namespace {

using stationtest::ConsoleSet;
using stationtest::HostPanelMeter;

constexpr int panels = 1000;

Recipe recipe() { return tavotest::twoWhitesRecipe(); }

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// What the colour temperatures of a population came to, judged on the true light.
class Outcomes {
public:
    void add(const TemperatureResult& result, double gainMiss, double offsetMiss) {
        reads_.push_back(result.reads);
        gainMiss_.push_back(gainMiss);
        offsetMiss_.push_back(offsetMiss);
        const bool truly = gainMiss <= result.gainTolerance && offsetMiss <= result.offsetTolerance;
        if (truly) ++within_;
        if (result.passed && truly) ++confirmed_;
        if (result.passed && !truly) ++falsePasses_;
        if (!result.passed && truly) ++falseFails_;
    }

    void report(benchmark::State& state) const {
        state.counters["temperatures"] = static_cast<double>(reads_.size());
        const auto share = [this](int count) { return 100.0 * count / static_cast<double>(reads_.size()); };
        state.counters["success"] = share(within_);
        state.counters["confirmed"] = share(confirmed_);
        state.counters["false_passes"] = falsePasses_;
        state.counters["false_fails"] = share(falseFails_);
        state.counters["reads_median"] = quantile(reads_, 0.5);
        state.counters["reads_p95"] = quantile(reads_, 0.95);
        state.counters["reads_max"] = quantile(reads_, 1);
        state.counters["gain_duv_median"] = quantile(gainMiss_, 0.5);
        state.counters["gain_duv_p95"] = quantile(gainMiss_, 0.95);
        state.counters["offset_duv_median"] = quantile(offsetMiss_, 0.5);
        state.counters["offset_duv_p95"] = quantile(offsetMiss_, 0.95);
    }

private:
    std::vector<double> reads_;
    std::vector<double> gainMiss_;
    std::vector<double> offsetMiss_;
    int within_ = 0;     // the true light within tolerance at both levels
    int confirmed_ = 0;  // ... and the verdict says so
    int falsePasses_ = 0;
    int falseFails_ = 0;
};

// One panel calibrated through the console of a set of its own; adds its colour
// temperatures to the outcomes. A set or a line that fails throws: that is a fault
// of the bench, not a calibration that failed.
template <typename Method>
void calibrateOne(int seed, const Recipe& r, const StationSecrets& secrets, Outcomes& outcomes) {
    ConsoleSet set;
    SerialPort port(set.port(), factoryprotocol::lineBaud);
    std::ostream nowhere(nullptr);
    Station station(port, secrets, {}, nowhere);
    StationLink link(station, secrets);
    HostPanelMeter meter(seed, MeterNoise::defaultSigma, 7919u * seed + 1);
    link.unlock();
    const CalibrationResult result = Method(r, link, meter, meter).run();
    if (!result.failure.empty()) throw std::runtime_error(result.failure);
    for (const TemperatureResult& t : result.temperatures) {
        const auto miss = [&](double level) {
            return colour::deltaUv(colour::chromaticity(meter.truthAt(r.referenceSource, t.choice, level)),
                                   t.target);
        };
        outcomes.add(t, miss(r.gainLevel), miss(r.offsetLevel));
    }
}

template <typename Method>
void population(benchmark::State& state, const Recipe& r) {
    const StationSecrets secrets = StationSecrets::fromBuild();
    Outcomes outcomes;
    QuietStdout quiet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int seed = 1; seed <= panels; ++seed) {
            try {
                calibrateOne<Method>(seed, r, secrets, outcomes);
            } catch (const std::exception& error) {
                return state.SkipWithError(("panel " + std::to_string(seed) + ": " + error.what()).c_str());
            }
        }
    }
    state.counters["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcomes.report(state);
}

void model(benchmark::State& state) { population<Calibrator>(state, recipe()); }
void perRegister(benchmark::State& state) { population<RegisterCalibrator>(state, recipe()); }

// The line's trade between false passes and false fails: the same population with a
// recipe that accepts a larger chance of a false pass.
constexpr std::array<double, 2> looserChances = {1e-2, 5e-2};
void looser(benchmark::State& state) {
    Recipe r = recipe();
    r.falsePassChance = looserChances.at(static_cast<std::size_t>(state.range(0)));
    population<Calibrator>(state, r);
}

BENCHMARK(model)->Name("model")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(perRegister)->Name("register")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(looser)
    ->Name("looser")
    ->DenseRange(0, looserChances.size() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const auto model = [&](const std::string& name) { return results.counter("model/iterations:1", name); };
    const auto baseline = [&](const std::string& name) {
        return results.counter("register/iterations:1", name);
    };
    const std::string by = "per register: ";
    // A figure of both methods, ours and the baseline's.
    const auto measured = [&](std::string name, const std::string& key, int decimals, const std::string& unit,
                              std::string goal, std::optional<bool> met) {
        return Figure{std::move(name),
                      number(model(key), decimals, unit),
                      by + number(baseline(key), decimals, unit),
                      "",
                      std::move(goal),
                      met};
    };
    const std::string per = "calibration readings per colour temperature";
    std::vector<Figure> figures = {
        measured("calibration first-pass success (true light within tolerance at both levels)", "success", 1,
                 "%", ">= 99.5 %", model("success") >= 99.5),
        measured("calibration success against the baseline", "success", 1, "%", ">= baseline",
                 model("success") >= baseline("success")),
        measured(per + ", median", "reads_median", 0, "", "<= 6", model("reads_median") <= 6),
        measured(per + ", p95", "reads_p95", 0, "", "<= 8", model("reads_p95") <= 8),
        measured(per + ", max", "reads_max", 0, "", "<= 12", model("reads_max") <= 12),
        measured("calibration false passes (verdict pass, true light outside), of " +
                     number(model("temperatures"), 0),
                 "false_passes", 0, "", "0", model("false_passes") == 0),
    };
    figures.push_back(measured("calibration verdict pass, true light within (confirmed passes)", "confirmed",
                               1, "%", "", std::nullopt));
    figures.push_back(measured("calibration false fails (verdict fail, true light within)", "false_fails", 1,
                               "%", "", std::nullopt));
    Figure ratio = measured("calibration readings, median against the baseline", "reads_median", 0, "",
                            ">= 2 x fewer", 2 * model("reads_median") <= baseline("reads_median"));
    ratio.ratio = number(baseline("reads_median") / model("reads_median"), 2);
    figures.push_back(ratio);
    for (const std::string level : {"gain", "offset"}) {
        const auto spread = [&](const auto& of) {
            return number(of(level + "_duv_median"), 5) + " / " + number(of(level + "_duv_p95"), 5);
        };
        figures.push_back({"calibration final true Δu′v′ at the " + level + " level, median / p95",
                           spread(model), by + spread(baseline), "", "", std::nullopt});
    }
    figures.push_back(
        measured("calibration run time through the console, " + std::to_string(panels) + " panels", "seconds",
                 1, "s", "", std::nullopt));
    for (std::size_t i = 0; i < looserChances.size(); ++i) {
        const auto looser = [&](const std::string& key) {
            return results.counter("looser/" + std::to_string(i) + "/iterations:1", key);
        };
        figures.push_back({"calibration with false_pass_chance " + number(looserChances[i], 2) +
                               ": false passes / confirmed passes / false fails / median readings",
                           number(looser("false_passes"), 0) + " / " + number(looser("confirmed"), 1, "%") +
                               " / " + number(looser("false_fails"), 1, "%") + " / " +
                               number(looser("reads_median"), 0),
                           "", "", "", std::nullopt});
    }
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
