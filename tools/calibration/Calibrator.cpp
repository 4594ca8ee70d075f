#include "Calibrator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Colour.h"

namespace {

using whitebalance::Words;
using whitebalance::Xyz;
using Level = CalibrationReading::Level;
using colour::Uv;

// The direct set stores level x 8: the words it can reach within 30..2017.
constexpr int wordStep = 8;
constexpr double lowestSettable = 32;
constexpr double highestSettable = 2016;

// Words as the solver moves them, between the direct set's steps.
using WordValues = std::array<double, 6>;
// u′, v′ of the white at the gain level, then of the grey at the offset level.
using Response = std::array<double, 4>;
using Slope = std::array<std::array<double, 6>, 4>;

WordValues valuesOf(const Words& words) {
    WordValues values{};
    std::copy(words.begin(), words.end(), values.begin());
    return values;
}

std::array<double, 2> uvOf(const Xyz& light) {
    const double denominator = light.X + 15 * light.Y + 3 * light.Z;
    if (denominator <= 0) return {0, 0};
    return {4 * light.X / denominator, 9 * light.Y / denominator};
}

unsigned rowOf(Level level) { return level == Level::Gain ? 0 : 2; }

// Solves a x = b in place by Gaussian elimination with partial pivoting; false when a
// is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N>& b) {
    for (std::size_t column = 0; column < N; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < N; ++row) {
            if (std::abs(a[row][column]) > std::abs(a[pivot][column])) pivot = row;
        }
        if (std::abs(a[pivot][column]) < 1e-300) return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        for (std::size_t row = column + 1; row < N; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (std::size_t k = column; k < N; ++k) a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    for (std::size_t column = N; column-- > 0;) {
        for (std::size_t k = column + 1; k < N; ++k) b[column] -= a[column][k] * b[k];
        b[column] /= a[column][column];
    }
    return true;
}

// What the loop assumes of every panel: Rec. 709 primaries, gamma 2.2, a drive of
// level x gain/1024 + (offset - 1024)/16384 per channel, and a black level. How strong
// each channel is and how much light a black field shows are the panel's own: fitted
// to the first white and grey readings, so the model starts out showing exactly them.
class ResponseModel {
public:
    ResponseModel(double gainLevel, double offsetLevel) : levels_{gainLevel, offsetLevel} {
        const std::array<std::array<double, 2>, 3> primaries = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
        for (std::size_t c = 0; c < 3; ++c) {
            const auto [x, y] = primaries[c];
            primaries_[c] = {x / y, 1, (1 - x - y) / y};
        }
    }

    // False when the readings fit no panel of this kind (a channel without light).
    bool fit(const Words& words, const Xyz& white, const Xyz& grey) {
        const WordValues values = valuesOf(words);
        std::array<std::array<double, 3>, 3> a{};
        std::array<double, 3> strength = {white.X - grey.X, white.Y - grey.Y, white.Z - grey.Z};
        for (std::size_t c = 0; c < 3; ++c) {
            const double difference = drive(levels_[0], values, c) - drive(levels_[1], values, c);
            for (std::size_t row = 0; row < 3; ++row) a[row][c] = primaries_[c][row] * difference;
        }
        if (!solve(a, strength)) return false;
        for (double s : strength) {
            if (!(s > 0) || !std::isfinite(s)) return false;
        }
        strength_ = strength;
        black_ = {0, 0, 0};
        const Xyz shown = light(levels_[1], values);
        black_ = {grey.X - shown.X, grey.Y - shown.Y, grey.Z - shown.Z};
        return true;
    }

    Response response(const WordValues& words) const {
        const auto white = uvOf(light(levels_[0], words));
        const auto grey = uvOf(light(levels_[1], words));
        return {white[0], white[1], grey[0], grey[1]};
    }

    // How far a word's unit moves a channel's drive at the level of a response row.
    double driveScale(unsigned row, unsigned word) const {
        return word < whitebalance::RedOffset ? levels_[row / 2] / 100 / whitebalance::nominalWord
                                              : offsetScale;
    }

private:
    static constexpr double gamma = 2.2;
    static constexpr double offsetScale = 1.0 / 16384;

