// The white-balance calibration end to end through the console, on a seeded population
// of simulated panels, against the per-register baseline on the same panels and meter
// seeds, and beside the limit: an oracle that knows each panel's true light, sets the
// best words on the grid at once and proves them with the fewest readings under the
// same verdict, meter and max_reads. Each panel is a set of its own: a fresh
// stand-in host with the console's loop on a pseudo-terminal, the station's session
// on the other end, and a meter that sees the light the panel shows for the words the
// host stores. The console is started again for each panel because the host's state
// is only put back to its start while no loop runs on it (the reset replaces the
// services the loop calls); the unlock stays for the process, as it does on a set.
// The station unlocks the set and calibrates 9300 K and x 0.3127 y 0.3290 on source
// 3, then copies the words to sources 0, 1 and 2. Two cases: the hard one (Δu′v′ 0.001
// at the 80 % white, 0.002 at the 20 % grey, the meter's default scatter σ 0.0005 at
// 100 cd/m², growing as 1/√Y below) and the line's (Δu′v′ 0.0015 / 0.003, an
// analyser's banded figures: σ 0.00025 from 100 cd/m², 0.0005 from 0.2 to 100), both at
// most 12 readings. Success is judged on the
// panel's true light at the words the set stores, not on the meter, and so is a false
// pass (the verdict passes a colour temperature whose true light is outside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BenchMain.h"
#include "Calibrator.h"
#include "Colour.h"
#include "ConsoleSet.h"
#include "FactoryProtocol.h"
#include "HostPanelMeter.h"
#include "MeterNoise.h"
#include "Oracle.h"
#include "PanelLearning.h"
#include "PanelModel.h"
#include "QuietStdout.h"
#include "RegisterCalibrator.h"
#include "SerialPort.h"
#include "StatedRepeatability.h"
#include "Station.h"
#include "StationLink.h"
#include "StationSecrets.h"
#include "TwoWhitesRecipe.h"
#include "hostsim/HostSim.h"
#include "hostsim/HostState.h"

namespace tavobench {
namespace {

using stationtest::ConsoleSet;
using stationtest::HostPanelMeter;

constexpr int panels = 1000;

// What a population is calibrated for: the recipe and the meter in front of the panels.
struct Case {
    Recipe recipe;
    MeterRepeatability meter = MeterRepeatability::colorimeter();
};

// The hard case: the tight recipe on a colorimeter.
Case hard() { return {tavotest::twoWhitesRecipe(), MeterRepeatability::colorimeter()}; }

// The line's case: the tolerances of factory practice on an analyser, and the recipe
// says so.
Case line() {
    Case c{tavotest::twoWhitesRecipe(), MeterRepeatability::analyser()};
    c.recipe.meterNoise = c.meter;
    c.recipe.meterNoiseStated = true;
    for (Recipe::ColourTemperature& t : c.recipe.colourTemperatures) {
        t.gainTolerance = 0.0015;
        t.offsetTolerance = 0.003;
    }
    return c;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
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
        if (reads_.empty()) return;
        state.counters["temperatures"] = static_cast<double>(reads_.size());
        const auto share = [this](int count) { return 100.0 * count / static_cast<double>(reads_.size()); };
        state.counters["success"] = share(within_);
        state.counters["confirmed"] = share(confirmed_);
        state.counters["false_passes"] = falsePasses_;
        state.counters["false_fails"] = share(falseFails_);
        state.counters["reads_mean"] = mean(reads_);
        state.counters["reads_median"] = quantile(reads_, 0.5);
        state.counters["reads_p95"] = quantile(reads_, 0.95);
        state.counters["reads_max"] = quantile(reads_, 1);
        state.counters["gain_duv_median"] = quantile(gainMiss_, 0.5);
        state.counters["gain_duv_p95"] = quantile(gainMiss_, 0.95);
        state.counters["offset_duv_median"] = quantile(offsetMiss_, 0.5);
        state.counters["offset_duv_p95"] = quantile(offsetMiss_, 0.95);
    }

