/*
 * Draws a calibration result as SVG text, built by appending formatted fragments. The constructor
 * goes through the targets, readings and copy checks once to choose a square window on the u′v′
 * plane; place and length then turn plane figures into drawing units with that window. svg puts
 * the parts together from back to front, and write hands its text to WholeFile. The result is held
 * by reference, so it must outlive the plot and stay unchanged while the plot is in use, as the
 * window is not worked out again.
 */
#include "CalibrationPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "WholeFile.h"

namespace {

// The drawing: a square plot with room for tick labels on the left and below, and for
// the legend on the right.
constexpr double plotLeft = 70;
constexpr double plotTop = 20;
constexpr double plotSize = 500;
// 70 + 500 + 330 = 900 wide and 20 + 500 + 60 = 580 high; the legend and the axis labels are
// placed in the room added here.
constexpr double width = plotLeft + plotSize + 330;
constexpr double height = plotTop + plotSize + 60;
// svg and legend both index this modulo its length, so they agree on a colour, and a fifth colour
// temperature takes the first one again.
constexpr const char* colours[] = {"#1f6fb4", "#c8332b", "#2a9d3a", "#8a4fb0"};

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// 1, 2 or 5 times a power of ten, near a fifth of the span.
double tickStep(double span) {
    // A span of 0.022 gives rough 0.0044 and power 0.001; 1 and 2 times the power fall short, so
    // the step is 0.005. The span must be above zero for the logarithm, which the constructor's
    // lower bound of 1e-4 ensures.
    const double rough = span / 5;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    // Reached when rough lies between 5 and 10 times the power: 0.007 gives 0.01.
    return 10 * power;
}

colour::Uv uvOf(const whitebalance::Chromaticity& xy) { return colour::uvPrime(xy); }

}  // namespace

CalibrationPlot::CalibrationPlot(const CalibrationResult& result) : result_(result) {
    // The bounds start inside out, so the first point included sets all four, and uMin > uMax
    // still holds afterwards only when nothing was included.
    double uMin = std::numeric_limits<double>::max();
    double uMax = std::numeric_limits<double>::lowest();
    double vMin = uMin;
    double vMax = uMax;
    const auto include = [&](const colour::Uv& uv, double margin) {
        uMin = std::min(uMin, uv.u - margin);
        uMax = std::max(uMax, uv.u + margin);
        vMin = std::min(vMin, uv.v - margin);
        vMax = std::max(vMax, uv.v + margin);
    };
    for (const auto& temperature : result.temperatures) {
        // 1.2 times the wider tolerance keeps both circles inside the window, even when no reading
        // lies near their edge.
        include(uvOf(temperature.target),
                1.2 * std::max(temperature.gainTolerance, temperature.offsetTolerance));
        for (const auto& reading : temperature.path) include(uvOf(reading.xy), 0);
    }
    for (const auto& copy : result.copies) include(uvOf(copy.reading.xy), 0);
    if (uMin > uMax) include(uvOf({0.3127, 0.3290}), 0.005);  // nothing to draw: the plane near D65
    // The larger of the two spans serves both axes, centred on the data. With u from 0.190 to
    // 0.210 and v from 0.460 to 0.470 it is 0.020 * 1.1 = 0.022, which puts uLow_ at 0.189, vLow_
    // at 0.454 and scale_ near 22727. The 1e-4 keeps points that coincide from giving a zero span
    // and a division by zero.
    span_ = std::max({uMax - uMin, vMax - vMin, 1e-4}) * 1.1;
    uLow_ = (uMin + uMax - span_) / 2;
    vLow_ = (vMin + vMax - span_) / 2;
    scale_ = plotSize / span_;
}

CalibrationPlot::Point CalibrationPlot::place(const colour::Uv& uv) const {
    // SVG's y grows downwards, so v is measured up from the bottom edge: vLow_ lands at y 520 and
    // vLow_ + span_ at y 20.
    return {plotLeft + (uv.u - uLow_) * scale_, plotTop + plotSize - (uv.v - vLow_) * scale_};
}

std::string CalibrationPlot::axes() const {
    std::string out = format(
        "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"white\" stroke=\"black\"/>\n",
        plotLeft, plotTop, plotSize, plotSize);
    const double step = tickStep(span_);
    // Enough decimals to tell neighbouring ticks apart: for a step of 0.005 the logarithm is about
    // -2.3 and its floor -3, so three.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
    // Ticks are counted, not stepped in floating point, so none is lost to rounding.
    const double firstU = std::ceil(uLow_ / step);
    // With uLow_ 0.189, span_ 0.022 and a step of 0.005 the count starts at 38, which gives ticks
    // from 0.190 to 0.210.
    for (int tick = 0; (firstU + tick) * step <= uLow_ + span_; ++tick) {
        const double u = (firstU + tick) * step;
        const double x = place({u, vLow_}).x;
        out +=
            format("<line class=\"tick\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#ccc\"/>\n",
                   x, plotTop, x, plotTop + plotSize);
        out += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\">%.*f</text>\n", x,
                      plotTop + plotSize + 16, decimals, u);
    }
    const double firstV = std::ceil(vLow_ / step);
    for (int tick = 0; (firstV + tick) * step <= vLow_ + span_; ++tick) {
        const double v = (firstV + tick) * step;
        const double y = place({uLow_, v}).y;
        out +=
            format("<line class=\"tick\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#ccc\"/>\n",
                   plotLeft, y, plotLeft + plotSize, y);
        out += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"11\">%.*f</text>\n",
                      plotLeft - 6, y + 4, decimals, v);
    }
    out += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"14\">u′</text>\n",
                  plotLeft + plotSize / 2, plotTop + plotSize + 40);
    out += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"14\">v′</text>\n",
                  plotLeft - 55, plotTop + plotSize / 2);
    return out;
}

