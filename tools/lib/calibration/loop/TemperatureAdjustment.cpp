/*
 * Carries one colour temperature from its starting words to a recorded outcome, writing into the
 * caller's TemperatureResult as it goes. A measurement joins the path and fills its level's slot
 * in current_; a call to setWords empties both slots, so a level has no estimate from readHere
 * until it is read again. A method ends by pass, giveUp or fail, and finish then settles the
 * passed flag from what they left. An interrupted run goes through endEarly instead.
 */
#include "TemperatureAdjustment.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "LevelLuminance.h"
#include "StopCheck.h"
#include "WordGrid.h"

using whitebalance::Words;

TemperatureAdjustment::TemperatureAdjustment(LoopInstruments& instruments, const Recipe& recipe,
                                             const Verdict& verdict,
                                             const Recipe::ColourTemperature& temperature,
                                             TemperatureResult& result, const Words& start)
    : instruments_(instruments),
      recipe_(recipe),
      verdict_(verdict),
      temperature_(temperature),
      result_(result),
      start_(start),
      words_(start) {
    result_.choice = temperature.choice;
    result_.targetText = temperature.targetText;
    result_.target = temperature.target;
    result_.gainTolerance = temperature.gainTolerance;
    result_.offsetTolerance = temperature.offsetTolerance;
}

double TemperatureAdjustment::tolerance(Level level) const {
    return level == Level::Gain ? temperature_.gainTolerance : temperature_.offsetTolerance;
}

const std::optional<CalibrationReading>& TemperatureAdjustment::current(Level level) const {
    return current_[slotOf(level)];
}

bool TemperatureAdjustment::within(const CalibrationReading& reading) const {
    return reading.duv <= tolerance(reading.level);
}

bool TemperatureAdjustment::spent() const { return loopReads() >= recipe_.maxReads; }

const CalibrationReading& TemperatureAdjustment::measure(Level level) {
    CalibrationReading reading = instruments_.read(temperature_.choice, level, words_, temperature_.target);
    // Recorded and counted before the fault check, so a faulty reading still uses up the allowance
    // and shows in the path. The throw leaves the level's slot as it was.
    result_.path.push_back(reading);
    ++result_.reads;
    if (!reading.placementFault.empty()) throw PlacementFault(reading.placementFault);
    auto& latest = current_[slotOf(level)];
    latest = reading;
    return *latest;
}

void TemperatureAdjustment::setWords(const Words& words) {
    for (unsigned w = 0; w < words.size(); ++w) {
        if (words[w] == words_[w]) continue;
        stopOnSignal();
        const std::uint16_t sent = wordgrid::stored(words[w]);
        // Until the set acknowledges it, the word may or may not have taken.
        unacknowledged_ = Unacknowledged{w, sent};
        // If this throws, unacknowledged_ stays set and words_ keeps the old value for this word,
        // while words sent earlier in the loop already stand in words_. After success words_ takes
        // the value sent, which need not be the one asked for, so a caller should work out its
        // change from words().
        instruments_.link().setWord(recipe_.referenceSource, temperature_.choice, w, sent);
        unacknowledged_.reset();
        words_[w] = sent;
    }
    // Readings at the former words no longer describe the screen. This happens even when no word
    // differed, and it ends the life of what a reference from measure or current pointed to, so
    // copy a figure before setting words.
    current_ = {};
    if (recipe_.settleMs > 0) waitOrStop(std::chrono::milliseconds(recipe_.settleMs));
}

std::optional<Estimate> TemperatureAdjustment::readHere(Level level) const {
    // estimateAt is given the whole path, so the slot is what tells that the level was read since
    // the last change.
    if (!current(level)) return std::nullopt;
    return estimateAt(result_.path, words_, level, verdict_.scatter());
}

bool TemperatureAdjustment::passes(Level level, const std::optional<Estimate>& estimate) const {
    return verdict_.passes(estimate, targetUv(), tolerance(level));
}

bool TemperatureAdjustment::provenOutside(Level level, const std::optional<Estimate>& estimate) const {
    return verdict_.provesOutside(estimate, targetUv(), tolerance(level));
}

