#pragma once

#include <string>
#include <vector>

#include "hostsim/HostChange.h"
#include "hostsim/HostState.h"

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
    // in the order the host made them (the stand-in's change log in between). A store
    // or an action on the panel is told even when it changed no value.
    std::vector<std::string> describeChangesTo(const HostPictureState& after,
                                               const std::vector<hostsim::HostChange>& changes) const;

private:
    using WordsKey = hostsim::HostState::WordsKey;

    std::string describeInputSource(const HostPictureState& after) const;
    std::string describeBacklight(const HostPictureState& after,
                                  const std::vector<int>& writtenSources) const;
    std::string describeWords(const HostPictureState& after, const WordsKey& key) const;
    std::vector<std::string> describeRecord(const HostPictureState& after, int source) const;
    static std::string describeApplied(const HostPictureState& after);

    hostsim::HostState state_;
};
