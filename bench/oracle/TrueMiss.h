#pragma once

#include "PanelModel.h"
#include "WhiteBalanceTypes.h"

// How far one colour temperature's true light lies from its target on a panel the
// oracle sees through: the miss at the white and at the grey, each as a share of its
// tolerance. A score of at most 1 is within tolerance at both levels.
class TrueMiss {
public:
    struct Aim {
        whitebalance::Chromaticity target;
        double gainLevel = 80;  // percent of full white
        double offsetLevel = 20;
        double gainTolerance = 0;  // Δu′v′
        double offsetTolerance = 0;
    };

    TrueMiss(const PanelModel& panel, double backlight, const Aim& aim)
        : panel_(panel), backlight_(backlight), aim_(aim) {}

    const Aim& aim() const { return aim_; }

    // The light the panel shows for a level with these words.
    whitebalance::Xyz light(double level, const whitebalance::Words& words) const;
    // Δu′v′ of that light from the target.
    double miss(double level, const whitebalance::Words& words) const;
    // The larger of the two misses, each against its tolerance.
    double score(const whitebalance::Words& words) const;

private:
    const PanelModel& panel_;
    double backlight_;
    Aim aim_;
};