    static double drive(double level, const WordValues& words, std::size_t c) {
        const double value = level / 100 * words[whitebalance::RedGain + c] / whitebalance::nominalWord +
                             offsetScale * (words[whitebalance::RedOffset + c] - whitebalance::nominalWord);
        return std::pow(std::max(value, 0.0), gamma);
    }

    Xyz light(double level, const WordValues& words) const {
        Xyz sum = black_;
        for (std::size_t c = 0; c < 3; ++c) {
            const double luminance = strength_[c] * drive(level, words, c);
            sum.X += luminance * primaries_[c][0];
            sum.Y += luminance * primaries_[c][1];
            sum.Z += luminance * primaries_[c][2];
        }
        return sum;
    }

    std::array<double, 2> levels_;
    std::array<std::array<double, 3>, 3> primaries_{};
    std::array<double, 3> strength_{};
    Xyz black_;
};

// The model corrected by what the readings taught: each reading's difference from the
// model, carried to other words by a learnt slope, and averaged with weights by the
// reading's noise and by how far it has to be carried.
class LearntResponse {
public:
    LearntResponse(const ResponseModel& model, double meterNoise) : model_(model), meterNoise_(meterNoise) {}

    // The readings from here on are another colour temperature's. The earlier ones still
    // teach the model (the panel is the same), but estimate() no longer takes them.
    void startSession() { ++session_; }

    void observe(const CalibrationReading& reading) {
        const unsigned row = rowOf(reading.level);
        Observation observation{valuesOf(reading.words),
                                row,
                                {},
                                model_.response(valuesOf(reading.words)),
                                noiseOf(reading.light.Y),
                                reading.light.Y,
                                session_};
        const auto measured = uvOf(reading.light);
        for (unsigned i = 0; i < 2; ++i) observation.residual[i] = measured[i] - observation.model[row + i];
        learnSlope(observation);
        observations_.push_back(observation);
    }

    // The response expected at words, from the readings as seen from the anchor.
    Response predict(const WordValues& words, const WordValues& anchor) const {
        Response result = model_.response(words);
        const Response offset = residualAt(anchor);
        for (unsigned row = 0; row < 4; ++row) {
            result[row] += offset[row];
            for (unsigned w = 0; w < 6; ++w) result[row] += slope_[row][w] * (words[w] - anchor[w]);
        }
        return result;
    }

    // What the readings near some words say of one level's light there.
    struct Estimate {
        Uv uv;
        double sigma;  // of u′ and of v′
        double luminance;
    };

    // The light of a level at words from the readings near them (those whose light the
    // model expects to differ by at most reach in u′v′), each carried there by the learnt
    // slope, averaged with weights by its noise and its carry. Only readings near the
    // words count, so the estimate is the set's own light there, not the model's guess.
    std::optional<Estimate> estimate(const WordValues& words, Level level, double reach) const {
        const unsigned row = rowOf(level);
        const Response model = model_.response(words);
        Uv sum;
        double weights = 0;
        double luminance = 0;
        for (const Observation& o : observations_) {
            if (o.row != row || o.session != session_) continue;
            const double change = std::hypot(model[row] - o.model[row], model[row + 1] - o.model[row + 1]);
            if (change > reach) continue;
            const double weight = 1 / (o.sigma * o.sigma + std::pow(nearCarryError * change, 2));
            std::array<double, 2> carried = o.residual;
            for (unsigned i = 0; i < 2; ++i) {
                for (unsigned w = 0; w < 6; ++w) carried[i] += slope_[row + i][w] * (words[w] - o.words[w]);
            }
            sum.u += weight * carried[0];
            sum.v += weight * carried[1];
            weights += weight;
            luminance += weight * o.luminance;
        }
        if (weights == 0) return std::nullopt;
        return Estimate{{model[row] + sum.u / weights, model[row + 1] + sum.v / weights},
                        std::sqrt(1 / weights),
                        luminance / weights};
    }

private:
    struct Observation {
        WordValues words;
        unsigned row;  // 0 for the gain level, 2 for the offset level
        std::array<double, 2> residual;
        Response model;
        double sigma;  // of u′ and v′
        double luminance;
        unsigned session;
    };

