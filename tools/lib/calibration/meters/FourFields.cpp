/*
 * Measures full-screen fields and reduces each to a mean chromaticity, a luminance and a scatter,
 * and converts the result to and from JSON. measure and measureWhite show a field, collect its
 * readings in full and hand them to fieldOf. The position in fields ties everything together:
 * white first, then red, green and blue, matching the names used as JSON keys. At least two
 * readings are required throughout, because the scatter divides by one less than their number.
 */
#include "FourFields.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "Colour.h"
#include "PanelField.h"

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

// The mean light of the readings, its x, y and their scatter.
FourFields::Field fieldOf(const std::vector<Xyz>& readings) {
    Xyz sum;
    for (const Xyz& light : readings) {
        sum.X += light.X;
        sum.Y += light.Y;
        sum.Z += light.Z;
    }
    const auto count = static_cast<double>(readings.size());
    // Averaged as X, Y, Z and only then turned into x and y, because light adds in XYZ; the mean
    // of the separate x and y values would differ when the readings vary in brightness.
    const Xyz mean{sum.X / count, sum.Y / count, sum.Z / count};
    const Chromaticity xy = colour::chromaticity(mean);
    double squaresX = 0;
    double squaresY = 0;
    for (const Xyz& light : readings) {
        const Chromaticity each = colour::chromaticity(light);
        squaresX += (each.x - xy.x) * (each.x - xy.x);
        squaresY += (each.y - xy.y) * (each.y - xy.y);
    }
    // The sample standard deviation, about the mean light's x and y. Two readings of equal X+Y+Z
    // with x 0.312 and 0.314 have mean 0.313, squares summing to 0.000002 and a scatter of about
    // 0.0014. A single reading would give 0/0, hence the callers' check.
    return {xy, mean.Y, {std::sqrt(squaresX / (count - 1)), std::sqrt(squaresY / (count - 1))}};
}

std::vector<Xyz> readingsOf(Meter& meter, int count) {
    std::vector<Xyz> readings;
    readings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) readings.push_back(meter.read());
    return readings;
}

}  // namespace

FourFields FourFields::measure(Meter& meter, PatternGenerator& pattern, int readings) {
    if (readings < 2) throw std::invalid_argument("a field's scatter needs at least 2 readings");
    FourFields measured;
    measured.readings = readings;
    pattern.show(100);
    measured.fields[0] = fieldOf(readingsOf(meter, readings));
    // Must keep the order of names after "white", since the loop stores primary i in field i + 1.
    const PanelField::Primary primaries[] = {PanelField::Primary::Red, PanelField::Primary::Green,
                                             PanelField::Primary::Blue};
    for (std::size_t i = 0; i < 3; ++i) {
        pattern.showPrimary(primaries[i]);
        measured.fields[i + 1] = fieldOf(readingsOf(meter, readings));
    }
    // The screen is left as a calibration expects to find it.
    pattern.show(100);
    return measured;
}

FourFields::Field FourFields::measureWhite(Meter& meter, PatternGenerator& pattern, int readings) {
    if (readings < 2) throw std::invalid_argument("a field's scatter needs at least 2 readings");
    pattern.show(100);
    return fieldOf(readingsOf(meter, readings));
}

// Inverts the chromaticity: X = xY/y and Z = (1 - x - y)Y/y. With x 0.3, y 0.3 and Y 90 the scale
// is 300, giving X 90, Y 90, Z 120. y must not be zero.
Xyz FourFields::lightOf(const Field& field) {
    const double scale = field.Y / field.xy.y;
    return {field.xy.x * scale, field.Y, (1 - field.xy.x - field.xy.y) * scale};
}

nlohmann::json FourFields::toJson() const {
    nlohmann::json value = {{"readings", readings}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Field& field = fields.at(i);
        value[std::string(names.at(i))] = {{"x", field.xy.x},
                                           {"y", field.xy.y},
                                           {"Y", field.Y},
                                           {"sd_x", field.spread.x},
                                           {"sd_y", field.spread.y}};
    }
    return value;
}

FourFields FourFields::fromJson(const nlohmann::json& value) {
    FourFields read;
    read.readings = value.at("readings").get<int>();
    // The same minimum that measuring demands, so a stored scatter has a meaning.
    if (read.readings < 2) throw std::invalid_argument("readings: fewer than 2");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names.at(i));
        const nlohmann::json& entry = value.at(name);
        Field field{{entry.at("x").get<double>(), entry.at("y").get<double>()},
                    entry.at("Y").get<double>(),
                    {entry.at("sd_x").get<double>(), entry.at("sd_y").get<double>()}};
        // Written as !(Y > 0) rather than Y <= 0 so that NaN is refused too; infinity needs the
        // separate test.
        if (!colour::insideSpectrumLocus(field.xy) || !(field.Y > 0) || !std::isfinite(field.Y))
            throw std::invalid_argument(name + ": no light");
        // The negated form refuses NaN as well. Zero is accepted, as identical readings produce
        // it.
        if (!(field.spread.x >= 0) || !(field.spread.y >= 0))
            throw std::invalid_argument(name + ": a negative scatter");
        read.fields.at(i) = field;
    }
    return read;
}
