#include "Calibrator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "FailureKind.h"
#include "ModelMethod.h"
#include "ScatterCheck.h"
#include "StopCheck.h"
#include "StopSignal.h"
#include "TemperatureAdjustment.h"
#include "WordGrid.h"

using Level = CalibrationReading::Level;

Calibrator::Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading)
    : Calibrator(recipe, link, meter, patterns, std::move(onReading), Options{}) {}

Calibrator::Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading, const Options& options)
    : Calibrator(recipe, link, meter, patterns, std::move(onReading), options,
                 [&recipe, learnt = options.learnt](const MeterScatter& scatter) {
                     return std::make_unique<ModelMethod>(recipe, scatter, learnt ? &*learnt : nullptr);
                 }) {}

Calibrator::Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading, const Options& options, MethodMaker makeMethod)
    : recipe_(recipe),
      options_(options),
      instruments_(recipe, link, meter, patterns, std::move(onReading), options.lineLuminance),
      meterNoise_(options.meterNoise),
      verdict_(recipe.falsePassChance, MeterScatter::of(options.meterNoise)),
      makeMethod_(std::move(makeMethod)),
      method_(makeMethod_(MeterScatter::of(options.meterNoise))) {}

Calibrator::~Calibrator() = default;

CalibrationResult Calibrator::run() {
    CalibrationResult result;
    retaken_.reset();
    result.mode = method_->setsWords() ? CalibrationMode::Calibrate : CalibrationMode::Verify;
    result.meterNoise = meterNoise_;
    try {
        instruments_.link().selectSource(recipe_.referenceSource);
        for (const Recipe::ColourTemperature& temperature : recipe_.colourTemperatures) {
            calibrate(temperature, result.temperatures);
        }
        copyToSources(result);
        retakeOnExcessScatter(result);
    } catch (const MeterStopped& error) {
        result.failure = error.what();
    } catch (const MeterError& error) {
        result.failure = error.what();
        result.failureKind = FailureKind::meter;
    } catch (const std::runtime_error& error) {
        // The set or a stop signal; what was in progress says how it ended, and the
        // station how the set's command failed.
        result.failure = error.what();
    }
    result.meterNoise = meterNoise_;
    refuseOnExcessScatter(result);
    result.passed = result.failure.empty() &&
                    std::all_of(result.temperatures.begin(), result.temperatures.end(),
                                [](const TemperatureResult& t) { return t.passed; }) &&
                    std::all_of(result.copies.begin(), result.copies.end(),
                                [](const SourceCheck& check) { return check.passed; });
    if (result.passed && method_->setsWords()) readBack(result);
    teachLine(result);
    learnFrom(result);
    return result;
}

void Calibrator::teachLine(const CalibrationResult& result) const {
    if (!options_.lineLuminance || !result.passed) return;
    for (const auto level : {Level::Gain, Level::Offset})
        if (const auto median = instruments_.luminance().median(level))
            options_.lineLuminance->add(level, *median);
}

void Calibrator::measureRepeatability(TemperatureAdjustment& adjustment, TemperatureResult& result) {
    RepeatabilityPool& pool = *options_.repeatability;
    if (!pool.measured(options_.meterKind)) {
        for (const auto level : {Level::Gain, Level::Offset})
            for (unsigned i = 0; i < RepeatabilityPool::readingsPerLevel; ++i, ++result.repeatabilityReads)
                adjustment.measure(level);
        pool.add(options_.meterKind, result.path);
    }
    const auto measured = pool.figures(options_.meterKind, options_.meterNoise);
    if (!measured) return;
    meterNoise_ = *measured;
    // Measured scatter is the readings' own; what the meter's correction leaves stays.
    meterNoise_.systematicXy = options_.meterNoise.systematicXy;
    verdict_ = Verdict(recipe_.falsePassChance, MeterScatter::of(meterNoise_));
    method_ = makeMethod_(MeterScatter::of(meterNoise_));
}

void Calibrator::learnFrom(const CalibrationResult& result) {
    taught_.reset();
    const auto shape = method_->shape();
    if (!result.passed || result.mode != CalibrationMode::Calibrate || !shape) return;
    PanelLearning::Set set{*shape, {}};
    for (const TemperatureResult& temperature : result.temperatures)
        set.temperatures.push_back(
            {temperature.choice, temperature.words, method_->miss(temperature.choice)});
    taught_ = std::move(set);
}