void TemperatureAdjustment::pass(const Estimate& gain, const Estimate& offset) {
    passed_ = true;
    result_.finalGain = finalReading(Level::Gain, gain);
    result_.finalOffset = finalReading(Level::Offset, offset);
    // An empty slot means the level passed on an estimate without being read since the last
    // change, so its final reading is marked as carried.
    result_.finalGainCarried = !current(Level::Gain);
    result_.finalOffsetCarried = !current(Level::Offset);
}

CalibrationReading TemperatureAdjustment::finalReading(Level level, const Estimate& estimate) const {
    if (current(level)) return readingFrom(*current(level), estimate, targetUv());
    // A level proven by readings at other words carried here: its latest reading stands
    // for the field it was read on, at the final words.
    const auto latest =
        std::find_if(result_.path.rbegin(), result_.path.rend(), [level](const CalibrationReading& r) {
            return r.level == level && !r.copyCheck && r.placementFault.empty();
        });
    if (latest == result_.path.rend()) throw std::logic_error("a level passed that was never read");
    CalibrationReading reading = readingFrom(*latest, estimate, targetUv());
    reading.words = words_;
    return reading;
}

void TemperatureAdjustment::giveUp(const std::optional<Estimate>& gain,
                                   const std::optional<Estimate>& offset) {
    const std::array<Verdict::Judged, 2> levels{
        Verdict::Judged{"gain", gain, tolerance(Level::Gain), passes(Level::Gain, gain)},
        Verdict::Judged{"offset", offset, tolerance(Level::Offset), passes(Level::Offset, offset)}};
    result_.reason = verdict_.spentReason(result_.reads, levels, targetUv());
    // One failed level whose estimate lies beyond its tolerance makes the whole failure
    // outOfTolerance. With a tolerance of 0.0040, an unpassed estimate at 0.0050 does so; one at
    // 0.0030, or a level with no estimate, leaves it notProven.
    const bool outside = std::any_of(levels.begin(), levels.end(), [&](const Verdict::Judged& judged) {
        return !judged.passed && Verdict::outside(judged, targetUv());
    });
    result_.failureKind = outside ? FailureKind::outOfTolerance : FailureKind::notProven;
}

void TemperatureAdjustment::finish() {
    result_.words = words_;
    result_.wordsInSet = words_;
    // A reason left by fail or giveUp outweighs an earlier pass.
    result_.passed = result_.reason.empty() && passed_;
    if (!result_.passed) keepLatestReadings();
}

void TemperatureAdjustment::keepLatestReadings() {
    // Slot 0 is the gain level and slot 1 the offset, as slotOf has it. An empty slot leaves the
    // result's final reading for that level untouched.
    if (current_[0]) {
        result_.finalGain = *current_[0];
        result_.finalGainCarried = false;
    }
    if (current_[1]) {
        result_.finalOffset = *current_[1];
        result_.finalOffsetCarried = false;
    }
}

void TemperatureAdjustment::endEarly(const std::string& why, bool mayWrite) {
    result_.incomplete = true;
    result_.words = words_;
    // Must come before the starting words are put back, because setWords empties the slots these
    // readings come from. Likewise the result's words are those reached, while wordsInSet is taken
    // after the attempt.
    keepLatestReadings();
    std::string reason = "the run ended here: " + why;
    if (words_ == start_) {
        reason += "; no word had changed";
    } else if (!mayWrite) {
        reason += "; nothing more was written";
    } else {
        try {
            setWords(start_);
            reason += "; its starting words were put back";
        } catch (const std::runtime_error& error) {
            // A stop signal taken inside setWords lands here too, as Stopped is a runtime_error.
            // Words put back before the failure are already in words_, so wordsInSet shows how far
            // it got.
            reason += std::string("; putting its starting words back failed: ") + error.what();
        }
    }
    // Here words_ still has the value from before the unanswered send: a word at 512 that was sent
    // 520 is reported as holding 520 or 512.
    if (unacknowledged_) {
        reason += "; " + std::string(whitebalance::wordNames[unacknowledged_->word]) + " was sent " +
                  std::to_string(unacknowledged_->sent) +
                  " without an acknowledgement, so the set holds that or " +
                  std::to_string(words_[unacknowledged_->word]);
    }
    result_.wordsInSet = words_;
    result_.reason = reason;
}
