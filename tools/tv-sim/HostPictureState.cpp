#include "HostPictureState.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/PictureSim.h"

namespace {

// One journal entry, "Name(1,2,3)", with its arguments as numbers.
struct HostCall {
    std::string name;
    std::vector<long long> args;
};

HostCall parseCall(const std::string& entry) {
    HostCall call;
    const auto open = entry.find('(');
    call.name = entry.substr(0, open);
    if (open == std::string::npos) return call;
    std::istringstream args(entry.substr(open + 1, entry.size() - open - 2));
    for (std::string arg; std::getline(args, arg, ',');)
        call.args.push_back(std::strtoll(arg.c_str(), nullptr, 10));
    return call;
}

struct WordName {
    const char* name;
    std::uint16_t HXL_PQL_COLOR_TEMPEX_DATA::*field;
};

constexpr WordName wordNames[] = {
    {"red gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16RedGain},
    {"green gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenGain},
    {"blue gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueGain},
    {"red offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16RedOffset},
    {"green offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenOffset},
    {"blue offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueOffset},
};

std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string wordsTarget(std::int32_t colorTemp, std::int32_t source) {
    return "white balance of colour temperature " + std::to_string(colorTemp) + " on source " +
           std::to_string(source);
}

}  // namespace

HostPictureState HostPictureState::capture() {
    HostPictureState state;
    state.backlight_ = hostsim::picture().backlight;
    state.applied_ = hostsim::picture().appliedColorTemperature;
    state.currentSource_ = hostsim::control().currentSource;
    const auto& records = hostsim::database().pictureModes;
    state.records_.assign(std::begin(records), std::end(records));
    state.words_ = hostsim::database().whiteBalance;
    return state;
}

void HostPictureState::createWordSets() {
    for (std::int32_t colorTemp = 0; colorTemp <= 2; ++colorTemp) {
        for (std::int32_t source = 0; source < HXL_INPUT_SOURCE_NUM; ++source) {
            hostsim::whiteBalanceWords(colorTemp, source);
        }
    }
}

std::vector<std::string> HostPictureState::describeChangesTo(const HostPictureState& after,
                                                             const std::vector<std::string>& calls) const {
    std::vector<int> writtenSources;
    for (const auto& entry : calls) {
        const HostCall call = parseCall(entry);
        if (call.name == "WritePictureModeRecord" && !call.args.empty()) {
            const int source = static_cast<int>(call.args[0]);
            if (std::find(writtenSources.begin(), writtenSources.end(), source) == writtenSources.end()) {
                writtenSources.push_back(source);
            }
        }
    }

    std::vector<std::string> lines;
    std::vector<int> toldSources;
    for (const auto& entry : calls) {
        const HostCall call = parseCall(entry);
        if (call.name == "SetInputSource") {
            lines.push_back(describeInputSource(after));
        } else if (call.name == "SetBacklight") {
            lines.push_back(describeBacklight(after, writtenSources));
        } else if (call.name == "SetWBGainOffsetEx" && call.args.size() == 8) {
            lines.push_back(describeWords(
                after, {static_cast<std::int32_t>(call.args[0]), static_cast<std::int32_t>(call.args[7])}));
        } else if (call.name == "SetColorTemperatureEx") {
            lines.push_back(describeApplied(after));
        } else if (call.name == "SetCustomer") {
            lines.push_back("picture settings applied to the panel");
        } else if (call.name == "CustomerDatabaseAction") {
            lines.push_back("customer database action run");
        } else if (call.name == "WritePictureModeRecord" && !call.args.empty()) {
            const int source = static_cast<int>(call.args[0]);
            if (std::find(toldSources.begin(), toldSources.end(), source) != toldSources.end()) continue;
            toldSources.push_back(source);
            for (auto& line : describeRecord(after, source)) lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::string HostPictureState::describeInputSource(const HostPictureState& after) const {
    if (after.currentSource_ == currentSource_) return "input source stays " + std::to_string(currentSource_);
    return "input source " + std::to_string(currentSource_) + " -> " + std::to_string(after.currentSource_);
}

// The level goes into every picture mode of each source written; the modes counted are
// those that hold it in every one of them.
std::string HostPictureState::describeBacklight(const HostPictureState& after,
                                                const std::vector<int>& writtenSources) const {
    std::string line = after.backlight_ == backlight_ ? "backlight stays " + std::to_string(backlight_)
                                                      : "backlight " + std::to_string(backlight_) + " -> " +
                                                            std::to_string(after.backlight_);
    if (writtenSources.empty()) return line + ", no picture mode written";
    const auto level = static_cast<std::uint8_t>(after.backlight_);
    std::size_t modes = 0;
    for (std::size_t mode = 0; mode < std::size(ST_PICTURE_MODE_SETTING{}.astMode); ++mode) {
        const bool everywhere = std::all_of(writtenSources.begin(), writtenSources.end(), [&](int source) {
            return source >= 0 && static_cast<std::size_t>(source) < after.records_.size() &&
                   after.records_[static_cast<std::size_t>(source)].astMode[mode].u8Backlight == level;
        });
        if (everywhere) ++modes;
    }
    return line + ", written to " + plural(modes, "mode") + " of " + plural(writtenSources.size(), "source");
}

std::string HostPictureState::describeWords(const HostPictureState& after, const WordsKey& key) const {
    const auto now = after.words_.find(key);
    if (now == after.words_.end()) return wordsTarget(key.first, key.second) + " not stored";
    const auto was = words_.find(key);
    std::string changes;
    for (const auto& word : wordNames) {
        const auto value = now->second.*word.field;
        std::string change;
        if (was == words_.end()) {
            change = std::string(word.name) + " " + std::to_string(value);
        } else if (was->second.*word.field != value) {
            change = std::string(word.name) + " " + std::to_string(was->second.*word.field) + " -> " +
                     std::to_string(value);
        }
        if (change.empty()) continue;
        changes += (changes.empty() ? "" : ", ") + change;
    }
    if (changes.empty()) return wordsTarget(key.first, key.second) + " stored unchanged";
    return wordsTarget(key.first, key.second) + ": " + changes;
}

// The backlight bytes are told by the backlight line; here the current mode and the
// modes' colour temperatures.
std::vector<std::string> HostPictureState::describeRecord(const HostPictureState& after, int source) const {
    std::vector<std::string> lines;
    if (source < 0 || static_cast<std::size_t>(source) >= records_.size()) return lines;
    const auto& was = records_[static_cast<std::size_t>(source)];
    const auto& now = after.records_[static_cast<std::size_t>(source)];
    const std::string where = " on source " + std::to_string(source);
    if (was.u32CurrentMode != now.u32CurrentMode) {
        lines.push_back("current picture mode" + where + ": " + std::to_string(was.u32CurrentMode) + " -> " +
                        std::to_string(now.u32CurrentMode));
    }
    for (std::size_t mode = 0; mode < std::size(now.astMode); ++mode) {
        if (was.astMode[mode].eColorTemp == now.astMode[mode].eColorTemp) continue;
        lines.push_back("colour temperature of picture mode " + std::to_string(mode) + where + ": " +
                        std::to_string(was.astMode[mode].eColorTemp) + " -> " +
                        std::to_string(now.astMode[mode].eColorTemp));
    }
    return lines;
}

std::string HostPictureState::describeApplied(const HostPictureState& after) {
    if (!after.applied_) return "panel white balance applied";
    const auto& words = *after.applied_;
    return "panel white balance applied: gains " + std::to_string(words.u16RedGain) + " " +
           std::to_string(words.u16GreenGain) + " " + std::to_string(words.u16BlueGain) + ", offsets " +
           std::to_string(words.u16RedOffset) + " " + std::to_string(words.u16GreenOffset) + " " +
           std::to_string(words.u16BlueOffset);
}
