#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/HxlTypes.h"
#include "host/Tavo_System_Database.h"

// What the factory picture commands can change on the stand-in host, taken at one
// moment: the panel's backlight and applied white balance, the current input source,
// every source's picture-mode record and the stored white-balance words.
class HostPictureState {
public:
    static HostPictureState capture();
    // The stand-in creates a word set on its first use; creating those of colour
    // temperatures 0 to 2 on every source up front lets each change show the value it
    // replaced.
    static void createWordSets();

    // One line in words a person reads for each change between this state and after,
    // in the order of the host calls that made them (the journal entries recorded in
    // between). A store or an action on the panel is told even when it changed no
    // value.
    std::vector<std::string> describeChangesTo(const HostPictureState& after,
                                               const std::vector<std::string>& calls) const;

private:
    using WordsKey = std::pair<std::int32_t, std::int32_t>;  // colour temperature, source

    std::string describeInputSource(const HostPictureState& after) const;
    std::string describeBacklight(const HostPictureState& after,
                                  const std::vector<int>& writtenSources) const;
    std::string describeWords(const HostPictureState& after, const WordsKey& key) const;
    std::vector<std::string> describeRecord(const HostPictureState& after, int source) const;
    static std::string describeApplied(const HostPictureState& after);

    unsigned long backlight_ = 0;
    std::int32_t currentSource_ = 0;
    std::vector<ST_PICTURE_MODE_SETTING> records_;
    std::map<WordsKey, HXL_PQL_COLOR_TEMPEX_DATA> words_;
    std::optional<HXL_PQL_COLOR_TEMPEX_DATA> applied_;
};
