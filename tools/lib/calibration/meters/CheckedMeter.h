#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Meter.h"

// A meter's readings as the calibration takes them, whatever the kind of meter: a
// reading that cannot be light is a failure like any other, and a failed reading is
// taken again, three attempts in all (two retries), before the meter counts as failed.
// A stop signal (MeterStopped) and a meter that is gone (MeterLost) are never retried.
// Each retry is told as one line, "spotread (spotread): retrying (2 of 3): no reading
// within 20000 ms"; after the last attempt the reading fails with the last reason.
class CheckedMeter : public Meter {
public:
    static constexpr int attempts = 3;
    using RetryNotice = std::function<void(const std::string& line)>;

    CheckedMeter(std::shared_ptr<Meter> meter, RetryNotice onRetry);
    whitebalance::Xyz read() override;
    std::string name() const override;
    std::optional<MeterRepeatability> repeatability() const override { return meter_->repeatability(); }
    MeterIdentity identity() const override { return meter_->identity(); }
    double systematicXy() const override { return meter_->systematicXy(); }
    // The meter the readings come from.
    Meter& meter() const { return *meter_; }

private:
    whitebalance::Xyz light(const whitebalance::Xyz& reading) const;

    std::shared_ptr<Meter> meter_;
    RetryNotice onRetry_;
};

// Why a reading cannot be the light of a screen, or nothing when it can be: a value
// that is not a finite number, no luminance (Y ≤ 0), a negative X or Z, a luminance
// beyond any display (Y over 100 000 cd/m²; the brightest panels reach some thousands),
// or a chromaticity outside the spectrum locus.
std::optional<std::string> whyNotLight(const whitebalance::Xyz& reading);
