/*
 * Formats measured numbers and keeps figures in a text file that can be read back. writeFigures
 * and readFigures rely on the same field order and separator, so a change to one must be made in
 * both. Nothing is escaped, so a field must hold neither a tab nor a newline.
 */
#include "Figure.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavobench {
namespace {

constexpr char separator = '\t';
constexpr const char* metWord = "met";
constexpr const char* notMetWord = "not met";

std::string verdictText(const std::optional<bool>& met) {
    if (!met) return "";
    return *met ? metWord : notMetWord;
}

// Undoes verdictText: an empty field, like any unknown word, gives an empty optional, so a figure
// without a goal survives the round trip.
std::optional<bool> verdictFrom(const std::string& text) {
    if (text == metWord) return true;
    if (text == notMetWord) return false;
    return std::nullopt;
}

}  // namespace

std::string number(double value, int decimals, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return unit.empty() ? std::string(text) : std::string(text) + " " + unit;
}

bool writeFigures(const std::string& path, const std::vector<Figure>& figures) {
    std::ofstream out(path, std::ios::trunc);
    for (const Figure& figure : figures) {
        out << figure.name << separator << figure.ours << separator << figure.baseline << separator
            << figure.ratio << separator << figure.goal << separator << verdictText(figure.met) << separator
            << figure.limit << '\n';
    }
    // Closing flushes what is still buffered, so the state returned below also covers a write that
    // fails only now.
    out.close();
    return static_cast<bool>(out);
}

std::optional<std::vector<Figure>> readFigures(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<Figure> figures;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Figure figure;
        std::string verdict;
        // Once the line has run out, the remaining fields stay empty.
        std::getline(fields, figure.name, separator);
        std::getline(fields, figure.ours, separator);
        std::getline(fields, figure.baseline, separator);
        std::getline(fields, figure.ratio, separator);
        std::getline(fields, figure.goal, separator);
        std::getline(fields, verdict, separator);
        std::getline(fields, figure.limit, separator);
        figure.met = verdictFrom(verdict);
        figures.push_back(figure);
    }
    return figures;
}

}  // namespace tavobench
