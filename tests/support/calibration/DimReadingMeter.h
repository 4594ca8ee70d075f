#pragma once

#include "Meter.h"

namespace stationtest {

// A meter that reads through another, but for one reading (counted from 1) that sees a
// hundredth of the light, as a probe slipped off the screen does.
class DimReadingMeter : public Meter {
public:
    DimReadingMeter(Meter& meter, unsigned dimReading) : meter_(meter), dimReading_(dimReading) {}

    whitebalance::Xyz read() override {
        whitebalance::Xyz light = meter_.read();
        if (++readings_ == dimReading_) light = {light.X / 100, light.Y / 100, light.Z / 100};
        return light;
    }

private:
    Meter& meter_;
    unsigned dimReading_;
    unsigned readings_ = 0;
};

}  // namespace stationtest