    // A reading carried to nearby words is trusted less by a tenth of the change the
    // model expects: the learnt slope is that good at least.
    static constexpr double nearCarryError = 0.1;

    // A carried reading is trusted less by a tenth of the change the model expects
    // between its words and the anchor.
    static constexpr double carryError = 0.03;

    // σ of u′, v′ is about 0.8 of that of x, y near the usual whites.
    double noiseOf(double luminance) const {
        return 0.8 * meterNoise_ * std::sqrt(100 / std::clamp(luminance, 1e-6, 100.0));
    }

    Response residualAt(const WordValues& anchor) const {
        const Response model = model_.response(anchor);
        Response sum{};
        std::array<double, 4> weights{};
        // Another colour temperature's readings guide only the first step of this one.
        std::array<bool, 4> seen{};
        for (const Observation& o : observations_) seen[o.row] = seen[o.row] || o.session == session_;
        for (const Observation& o : observations_) {
            if (seen[o.row] && o.session != session_) continue;
            const double change =
                std::hypot(model[o.row] - o.model[o.row], model[o.row + 1] - o.model[o.row + 1]);
            const double weight = 1 / (o.sigma * o.sigma + std::pow(carryError * change, 2));
            for (unsigned i = 0; i < 2; ++i) {
                double carried = o.residual[i];
                for (unsigned w = 0; w < 6; ++w) carried += slope_[o.row + i][w] * (anchor[w] - o.words[w]);
                sum[o.row + i] += weight * carried;
                weights[o.row + i] += weight;
            }
        }
        for (unsigned row = 0; row < 4; ++row) {
            if (weights[row] > 0) sum[row] /= weights[row];
        }
        return sum;
    }

    // Broyden's update of the slope from the latest earlier reading of the same level at
    // other words, measured in drive units, and damped by how much of the difference is
    // more than the meter's noise.
    void learnSlope(const Observation& latest) {
        const auto earlier = std::find_if(
            observations_.rbegin(), observations_.rend(),
            [&](const Observation& o) { return o.row == latest.row && o.words != latest.words; });
        if (earlier == observations_.rend()) return;
        WordValues step{};
        double norm = 0;
        for (unsigned w = 0; w < 6; ++w) {
            step[w] = latest.words[w] - earlier->words[w];
            norm += std::pow(model_.driveScale(latest.row, w) * step[w], 2);
        }
        const double signal = std::hypot(latest.model[latest.row] - earlier->model[latest.row],
                                         latest.model[latest.row + 1] - earlier->model[latest.row + 1]);
        const double noise = latest.sigma * latest.sigma + earlier->sigma * earlier->sigma;
        const double damping = signal * signal / (signal * signal + 4 * noise);
        for (unsigned i = 0; i < 2; ++i) {
            auto& row = slope_[latest.row + i];
            double miss = latest.residual[i] - earlier->residual[i];
            for (unsigned w = 0; w < 6; ++w) miss -= row[w] * step[w];
            for (unsigned w = 0; w < 6; ++w) {
                row[w] += damping * miss * std::pow(model_.driveScale(latest.row, w), 2) * step[w] / norm;
            }
        }
    }

    const ResponseModel& model_;
    const double meterNoise_;
    unsigned session_ = 0;
    std::vector<Observation> observations_;
    Slope slope_{};
};

// The words a step may move: two gains and two offsets, the third of each held.
struct FreeWords {
    std::array<unsigned, 4> words;
    WordValues held;  // the anchor with any held word at its bound
};

FreeWords freeWords(const WordValues& anchor, unsigned heldGain, unsigned heldOffset,
                    const WordValues& pins) {
    FreeWords free{{}, anchor};
    unsigned n = 0;
    for (unsigned w = 0; w < 6; ++w) {
        if (w == heldGain || w == heldOffset) {
            free.held[w] = pins[w];
        } else {
            free.words[n++] = w;
        }
    }
    return free;
}

}  // namespace

// ---------------------------------------------------------------------------------------

Calibrator::Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading)
    : Calibrator(recipe, link, meter, patterns, std::move(onReading), Options{}) {}

Calibrator::Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading, Options options)
    : recipe_(recipe),
      options_(options),
      link_(link),
      meter_(meter),
      patterns_(patterns),
      onReading_(std::move(onReading)) {}

