// Calibrations through a wire that lies: simulated sets whose line flips bits or drops
// bytes (tavo-tv-sim --wire-fault, each direction at the rate, seeded), beside the same
// panels on a clean wire in the same line run.
//
// A run is correct when it ends as the clean run of its panel seed did (the same
// verdict and exit status), did not end on the wire, and the set holds the words its
// report names (read from the set folder once the set has stopped). A wrong pass is a
// pass on words the set does not hold, or where the clean run failed.
//
// Verdicts: verdictRuns panels at each rate, without wire pacing and with instant
// meters, setsAtOnce panels of each condition in one line run. Time: pacedRuns panels at
// wire speed with meters of 200 ms a reading, each run that ended on the wire run once
// more; the wall time of all runs per set that passed, against the clean runs'.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchMain.h"
#include "TempFolder.h"
#include "TrialLine.h"

namespace tavobench {
namespace {

// Raise verdictRuns (a multiple of setsAtOnce) for a finer figure: at 1,000 the verdict
// part takes about two minutes on 15 cores.
constexpr unsigned verdictRuns = 1000;
constexpr unsigned setsAtOnce = 50;
constexpr unsigned pacedRuns = 40;

struct Rate {
    const char* kind;   // the fault: flip or drop
    const char* value;  // a byte's chance of it, each direction
    const char* label;
    const char* correctGoal;
    double correctShare;
    double timeGoal;
    bool outsideGoal;  // whether the words sent outside the range have a goal here
};

const Rate rates[] = {
    {"flip", "0.0001", "flips 1 bit in 10,000 bytes", ">= 99.5 %", 99.5, 1.05, true},
    {"drop", "0.0001", "drops 1 byte in 10,000", ">= 99.5 %", 99.5, 1.05, true},
    {"flip", "0.001", "flips 1 bit in 1,000 bytes", ">= 95 %", 95, 1.3, false},
    {"drop", "0.001", "drops 1 byte in 1,000", ">= 95 %", 95, 1.3, false},
};

std::string conditionName(const Rate& rate) { return std::string(rate.kind) + "-" + rate.value; }

std::vector<WireCondition> conditions() {
    std::vector<WireCondition> all{{"clean", {}}};
    for (const Rate& rate : rates) {
        const std::string fault = std::string(rate.kind) + ":" + rate.value;
        all.push_back(
            {conditionName(rate), {"--wire-fault", "to-set:" + fault, "--wire-fault", "from-set:" + fault}});
    }
    return all;
}

// The outcomes of each condition's sets by panel seed.
using BySeed = std::map<unsigned, TrialSet>;
std::map<std::string, BySeed> byCondition(const std::vector<TrialSet>& sets) {
    std::map<std::string, BySeed> all;
    for (const TrialSet& set : sets) all[set.condition][set.seed] = set;
    return all;
}

void add(benchmark::State& state, const std::string& name, double value) { state.counters[name] += value; }

void verdicts(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-wire-bench");
        for (unsigned first = 1; first <= verdictRuns; first += setsAtOnce) {
            TrialLine line(folder, "verdicts" + std::to_string(first), conditions(), first, setsAtOnce, {},
                           first);
            const auto sets = byCondition(line.run(false));
            const BySeed& clean = sets.at("clean");
            for (const auto& [seed, set] : clean) {
                add(state, "clean.passed", set.outcome.passed() ? 1 : 0);
                add(state, "clean.held", set.outcome.wordsHeld ? 1 : 0);
            }
            for (const Rate& rate : rates) {
                const std::string name = conditionName(rate);
                for (const auto& [seed, set] : sets.at(name)) {
                    const SetOutcome& outcome = set.outcome;
                    const SetOutcome& cleanOutcome = clean.at(seed).outcome;
                    add(state, name + ".runs", 1);
                    add(state, name + ".correct", outcome.matches(cleanOutcome) ? 1 : 0);
                    add(state, name + ".wire", outcome.wire ? 1 : 0);
                    add(state, name + ".otherVerdict",
                        !outcome.wire && outcome.verdict != cleanOutcome.verdict ? 1 : 0);
                    add(state, name + ".notHeld", !outcome.wire && !outcome.wordsHeld ? 1 : 0);
                    add(state, name + ".wrong",
                        outcome.passed() && (!outcome.wordsHeld || !cleanOutcome.passed()) ? 1 : 0);
                    add(state, name + ".outside", outcome.wordsOutside);
                }
            }
        }
    }
}

void time(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-wire-bench");
        // Wire seeds of their own, past the verdicts' ones.
        TrialLine line(folder, "paced", conditions(), 1, pacedRuns, wireSpeedOptions(), verdictRuns + 1);
        for (const TrialSet& set : line.run(true)) {
            const bool passed = set.outcome.passed() || (set.ranAgain && set.again.passed());
            add(state, set.condition + ".passed", passed ? 1 : 0);
            add(state, set.condition + ".seconds", set.seconds + set.secondsAgain);
            add(state, set.condition + ".again", set.ranAgain ? 1 : 0);
        }
    }
}