void Calibrator::calibrate(const Recipe::ColourTemperature& temperature,
                           std::vector<TemperatureResult>& results) {
    instruments_.link().selectColourTemperature(temperature.choice);
    const whitebalance::Words start = instruments_.link().readWords();
    const bool first = results.empty();
    TemperatureResult& result = results.emplace_back();
    TemperatureAdjustment adjustment(instruments_, recipe_, verdict_, temperature, result, start);
    try {
        if (first && options_.repeatability) measureRepeatability(adjustment, result);
        method_->adjust(adjustment);
    } catch (const PlacementFault& fault) {
        adjustment.fail(fault.what(), FailureKind::placement);
        // What the method learnt of the panel may rest on a reading that was off.
        method_ = makeMethod_(MeterScatter::of(meterNoise_));
    } catch (const MeterError& error) {
        // A meter stopped by a signal ends as the set does: at once.
        adjustment.endEarly(error.what(), StopSignal::received() == 0);
        throw;
    } catch (const std::runtime_error& error) {
        // The set (a port fault, a silence, a refusal) or a stop signal: nothing more is sent.
        adjustment.endEarly(error.what(), false);
        throw;
    }
    adjustment.finish();
}

// The readings the run's alarm weighs: every reading of the loops and each copy check
// that took, none of those taken again after the alarm.
std::vector<CalibrationReading> Calibrator::runReadings(const CalibrationResult& result) const {
    std::vector<CalibrationReading> readings;
    for (std::size_t t = 0; t < result.temperatures.size(); ++t) {
        const std::vector<CalibrationReading>& path = result.temperatures[t].path;
        const std::size_t end = retaken_ && retaken_->temperature == t ? retaken_->from : path.size();
        readings.insert(readings.end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // A copy that did not take shows other light, a fault of the set, not the meter's.
    for (const SourceCheck& copy : result.copies)
        if (copy.passed) readings.push_back(copy.reading);
    return readings;
}

// An alarm of the run's readings is tested on fresh readings: both levels of
// a colour temperature that passed, read again at its final words on the reference
// source, the one with the most of max_reads left, so that no colour temperature takes
// more readings than the recipe allows. Without room for them, or when the run passed
// nothing, the alarm stands as it is.
void Calibrator::retakeOnExcessScatter(CalibrationResult& result) {
    if (!ScatterCheck(meterNoise_).excess(runReadings(result))) return;
    const auto room = [this](const TemperatureResult& t) {
        return t.passed && t.reads < recipe_.maxReads ? recipe_.maxReads - t.reads : 0u;
    };
    const auto passed = std::max_element(
        result.temperatures.begin(), result.temperatures.end(),
        [&room](const TemperatureResult& a, const TemperatureResult& b) { return room(a) < room(b); });
    if (passed == result.temperatures.end() || room(*passed) < 2 * ScatterCheck::confirmingReadings) return;
    TemperatureResult& temperature = *passed;
    WhiteBalanceLink& link = instruments_.link();
    link.selectSource(recipe_.referenceSource);
    link.selectColourTemperature(temperature.choice);
    const whitebalance::Words words = link.readWords();
    retaken_ =
        Retaken{static_cast<std::size_t>(passed - result.temperatures.begin()), temperature.path.size()};
    for (const auto level : {Level::Gain, Level::Offset}) {
        for (unsigned i = 0; i < ScatterCheck::confirmingReadings; ++i) {
            temperature.path.push_back(
                instruments_.read(temperature.choice, level, words, temperature.target));
            ++temperature.reads;
            ++temperature.repeatabilityReads;
        }
    }
}

// The same meter read every light of the run: readings that scatter more than its
// stated repeatability, confirmed by readings taken again, refute the figure every
// verdict of the run counted on.
void Calibrator::refuseOnExcessScatter(CalibrationResult& result) const {
    const ScatterCheck check(meterNoise_);
    auto excess = check.excess(runReadings(result));
    if (!excess) return;
    if (retaken_) {
        const std::vector<CalibrationReading>& path = result.temperatures[retaken_->temperature].path;
        const auto confirmation =
            check.confirmed({path.begin() + static_cast<std::ptrdiff_t>(retaken_->from), path.end()});
        if (!confirmation) return;
        *excess += *confirmation;
    }
    for (TemperatureResult& temperature : result.temperatures) {
        if (temperature.incomplete) continue;
        temperature.reason =
            temperature.passed || temperature.reason.empty() ? *excess : *excess + "; " + temperature.reason;
        temperature.passed = false;
        temperature.failureKind = FailureKind::scatter;
    }
}

void Calibrator::copyToSources(CalibrationResult& result) {
    WhiteBalanceLink& link = instruments_.link();
    // A method that sets no words has the copies checked as they stand.
    const bool copying = method_->setsWords();
    for (unsigned source : recipe_.copyToSources) {
        if (source == recipe_.referenceSource) continue;
        link.selectSource(source);
        for (TemperatureResult& temperature : result.temperatures) {
            if (!temperature.passed) continue;
            SourceCheck check{source, temperature.choice, false, false, "", {}};
            unsigned written = 0;
            try {
                link.selectColourTemperature(temperature.choice);
                for (unsigned w = 0; copying && w < temperature.words.size(); ++w, ++written) {
                    stopOnSignal();
                    link.setWord(source, temperature.choice, w, wordgrid::stored(temperature.words[w]));
                }
                check.reading = instruments_.read(temperature.choice, Level::Gain, link.readWords(),
                                                  temperature.target, true);
            } catch (const std::runtime_error& error) {
                check.incomplete = true;
                check.reason =
                    !copying ? std::string("the run ended here: ") + error.what()
                             : "the run ended here, " +
                                   (written == temperature.words.size()
                                        ? std::string("with the words copied")
                                        : "with " + std::to_string(written) + " of the 6 words copied") +
                                   ": " + error.what();
                result.copies.push_back(check);
                throw;
            }
            ++temperature.copyChecks;
            check.passed =
                check.reading.placementFault.empty() &&
                verdict_.copyTook(check.reading, temperature.gainTolerance, temperature.finalGain.xy);
            if (!check.reading.placementFault.empty()) {
                check.reason = check.reading.placementFault;
                check.failureKind = FailureKind::placement;
            } else if (!check.passed) {
                check.reason = copying ? "the copied words miss the target on this source"
                                       : "the words on this source miss the target";
                check.failureKind = FailureKind::outOfTolerance;
            }
            result.copies.push_back(check);
        }
    }
}

namespace {

whitebalance::Words onGrid(whitebalance::Words words) {
    for (auto& word : words) word = wordgrid::stored(word);
    return words;
}

// The first word the set holds otherwise than it was sent, said for a person.
std::optional<std::string> misheld(const whitebalance::Words& held, const whitebalance::Words& sent) {
    for (std::size_t w = 0; w < held.size(); ++w) {
        if (held[w] != sent[w]) {
            return std::string(whitebalance::wordNames[w]) + " reads back as " + std::to_string(held[w]) +
                   ", not the " + std::to_string(sent[w]) + " sent";
        }
    }
    return std::nullopt;
}

}  // namespace

// A pass stands on the words the set holds: every source and colour temperature
// written is read back, and a word that is not as it was sent fails the set as the
// wire's fault (the light was judged on words the station only believed were there).
void Calibrator::readBack(CalibrationResult& result) {
    WhiteBalanceLink& link = instruments_.link();
    const auto check = [&link](unsigned source, unsigned choice, const whitebalance::Words& sent) {
        stopOnSignal();
        link.selectColourTemperature(choice);
        if (const auto fault = misheld(link.readWords(), sent)) {
            throw WireFault("source " + std::to_string(source) + ", colour temperature " +
                            std::to_string(choice) + ": " + *fault);
        }
    };
    try {
        link.selectSource(recipe_.referenceSource);
        for (const TemperatureResult& t : result.temperatures)
            check(recipe_.referenceSource, t.choice, t.wordsInSet);
        for (unsigned source : recipe_.copyToSources) {
            if (source == recipe_.referenceSource) continue;
            link.selectSource(source);
            for (const TemperatureResult& t : result.temperatures) check(source, t.choice, onGrid(t.words));
        }
    } catch (const std::runtime_error& error) {
        result.failure = std::string("the read-back before the pass failed: ") + error.what();
        result.passed = false;
    }
}
