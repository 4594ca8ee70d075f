/*
 * Puts the differences between two snapshots of the simulated host's picture state into lines of
 * text. The object holds the state before and the argument the state after; the change log decides
 * which lines appear and in what order, while the values come from the snapshots. A value changed
 * several times in between is therefore told with its first and last value, not the steps. Word
 * sets should be created before the first snapshot, or their first change has no old value to
 * show.
 */
#include "HostPictureState.h"

#include <algorithm>
#include <iterator>

#include "hostsim/DatabaseSim.h"

namespace {

struct WordName {
    const char* name;
    std::uint16_t HXL_PQL_COLOR_TEMPEX_DATA::*field;
};

// Pointers to members let describeWords compare the six words in one loop; the order here is the
// order in its text.
constexpr WordName wordNames[] = {
    {"red gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16RedGain},
    {"green gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenGain},
    {"blue gain", &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueGain},
    {"red offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16RedOffset},
    {"green offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenOffset},
    {"blue offset", &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueOffset},
};

// Gives "1 mode", but "0 modes" and "2 modes"; it suits only nouns that take a plain s.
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
    state.state_ = hostsim::hostState();
    return state;
}

void HostPictureState::createWordSets() {
    // Held until the function returns, so it covers the creation of all the sets.
    const auto lock = hostsim::lockWorld();
    for (std::int32_t colorTemp = 0; colorTemp <= 2; ++colorTemp) {
        for (std::int32_t source = 0; source < HXL_INPUT_SOURCE_NUM; ++source) {
            // Called only for its effect of creating the set; the words it returns are not needed.
            hostsim::whiteBalanceWords(colorTemp, source);
        }
    }
}

std::vector<std::string> HostPictureState::describeChangesTo(
    const HostPictureState& after, const std::vector<hostsim::HostChange>& changes) const {
    using Kind = hostsim::HostChange::Kind;
    // Gathered in a pass of its own because a backlight entry may stand in the log before the
    // record writes that belong to it. Records written for sources 1, 2 and 1 again give 1 and 2.
    std::vector<int> writtenSources;
    for (const auto& change : changes) {
        if (change.kind == Kind::PictureModeRecord &&
            std::find(writtenSources.begin(), writtenSources.end(), change.source) == writtenSources.end()) {
            writtenSources.push_back(change.source);
        }
    }

    std::vector<std::string> lines;
    std::vector<int> toldSources;
    for (const auto& change : changes) {
        switch (change.kind) {
            case Kind::InputSource:
                lines.push_back(describeInputSource(after));
                break;
            case Kind::Backlight:
                lines.push_back(describeBacklight(after, writtenSources));
                break;
            case Kind::WhiteBalanceWords:
                lines.push_back(describeWords(after, {change.colorTemp, change.source}));
                break;
            case Kind::AppliedWhiteBalance:
                lines.push_back(describeApplied(after));
                break;
            case Kind::PanelSettings:
                lines.emplace_back("picture settings applied to the panel");
                break;
            case Kind::DatabaseAction:
                lines.emplace_back("customer database action run");
                break;
            case Kind::PictureModeRecord:
                // describeRecord compares whole snapshots, so a second entry for the same source
                // would only repeat the same lines.
                if (std::find(toldSources.begin(), toldSources.end(), change.source) != toldSources.end())
                    break;
                toldSources.push_back(change.source);
                // May add nothing, for example when only the backlight bytes of the record
                // changed.
                for (auto& line : describeRecord(after, change.source)) lines.push_back(std::move(line));
                break;
        }
    }
    return lines;
}

std::string HostPictureState::describeInputSource(const HostPictureState& after) const {
    if (after.state_.currentSource == state_.currentSource)
        return "input source stays " + std::to_string(state_.currentSource);
    return "input source " + std::to_string(state_.currentSource) + " -> " +
           std::to_string(after.state_.currentSource);
}

// The level goes into every picture mode of each source written; the modes counted are
// those that hold it in every one of them.
std::string HostPictureState::describeBacklight(const HostPictureState& after,
                                                const std::vector<int>& writtenSources) const {
    std::string line = after.state_.backlight == state_.backlight
                           ? "backlight stays " + std::to_string(state_.backlight)
                           : "backlight " + std::to_string(state_.backlight) + " -> " +
                                 std::to_string(after.state_.backlight);
    // Needed for more than the wording: all_of is true for an empty list, so without this return
    // each mode would count as written.
    if (writtenSources.empty()) return line + ", no picture mode written";
    // Cut to the eight bits in which the records keep the level, so that both sides of the
    // comparison have the same width.
    const auto level = static_cast<std::uint8_t>(after.state_.backlight);
    std::size_t modes = 0;
    for (std::size_t mode = 0; mode < std::size(ST_PICTURE_MODE_SETTING{}.astMode); ++mode) {
        // A mode that holds the level on source 1 but not on source 2 is not counted when both
        // were written. A source outside the stored records makes the test fail for each mode, so
        // the count is then 0.
        const bool everywhere = std::all_of(writtenSources.begin(), writtenSources.end(), [&](int source) {
            return source >= 0 && static_cast<std::size_t>(source) < after.state_.pictureModes.size() &&
                   after.state_.pictureModes[static_cast<std::size_t>(source)].astMode[mode].u8Backlight ==
                       level;
        });
        if (everywhere) ++modes;
    }
    return line + ", written to " + plural(modes, "mode") + " of " + plural(writtenSources.size(), "source");
}

std::string HostPictureState::describeWords(const HostPictureState& after, const WordsKey& key) const {
    const auto now = after.state_.whiteBalance.find(key);
    // The log named this set but the later snapshot has no entry for it, so there are no values to
    // tell.
    if (now == after.state_.whiteBalance.end()) return wordsTarget(key.first, key.second) + " not stored";
    const auto was = state_.whiteBalance.find(key);
    std::string changes;
    for (const auto& word : wordNames) {
        const auto value = now->second.*word.field;
        std::string change;
        // Without an earlier set there is nothing to compare with, so all six words are listed by
        // value alone, as in "red gain 128".
        if (was == state_.whiteBalance.end()) {
            change = std::string(word.name) + " " + std::to_string(value);
        } else if (was->second.*word.field != value) {
            // Words that kept their value are left out. If red gain went from 100 to 120 and blue
            // gain from 90 to 95, the text is "red gain 100 -> 120, blue gain 90 -> 95".
            change = std::string(word.name) + " " + std::to_string(was->second.*word.field) + " -> " +
                     std::to_string(value);
        }
        if (change.empty()) continue;
        changes += (changes.empty() ? "" : ", ") + change;
    }
    // The log shows that a store took place, so it gets a line even though no word differs.
    if (changes.empty()) return wordsTarget(key.first, key.second) + " stored unchanged";
    return wordsTarget(key.first, key.second) + ": " + changes;
}

// The backlight bytes are told by the backlight line; here the current mode and the
// modes' colour temperatures.
std::vector<std::string> HostPictureState::describeRecord(const HostPictureState& after, int source) const {
    std::vector<std::string> lines;
    // A negative source, or one past the stored records, yields no lines instead of reading
    // outside them.
    if (source < 0 || static_cast<std::size_t>(source) >= state_.pictureModes.size()) return lines;
    const auto& was = state_.pictureModes[static_cast<std::size_t>(source)];
    const auto& now = after.state_.pictureModes[static_cast<std::size_t>(source)];
    const std::string where = " on source " + std::to_string(source);
    if (was.u32CurrentMode != now.u32CurrentMode) {
        lines.push_back("current picture mode" + where + ": " + std::to_string(was.u32CurrentMode) + " -> " +
                        std::to_string(now.u32CurrentMode));
    }
    for (std::size_t mode = 0; mode < std::size(now.astMode); ++mode) {
        // Each mode is compared by itself, so one store can give several lines, one for each mode
        // whose colour temperature moved.
        if (was.astMode[mode].eColorTemp == now.astMode[mode].eColorTemp) continue;
        lines.push_back("colour temperature of picture mode " + std::to_string(mode) + where + ": " +
                        std::to_string(was.astMode[mode].eColorTemp) + " -> " +
                        std::to_string(now.astMode[mode].eColorTemp));
    }
    return lines;
}

std::string HostPictureState::describeApplied(const HostPictureState& after) {
    // Uses only the later snapshot: the words are told as they now stand, with no old values, and
    // are left out when none are recorded as applied.
    if (!after.state_.appliedColorTemperature) return "panel white balance applied";
    const auto& words = *after.state_.appliedColorTemperature;
    return "panel white balance applied: gains " + std::to_string(words.u16RedGain) + " " +
           std::to_string(words.u16GreenGain) + " " + std::to_string(words.u16BlueGain) + ", offsets " +
           std::to_string(words.u16RedOffset) + " " + std::to_string(words.u16GreenOffset) + " " +
           std::to_string(words.u16BlueOffset);
}
