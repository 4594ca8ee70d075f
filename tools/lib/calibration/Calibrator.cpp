#include "Calibrator.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Colour.h"
#include "StopSignal.h"

namespace {

using whitebalance::Words;
using whitebalance::Xyz;
using Level = CalibrationReading::Level;
using colour::Uv;

// The direct set stores level x 8: the words it can reach within 30..2017.
constexpr int wordStep = 8;
constexpr double lowestSettable = 32;
constexpr double highestSettable = 2016;

// A stop signal seen between the set's and the meter's own waits, which end on it too.
class Stopped : public std::runtime_error {
public:
    explicit Stopped(int signal) : std::runtime_error("stopped by signal " + std::to_string(signal)) {}
};

// Waits as long as asked, ending early only on a stop signal, which then throws. The
// stop signals are blocked outside such waits (once StopSignal::install has run), so
// one that came in between is pending and taken here, even by a wait of no time.
void waitOrStop(std::chrono::nanoseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        const auto left =
            std::max(until - std::chrono::steady_clock::now(), std::chrono::nanoseconds::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<std::time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        ::ppoll(nullptr, 0, &wait, StopSignal::waitMask());
        if (StopSignal::received() != 0) throw Stopped(StopSignal::received());
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

void stopOnSignal() { waitOrStop(std::chrono::nanoseconds::zero()); }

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

// The covariance of u′ and v′: uu, uv, vv.
using Covariance = std::array<double, 3>;

// The scatter of one reading in u′v′: the meter's σ of x and y at its luminance (σ at
// 100 cd/m² and above, growing as 1/√Y below), through the derivatives of u′, v′ by x, y.
Covariance readingScatter(const whitebalance::Chromaticity& xy, double luminance, double meterNoise) {
    const double sigma = meterNoise * std::sqrt(100 / std::clamp(luminance, 1e-6, 100.0));
    const double d = -2 * xy.x + 12 * xy.y + 3;
    const double ux = (4 * d + 8 * xy.x) / (d * d);
    const double uy = -48 * xy.x / (d * d);
    const double vx = 18 * xy.y / (d * d);
    const double vy = (9 * d - 108 * xy.y) / (d * d);
    const double s2 = sigma * sigma;
    return {s2 * (ux * ux + uy * uy), s2 * (ux * vx + uy * vy), s2 * (vx * vx + vy * vy)};
}

// What some readings say of one level's light at some words.
struct Estimate {
    Uv uv;
    Covariance covariance{};
    double luminance = 0;
};

double normalBelow(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The chance that the light, normally scattered about the estimate, lies outside the
// tolerance circle about the target: in the covariance's own axes the circle is cut
// into chords, each weighed by the scatter along the other axis (Simpson's rule over
// the circle's angle).
double outsideChance(const Estimate& estimate, const Uv& target, double tolerance) {
    const auto [a, b, c] = estimate.covariance;
    const double middle = (a + c) / 2;
    const double spread = std::hypot((a - c) / 2, b);
    const double major = middle + spread;
    const double minor = std::max(middle - spread, 0.0);
    const double du = target.u - estimate.uv.u;
    const double dv = target.v - estimate.uv.v;
    if (major < std::pow(1e-4 * tolerance, 2)) return std::hypot(du, dv) > tolerance ? 1 : 0;
    const double angle = spread > 0 ? 0.5 * std::atan2(2 * b, a - c) : 0;
    const double along = du * std::cos(angle) + dv * std::sin(angle);
    const double across = -du * std::sin(angle) + dv * std::cos(angle);
    const double sigmaAlong = std::sqrt(major);
    const double sigmaAcross = std::sqrt(std::max(minor, 1e-300));
    constexpr int intervals = 256;
    const double step = std::numbers::pi / intervals;
    double inside = 0;
    for (int i = 0; i <= intervals; ++i) {
        const double theta = -std::numbers::pi / 2 + step * i;
        const double half = tolerance * std::cos(theta);
        const double e = along + tolerance * std::sin(theta);
        const double density =
            std::exp(-0.5 * e * e / major) / (sigmaAlong * std::sqrt(2 * std::numbers::pi));
        const double chord =
            normalBelow((across + half) / sigmaAcross) - normalBelow((across - half) / sigmaAcross);
        const double weight = (i == 0 || i == intervals) ? 1 : (i % 2 == 1 ? 4 : 2);
        inside += weight * density * chord * half;
    }
    return std::clamp(1 - inside * step / 3, 0.0, 1.0);
}

// A level passes when the chance that its light lies outside the tolerance, by what
// the readings at its words say, is at most the recipe's false_pass_chance. Its default,
// 5e-4, passed none outside on thousands of seeded panels; 1e-3 passed one colour
// temperature in some 8000 just outside (by 2 % of the tolerance).

// The readings of a level at exactly these words, averaged: the meter's scatter
// shrinks by their number.
std::optional<Estimate> estimateAt(const std::vector<CalibrationReading>& path, const Words& words,
                                   Level level, double meterNoise) {
    Estimate estimate;
    double n = 0;
    for (const CalibrationReading& reading : path) {
        if (reading.level != level || reading.words != words) continue;
        const Uv uv = colour::uvPrime(reading.xy);
        estimate.uv.u += uv.u;
        estimate.uv.v += uv.v;
        estimate.luminance += reading.light.Y;
        const Covariance scatter = readingScatter(reading.xy, reading.light.Y, meterNoise);
        for (unsigned k = 0; k < 3; ++k) estimate.covariance[k] += scatter[k];
        ++n;
    }
    if (n == 0) return std::nullopt;
    estimate.uv = {estimate.uv.u / n, estimate.uv.v / n};
    estimate.luminance /= n;
    for (double& c : estimate.covariance) c /= n * n;
    return estimate;
}

// One level's part in a verdict the readings ran out before: the estimate the verdict
// judged, none when the level was not read at the final words.
struct Judged {
    const char* level;
    std::optional<Estimate> estimate;
    double tolerance;
    bool passed;
};

const char* levelName(Level level) { return level == Level::Gain ? "gain" : "offset"; }

// The estimate's uncertainty as one figure: σ along the covariance's major axis.
double sigmaOf(const Estimate& estimate) {
    const auto [a, b, c] = estimate.covariance;
    return std::sqrt((a + c) / 2 + std::hypot((a - c) / 2, b));
}

// The farthest from the target, in the estimate's direction, that an estimate of this
// uncertainty would have passed at; none when not even one on the target would.
std::optional<double> passingDistance(const Estimate& estimate, const Uv& target, double tolerance,
                                      double falsePassChance) {
    double du = estimate.uv.u - target.u;
    double dv = estimate.uv.v - target.v;
    const double length = std::hypot(du, dv);
    du = length > 0 ? du / length : 1;
    dv = length > 0 ? dv / length : 0;
    const auto passesAt = [&](double distance) {
        Estimate moved = estimate;
        moved.uv = {target.u + du * distance, target.v + dv * distance};
        return outsideChance(moved, target, tolerance) <= falsePassChance;
    };
    if (!passesAt(0)) return std::nullopt;
    double inside = 0;
    double outside = tolerance;
    for (int i = 0; i < 40; ++i) {
        const double middle = (inside + outside) / 2;
        (passesAt(middle) ? inside : outside) = middle;
    }
    return inside;
}

// Why the readings ran out, level by level: an estimate outside the tolerance is "not
// within tolerance"; one inside that the verdict could not prove says what would have
// passed at its uncertainty.
std::string spentReason(unsigned reads, const std::array<Judged, 2>& levels, const Uv& target,
                        double falsePassChance) {
    std::string reason = "after " + std::to_string(reads) + " readings";
    const char* separator = ", ";
    for (const Judged& judged : levels) {
        if (judged.passed) continue;
        reason += separator + std::string(judged.level);
        separator = "; ";
        if (!judged.estimate) {
            reason += " not read at the final words";
            continue;
        }
        const double duv = std::hypot(judged.estimate->uv.u - target.u, judged.estimate->uv.v - target.v);
        const bool outside = duv > judged.tolerance;
        char text[300];
        std::snprintf(text, sizeof text,
                      " %s within tolerance: its estimate Δu′v′ %.4f ± %.4f (σ), tolerance %.4f",
                      outside ? "not" : "not proven", duv, sigmaOf(*judged.estimate), judged.tolerance);
        reason += text;
        if (outside) continue;
        if (const auto passing =
                passingDistance(*judged.estimate, target, judged.tolerance, falsePassChance)) {
            std::snprintf(text, sizeof text,
                          ": at that uncertainty the false-pass chance %g passes %.4f or less",
                          falsePassChance, *passing);
        } else {
            std::snprintf(text, sizeof text,
                          ": at that uncertainty no estimate passes the false-pass chance %g; more readings "
                          "at the final words were needed",
                          falsePassChance);
        }
        reason += text;
    }
    return reason;
}

// u′v′ back to x, y.
whitebalance::Chromaticity xyOf(const Uv& uv) {
    const double denominator = 6 * uv.u - 16 * uv.v + 12;
    return {9 * uv.u / denominator, 4 * uv.v / denominator};
}

// An estimate of a level's light as a reading like one taken at its words.
CalibrationReading readingFrom(const CalibrationReading& like, const Estimate& estimate, const Uv& target) {
    CalibrationReading reading = like;
    reading.xy = xyOf(estimate.uv);
    reading.light = {reading.xy.x / reading.xy.y * estimate.luminance, estimate.luminance,
                     (1 - reading.xy.x - reading.xy.y) / reading.xy.y * estimate.luminance};
    reading.duv = std::hypot(estimate.uv.u - target.u, estimate.uv.v - target.v);
    return reading;
}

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

// What the loop assumes of every panel: Rec. 709 primaries, a drive of level x
// gain/1024 + (offset - 1024)/16384 per channel, a power law and a black level. Each
// channel's strength and gamma are the panel's own: each of the first white and grey
// readings is taken apart into the three channels' luminances by the primaries, and
// the two levels of a channel give its gamma and strength; the black level is what the
// grey shows beyond that, so the model starts out showing the grey exactly.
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
        std::array<double, 3> high = {white.X, white.Y, white.Z};
        std::array<double, 3> low = {grey.X, grey.Y, grey.Z};
        std::array<std::array<double, 3>, 3> a{};
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t row = 0; row < 3; ++row) a[row][c] = primaries_[c][row];
        }
        if (!solve(a, high) || !solve(a, low)) return false;
        for (std::size_t c = 0; c < 3; ++c) {
            const double bright = linearDrive(levels_[0], values, c);
            const double dim = linearDrive(levels_[1], values, c);
            if (!(high[c] > low[c] && low[c] > 0 && bright > dim && dim > 0)) return false;
            gamma_[c] =
                std::clamp(std::log(high[c] / low[c]) / std::log(bright / dim), lowestGamma, highestGamma);
            strength_[c] = high[c] / std::pow(bright, gamma_[c]);
            if (!std::isfinite(strength_[c])) return false;
        }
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

    // How far the words move a level's u′v′ between two sets of words, each word's
    // share taken on its own and their sizes added: the scale of the model's error on
    // that change, which no cancellation between the words hides.
    double reachBetween(const WordValues& from, const WordValues& to, unsigned row) const {
        const Response start = response(from);
        double sum = 0;
        for (unsigned w = 0; w < 6; ++w) {
            if (from[w] == to[w]) continue;
            WordValues moved = from;
            moved[w] = to[w];
            const Response there = response(moved);
            sum += std::hypot(there[row] - start[row], there[row + 1] - start[row + 1]);
        }
        return sum;
    }

    // How far a word's unit moves a channel's drive at the level of a response row.
    double driveScale(unsigned row, unsigned word) const {
        return word < whitebalance::RedOffset ? levels_[row / 2] / 100 / whitebalance::nominalWord
                                              : offsetScale;
    }

private:
    // Beyond these the readings are not of a display's channel.
    static constexpr double lowestGamma = 1.5;
    static constexpr double highestGamma = 3.2;
    static constexpr double offsetScale = 1.0 / 16384;

    static double linearDrive(double level, const WordValues& words, std::size_t c) {
        return level / 100 * words[whitebalance::RedGain + c] / whitebalance::nominalWord +
               offsetScale * (words[whitebalance::RedOffset + c] - whitebalance::nominalWord);
    }

    double drive(double level, const WordValues& words, std::size_t c) const {
        return std::pow(std::max(linearDrive(level, words, c), 0.0), gamma_[c]);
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
    std::array<double, 3> gamma_{};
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
                                readingScatter(reading.xy, reading.light.Y, meterNoise_),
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

    // The light of a level at words by the readings of this colour temperature whose
    // light the model expects within reach of it in u′v′: each carried there by the model
    // alone (a reading's difference from the model taken as the same at both words), and
    // weighted by its noise and its carry. The carry's error counts as scatter of
    // carryScatter times the larger of the change and a part of its reach, the same way
    // for every reading: it adds in full to the estimate's uncertainty, on top of the
    // readings' own scatter. No learnt slope enters: it is fitted to these same readings.
    std::optional<Estimate> estimate(const WordValues& words, Level level, double reach) const {
        const unsigned row = rowOf(level);
        const Response model = model_.response(words);
        std::array<double, 2> sum{};
        Covariance scatter{};
        double weights = 0;
        double carry = 0;
        double luminance = 0;
        struct Used {
            const Observation* observation;
            double change;
            double weight;
        };
        std::vector<Used> used;
        for (const Observation& o : observations_) {
            if (o.row != row || o.session != session_) continue;
            const double net = std::hypot(model[row] - o.model[row], model[row + 1] - o.model[row + 1]);
            if (net > reach) continue;
            const double change = std::max(net, reachShare * model_.reachBetween(o.words, words, row));
            const double noise = o.covariance[0] + o.covariance[2];
            const double weight = 1 / std::max(noise + std::pow(carryScatter * change, 2), resolution);
            used.push_back({&o, change, weight});
            weights += weight;
        }
        if (weights == 0) return std::nullopt;
        for (const auto& [o, change, weight] : used) {
            const double share = weight / weights;
            for (unsigned i = 0; i < 2; ++i) sum[i] += share * o->residual[i];
            for (unsigned k = 0; k < 3; ++k) scatter[k] += share * share * o->covariance[k];
            carry += share * carryScatter * change;
            luminance += share * o->luminance;
        }
        scatter[0] += carry * carry;
        scatter[2] += carry * carry;
        return Estimate{{model[row] + sum[0], model[row + 1] + sum[1]}, scatter, luminance};
    }

private:
    struct Observation {
        WordValues words;
        unsigned row;  // 0 for the gain level, 2 for the offset level
        std::array<double, 2> residual;
        Response model;
        Covariance covariance;  // the meter's scatter of this reading
        double luminance;
        unsigned session;
    };

    // The least variance of u′, v′ a weight assumes: a meter without scatter still reads
    // to a resolution.
    static constexpr double resolution = 1e-14;

    // The model's error on a change of the light, as a standard deviation. Over a
    // thousand seeded panels, the model fitted at the nominal words and the words moved
    // about their calibrated values by up to 4 direct-set steps of a gain and 16 of an
    // offset, the error (its length in u′v′) against 0.08 of the larger of the change
    // and 0.3 of its reach was at most 1.3 in 99 cases of 100 and 1.7 in 999 of 1000 at
    // either level, 2.6 at worst: well within what a normal scatter of that size gives.
    static constexpr double carryScatter = 0.08;
    static constexpr double reachShare = 0.3;

    // A carried reading is trusted less by a tenth of the change the model expects
    // between its words and the anchor.
    static constexpr double carryError = 0.03;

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
            const double weight =
                1 /
                std::max(o.covariance[0] + o.covariance[2] + std::pow(carryError * change, 2), resolution);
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
        const double noise =
            (latest.covariance[0] + latest.covariance[2] + earlier->covariance[0] + earlier->covariance[2]) /
            2;
        const double damping = signal * signal / std::max(signal * signal + 4 * noise, resolution);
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
            calibrate(temperature, result.temperatures);
        }
        copyToSources(result);
    } catch (const std::runtime_error& error) {
        // The meter, the set or a stop signal; what was in progress says how it ended.
        result.failure = error.what();
    }
    result.passed = result.failure.empty() &&
                    std::all_of(result.temperatures.begin(), result.temperatures.end(),
                                [](const TemperatureResult& t) { return t.passed; }) &&
                    std::all_of(result.copies.begin(), result.copies.end(),
                                [](const SourceCheck& check) { return check.passed; });
    return result;
}

