#pragma once

#include <cstdint>
#include <optional>

#include "PanelField.h"
#include "PanelModel.h"
#include "WhiteBalanceTypes.h"
#include "hostsim/HostState.h"

// The light the simulated set shows for a white or grey field, or a full red, green or
// blue one: its panel lit as the
// stand-in host's picture state says at this moment. The current input source's
// current picture mode names the colour temperature; the words stored for that colour
// temperature and source (1024 each when none were stored) and the picture service's
// backlight drive the panel. A store or a step through the console shows at once.
// Safe from any thread: it reads the host only through its consistent copy.
class ShownLight {
public:
    explicit ShownLight(std::optional<std::uint64_t> panelSeed);

    // The light of a field as the set shows it now.
    whitebalance::Xyz at(const PanelField& field) const;
    // The same for a copy of the host's state. A source or a current picture mode
    // outside its record (a corrupted record) selects no picture: the panel shows
    // black.
    whitebalance::Xyz at(const PanelField& field, const hostsim::HostState& state) const;

    const PanelModel& panel() const { return panel_; }

private:
    PanelModel panel_;
};
