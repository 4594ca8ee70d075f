/*
 * Each setter only queues a closure in settings_ and returns the same object for chaining; host
 * state changes when apply() runs the queue. The closures run in call order, so a later setting
 * wins over an earlier one for the same field. They write into the service states directly instead
 * of going through host calls, and range checks therefore throw when the queue runs, not when the
 * setter is called.
 */
#include "hostsim/Scenario.h"

#include <iterator>
#include <stdexcept>
#include <string>

#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/PictureSim.h"

namespace hostsim {
namespace {

ST_PICTURE_MODE_SETTING& recordOf(std::int32_t source) {
    if (source < 0 || source >= HXL_INPUT_SOURCE_NUM) {
        throw std::out_of_range("the stand-in has no picture-mode record for source " +
                                std::to_string(source));
    }
    return database().pictureModes[source];
}

ST_PICTURE_MODE_ITEM& modeOf(std::int32_t source, std::uint32_t mode) {
    auto& record = recordOf(source);
    // The mode is unsigned, so this one test also rejects a converted -1.
    if (mode >= std::size(record.astMode)) {
        throw std::out_of_range("a picture-mode record holds no mode " + std::to_string(mode));
    }
    return record.astMode[mode];
}

}  // namespace

Scenario& Scenario::currentSource(std::int32_t source) {
    settings_.emplace_back(
        [source] { control().currentSource = static_cast<HXL_INPUT_SOURCE_TYPE>(source); });
    return *this;
}

Scenario& Scenario::sources(std::initializer_list<int> existing) {
    // The list is copied into a vector because an initializer_list does not own its elements,
    // which are gone by the time the closure runs.
    settings_.emplace_back([list = std::vector<int>(existing)] {
        // Clearing first makes the list exact: {0, 23} leaves only those two flags set, and an
        // empty list leaves none.
        for (auto& entry : control().sourceTable) entry.u32Exist = 0;
        for (int source : list) {
            if (source < 0 || source >= HXL_INPUT_SOURCE_NUM) {
                throw std::out_of_range("the input-source table has no source " + std::to_string(source));
            }
            control().sourceTable[source].u32Exist = 1;
        }
    });
    return *this;
}

Scenario& Scenario::pictureMode(std::int32_t source, std::uint32_t mode) {
    // Only the source is checked; the mode is stored as given, even past the end of astMode.
    settings_.emplace_back([source, mode] { recordOf(source).u32CurrentMode = mode; });
    return *this;
}

Scenario& Scenario::colourTemperature(std::int32_t source, std::uint32_t mode, std::uint32_t colorTemp) {
    settings_.emplace_back([source, mode, colorTemp] { modeOf(source, mode).eColorTemp = colorTemp; });
    return *this;
}

Scenario& Scenario::words(std::int32_t colorTemp, std::int32_t source, const Words& words) {
    settings_.emplace_back([colorTemp, source, words] {
        // All six words are replaced together, and neither key is range-checked.
        whiteBalanceWords(colorTemp, source) =
            HXL_PQL_COLOR_TEMPEX_DATA{words[0], words[1], words[2], words[3], words[4], words[5]};
    });
    return *this;
}

Scenario& Scenario::backlight(unsigned long level) {
    settings_.emplace_back([level] { picture().backlight = level; });
    return *this;
}

Scenario& Scenario::modeBacklights(std::uint8_t level) {
    settings_.emplace_back([level] {
        for (auto& record : database().pictureModes) {
            for (auto& mode : record.astMode) mode.u8Backlight = level;
        }
    });
    return *this;
}

Scenario& Scenario::noDatabase() {
    // Only the pointer handed out is cleared; the database() state stays, so record settings still
    // work in the same chain.
    settings_.emplace_back([] { control().database = nullptr; });
    return *this;
}

Scenario& Scenario::plainDatabase() {
    // The qualified name is needed because the member function plainDatabase hides the free one
    // here.
    settings_.emplace_back([] { control().database = &hostsim::plainDatabase(); });
    return *this;
}

Scenario& Scenario::noFactoryMode() {
    settings_.emplace_back([] { control().factoryMode = nullptr; });
    return *this;
}

Scenario& Scenario::noNetwork() {
    settings_.emplace_back([] { control().network = nullptr; });
    return *this;
}

Scenario& Scenario::noPicture() {
    settings_.emplace_back([] { control().picture = nullptr; });
    return *this;
}

HostSim Scenario::build() const { return HostSim(*this); }

void Scenario::apply() const {
    // If a setting throws, those before it stay applied and those after it do not run.
    for (const auto& setting : settings_) setting();
}

}  // namespace hostsim