CalibrationResult Calibrator::run() {
    CalibrationResult result;
    try {
        link_.selectSource(recipe_.referenceSource);
        for (const Recipe::ColourTemperature& temperature : recipe_.colourTemperatures) {
            result.temperatures.push_back(calibrate(temperature));
        }
        copyToSources(result);
    } catch (const MeterError& error) {
        result.failure = error.what();
    } catch (const LinkError& error) {
        result.failure = error.what();
    }
    result.passed = result.failure.empty() &&
                    std::all_of(result.temperatures.begin(), result.temperatures.end(),
                                [](const TemperatureResult& t) { return t.passed; }) &&
                    std::all_of(result.copies.begin(), result.copies.end(),
                                [](const SourceCheck& check) { return check.passed; });
    return result;
}

TemperatureResult Calibrator::calibrate(const Recipe::ColourTemperature& temperature) {
    TemperatureResult result;
    result.choice = temperature.choice;
    result.targetText = temperature.targetText;
    result.target = temperature.target;
    result.gainTolerance = temperature.gainTolerance;
    result.offsetTolerance = temperature.offsetTolerance;
    link_.selectColourTemperature(temperature.choice);
    Session session{temperature, result, link_.readWords(), {}, false};
    adjust(session);
    result.words = session.words;
    result.passed = result.reason.empty() && session.passed;
    if (!result.passed) {
        if (session.current[0]) result.finalGain = *session.current[0];
        if (session.current[1]) result.finalOffset = *session.current[1];
    }
    return result;
}

void Calibrator::copyToSources(CalibrationResult& result) {
    for (unsigned source : recipe_.copyToSources) {
        if (source == recipe_.referenceSource) continue;
        link_.selectSource(source);
        for (const TemperatureResult& temperature : result.temperatures) {
            if (!temperature.passed) continue;
            link_.selectColourTemperature(temperature.choice);
            for (unsigned w = 0; w < temperature.words.size(); ++w) {
                link_.setWord(source, temperature.choice, w,
                              static_cast<std::uint8_t>(temperature.words[w] / wordStep));
            }
            SourceCheck check{source, temperature.choice, false, "", {}};
            check.reading = readingOf(temperature.choice, Level::Gain, link_.readWords(), temperature.target);
            // The check asks whether the copy took: the white within tolerance, or the
            // reference source's confirmed white within the meter's scatter.
            const double scatter = 3 * std::sqrt(2.0) * 0.8 * options_.meterNoise *
                                   std::sqrt(100 / std::clamp(check.reading.light.Y, 1e-6, 100.0));
            check.passed = check.reading.duv <= temperature.gainTolerance ||
                           colour::deltaUv(check.reading.xy, temperature.finalGain.xy) <= scatter;
            if (!check.passed) check.reason = "the copied words miss the target on this source";
            result.copies.push_back(check);
        }
    }
}

CalibrationReading Calibrator::readingOf(unsigned choice, Level level, const Words& words,
                                         const whitebalance::Chromaticity& target) {
    CalibrationReading reading;
    reading.choice = choice;
    reading.level = level;
    reading.levelPercent = level == Level::Gain ? recipe_.gainLevel : recipe_.offsetLevel;
    reading.words = words;
    if (shownLevel_ != reading.levelPercent) {
        patterns_.show(reading.levelPercent);
        shownLevel_ = reading.levelPercent;
    }
    reading.light = meter_.read();
    reading.xy = colour::chromaticity(reading.light);
    reading.duv = colour::deltaUv(reading.xy, target);
    if (onReading_) onReading_(reading);
    return reading;
}

const CalibrationReading& Calibrator::measure(Session& session, Level level) {
    CalibrationReading reading =
        readingOf(session.temperature.choice, level, session.words, session.temperature.target);
    session.result.path.push_back(reading);
    ++session.result.reads;
    auto& current = session.current[level == Level::Gain ? 0 : 1];
    current = std::move(reading);
    return *current;
}

