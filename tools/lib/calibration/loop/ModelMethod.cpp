#include "ModelMethod.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CarriedEstimate.h"
#include "WordGridSearch.h"
#include "WordGridStep.h"

using Level = CalibrationReading::Level;

ModelMethod::ModelMethod(const Recipe& recipe, MeterScatter scatter, const PanelLearning* learnt)
    : recipe_(recipe), scatter_(std::move(scatter)), learning_(learnt) {
    if (!learnt) return;
    for (const Recipe::ColourTemperature& temperature : recipe.colourTemperatures) {
        if (auto guess = learnt->firstGuess(temperature.choice)) guesses_.emplace(temperature.choice, *guess);
    }
}

std::optional<PanelShape> ModelMethod::shape() const {
    if (!learnt_ || guessedGrey_) return std::nullopt;
    return learnt_->fitted().shape();
}

std::optional<PanelLearning::Miss> ModelMethod::miss(unsigned choice) const {
    const auto found = passed_.find(choice);
    if (found == passed_.end()) return std::nullopt;
    return found->second.miss;
}

void ModelMethod::ended(const TemperatureAdjustment& adjustment, const Estimate& gain,
                        const Estimate& offset) {
    const Response fitted = learnt_->fitted().response(valuesOf(adjustment.words()));
    const PanelLearning::Miss miss{gain.uv.u - fitted[0], gain.uv.v - fitted[1], offset.uv.u - fitted[2],
                                   offset.uv.v - fitted[3]};
    before_ = PanelLearning::Temperature{adjustment.choice(), adjustment.words(), miss};
    passed_[adjustment.choice()] = *before_;
}

bool ModelMethod::startFromGuess(TemperatureAdjustment& adjustment, const PanelLearning::FirstGuess& guess) {
    // The green words stay the set's own: the loop's reach of them is about its start.
    whitebalance::Words words = guess.words;
    for (unsigned w : {whitebalance::GreenGain, whitebalance::GreenOffset}) words[w] = adjustment.words()[w];
    adjustment.setWords(words);
    const CalibrationReading& grey = adjustment.measure(Level::Offset);
    FittedResponse fitted(recipe_.gainLevel, recipe_.offsetLevel);
    if (!fitted.fitGrey(adjustment.words(), grey.light, guess.shape)) return false;
    learnt_.emplace(fitted, scatter_);
    learnt_->observe(grey);
    guessedGrey_ = grey;
    return true;
}

void ModelMethod::settleGuess(const CalibrationReading& white) {
    FittedResponse fitted(recipe_.gainLevel, recipe_.offsetLevel);
    // Readings no panel fits leave the guess to be corrected as the readings come.
    if (fitted.fit(white.words, white.light, guessedGrey_->words, guessedGrey_->light))
        learnt_->refit(fitted);
    guessedGrey_.reset();
}

bool ModelMethod::start(TemperatureAdjustment& adjustment) {
    if (learnt_) {
        std::optional<Response> expected;
        if (learning_ && before_) expected = learning_->expectedMiss(adjustment.choice(), *before_);
        before_.reset();
        learnt_->startColourTemperature(expected);
        return true;
    }
    const auto guess = guesses_.find(adjustment.choice());
    if (guess != guesses_.end() && startFromGuess(adjustment, guess->second)) return true;
    adjustment.measure(Level::Gain);
    adjustment.measure(Level::Offset);
    FittedResponse fitted(recipe_.gainLevel, recipe_.offsetLevel);
    if (!fitted.fit(adjustment.words(), adjustment.current(Level::Gain)->light,
                    adjustment.current(Level::Offset)->light)) {
        adjustment.fail("the first readings show a channel without light");
        return false;
    }
    learnt_.emplace(fitted, scatter_);
    learnt_->observe(*adjustment.current(Level::Gain));
    learnt_->observe(*adjustment.current(Level::Offset));
    return true;
}