BENCHMARK(verdicts)->Name("verdicts")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(time)->Name("time")->Iterations(1)->Unit(benchmark::kSecond);

std::string count(double value) { return number(value, 0); }

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string verdictRun = "verdicts/iterations:1";
    const std::string timeRun = "time/iterations:1";
    const auto verdict = [&](const std::string& name) { return results.counter(verdictRun, name); };
    const auto timed = [&](const std::string& name) { return results.counter(timeRun, name); };
    const std::string clean = "clean: " + count(verdict("clean.passed")) + " of " + count(verdictRuns) +
                              " passed, words held in " + count(verdict("clean.held"));
    const double cleanPerPass = timed("clean.seconds") / timed("clean.passed");
    std::vector<Figure> figures;
    for (const Rate& rate : rates) {
        const std::string name = conditionName(rate);
        const std::string wire = std::string("wire ") + rate.label + " each way";
        const double runs = verdict(name + ".runs");
        const double correct = 100 * verdict(name + ".correct") / runs;
        figures.push_back({wire + ": runs correct (the clean run's verdict and status, words held)",
                           number(correct, 1, "%") + " (" + count(verdict(name + ".correct")) + " of " +
                               count(runs) + "; " + count(verdict(name + ".wire")) + " ended on the wire, " +
                               count(verdict(name + ".otherVerdict")) + " others with another verdict, " +
                               count(verdict(name + ".notHeld")) + " with words not held)",
                           clean, "", rate.correctGoal, correct >= rate.correctShare});
        const double wrong = verdict(name + ".wrong");
        figures.push_back({wire + ": wrong passes (words the set does not hold, or the clean run failed)",
                           count(wrong) + " of " + count(runs), "", "", "0", wrong == 0});
        const double outside = verdict(name + ".outside");
        Figure sentOutside{wire + ": words sent outside 0..2040", count(outside), "", "", "", std::nullopt};
        if (rate.outsideGoal) {
            sentOutside.goal = "0";
            sentOutside.met = outside == 0;
        }
        figures.push_back(sentOutside);
        const double perPass = timed(name + ".seconds") / timed(name + ".passed");
        figures.push_back(
            {wire + ": wall time per passing set, " + count(pacedRuns) +
                 " sets at wire speed, a run that ended on the wire run once more",
             number(perPass, 2, "s") + " (" + count(timed(name + ".passed")) + " passed, " +
                 count(timed(name + ".again")) + " run again)",
             "clean: " + number(cleanPerPass, 2, "s") + " (" + count(timed("clean.passed")) + " passed)",
             number(perPass / cleanPerPass, 2), "<= " + number(rate.timeGoal, 2) + " x",
             perPass <= rate.timeGoal * cleanPerPass});
    }
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
