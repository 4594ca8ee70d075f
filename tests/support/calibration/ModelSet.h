#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Meter.h"
#include "MeterNoise.h"
#include "PanelModel.h"
#include "WhiteBalanceLink.h"

// A set and the station's meter in one, without a console: the factory console's
// white-balance semantics over a simulated panel. Sources 0..3 and colour temperatures
// 0..2 are the console's choices; every source and colour temperature holds its own
// six words, 1024 to begin with; the direct set stores its value (a multiple of 8 up to
// 2040, as the station sends); the light is the
// panel's for the current source's current colour temperature and the pattern shown,
// at the stand-in host's start backlight.
class ModelSet : public WhiteBalanceLink, public Meter, public PatternGenerator {
public:
    static constexpr unsigned sources = 4;
    static constexpr unsigned temperatures = 3;
    // The picture service's backlight when the stand-in host starts.
    static constexpr double backlight = 50;

    explicit ModelSet(std::optional<std::uint64_t> panelSeed, double meterNoise = MeterNoise::defaultSigma,
                      std::optional<std::uint64_t> meterSeed = std::nullopt);
    // A meter that scatters by these figures.
    ModelSet(std::optional<std::uint64_t> panelSeed, const MeterRepeatability& meter,
             std::optional<std::uint64_t> meterSeed);

    void selectSource(unsigned choice) override;
    void selectColourTemperature(unsigned choice) override;
    whitebalance::Words readWords() override;
    void setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                 std::uint16_t value) override;

    whitebalance::Xyz read() override;
    void show(double level) override;

    // The light on the screen without the meter's scatter.
    whitebalance::Xyz truth() const;
    // The light the set would show for a level at its current source and temperature.
    whitebalance::Xyz truthAt(double level) const;
    const whitebalance::Words& words(unsigned source, unsigned temperature) const;
    unsigned source() const { return source_; }
    unsigned temperature() const { return temperature_[source_]; }
    unsigned readings() const { return readings_; }
    unsigned wordSets() const { return wordSets_; }

private:
    PanelModel panel_;
    MeterNoise noise_;
    std::array<std::array<whitebalance::Words, temperatures>, sources> words_;
    std::array<unsigned, sources> temperature_{};
    unsigned source_ = 0;
    double level_ = 0;
    unsigned readings_ = 0;
    unsigned wordSets_ = 0;
};
