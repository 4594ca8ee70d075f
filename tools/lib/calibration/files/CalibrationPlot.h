#pragma once

#include <string>

#include "CalibrationResult.h"
#include "Colour.h"

// A calibration drawn on the CIE 1976 u′v′ plane near its targets, as SVG: each target
// with its tolerance circles (gain level solid, offset level dashed) and, per colour
// temperature and level, the path of readings that led to it. Both axes share one
// scale, so that a circle of Δu′v′ is a circle.
class CalibrationPlot {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };

    explicit CalibrationPlot(const CalibrationResult& result);

    std::string svg() const;
    // Written whole or not at all; throws std::runtime_error naming the file.
    void write(const std::string& path) const;

    // Where a chromaticity lands on the drawing.
    Point place(const colour::Uv& uv) const;
    // The drawing's length of a Δu′v′.
    double length(double duv) const { return duv * scale_; }

    // Text for SVG's text and attributes (the results' plot uses it too): the five XML
    // entities, and control characters XML does not allow as blanks.
    static std::string escaped(const std::string& text);

private:
    std::string axes() const;
    std::string temperature(const TemperatureResult& result, const std::string& colour) const;
    std::string legend() const;

    const CalibrationResult& result_;
    double uLow_ = 0;
    double vLow_ = 0;
    double span_ = 0;   // of u′ and of v′ alike
    double scale_ = 0;  // drawing units per unit of u′v′
};