    double readsMedian() const { return quantile(reads_, 0.5); }

private:
    std::vector<double> reads_;
    std::vector<double> gainMiss_;
    std::vector<double> offsetMiss_;
    int within_ = 0;     // the true light within tolerance at both levels
    int confirmed_ = 0;  // ... and the verdict says so
    int falsePasses_ = 0;
    int falseFails_ = 0;
};

// The meter's seed for a panel: the methods and the oracle see the same scatter.
std::uint64_t meterSeed(int seed) { return 7919u * static_cast<std::uint64_t>(seed) + 1; }

// One panel calibrated through the console of a set of its own, from what earlier
// sets taught when given; adds its colour temperatures to the outcomes (the first and
// the second apart when asked), and gives what it taught. A set or a line that fails
// throws: that is a fault of the bench, not a calibration that failed.
template <typename Method>
std::optional<PanelLearning::Set> calibrateOne(int seed, const Case& c, const StationSecrets& secrets,
                                               std::vector<Outcomes*> outcomes,
                                               const std::optional<PanelLearning>& learnt = std::nullopt) {
    const Recipe& r = c.recipe;
    ConsoleSet set;
    SerialPort port(set.port(), factoryprotocol::lineBaud);
    std::ostream nowhere(nullptr);
    Station station(port, secrets, {}, nowhere);
    StationLink link(station, secrets);
    HostPanelMeter meter(seed, c.meter, meterSeed(seed));
    link.unlock();
    // The verdict counts on the case's meter as the station would be told it.
    Calibrator::Options options;
    options.meterNoise = StatedRepeatability::of(meter, r);
    options.learnt = learnt;
    Method calibrator(r, link, meter, meter, {}, options);
    const CalibrationResult result = calibrator.run();
    if (!result.failure.empty()) throw std::runtime_error(result.failure);
    for (std::size_t i = 0; i < result.temperatures.size(); ++i) {
        const TemperatureResult& t = result.temperatures[i];
        const auto miss = [&](double level) {
            return colour::deltaUv(colour::chromaticity(meter.truthAt(r.referenceSource, t.choice, level)),
                                   t.target);
        };
        // The first of the outcomes takes every colour temperature; any others, one each.
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            if (k == 0 || k == i + 1) outcomes[k]->add(t, miss(r.gainLevel), miss(r.offsetLevel));
        }
    }
    return calibrator.taught();
}

using BestWordsKey = std::tuple<int, unsigned, double>;

// The best words of a panel's colour temperature, searched once for all the cases
// whose tolerances have the same ratio (the search is the oracle's costly part).
std::map<BestWordsKey, whitebalance::Words>& foundBestWords() {
    static std::map<BestWordsKey, whitebalance::Words> found;
    return found;
}

BestWordsKey bestWordsKey(int seed, const Recipe::ColourTemperature& t) {
    return std::make_tuple(seed, t.choice, t.gainTolerance / t.offsetTolerance);
}