void Calibrator::calibrate(const Recipe::ColourTemperature& temperature,
                           std::vector<TemperatureResult>& results) {
    link_.selectColourTemperature(temperature.choice);
    const Words start = link_.readWords();
    TemperatureResult& result = results.emplace_back();
    result.choice = temperature.choice;
    result.targetText = temperature.targetText;
    result.target = temperature.target;
    result.gainTolerance = temperature.gainTolerance;
    result.offsetTolerance = temperature.offsetTolerance;
    Session session{temperature, result, start, {}, false, {}};
    try {
        adjust(session);
    } catch (const MeterError& error) {
        // A meter stopped by a signal ends as the set does: at once.
        endEarly(session, start, error.what(), StopSignal::received() == 0);
        throw;
    } catch (const std::runtime_error& error) {
        // The set (a port fault, a silence, a refusal) or a stop signal: nothing more is sent.
        endEarly(session, start, error.what(), false);
        throw;
    }
    result.words = session.words;
    result.wordsInSet = session.words;
    result.passed = result.reason.empty() && session.passed;
    if (!result.passed) {
        if (session.current[0]) result.finalGain = *session.current[0];
        if (session.current[1]) result.finalOffset = *session.current[1];
    }
}

void Calibrator::endEarly(Session& session, const Words& start, const std::string& why, bool mayWrite) {
    TemperatureResult& result = session.result;
    result.incomplete = true;
    result.words = session.words;
    if (session.current[0]) result.finalGain = *session.current[0];
    if (session.current[1]) result.finalOffset = *session.current[1];
    std::string reason = "the run ended here: " + why;
    if (session.words == start) {
        reason += "; no word had changed";
    } else if (!mayWrite) {
        reason += "; nothing more was written";
    } else {
        try {
            setWords(session, start);
            reason += "; its starting words were put back";
        } catch (const std::runtime_error& error) {
            reason += std::string("; putting its starting words back failed: ") + error.what();
        }
    }
    if (const auto& lost = session.unacknowledged) {
        reason += "; " + std::string(whitebalance::wordNames[lost->word]) + " was sent " +
                  std::to_string(lost->sent) + " without an acknowledgement, so the set holds that or " +
                  std::to_string(session.words[lost->word]);
    }
    result.wordsInSet = session.words;
    result.reason = reason;
}

