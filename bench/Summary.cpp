// Prints the figures of the benchmark programs as one table: first the figures
// reported beside the goals, then one line per goal, each ending in "met" or "not
// met". Takes the programs' results files in the order their lines are wanted; a
// missing file means its program did not finish, which makes the exit status
// non-zero.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Figure.h"

namespace {

using tavobench::Figure;
using Row = std::array<std::string, 7>;

Row rowOf(const Figure& figure) {
    return {figure.name,
            figure.ours,
            figure.baseline,
            figure.limit,
            figure.ratio,
            figure.goal,
            figure.met ? (*figure.met ? "met" : "not met") : ""};
}

// The columns a text takes on a terminal: its characters, not its UTF-8 bytes, as in
// "Δu′v′".
std::size_t width(const std::string& text) {
    const auto lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), lead));
}

void printTable(const char* title, const std::vector<Row>& rows) {
    if (rows.size() <= 1) return;
    std::array<std::size_t, 7> widths{};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    }
    std::printf("\n%s\n", title);
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 3, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Row> goals{
        {"figure", "ours", "baseline (same run)", "limit (same run)", "ratio", "goal", "verdict"}};
    std::vector<Row> others{{"figure", "ours", "baseline (same run)", "limit (same run)", "ratio", "", ""}};
    bool complete = true;
    for (int i = 1; i < argc; ++i) {
        const auto figures = tavobench::readFigures(argv[i]);
        if (!figures) {
            std::fprintf(stderr, "no results in %s: its benchmark did not finish\n", argv[i]);
            complete = false;
            continue;
        }
        for (const Figure& figure : *figures) (figure.met ? goals : others).push_back(rowOf(figure));
    }
    printTable("Also measured (no goal of their own)", others);
    printTable("Performance summary", goals);
    return complete ? 0 : 1;
}