void ModelMethod::adjust(TemperatureAdjustment& adjustment) {
    if (!start(adjustment)) return;
    LearntResponse& response = *learnt_;

    const colour::Uv target = adjustment.targetUv();
    const double gainTolerance = adjustment.tolerance(Level::Gain);
    const double offsetTolerance = adjustment.tolerance(Level::Offset);
    const WordGridStep step(response, {target.u, target.v, target.u, target.v},
                            {gainTolerance, gainTolerance, offsetTolerance, offsetTolerance},
                            adjustment.words());

    // What the readings say of a level at the current words: every one of the colour
    // temperature carried there, so a level whose light a move left keeps their proof;
    // none before the level is read.
    const auto judged = [&](Level level) -> std::optional<Estimate> {
        return carriedEstimate(response.fitted(), scatter_, adjustment.readings(), adjustment.words(), level);
    };
    const auto passes = [&](Level level) { return adjustment.passes(level, judged(level)); };
    // The worse level's estimated miss, in tolerances; unknown before both are read.
    const auto error = [&] {
        double worst = 0;
        for (Level level : {Level::Gain, Level::Offset}) {
            const auto estimate = judged(level);
            if (!estimate) return std::numeric_limits<double>::infinity();
            const double miss = std::hypot(estimate->uv.u - target.u, estimate->uv.v - target.v);
            worst = std::max(worst, miss / adjustment.tolerance(level));
        }
        return worst;
    };
    // How sure the verdict is of a level by an estimate: the σ between it and the edge of
    // the tolerance.
    const auto sureOf = [&](Level level, const Estimate& estimate) {
        const double miss = std::hypot(estimate.uv.u - target.u, estimate.uv.v - target.v);
        return (adjustment.tolerance(level) - miss) / sigmaOf(estimate);
    };
    // The level to read: the one the verdict is least sure of, one without readings
    // first, never one that passes.
    const auto leastSure = [&] {
        if (passes(Level::Gain)) return Level::Offset;
        if (passes(Level::Offset)) return Level::Gain;
        const auto gain = judged(Level::Gain);
        const auto offset = judged(Level::Offset);
        if (!gain) return Level::Gain;
        if (!offset) return Level::Offset;
        return sureOf(Level::Gain, *gain) <= sureOf(Level::Offset, *offset) ? Level::Gain : Level::Offset;
    };
    const auto giveUp = [&] { adjustment.giveUp(judged(Level::Gain), judged(Level::Offset)); };
    const auto read = [&](Level level) {
        const CalibrationReading& reading = adjustment.measure(level);
        response.observe(reading);
        if (guessedGrey_ && level == Level::Gain) settleGuess(reading);
    };
    // A result worse than the best point's by more than the meter's scatter means the
    // step went wrong.
    const double scatter = 2 * scatter_.meterNoise() * std::max(1 / gainTolerance, 3 / offsetTolerance);
    // How sure the verdict would be of the less sure level at these words, the estimates
    // at the current words carried there by the fit; the least before both are read.
    const auto sureness = [&](const whitebalance::Words& words) {
        double least = std::numeric_limits<double>::infinity();
        const Response here = response.fitted().response(valuesOf(adjustment.words()));
        const Response there = response.fitted().response(valuesOf(words));
        for (Level level : {Level::Gain, Level::Offset}) {
            auto estimate = judged(level);
            if (!estimate) return -std::numeric_limits<double>::infinity();
            const unsigned row = level == Level::Gain ? 0 : 2;
            estimate->uv.u += there[row] - here[row];
            estimate->uv.v += there[row + 1] - here[row + 1];
            least = std::min(least, sureOf(level, *estimate));
        }
        return least;
    };
    // The best grid point about the current words by the estimates the verdict judges,
    // carried by the fit: where the readings so far say the light is, not where the
    // learnt response's step expects it.
    const WordValues centre = valuesOf(adjustment.words());
    const auto reaimed = [&]() -> std::optional<whitebalance::Words> {
        const auto gain = judged(Level::Gain);
        const auto offset = judged(Level::Offset);
        if (!gain || !offset) return std::nullopt;
        const Response here = response.fitted().response(valuesOf(adjustment.words()));
        const Response by{gain->uv.u - here[0], gain->uv.v - here[1], offset->uv.u - here[2],
                          offset->uv.v - here[3]};
        const auto predict = [&response, by](const WordValues& words) {
            Response at = response.fitted().response(words);
            for (unsigned row = 0; row < 4; ++row) at[row] += by[row];
            return at;
        };
        WordGridSearch search(predict, {target.u, target.v, target.u, target.v},
                              {gainTolerance, offsetTolerance}, centre);
        search.consider(adjustment.words());
        return search.best();
    };
    // Before both levels are read, the response alone judges: the best grid point must be
    // expected better by this share of a tolerance. After, a move must make the verdict
    // surer of the less sure level: even at the last reading a move to where the readings
    // put the light nearer the target is worth more than another reading where they are.
    constexpr double worthMovingUnread = 0.2;
    const auto worth = [&](const whitebalance::Words& words) {
        if (!judged(Level::Gain) || !judged(Level::Offset))
            return step.expectedMiss(adjustment.words()) > step.expectedMiss(words) + worthMovingUnread;
        return sureness(words) > sureness(adjustment.words());
    };

    whitebalance::Words best = adjustment.words();
    double bestError = error();
    WordValues anchor = valuesOf(adjustment.words());
    double damping = 1;
    while (!(passes(Level::Gain) && passes(Level::Offset))) {
        if (adjustment.spent()) return giveUp();
        const WordGridStep::Outcome outcome = step.next(anchor, adjustment.words(), damping);
        if (!outcome.reason.empty()) return adjustment.fail(outcome.reason);
        // Words that would leave the verdict no surer are not worth the readings there:
        // a level that is not yet sure is read again instead.
        whitebalance::Words aim = outcome.words;
        if (const auto nearer = reaimed(); nearer && sureness(*nearer) > sureness(aim)) aim = *nearer;
        if (aim == adjustment.words() || !worth(aim)) {
            read(leastSure());
            continue;
        }
        adjustment.setWords(aim);
        if (guessedGrey_) {
            // The white tells whether the guessed shape holds: the response is fitted to
            // it and the grey, and the next step is taken by that fit from here.
            if (adjustment.spent()) return giveUp();
            read(Level::Gain);
            best = adjustment.words();
            bestError = error();
            anchor = valuesOf(adjustment.words());
            damping = 1;
            continue;
        }
        if (adjustment.spent()) return giveUp();
        const Level first = leastSure();
        read(first);
        if (passes(Level::Gain) && passes(Level::Offset)) break;
        // After a move the other level is read too while more than three fifths of the
        // readings are left: the proof then rests more on readings at the final words
        // than on readings carried from words the loop left, and the meter's scatter
        // check gets readings at unchanged words. Later a pair of readings per move costs
        // the proof its last chances.
        if (5 * adjustment.readsLeft() > 3 * recipe_.maxReads) {
            if (adjustment.spent()) return giveUp();
            read(first == Level::Gain ? Level::Offset : Level::Gain);
        }
        const double now = error();
        if (now < bestError) {
            best = adjustment.words();
            bestError = now;
            anchor = valuesOf(adjustment.words());
            damping = std::min(1.0, 2 * damping);
        } else if (now > 1 && now > bestError + scatter) {
            anchor = valuesOf(best);
            damping /= 2;
        } else {
            anchor = valuesOf(adjustment.words());
        }
    }
    const Estimate gain = *judged(Level::Gain);
    const Estimate offset = *judged(Level::Offset);
    adjustment.pass(gain, offset);
    ended(adjustment, gain, offset);
}