// Searches every panel's best words of the case at once, on every core: a search is
// pure (the panel's true light and the grid), and the searches are most of the
// oracle's time. Every panel starts from the words of a freshly reset set.
void searchBestWords(const Case& c) {
    const auto known = [](const Recipe::ColourTemperature& t) {
        return foundBestWords().contains(bestWordsKey(1, t));
    };
    if (std::all_of(c.recipe.colourTemperatures.begin(), c.recipe.colourTemperatures.end(), known)) return;
    std::vector<whitebalance::Words> starts;
    double backlight = 0;
    {
        const hostsim::HostSim startState;
        backlight = static_cast<double>(hostsim::hostState().backlight);
        for (const Recipe::ColourTemperature& t : c.recipe.colourTemperatures)
            starts.push_back(HostPanelMeter::storedWords(c.recipe.referenceSource, t.choice));
    }
    const std::size_t temperatures = c.recipe.colourTemperatures.size();
    std::vector<whitebalance::Words> best(static_cast<std::size_t>(panels) * temperatures);
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&, worker] {
            for (int seed = 1 + static_cast<int>(worker); seed <= panels; seed += static_cast<int>(workers)) {
                const PanelModel panel(static_cast<std::uint64_t>(seed));
                MeterNoise unused(c.meter, meterSeed(seed));
                const Oracle oracle(c.recipe, panel, backlight, unused);
                for (std::size_t i = 0; i < temperatures; ++i) {
                    best[static_cast<std::size_t>(seed - 1) * temperatures + i] =
                        oracle.bestWords(c.recipe.colourTemperatures[i], starts[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int seed = 1; seed <= panels; ++seed) {
        for (std::size_t i = 0; i < temperatures; ++i) {
            foundBestWords().emplace(bestWordsKey(seed, c.recipe.colourTemperatures[i]),
                                     best[static_cast<std::size_t>(seed - 1) * temperatures + i]);
        }
    }
}

whitebalance::Words bestWords(int seed, const Recipe::ColourTemperature& t) {
    return foundBestWords().at(bestWordsKey(seed, t));
}

// The oracle on one panel: from the words the set starts with, on the same true light
// and meter scatter as the methods get.
void oracleOne(int seed, const Case& c, Outcomes& outcomes) {
    const hostsim::HostSim startState;
    const double backlight = static_cast<double>(hostsim::hostState().backlight);
    const PanelModel panel(static_cast<std::uint64_t>(seed));
    MeterNoise meter(c.meter, meterSeed(seed));
    const Oracle oracle(c.recipe, panel, backlight, meter);
    for (const Recipe::ColourTemperature& t : c.recipe.colourTemperatures) {
        const TemperatureResult result = oracle.calibrate(t, bestWords(seed, t));
        const auto miss = [&](double level) {
            return colour::deltaUv(colour::chromaticity(panel.light(level, result.words, backlight)),
                                   t.target);
        };
        outcomes.add(result, miss(c.recipe.gainLevel), miss(c.recipe.offsetLevel));
    }
}

// Every panel of the population through one calibration, its figures as the state's
// counters.
template <typename One>
void population(benchmark::State& state, const One& one) {
    Outcomes outcomes;
    QuietStdout quiet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int seed = 1; seed <= panels; ++seed) {
            try {
                one(seed, outcomes);
            } catch (const std::exception& error) {
                return state.SkipWithError(("panel " + std::to_string(seed) + ": " + error.what()).c_str());
            }
        }
    }
    state.counters["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcomes.report(state);
}

template <typename Method>
void method(benchmark::State& state, const Case& c) {
    const StationSecrets secrets = StationSecrets::fromBuild();
    population(state,
               [&](int seed, Outcomes& outcomes) { calibrateOne<Method>(seed, c, secrets, {&outcomes}); });
}

void oracleOf(benchmark::State& state, const Case& c) {
    searchBestWords(c);
    population(state, [&](int seed, Outcomes& outcomes) { oracleOne(seed, c, outcomes); });
}

void model(benchmark::State& state) { method<Calibrator>(state, hard()); }
void perRegister(benchmark::State& state) { method<RegisterCalibrator>(state, hard()); }
void oracle(benchmark::State& state) { oracleOf(state, hard()); }
void lineModel(benchmark::State& state) { method<Calibrator>(state, line()); }
void lineRegister(benchmark::State& state) { method<RegisterCalibrator>(state, line()); }
void lineOracle(benchmark::State& state) { oracleOf(state, line()); }

// The learning line: the line case's panels calibrated one after another in a fixed
// order, each from what the earlier ones that passed taught. Its figures count the sets
// after the first learning ones, the first and the second colour temperature also apart.
constexpr int learningSets = 20;
void learningLine(benchmark::State& state) {
    const Case c = line();
    const StationSecrets secrets = StationSecrets::fromBuild();
    Outcomes all;
    Outcomes first;
    Outcomes second;
    QuietStdout quiet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PanelLearning learnt;
        for (int seed = 1; seed <= panels; ++seed) {
            Outcomes unused;
            std::vector<Outcomes*> counted{&unused};
            if (seed > learningSets) counted = {&all, &first, &second};
            try {
                const auto taught = calibrateOne<Calibrator>(seed, c, secrets, counted, learnt);
                if (taught) learnt.teach(*taught);
            } catch (const std::exception& error) {
                return state.SkipWithError(("panel " + std::to_string(seed) + ": " + error.what()).c_str());
            }
        }
    }
    state.counters["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    all.report(state);
    state.counters["first_reads_median"] = first.readsMedian();
    state.counters["second_reads_median"] = second.readsMedian();
}

// The line's trade between false passes and false fails: the hard case with a recipe
// that accepts a larger chance of a false pass, the method beside the oracle.
constexpr std::array<double, 2> looserChances = {1e-2, 5e-2};
Case looserCase(const benchmark::State& state) {
    Case c = hard();
    c.recipe.falsePassChance = looserChances.at(static_cast<std::size_t>(state.range(0)));
    return c;
}
void looser(benchmark::State& state) { method<Calibrator>(state, looserCase(state)); }
void looserOracle(benchmark::State& state) { oracleOf(state, looserCase(state)); }

BENCHMARK(model)->Name("model")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(perRegister)->Name("register")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(oracle)->Name("oracle")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(lineModel)->Name("line_model")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(lineRegister)->Name("line_register")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(lineOracle)->Name("line_oracle")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(learningLine)->Name("learning_line")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(looser)
    ->Name("looser")
    ->DenseRange(0, looserChances.size() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(looserOracle)
    ->Name("looser_oracle")
    ->DenseRange(0, looserChances.size() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The counters of one case's three runs: the method, the per-register baseline and the
// oracle.
class CaseFigures {
public:
    CaseFigures(CollectingReporter& results, std::string prefix)
        : results_(results), prefix_(std::move(prefix)) {}

    double model(const std::string& key) const { return of("model", key); }
    double baseline(const std::string& key) const { return of("register", key); }
    double oracle(const std::string& key) const { return of("oracle", key); }

    // A figure of the method, beside the baseline and the oracle.
    Figure measured(std::string name, const std::string& key, int decimals, const std::string& unit,
                    std::string goal, std::optional<bool> met) const {
        Figure figure{std::move(name),
                      number(model(key), decimals, unit),
                      "per register: " + number(baseline(key), decimals, unit),
                      "",
                      std::move(goal),
                      met};
        figure.limit = "oracle: " + number(oracle(key), decimals, unit);
        return figure;
    }

    // The final true Δu′v′ of a level, median / p95.
    Figure spread(const std::string& name, const std::string& level) const {
        const auto of = [&](const auto& run) {
            return number(run(level + "_duv_median"), 5) + " / " + number(run(level + "_duv_p95"), 5);
        };
        Figure figure{name,
                      of([this](const std::string& key) { return model(key); }),
                      "per register: " + of([this](const std::string& key) { return baseline(key); }),
                      "",
                      "",
                      std::nullopt};
        figure.limit = "oracle: " + of([this](const std::string& key) { return oracle(key); });
        return figure;
    }

private:
    double of(const std::string& run, const std::string& key) const {
        return results_.counter(prefix_ + run + "/iterations:1", key);
    }

    CollectingReporter& results_;
    std::string prefix_;
};

const std::string per = "calibration readings per colour temperature";

// The hard case's figures: the method's first goals, and its readings and yield against the
// oracle's.
void addHard(std::vector<Figure>& figures, const CaseFigures& hard) {
    const auto model = [&](const std::string& key) { return hard.model(key); };
    const auto baseline = [&](const std::string& key) { return hard.baseline(key); };
    figures.push_back(
        hard.measured("calibration first-pass success (true light within tolerance at both levels)",
                      "success", 1, "%", ">= 99.5 %", model("success") >= 99.5));
    figures.push_back(hard.measured("calibration success against the baseline", "success", 1, "%",
                                    ">= baseline", model("success") >= baseline("success")));
    // Against the oracle: no method proves its words in fewer readings than it does at the
    // best words, so a fixed count below its own could never be met.
    Figure readings =
        hard.measured(per + ", mean against the oracle's", "reads_mean", 2, "", "<= 1.1 x the oracle's",
                      model("reads_mean") <= 1.1 * hard.oracle("reads_mean"));
    readings.ratio = number(model("reads_mean") / hard.oracle("reads_mean"), 2);
    figures.push_back(readings);
    figures.push_back(hard.measured(per + ", median", "reads_median", 0, "", "", std::nullopt));
    figures.push_back(hard.measured(per + ", p95", "reads_p95", 0, "", "", std::nullopt));
    figures.push_back(hard.measured(per + ", max", "reads_max", 0, "", "<= 12", model("reads_max") <= 12));
    figures.push_back(hard.measured(
        "calibration false passes (verdict pass, true light outside), of " + number(model("temperatures"), 0),
        "false_passes", 0, "", "0", model("false_passes") == 0));
    figures.push_back(hard.measured("calibration confirmed first-pass yield against the oracle's (hard case)",
                                    "confirmed", 1, "%", ">= 0.9 x the oracle's",
                                    model("confirmed") >= 0.9 * hard.oracle("confirmed")));
    figures.push_back(hard.measured("calibration verdict pass, true light within (confirmed passes)",
                                    "confirmed", 1, "%", "", std::nullopt));
    figures.push_back(hard.measured("calibration false fails (verdict fail, true light within)",
                                    "false_fails", 1, "%", "", std::nullopt));
    for (const std::string level : {"gain", "offset"}) {
        figures.push_back(
            hard.spread("calibration final true Δu′v′ at the " + level + " level, median / p95", level));
    }
    figures.push_back(
        hard.measured("calibration run time through the console, " + std::to_string(panels) + " panels",
                      "seconds", 1, "s", "", std::nullopt));
}

// The line case's figures: the goals a line runs on, and those against the oracle.
void addLine(std::vector<Figure>& figures, const CaseFigures& line) {
    const auto model = [&](const std::string& key) { return line.model(key); };
    const auto oracle = [&](const std::string& key) { return line.oracle(key); };
    const std::string name = "calibration, line recipe (Δu′v′ 0.0015 / 0.003, analyser): ";
    figures.push_back(line.measured(name + "confirmed first-pass yield", "confirmed", 1, "%", ">= 99.5 %",
                                    model("confirmed") >= 99.5));
    Figure near = line.measured(name + "confirmed first-pass yield against the oracle's", "confirmed", 1, "%",
                                "within 0.3 points", model("confirmed") >= oracle("confirmed") - 0.3);
    near.ratio = number(model("confirmed") - oracle("confirmed"), 1, "points");
    figures.push_back(near);
    figures.push_back(line.measured(name + "false passes, of " + number(model("temperatures"), 0),
                                    "false_passes", 0, "", "<= 1", model("false_passes") <= 1));
    figures.push_back(line.measured(name + "readings per colour temperature, median", "reads_median", 0, "",
                                    "<= 4", model("reads_median") <= 4));
    figures.push_back(line.measured(name + "readings per colour temperature, p95", "reads_p95", 0, "", "<= 6",
                                    model("reads_p95") <= 6));
    figures.push_back(line.measured(name + "readings per colour temperature, max", "reads_max", 0, "",
                                    "<= 12", model("reads_max") <= 12));
    Figure ratio = line.measured(name + "readings, median against the oracle's", "reads_median", 0, "",
                                 "<= 2 x the oracle's", model("reads_median") <= 2 * oracle("reads_median"));
    ratio.ratio = number(model("reads_median") / oracle("reads_median"), 2);
    figures.push_back(ratio);
    figures.push_back(line.measured(name + "false fails (verdict fail, true light within)", "false_fails", 1,
                                    "%", "", std::nullopt));
    for (const std::string level : {"gain", "offset"}) {
        figures.push_back(
            line.spread(name + "final true Δu′v′ at the " + level + " level, median / p95", level));
    }
}

// The learning line's figures, over its sets after the first learning ones, beside the
// line case's oracle over all the panels.
void addLearning(std::vector<Figure>& figures, CollectingReporter& results) {
    const auto learning = [&](const std::string& key) {
        return results.counter("learning_line/iterations:1", key);
    };
    const auto oracle = [&](const std::string& key) {
        return results.counter("line_oracle/iterations:1", key);
    };
    const std::string name =
        "calibration, learning line (" + std::to_string(panels) +
        " panels in order, each from what the earlier ones taught; the sets after the first " +
        std::to_string(learningSets) + "): ";
    const auto with = [&](std::string figure, const std::string& key, int decimals, const std::string& unit,
                          std::string goal, std::optional<bool> met) {
        Figure f{std::move(figure), number(learning(key), decimals, unit), "", "", std::move(goal), met};
        f.limit = "oracle: " + number(oracle(key), decimals, unit);
        return f;
    };
    figures.push_back(
        with(name + "readings per colour temperature, median", "reads_median", 0, "",
             "<= 3 and <= 1.5 x the oracle's",
             learning("reads_median") <= 3 && learning("reads_median") <= 1.5 * oracle("reads_median")));
    figures.push_back(
        Figure{name + "readings, median of the first / the second colour temperature",
               number(learning("first_reads_median"), 0) + " / " + number(learning("second_reads_median"), 0),
               "", "", "", std::nullopt});
    figures.push_back(
        with(name + "readings per colour temperature, p95 / max", "reads_p95", 0, "", "", std::nullopt));
    figures.back().ours += " / " + number(learning("reads_max"), 0);
    figures.back().limit += " / " + number(oracle("reads_max"), 0);
    figures.push_back(
        with(name + "confirmed first-pass yield", "confirmed", 1, "%",
             ">= 99.5 %, within 0.3 points of the oracle's",
             learning("confirmed") >= 99.5 && learning("confirmed") >= oracle("confirmed") - 0.3));
    figures.push_back(with(name + "false passes, of " + number(learning("temperatures"), 0), "false_passes",
                           0, "", "<= 1", learning("false_passes") <= 1));
}

std::vector<Figure> figures(CollectingReporter& results) {
    std::vector<Figure> figures;
    addHard(figures, CaseFigures(results, ""));
    addLine(figures, CaseFigures(results, "line_"));
    addLearning(figures, results);
    for (std::size_t i = 0; i < looserChances.size(); ++i) {
        const auto of = [&](const std::string& run, const std::string& key) {
            return results.counter(run + "/" + std::to_string(i) + "/iterations:1", key);
        };
        Figure figure{"calibration with false_pass_chance " + number(looserChances[i], 2) +
                          ": false passes / confirmed passes / false fails / median readings",
                      number(of("looser", "false_passes"), 0) + " / " +
                          number(of("looser", "confirmed"), 1, "%") + " / " +
                          number(of("looser", "false_fails"), 1, "%") + " / " +
                          number(of("looser", "reads_median"), 0),
                      "",
                      "",
                      "",
                      std::nullopt};
        figure.limit = "oracle: " + number(of("looser_oracle", "false_passes"), 0) + " / " +
                       number(of("looser_oracle", "confirmed"), 1, "%") + " / " +
                       number(of("looser_oracle", "false_fails"), 1, "%") + " / " +
                       number(of("looser_oracle", "reads_median"), 0);
        figures.push_back(figure);
    }
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
