#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// How long one reading takes a meter of a class, by the luminance Y (cd/m²) of the
// field it reads, from published figures:
//   analyser     a factory colour analyser's guaranteed measuring speed: 20 readings a
//                second above 2 cd/m², 5 above 0.15, 1 above 0.001; below 0.001,
//                where nothing is guaranteed, it keeps the 1 s of the last band
//   colorimeter  a consumer probe colorimeter's published read time: 0.1 s at
//                100 cd/m², 6 s at 0.1 cd/m², the time linear in log Y between;
//                0.1 s on anything brighter, 6 s on anything darker
//   reference    a spectroradiometer: 1 s a reading, whatever the field
class MeterReadTime {
public:
    // "analyser", "colorimeter" or "reference"; none for any other name.
    static std::optional<MeterReadTime> ofClass(std::string_view name);

    std::chrono::milliseconds at(double luminance) const;

private:
    enum class Kind { AnalyserBands, ColorimeterLog, Fixed };
    explicit MeterReadTime(Kind kind) : kind_(kind) {}

    Kind kind_;
};
