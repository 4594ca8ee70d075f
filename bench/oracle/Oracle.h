#pragma once

#include "CalibrationResult.h"
#include "MeterNoise.h"
#include "PanelModel.h"
#include "Recipe.h"
#include "TrueMiss.h"
#include "WhiteBalanceTypes.h"

// The best any calibration could do on a panel whose true light it knows: it sets the
// best words on the grid at once (GridSearch) and proves them with the fewest readings
// (OracleProof), under the recipe's verdict, meter scatter and max_reads. Its
// confirmed passes are the most a method could get on the same panels and meter, its
// readings the fewest.
class Oracle {
public:
    Oracle(const Recipe& recipe, const PanelModel& panel, double backlight, MeterNoise& meter)
        : recipe_(recipe), panel_(panel), backlight_(backlight), meter_(meter) {}

    // The best words on the grid for a colour temperature, from the words the set holds
    // at the start. They depend on the tolerances only through their ratio.
    whitebalance::Words bestWords(const Recipe::ColourTemperature& temperature,
                                  const whitebalance::Words& start) const;

    // One colour temperature proven at its best words: the result as the station's
    // methods report theirs (verdict, readings, final words).
    TemperatureResult calibrate(const Recipe::ColourTemperature& temperature,
                                const whitebalance::Words& best) const;

private:
    TrueMiss truthOf(const Recipe::ColourTemperature& temperature) const;

    const Recipe& recipe_;
    const PanelModel& panel_;
    double backlight_;
    MeterNoise& meter_;
};
