/*
 * Computes how strongly a meter's readings scatter at a given luminance, from four figures and a
 * shape, and carries those figures as a line of text. Both σ lookups share one square-root growth
 * law and differ in the figures they feed it. The named classes and the bare σ fill the same
 * struct, so callers need not tell them apart.
 */
#include "MeterRepeatability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Below this a meter reads no light at all; the growth stops here.
constexpr double darkest = 1e-6;
constexpr double fullSignal = 100;

// The clamp's upper bound makes the factor 1 from this luminance up, its lower one avoids a
// division by zero. With from = 100, a light of 25 gives √4 = 2. from must not lie below darkest,
// as std::clamp needs ordered bounds.
double growth(double luminance, double from) {
    return std::sqrt(from / std::clamp(luminance, darkest, from));
}

}  // namespace

double MeterRepeatability::xyAt(double luminance) const {
    if (shape == Shape::Root) return xy100 * growth(luminance, fullSignal);
    if (luminance >= upperFrom) return xy100;
    // Between the two edges growth returns 1, so the band is flat without a case of its own. The
    // analyser at 0.05 cd/m² gives 0.0005 × √(0.2 / 0.05) = 0.001.
    return xyBelow * growth(luminance, lowerFrom);
}

double MeterRepeatability::yAt(double luminance) const {
    if (shape == Shape::Root) return y100 * growth(luminance, fullSignal);
    if (luminance >= upperFrom) return y100;
    return yBelow * growth(luminance, lowerFrom);
}

MeterRepeatability MeterRepeatability::analyser() {
    return {"analyser", Shape::Bands, 0.00025, 0.0005, 0.001, 0.0025};
}

MeterRepeatability MeterRepeatability::colorimeter() {
    MeterRepeatability figures = ofSigma(0.0005);
    figures.name = "colorimeter";
    return figures;
}

MeterRepeatability MeterRepeatability::reference() {
    return {"reference", Shape::Bands, 0.0002, 0.0002, 0.001, 0.001};
}

MeterRepeatability MeterRepeatability::ofSigma(double sigma) {
    return {"custom", Shape::Root, sigma, sigma, 2 * sigma, 2 * sigma};
}

std::optional<MeterRepeatability> MeterRepeatability::ofClass(std::string_view name) {
    if (name == "analyser") return analyser();
    if (name == "colorimeter") return colorimeter();
    if (name == "reference") return reference();
    return std::nullopt;
}

std::string MeterRepeatability::text() const {
    char line[160];
    // The band edges are not part of the text: parsed figures carry the default edges. The name
    // has to be a single word, since parse splits at white space.
    std::snprintf(line, sizeof line, "%s %s %.9g %.9g %.9g %.9g", name.c_str(),
                  shape == Shape::Bands ? "bands" : "root", xy100, xyBelow, y100, yBelow);
    return line;
}

std::optional<MeterRepeatability> MeterRepeatability::parse(std::string_view text) {
    std::istringstream in{std::string(text)};
    // The classic locale reads a point as the decimal sign whatever the global locale is.
    in.imbue(std::locale::classic());
    MeterRepeatability figures;
    std::string shape;
    if (!(in >> figures.name >> shape >> figures.xy100 >> figures.xyBelow >> figures.y100 >> figures.yBelow))
        return std::nullopt;
    std::string more;
    // A seventh word makes the whole text invalid.
    if (in >> more || (shape != "root" && shape != "bands")) return std::nullopt;
    figures.shape = shape == "bands" ? Shape::Bands : Shape::Root;
    // Written as a negated condition so that NaN, which fails every comparison, is refused too.
    for (const double figure : {figures.xy100, figures.xyBelow, figures.y100, figures.yBelow})
        if (!(figure >= 0 && std::isfinite(figure))) return std::nullopt;
    return figures;
}
