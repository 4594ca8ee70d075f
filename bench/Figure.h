#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavobench {

// One line of the performance summary: a figure of ours beside the baseline
// measured in the same run and, where there is one, the limit no method can pass (the
// calibration's oracle). Figures without a goal of their own are reported beside the
// others.
struct Figure {
    std::string name;
    std::string ours;
    std::string baseline;
    std::string ratio;
    std::string goal;
    std::optional<bool> met;  // empty when the figure has no goal
    std::string limit{};      // empty when the figure has no limit
};

// A number with a fixed count of decimals and an optional unit: "41.2 us".
std::string number(double value, int decimals, const std::string& unit = "");

// The figures of one benchmark program, one per line, fields separated by tabs.
bool writeFigures(const std::string& path, const std::vector<Figure>& figures);
// Empty when the file cannot be read.
std::optional<std::vector<Figure>> readFigures(const std::string& path);

}  // namespace tavobench