void Calibrator::setWords(Session& session, const Words& words) {
    for (unsigned w = 0; w < words.size(); ++w) {
        if (words[w] == session.words[w]) continue;
        link_.setWord(recipe_.referenceSource, session.temperature.choice, w,
                      static_cast<std::uint8_t>(words[w] / wordStep));
        session.words[w] = static_cast<std::uint16_t>(words[w] / wordStep * wordStep);
    }
    session.current = {};
    if (recipe_.settleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(recipe_.settleMs));
}

double Calibrator::tolerance(const Session& session, Level level) const {
    return level == Level::Gain ? session.temperature.gainTolerance : session.temperature.offsetTolerance;
}

bool Calibrator::within(const Session& session, const CalibrationReading& reading) const {
    return reading.duv <= tolerance(session, reading.level);
}

bool Calibrator::confirmed(const Session& session) const {
    return std::all_of(session.current.begin(), session.current.end(),
                       [&](const auto& reading) { return reading && within(session, *reading); });
}

bool Calibrator::confirm(Session& session) const {
    if (!confirmed(session)) return false;
    session.passed = true;
    session.result.finalGain = *session.current[0];
    session.result.finalOffset = *session.current[1];
    return true;
}

bool Calibrator::spent(const Session& session) const { return session.result.reads >= recipe_.maxReads; }

void Calibrator::failSpent(Session& session) const {
    session.result.reason =
        "not within tolerance after " + std::to_string(session.result.reads) + " readings";
}

// ---------------------------------------------------------------------------------------
// The model-driven loop.

namespace {

class ModelStep {
public:
    ModelStep(const LearntResponse& response, const Response& target, std::array<double, 4> tolerances)
        : response_(response), target_(target), tolerances_(tolerances) {}

    // The words that hit the target as the model sees it from the anchor, or the name of
    // the word that would have to leave the set's range.
    struct Outcome {
        Words words{};
        std::string reason;
    };

    Outcome next(const WordValues& anchor, const Words& current, double damping) const {
        WordValues pins = anchor;
        unsigned heldGain = whitebalance::GreenGain;
        unsigned heldOffset = whitebalance::GreenOffset;
        FreeWords free = freeWords(anchor, heldGain, heldOffset, pins);
        WordValues solved = solveFor(free, anchor);
        // A red or blue word beyond the range is held at its bound, and the green one of
        // its kind moves instead.
        for (unsigned w : {whitebalance::RedGain, whitebalance::BlueGain, whitebalance::RedOffset,
                           whitebalance::BlueOffset}) {
            const bool gain = w < whitebalance::RedOffset;
            unsigned& held = gain ? heldGain : heldOffset;
            const unsigned green = gain ? whitebalance::GreenGain : whitebalance::GreenOffset;
            if (inRange(solved[w]) || held != green) continue;
            held = w;
            pins[w] = clampWord(solved[w]);
            free = freeWords(anchor, heldGain, heldOffset, pins);
            solved = solveFor(free, anchor);
        }
        Outcome outcome;
        for (unsigned w = 0; w < 6; ++w) {
            if (inRange(solved[w])) continue;
            const double bound = solved[w] < lowestSettable ? lowestSettable : highestSettable;
            if (current[w] == bound) {
                outcome.reason =
                    std::string(whitebalance::wordNames[w]) + " would have to go " +
                    (bound == lowestSettable ? "below " + std::to_string(whitebalance::lowestWord)
                                             : "above " + std::to_string(whitebalance::highestWord));
                return outcome;
            }
            solved[w] = bound;
        }
        for (unsigned w = 0; w < 6; ++w) solved[w] = anchor[w] + damping * (solved[w] - anchor[w]);
        outcome.words = damping < 1 ? nearest(solved) : bestOnGrid(solved, anchor, free, heldGain);
        return outcome;
    }

private:
    static bool inRange(double word) { return word >= lowestSettable && word <= highestSettable; }

    static double clampWord(double word) { return std::clamp(word, lowestSettable, highestSettable); }