// colour goes into the markup unescaped, which holds as long as the caller passes one of the fixed
// colours, as svg does.
std::string CalibrationPlot::temperature(const TemperatureResult& result, const std::string& colour) const {
    const Point target = place(uvOf(result.target));
    std::string out = format("<g class=\"colour-temp\" data-choice=\"%u\">\n", result.choice);
    out += format(
        "<circle class=\"tolerance gain\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"none\" stroke=\"%s\"/>\n",
        target.x, target.y, length(result.gainTolerance), colour.c_str());
    out += format(
        "<circle class=\"tolerance offset\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"none\" stroke=\"%s\" "
        "stroke-dasharray=\"5 4\"/>\n",
        target.x, target.y, length(result.offsetTolerance), colour.c_str());
    out += format("<path class=\"target\" d=\"M %.2f %.2f h 10 M %.2f %.2f v 10\" stroke=\"%s\"/>\n",
                  target.x - 5, target.y, target.x, target.y - 5, colour.c_str());
    // Both levels share result.path, so each is picked out in a pass of its own and keeps the
    // order of its readings.
    for (const auto level : {CalibrationReading::Level::Gain, CalibrationReading::Level::Offset}) {
        const bool gain = level == CalibrationReading::Level::Gain;
        std::string points;
        // The dots are gathered apart and appended after the line: SVG paints later elements over
        // earlier ones, and the line would otherwise run across the white offset dots.
        std::string dots;
        for (const auto& reading : result.path) {
            if (reading.level != level) continue;
            const Point at = place(uvOf(reading.xy));
            points += format("%.2f,%.2f ", at.x, at.y);
            dots += format(
                "<circle class=\"reading %s\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"%s\" stroke=\"%s\"/>\n",
                gain ? "gain" : "offset", at.x, at.y, gain ? colour.c_str() : "white", colour.c_str());
        }
        if (points.empty()) continue;
        out += format("<polyline class=\"path %s\" points=\"%s\" fill=\"none\" stroke=\"%s\"%s/>\n",
                      gain ? "gain" : "offset", points.c_str(), colour.c_str(),
                      gain ? "" : " stroke-dasharray=\"5 4\"");
        out += dots;
    }
    return out + "</g>\n";
}

std::string CalibrationPlot::legend() const {
    const double x = plotLeft + plotSize + 20;
    double y = plotTop + 10;
    std::string out = "<g class=\"legend\" font-size=\"12\">\n";
    for (std::size_t i = 0; i < result_.temperatures.size(); ++i) {
        const auto& temperature = result_.temperatures[i];
        const std::string label = format("colour-temp %u: %s (%s)", temperature.choice,
                                         temperature.targetText.c_str(), verdictOf(temperature));
        // y is the text's baseline: the square starts 10 above it and, being 12 high, ends 2
        // below.
        out += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", x, y - 10,
                      colours[i % std::size(colours)]);
        // targetText is free text, so the label is escaped before it becomes part of the markup.
        out += format("<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", x + 18, y,
                      CalibrationPlot::escaped(label).c_str());
        y += 20;
    }
    out += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n", x, y - 4,
                  x + 12, y - 4);
    out += format("<text x=\"%.2f\" y=\"%.2f\">gain level: tolerance, readings</text>\n", x + 18, y);
    y += 20;
    out += format(
        "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\" stroke-dasharray=\"5 4\"/>\n",
        x, y - 4, x + 12, y - 4);
    out += format("<text x=\"%.2f\" y=\"%.2f\">offset level: tolerance, readings</text>\n", x + 18, y);
    return out + "</g>\n";
}

std::string CalibrationPlot::svg() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"sans-serif\">\n",
        width, height, width, height);
    out += "<title>White balance on the CIE 1976 u′v′ plane</title>\n";
    // The axes come first because their rectangle is filled with white and would cover what was
    // painted before it.
    out += axes();
    for (std::size_t i = 0; i < result_.temperatures.size(); ++i)
        out += temperature(result_.temperatures[i], colours[i % std::size(colours)]);
    out += legend();
    return out + "</svg>\n";
}

void CalibrationPlot::write(const std::string& path) const { WholeFile::write(path, svg()); }

std::string CalibrationPlot::escaped(const std::string& text) {
    // One pass over the input, so the & that begins an entity just written is not itself escaped
    // again.
    std::string result;
    for (char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\'':
                result += "&apos;";
                break;
            // The cast matters where char is signed: the bytes of a UTF-8 character such as ′ are
            // negative there, would count as below 0x20 and would be blanked.
            default:
                // Control characters other than the blanks are not allowed in XML at all.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    result += ' ';
                } else {
                    result += c;
                }
        }
    }
    return result;
}
