#pragma once

#include <optional>
#include <string>
#include <string_view>

// How much a colour meter's readings of one light scatter, by the light's luminance Y
// (cd/m²): σ of x and y, and Y's relative σ. Two shapes:
//   root:  a colorimeter's; the figures hold at 100 cd/m² and above and grow as
//          1/√Y below (a dim field gives the sensor fewer photons).
//   bands: a colour analyser's published figures; one from 100 cd/m² up, one from
//          0.2 to 100 cd/m², and below 0.2 the lower band's grows as 1/√Y.
// The classes are the figures of a line's meters:
//   analyser     x, y σ 0.00025 from 100 cd/m², 0.0005 from 0.2 to 100; Y 0.1 %, 0.25 %
//                (a factory analyser's published repeatability: 2σ ±0.0005 and ±0.001)
//   colorimeter  x, y σ 0.0005 at 100 cd/m², Y 0.1 %, both growing as 1/√Y below
//   reference    the plant's spectroradiometer: x, y σ 0.0002 from 0.2 cd/m² up, Y 0.1 %
// A bare σ (ofSigma) is the root shape with Y at twice σ: a class "custom". The station's
// measured figures (RepeatabilityPool.h) are bands whose edges are its levels'.
struct MeterRepeatability {
    enum class Shape { Root, Bands };

    std::string name = "custom";
    Shape shape = Shape::Root;
    double xy100 = 0;    // σ of x and y at 100 cd/m² and above
    double xyBelow = 0;  // bands: σ of x and y from 0.2 to 100 cd/m²; root: xy100
    double y100 = 0;     // relative σ of Y at 100 cd/m² and above
    double yBelow = 0;   // bands: from 0.2 to 100 cd/m²; root: y100
    // Bands: where the upper band starts and where the lower one's growth does (cd/m²).
    double upperFrom = 100;
    double lowerFrom = 0.2;

    // σ of x and y, and the relative σ of Y, for a light of this luminance.
    double xyAt(double luminance) const;
    double yAt(double luminance) const;

    static MeterRepeatability analyser();
    static MeterRepeatability colorimeter();
    static MeterRepeatability reference();
    static MeterRepeatability ofSigma(double sigma);
    // "analyser", "colorimeter" or "reference"; none for any other name.
    static std::optional<MeterRepeatability> ofClass(std::string_view name);
    static constexpr std::string_view classNames = "analyser, colorimeter or reference";

    // "NAME SHAPE XY100 XYBELOW Y100 YBELOW", SHAPE "root" or "bands": as the simulated
    // meter tells it. parse takes that text back; none for anything else.
    std::string text() const;
    static std::optional<MeterRepeatability> parse(std::string_view text);

    bool operator==(const MeterRepeatability&) const = default;
};