    // Newton's method on the learnt response for the four free words.
    WordValues solveFor(const FreeWords& free, const WordValues& anchor) const {
        WordValues words = free.held;
        for (int iteration = 0; iteration < 30; ++iteration) {
            const Response at = response_.predict(words, anchor);
            std::array<double, 4> miss{};
            for (unsigned row = 0; row < 4; ++row) miss[row] = target_[row] - at[row];
            std::array<std::array<double, 4>, 4> jacobian{};
            for (unsigned k = 0; k < 4; ++k) {
                WordValues moved = words;
                moved[free.words[k]] += 1;
                const Response there = response_.predict(moved, anchor);
                for (unsigned row = 0; row < 4; ++row) jacobian[row][k] = there[row] - at[row];
            }
            if (!solve(jacobian, miss)) break;
            // Far outside the range the model means nothing: steps stay within reach.
            double largest = 0;
            for (double m : miss) largest = std::max(largest, std::abs(m));
            const double scale = largest > 256 ? 256 / largest : 1;
            for (unsigned k = 0; k < 4; ++k) {
                words[free.words[k]] = std::clamp(words[free.words[k]] + scale * miss[k], -1024.0, 4096.0);
            }
            if (largest < 0.01) break;
        }
        return words;
    }

    static Words nearest(const WordValues& words) {
        Words result{};
        for (unsigned w = 0; w < 6; ++w) {
            result[w] = static_cast<std::uint16_t>(clampWord(std::round(words[w] / wordStep) * wordStep));
        }
        return result;
    }

public:
    // The larger of the two levels' expected misses, in tolerances.
    double expectedMiss(const Words& words) const {
        const WordValues at = valuesOf(words);
        const Response expected = response_.predict(at, at);
        double worst = 0;
        for (unsigned level = 0; level < 2; ++level) {
            const double miss = std::hypot(expected[2 * level] - target_[2 * level],
                                           expected[2 * level + 1] - target_[2 * level + 1]);
            worst = std::max(worst, miss / tolerances_[2 * level]);
        }
        return worst;
    }

private:
    double score(const Words& words, const WordValues& anchor) const {
        const Response at = response_.predict(valuesOf(words), anchor);
        double sum = 0;
        for (unsigned level = 0; level < 2; ++level) {
            const double miss =
                std::hypot(at[2 * level] - target_[2 * level], at[2 * level + 1] - target_[2 * level + 1]);
            sum += std::pow(miss / tolerances_[2 * level], 2);
        }
        return sum;
    }

    // Of the grid points around the solution, the one the model expects nearest the
    // target. The held gain may move by one step too: three gains make a finer grid of
    // whites than two.
    Words bestOnGrid(const WordValues& solved, const WordValues& anchor, const FreeWords& free,
                     unsigned heldGain) const {
        Words best = nearest(solved);
        double bestScore = score(best, anchor);
        for (int nudge : {-wordStep, 0, wordStep}) {
            for (unsigned corner = 0; corner < 16; ++corner) {
                Words candidate = best;
                candidate[heldGain] = static_cast<std::uint16_t>(clampWord(solved[heldGain] + nudge));
                for (unsigned k = 0; k < 4; ++k) {
                    const double below = std::floor(solved[free.words[k]] / wordStep) * wordStep;
                    candidate[free.words[k]] =
                        static_cast<std::uint16_t>(clampWord((corner >> k & 1) ? below + wordStep : below));
                }
                const double candidateScore = score(candidate, anchor);
                if (candidateScore < bestScore) {
                    best = candidate;
                    bestScore = candidateScore;
                }
            }
        }
        return best;
    }

    const LearntResponse& response_;
    Response target_;
    std::array<double, 4> tolerances_;
};

}  // namespace

// What the loop has learnt of the panel, kept from one colour temperature to the next.
struct Calibrator::Panel {
    Panel(const ResponseModel& fitted, double meterNoise) : model(fitted), response(model, meterNoise) {}

    ResponseModel model;
    LearntResponse response;
};

Calibrator::~Calibrator() = default;

namespace {

// u′v′ back to x, y.
whitebalance::Chromaticity xyOf(const Uv& uv) {
    const double denominator = 6 * uv.u - 16 * uv.v + 12;
    return {9 * uv.u / denominator, 4 * uv.v / denominator};
}

}  // namespace

