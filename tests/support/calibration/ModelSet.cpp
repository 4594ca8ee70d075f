#include "ModelSet.h"

#include <string>

#include "FactoryProtocol.h"

ModelSet::ModelSet(std::optional<std::uint64_t> panelSeed, double meterNoise,
                   std::optional<std::uint64_t> meterSeed)
    : ModelSet(panelSeed, MeterRepeatability::ofSigma(meterNoise), meterSeed) {}

ModelSet::ModelSet(std::optional<std::uint64_t> panelSeed, const MeterRepeatability& meter,
                   std::optional<std::uint64_t> meterSeed)
    : panel_(panelSeed), noise_(meter, meterSeed) {
    whitebalance::Words nominal{};
    nominal.fill(whitebalance::nominalWord);
    for (auto& source : words_) source.fill(nominal);
}

// The check comes before the change, so a refused choice leaves the selection as it was.
void ModelSet::selectSource(unsigned choice) {
    if (choice >= sources) throw LinkError("source " + std::to_string(choice) + ": NAK");
    source_ = choice;
}

// The choice is kept per source: 2 chosen on source 1 is still in force there after a visit to
// source 0.
void ModelSet::selectColourTemperature(unsigned choice) {
    if (choice >= temperatures) throw LinkError("colour-temp " + std::to_string(choice) + ": NAK");
    temperature_[source_] = choice;
}

whitebalance::Words ModelSet::readWords() { return words_[source_][temperature_[source_]]; }

void ModelSet::setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                       std::uint16_t value) {
    if (sourceChoice >= sources || temperatureChoice >= temperatures || word >= 6) {
        throw LinkError("direct set of word " + std::to_string(word) + ": NAK");
    }
    // The direct set carries value / 8 in one byte: the station sends no other.
    if (value % factoryprotocol::directSetUnit != 0 || value > 255 * factoryprotocol::directSetUnit) {
        throw LinkError("direct set of word " + std::to_string(word) + " to " + std::to_string(value) +
                        ": no such value");
    }
    words_[sourceChoice][temperatureChoice][word] = value;
    ++wordSets_;
}

whitebalance::Xyz ModelSet::read() {
    ++readings_;
    return noise_.read(truth());
}

void ModelSet::show(double level) { level_ = level; }

whitebalance::Xyz ModelSet::truth() const { return truthAt(level_); }

whitebalance::Xyz ModelSet::truthAt(double level) const {
    return panel_.light(level, words_[source_][temperature_[source_]], backlight);
}

// Unlike the link's calls, an index out of range here throws std::out_of_range.
const whitebalance::Words& ModelSet::words(unsigned source, unsigned temperature) const {
    return words_.at(source).at(temperature);
}