void Calibrator::copyToSources(CalibrationResult& result) {
    for (unsigned source : recipe_.copyToSources) {
        if (source == recipe_.referenceSource) continue;
        link_.selectSource(source);
        for (TemperatureResult& temperature : result.temperatures) {
            if (!temperature.passed) continue;
            SourceCheck check{source, temperature.choice, false, false, "", {}};
            unsigned written = 0;
            try {
                link_.selectColourTemperature(temperature.choice);
                for (unsigned w = 0; w < temperature.words.size(); ++w, ++written) {
                    stopOnSignal();
                    link_.setWord(source, temperature.choice, w,
                                  static_cast<std::uint8_t>(temperature.words[w] / wordStep));
                }
                check.reading =
                    readingOf(temperature.choice, Level::Gain, link_.readWords(), temperature.target, true);
            } catch (const std::runtime_error& error) {
                check.incomplete = true;
                check.reason = "the run ended here, " +
                               (written == temperature.words.size()
                                    ? std::string("with the words copied")
                                    : "with " + std::to_string(written) + " of the 6 words copied") +
                               ": " + error.what();
                result.copies.push_back(check);
                throw;
            }
            ++temperature.copyChecks;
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
                                         const whitebalance::Chromaticity& target, bool copyCheck) {
    stopOnSignal();
    CalibrationReading reading;
    reading.choice = choice;
    reading.copyCheck = copyCheck;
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
    current = reading;
    return *current;
}

void Calibrator::setWords(Session& session, const Words& words) {
    for (unsigned w = 0; w < words.size(); ++w) {
        if (words[w] == session.words[w]) continue;
        stopOnSignal();
        const auto sent = static_cast<std::uint16_t>(words[w] / wordStep * wordStep);
        // Until the set acknowledges it, the word may or may not have taken.
        session.unacknowledged = Session::Unacknowledged{w, sent};
        link_.setWord(recipe_.referenceSource, session.temperature.choice, w,
                      static_cast<std::uint8_t>(words[w] / wordStep));
        session.unacknowledged.reset();
        session.words[w] = sent;
    }
    session.current = {};
    if (recipe_.settleMs > 0) waitOrStop(std::chrono::milliseconds(recipe_.settleMs));
}

double Calibrator::tolerance(const Session& session, Level level) const {
    return level == Level::Gain ? session.temperature.gainTolerance : session.temperature.offsetTolerance;
}

bool Calibrator::within(const Session& session, const CalibrationReading& reading) const {
    return reading.duv <= tolerance(session, reading.level);
}

bool Calibrator::sure(const Session& session, Level level) const {
    if (!session.current[level == Level::Gain ? 0 : 1]) return false;
    const auto estimate = estimateAt(session.result.path, session.words, level, options_.meterNoise);
    return estimate && outsideChance(*estimate, colour::uvPrime(session.temperature.target),
                                     tolerance(session, level)) <= recipe_.falsePassChance;
}

bool Calibrator::confirm(Session& session) const {
    if (!(sure(session, Level::Gain) && sure(session, Level::Offset))) return false;
    session.passed = true;
    const auto target = colour::uvPrime(session.temperature.target);
    const auto& path = session.result.path;
    session.result.finalGain = readingFrom(
        *session.current[0], *estimateAt(path, session.words, Level::Gain, options_.meterNoise), target);
    session.result.finalOffset = readingFrom(
        *session.current[1], *estimateAt(path, session.words, Level::Offset, options_.meterNoise), target);
    return true;
}

bool Calibrator::spent(const Session& session) const { return session.result.reads >= recipe_.maxReads; }

void Calibrator::failSpent(Session& session) const {
    const auto judged = [&](Level level) {
        const bool read = session.current[level == Level::Gain ? 0 : 1].has_value();
        return Judged{
            levelName(level),
            read ? estimateAt(session.result.path, session.words, level, options_.meterNoise) : std::nullopt,
            tolerance(session, level), sure(session, level)};
    };
    session.result.reason = spentReason(session.result.reads, {judged(Level::Gain), judged(Level::Offset)},
                                        colour::uvPrime(session.temperature.target), recipe_.falsePassChance);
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
        for (std::size_t level = 0; level < 2; ++level) {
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
        for (std::size_t level = 0; level < 2; ++level) {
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

    // Readings whose light the model expects further than this many tolerances from the
    // current words' do not count towards its estimate.
    constexpr double reach = 2;
    // What the readings say of a level at the current words: none before it is read
    // again after the last change.
    const auto judged = [&](Level level) -> std::optional<Estimate> {
        if (!session.current[level == Level::Gain ? 0 : 1]) return std::nullopt;
        return response.estimate(valuesOf(session.words), level, reach * tolerance(session, level));
    };
    const auto passes = [&](Level level) {
        const auto estimate = judged(level);
        return estimate &&
               outsideChance(*estimate, target, tolerance(session, level)) <= recipe_.falsePassChance;
    };
    // The worse level's estimated miss, in tolerances; unknown before both are read.
    const auto error = [&] {
        double worst = 0;
        for (Level level : {Level::Gain, Level::Offset}) {
            const auto estimate = judged(level);
            if (!estimate) return std::numeric_limits<double>::infinity();
            const double miss = std::hypot(estimate->uv.u - target.u, estimate->uv.v - target.v);
            worst = std::max(worst, miss / tolerance(session, level));
        }
        return worst;
    };
    // The readings are spent: why, by the estimates the verdict judged.
    const auto giveUp = [&] {
        const auto level = [&](Level l) {
            return Judged{levelName(l), judged(l), tolerance(session, l), passes(l)};
        };
        session.result.reason = spentReason(session.result.reads, {level(Level::Gain), level(Level::Offset)},
                                            target, recipe_.falsePassChance);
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
        if (spent(session)) return giveUp();
        const ModelStep::Outcome outcome = step.next(anchor, session.words, damping);
        if (!outcome.reason.empty()) {
            session.result.reason = outcome.reason;
            return;
        }
        if (outcome.words == session.words || step.expectedMiss(session.words) <= settled) {
            for (Level level : {Level::Gain, Level::Offset}) {
                if (passes(level)) continue;
                if (spent(session)) return giveUp();
                response.observe(measure(session, level));
            }
            continue;
        }
        setWords(session, outcome.words);
        for (Level level : {Level::Gain, Level::Offset}) {
            if (spent(session)) return giveUp();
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
    session.result.finalGain = readingFrom(*session.current[0], *judged(Level::Gain), target);
    session.result.finalOffset = readingFrom(*session.current[1], *judged(Level::Offset), target);
}