void Calibrator::adjust(Session& session) {
    if (panel_) {
        panel_->response.startSession();
    } else {
        measure(session, Level::Gain);
        measure(session, Level::Offset);
        ResponseModel model(recipe_.gainLevel, recipe_.offsetLevel);
        if (!model.fit(session.words, session.current[0]->light, session.current[1]->light)) {
            session.result.reason = "the first readings show a channel without light";
            return;
        }
        panel_ = std::make_unique<Panel>(model, options_.meterNoise);
        panel_->response.observe(*session.current[0]);
        panel_->response.observe(*session.current[1]);
    }
    LearntResponse& response = panel_->response;

    const auto target = colour::uvPrime(session.temperature.target);
    const double gainTolerance = tolerance(session, Level::Gain);
    const double offsetTolerance = tolerance(session, Level::Offset);
    const ModelStep step(response, {target.u, target.v, target.u, target.v},
                         {gainTolerance, gainTolerance, offsetTolerance, offsetTolerance});

    // A level passes when its estimate is inside by this many of the estimate's own
    // standard deviations.
    constexpr double confidence = 1.5;
    // What the readings near the current words say of a level, as a reading at them.
    const auto judged = [&](Level level) -> std::optional<CalibrationReading> {
        const auto estimate = response.estimate(valuesOf(session.words), level, tolerance(session, level));
        if (!estimate) return std::nullopt;
        CalibrationReading reading;
        reading.choice = session.temperature.choice;
        reading.level = level;
        reading.levelPercent = level == Level::Gain ? recipe_.gainLevel : recipe_.offsetLevel;
        reading.words = session.words;
        reading.xy = xyOf(estimate->uv);
        reading.light = {reading.xy.x / reading.xy.y * estimate->luminance, estimate->luminance,
                         (1 - reading.xy.x - reading.xy.y) / reading.xy.y * estimate->luminance};
        reading.duv = std::hypot(estimate->uv.u - target.u, estimate->uv.v - target.v);
        // Within tolerance with a margin of the estimate's own scatter.
        reading.duv += confidence * estimate->sigma;
        return reading;
    };
    const auto passes = [&](Level level) {
        const auto reading = judged(level);
        return reading && reading->duv <= tolerance(session, level);
    };
    // The worse level's judged miss, in tolerances; unknown before it is read here.
    const auto error = [&] {
        double worst = 0;
        for (Level level : {Level::Gain, Level::Offset}) {
            const auto reading = judged(level);
            if (!reading) return std::numeric_limits<double>::infinity();
            worst = std::max(worst, reading->duv / tolerance(session, level));
        }
        return worst;
    };
    // A result worse than the best point's by more than the meter's scatter means the
    // step went wrong.
    const double scatter = 2 * options_.meterNoise * std::max(1 / gainTolerance, 3 / offsetTolerance);
    // Below this expected miss (in tolerances) the words are left alone: a level that is
    // not yet sure is read again rather than chased.
    constexpr double settled = 0.5;

    Words best = session.words;
    double bestError = error();
    WordValues anchor = valuesOf(session.words);
    double damping = 1;
    while (!(passes(Level::Gain) && passes(Level::Offset))) {
        if (spent(session)) return failSpent(session);
        const ModelStep::Outcome outcome = step.next(anchor, session.words, damping);
        if (!outcome.reason.empty()) {
            session.result.reason = outcome.reason;
            return;
        }
        if (outcome.words == session.words || step.expectedMiss(session.words) <= settled) {
            for (Level level : {Level::Gain, Level::Offset}) {
                if (passes(level)) continue;
                if (spent(session)) return failSpent(session);
                response.observe(measure(session, level));
            }
            continue;
        }
        setWords(session, outcome.words);
        for (Level level : {Level::Gain, Level::Offset}) {
            // A white the readings already place well inside at these words (an offset
            // moved) needs no reading of its own.
            if (level == Level::Gain && passes(level)) continue;
            if (spent(session)) return failSpent(session);
            response.observe(measure(session, level));
        }
        const double now = error();
        if (now < bestError) {
            best = session.words;
            bestError = now;
            anchor = valuesOf(session.words);
            damping = std::min(1.0, 2 * damping);
        } else if (now > 1 && now > bestError + scatter) {
            anchor = valuesOf(best);
            damping /= 2;
        } else {
            anchor = valuesOf(session.words);
        }
    }
    session.passed = true;
    session.result.finalGain = *judged(Level::Gain);
    session.result.finalOffset = *judged(Level::Offset);
}
