// The results drawing: well-formed SVG (every element closed, every text and attribute
// free of markup) with a name that holds markup, a histogram per colour temperature and
// level with its tolerance, a bar per hour, and the words' trend drawn as means once
// there are more sets than points.
#include <gtest/gtest.h>

#include <regex>

#include "ResultsPlot.h"

namespace {

// Checks what a browser needs to parse the drawing as XML: tags nest and close, quoted
// attributes, and outside the tags no "<" and only the five named entities. Empty when
// well formed, otherwise the fault.
std::string wellFormed(const std::string& svg) {
    std::vector<std::string> open;
    std::size_t at = 0;
    const std::regex entity("^&(amp|lt|gt|quot|apos);");
    const std::regex tag(R"(^<(/?)([A-Za-z][\w:-]*)((\s+[\w:-]+="[^"<]*")*)\s*(/?)>)");
    if (svg.rfind("<?xml", 0) == 0) at = svg.find("?>") + 2;
    while (at < svg.size()) {
        // A tag up to its end, or an entity's few characters.
        const std::string rest = svg.substr(at, svg[at] == '<' ? svg.find('>', at) + 1 - at : 8);
        std::smatch match;
        if (svg[at] == '<') {
            if (!std::regex_search(rest, match, tag)) return "bad tag at " + rest.substr(0, 60);
            const std::string name = match[2];
            if (match[1] == "/") {
                if (open.empty() || open.back() != name) return "unbalanced </" + name + ">";
                open.pop_back();
            } else if (match[5] != "/") {
                open.push_back(name);
            }
            for (const std::string attributes = match[3]; const char c : attributes)
                if (c == '&') return "& in attributes: " + attributes;
            at += std::size_t(match.length(0));
        } else if (svg[at] == '&') {
            if (!std::regex_search(rest, match, entity)) return "bad entity at " + rest.substr(0, 20);
            at += std::size_t(match.length(0));
        } else {
            ++at;
        }
        if (open.empty() && at < svg.size() && svg.find_first_not_of(" \n", at) != std::string::npos &&
            svg.substr(0, at).find("<svg") != std::string::npos)
            return "content after the root";
    }
    return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

SetRow ended(const std::string& ended, const std::string& verdict) {
    SetRow set;
    set.ended = ended;
    set.verdict = verdict;
    return set;
}

TemperatureRow row(unsigned choice, const std::string& target, unsigned i) {
    TemperatureRow row;
    row.choice = choice;
    row.target = target;
    row.gainTolerance = 0.001;
    row.offsetTolerance = 0.002;
    row.verdict = "pass";
    row.setStarted = "2026-01-01T08:00:00." + std::to_string(100 + i % 900) + "Z";
    row.gain.duv = 0.0001 * (i % 12);
    row.offset.duv = 0.0002 * (i % 12);
    for (unsigned w = 0; w < 6; ++w) row.words[w] = 1000 + w * 10 + (i > 600 ? 40 : 0);
    return row;
}

TEST(ResultsPlot, EscapesNamesAndIsWellFormed) {
    ResultsPlot plot;
    plot.add(ended("2026-01-01T08:10:00.000Z", "pass"));
    plot.add(ended("2026-01-01T08:20:00.000Z", "fail"));
    plot.add(ended("2026-01-01T09:05:00.000Z", "pass"));
    plot.add(ended("", "running"));
    plot.add(row(0, "<script>alert(\"x\")</script> & 'K'", 1));
    plot.add(row(0, "<script>alert(\"x\")</script> & 'K'", 2));
    plot.add(row(1, "6500 K\x01", 3));
    const std::string svg = plot.svg();
    EXPECT_EQ(wellFormed(svg), "") << svg;
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_NE(svg.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &apos;K&apos;"),
              std::string::npos);
    // Two hours ended sets: 08 (1 of 2), 09 (1 of 1); running sets are not counted.
    EXPECT_EQ(count(svg, "class=\"hour\""), 2u);
    EXPECT_NE(svg.find("2026-01-01T08:00 1 of 2"), std::string::npos);
    // A gain and an offset histogram a colour temperature, each with its tolerance.
    EXPECT_EQ(count(svg, "class=\"tolerance\""), 4u);
    EXPECT_EQ(count(svg, "class=\"bin\""), 4u * 20u);
    // Six words a colour temperature.
    EXPECT_EQ(count(svg, "class=\"word\""), 12u);
}

TEST(ResultsPlot, ManySetsAreDrawnAsMeans) {
    ResultsPlot plot;
    for (unsigned i = 0; i < 1200; ++i) plot.add(row(0, "9300 K", i));
    const std::string svg = plot.svg();
    EXPECT_EQ(wellFormed(svg), "");
    EXPECT_NE(svg.find("over 1200 sets, in the order they started (each point the mean of 3)"),
              std::string::npos);
    const std::size_t polyline = svg.find("class=\"word\" points=\"");
    ASSERT_NE(polyline, std::string::npos);
    const std::string points = svg.substr(polyline, svg.find('"', polyline + 22) - polyline);
    EXPECT_EQ(count(points, ","), 400u);
}

TEST(ResultsPlot, TheCheckOfTheDrawingFindsFaults) {
    EXPECT_EQ(wellFormed("<svg><text>a &amp; b</text></svg>"), "");
    EXPECT_NE(wellFormed("<svg><text><script>x</script></svg>"), "");
    EXPECT_NE(wellFormed("<svg><text>a & b</text></svg>"), "");
    EXPECT_NE(wellFormed("<svg><text x=\"<\">a</text></svg>"), "");
    EXPECT_NE(wellFormed("<svg><text>a</text>"), "");
}

TEST(ResultsPlot, NoSetsIsStillADrawing) {
    const std::string svg = ResultsPlot().svg();
    EXPECT_EQ(wellFormed(svg), "");
    EXPECT_NE(svg.find("no sets ended"), std::string::npos);
}

}  // namespace
