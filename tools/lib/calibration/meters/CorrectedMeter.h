#pragma once

#include <memory>

#include "Meter.h"
#include "MeterMatrix.h"

// A meter whose every reading goes through its matrix to the plant's reference: what
// the reference would have read of the same light. Its name, scatter and identity are
// the meter's own.
class CorrectedMeter : public Meter {
public:
    CorrectedMeter(std::shared_ptr<Meter> meter, MeterMatrix matrix)
        : meter_(std::move(meter)), matrix_(std::move(matrix)) {}

    whitebalance::Xyz read() override { return matrix_.corrected(meter_->read()); }
    std::string name() const override { return meter_->name(); }
    std::optional<MeterRepeatability> repeatability() const override { return meter_->repeatability(); }
    MeterIdentity identity() const override { return meter_->identity(); }
    // The matrix's residual and uncertainty.
    double systematicXy() const override { return matrix_.systematicXy(); }

    const MeterMatrix& matrix() const { return matrix_; }

private:
    std::shared_ptr<Meter> meter_;
    MeterMatrix matrix_;
};
