/*
 * Gathers the figures of stored rows and draws them as one SVG text. The two add() methods fill
 * two maps, one by hour and one by colour temperature, and svg() walks them to place the yield
 * chart on top and one block below it for each entry of the second map. Rows may arrive in any
 * order: the maps sort the hours and the blocks, and trend() sorts its sets by start. The drawing
 * methods change nothing, so svg() can be called again after more rows are added. Positions are
 * absolute, so the layout constants and the offsets in svg() have to agree.
 */
#include "ResultsPlot.h"

#include "CalibrationPlot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "SetVerdict.h"
#include "WholeFile.h"

namespace {

constexpr double width = 960;
// The plots span 70 to 930. The two histograms fill the same span: 70 to 470, and 530 to 930 after
// a gap of 60.
constexpr double left = 70;
constexpr double plotWidth = 860;
constexpr double yieldHeight = 160;
constexpr double histogramWidth = 400;
constexpr double histogramHeight = 150;
constexpr double trendHeight = 180;
// The parts follow the offsets in svg(): 40 for the block's title, the histograms, 60 for their
// labels and the trend's caption, the trend, and 50 for its legend and the space below. That makes
// 480 a block.
constexpr double blockHeight = 40 + histogramHeight + 60 + trendHeight + 50;
constexpr std::size_t bins = 20;
constexpr std::size_t trendPoints = 500;

constexpr const char* wordNames[6] = {"R gain", "G gain", "B gain", "R offset", "G offset", "B offset"};
constexpr const char* wordColours[3] = {"#d62728", "#2ca02c", "#1f77b4"};

// The attribute lets the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // Measuring the text uses up the first argument list, so the second pass, which writes it,
    // needs its own copy.
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    // One character more than the text, for the terminating zero that vsnprintf writes; resize()
    // drops it again.
    std::string text(std::size_t(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pattern, again);
    va_end(again);
    text.resize(std::size_t(size));
    return text;
}

// Escapes the text itself, so callers pass it raw. Text put into the SVG through format() directly
// has to be escaped by the caller, as yieldPerHour() does for its tooltips.
std::string label(double x, double y, const std::string& text, const char* anchor = "start") {
    return format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\">%s</text>\n", x, y, anchor,
                  CalibrationPlot::escaped(text).c_str());
}

std::string frame(double x, double y, double w, double h) {
    return format(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#888\"/>\n", x, y,
        w, h);
}

// The means of runs of consecutive values, at most trendPoints of them.
std::vector<double> means(const std::vector<double>& values, std::size_t run) {
    std::vector<double> result;
    // The run must be at least 1, or the loop would not advance. The last run may be shorter and
    // is divided by its own length: five values in runs of 2 give means of 2, 2 and 1 values.
    for (std::size_t start = 0; start < values.size(); start += run) {
        const std::size_t end = std::min(values.size(), start + run);
        double sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += values[i];
        result.push_back(sum / double(end - start));
    }
    return result;
}

}  // namespace

void ResultsPlot::add(const SetRow& set) {
    if (!SetVerdict::isEnded(set.verdict)) return;
    // The first 13 characters are the date and hour, and such texts sort in time order. An entry
    // is made just for an ended set, so its count of ended sets is at least 1 and yieldPerHour()
    // can divide by it.
    Hour& hour = hours_[set.ended.substr(0, 13)];
    ++hour.ended;
    if (set.verdict == SetVerdict::pass) ++hour.passed;
}

void ResultsPlot::add(const TemperatureRow& row) {
    // The tolerances are part of the key, so a temperature whose tolerances were changed gets a
    // block of its own and no histogram mixes two limits.
    Temperature& temperature =
        temperatures_[{row.choice, row.target, row.gainTolerance, row.offsetTolerance}];
    temperature.target = row.target;
    temperature.gainTolerance = row.gainTolerance;
    temperature.offsetTolerance = row.offsetTolerance;
    // The entry exists by now, so a temperature with nothing but incomplete rows still gets its
    // block, with empty plots.
    if (row.verdict == SetVerdict::incomplete) return;
    // A level without a reading is left out of its histogram, but the row's words still count in
    // the trend, so the numbers of sets in the captions can differ.
    if (row.gain.read()) temperature.gain.push_back(row.gain.duv);
    if (row.offset.read()) temperature.offset.push_back(row.offset.duv);
    Words words{row.setStarted, {}};
    std::copy(std::begin(row.words), std::end(row.words), words.words.begin());
    temperature.words.push_back(std::move(words));
}

std::string ResultsPlot::yieldPerHour(double top) const {
    std::string out = label(left, top - 10, "Yield per hour (sets ended in the hour that passed, UTC)");
    out += frame(left, top, plotWidth, yieldHeight);
    out += label(left - 6, top + 4, "100 %", "end") + label(left - 6, top + yieldHeight, "0 %", "end");
    if (hours_.empty())
        return out + label(left + plotWidth / 2, top + yieldHeight / 2, "no sets ended", "middle");
    // The width is shared among the hours that have an entry; an hour in which no set ended takes
    // no room, so the axis is not to scale in time.
    const double step = plotWidth / double(hours_.size());
    double x = left;
    for (const auto& [hour, figures] : hours_) {
        const double yield = double(figures.passed) / double(figures.ended);
        // SVG's y grows downwards, so a bar starts at the frame's top plus the missing yield: at
        // 0.75 it starts 40 down and is 120 high. Bars leave a gap of 1 but stay at least 0.5
        // wide, so a long history does not make them vanish or turn negative.
        out += format(
            "<rect class=\"hour\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#4c78a8\">"
            "<title>%s:00 %u of %u</title></rect>\n",
            x, top + yieldHeight * (1 - yield), std::max(step - 1, 0.5), yieldHeight * yield,
            CalibrationPlot::escaped(hour).c_str(), figures.passed, figures.ended);
        x += step;
    }
    out += label(left, top + yieldHeight + 16, hours_.begin()->first + ":00");
    out += label(left + plotWidth, top + yieldHeight + 16, hours_.rbegin()->first + ":00", "end");
    return out;
}

std::string ResultsPlot::histogram(const std::string& title, const std::vector<double>& values,
                                   double tolerance, double x0, double top) const {
    std::string out = label(x0, top - 8, title + " (" + std::to_string(values.size()) + " sets)");
    out += frame(x0, top, histogramWidth, histogramHeight);
    // The axis reaches a quarter past the tolerance, or to the largest value if that is more. With
    // a tolerance of 0.004 and smaller values it ends at 0.005, and the tolerance line stands at
    // 320 of 400.
    double high = tolerance * 1.25;
    for (double value : values) high = std::max(high, value);
    // Keeps the divisions by high valid when the tolerance and the values are all zero.
    if (high <= 0) high = 0.001;
    std::vector<unsigned> counts(bins, 0);
    // The largest value can land on bin 20, one past the end, and is put in the last bin. With an
    // axis to 0.005, a value of 0.0031 gives 12.4 and goes to bin 12. Values must not be negative,
    // as the result is cast to an unsigned index.
    for (double value : values) ++counts[std::min(bins - 1, std::size_t(value / high * double(bins)))];
    // At least 1, so that an empty histogram draws flat bars instead of dividing by zero.
    const unsigned most = std::max(1u, *std::max_element(counts.begin(), counts.end()));
    const double barWidth = histogramWidth / double(bins);
    for (std::size_t i = 0; i < bins; ++i) {
        const double height = histogramHeight * counts[i] / most;
        out += format(
            "<rect class=\"bin\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#999\"/>\n",
            x0 + barWidth * double(i), top + histogramHeight - height, barWidth - 1, height);
    }
    const double at = x0 + histogramWidth * tolerance / high;
    out += format(
        "<line class=\"tolerance\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#d62728\" "
        "stroke-width=\"2\"/>\n",
        at, top, at, top + histogramHeight);
    out += label(at - 4, top + 14, format("tolerance %.4f", tolerance), "end");
    out += label(x0, top + histogramHeight + 16, "0");
    out += label(x0 + histogramWidth, top + histogramHeight + 16, format("%.4f Δu′v′", high), "end");
    out += label(x0 - 4, top + 12, std::to_string(most), "end");
    return out;
}

std::string ResultsPlot::trend(const Temperature& temperature, double top) const {
    // A copy, because the method is const and the sets are held in the order they were added. The
    // stable sort keeps that order for sets with equal start times.
    std::vector<Words> sets = temperature.words;
    std::stable_sort(sets.begin(), sets.end(),
                     [](const Words& a, const Words& b) { return a.started < b.started; });
    // Rounded up, so that no more than trendPoints points are drawn: 1200 sets give runs of 3 and
    // 400 points. The lower limit of 1 covers an empty list.
    const std::size_t run = std::max<std::size_t>(1, (sets.size() + trendPoints - 1) / trendPoints);
    std::string caption =
        "Final words over " + std::to_string(sets.size()) + " sets, in the order they started";
    if (run > 1) caption += " (each point the mean of " + std::to_string(run) + ")";
    std::string out = label(left, top - 8, caption);
    out += frame(left, top, plotWidth, trendHeight);
    if (sets.empty()) return out;
    std::vector<std::vector<double>> series;
    // The six words share one scale, so their lines can be compared. It is taken from the drawn
    // means, widened if need be to take in the first set's first word.
    double low = sets.front().words[0];
    double high = low;
    for (std::size_t word = 0; word < 6; ++word) {
        std::vector<double> values;
        values.reserve(sets.size());
        for (const Words& set : sets) values.push_back(set.words[word]);
        series.push_back(means(values, run));
        low = std::min(low, *std::min_element(series.back().begin(), series.back().end()));
        high = std::max(high, *std::max_element(series.back().begin(), series.back().end()));
    }
    // Lines that are all flat at one value would divide by zero below; with this they lie on the
    // frame's lower edge.
    if (high == low) high = low + 1;
    const std::size_t points = series.front().size();
    for (std::size_t word = 0; word < 6; ++word) {
        std::string line;
        for (std::size_t i = 0; i < points; ++i) {
            // A single point goes in the middle, as the spacing would be 0 divided by 0.
            const double x =
                left + (points == 1 ? plotWidth / 2 : plotWidth * double(i) / double(points - 1));
            const double y = top + trendHeight * (1 - (series[word][i] - low) / (high - low));
            line += format("%.1f,%.1f ", x, y);
        }
        // Gain and offset of one channel share a colour; the offsets are dashed.
        out += format(
            "<polyline class=\"word\" points=\"%s\" fill=\"none\" "
            "stroke=\"%s\"%s><title>%s</title></polyline>\n",
            line.c_str(), wordColours[word % 3], word < 3 ? "" : " stroke-dasharray=\"5 3\"",
            wordNames[word]);
        out += format("<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n", left + 90 * double(word),
                      top + trendHeight + 18, wordColours[word % 3], wordNames[word]);
    }
    out += label(left - 4, top + 12, format("%.0f", high), "end");
    out += label(left - 4, top + trendHeight, format("%.0f", low), "end");
    return out;
}

std::string ResultsPlot::svg() const {
    // The yield chart takes 260 and a block 480, so two temperatures make a drawing 1220 high. The
    // start of the first block below has to match the 260.
    const double height = 60 + yieldHeight + 40 + blockHeight * double(temperatures_.size());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n",
        width, height, width, height);
    out += "<title>A line's results</title>\n";
    out += yieldPerHour(40);
    double top = 60 + yieldHeight + 40;
    for (const auto& [key, temperature] : temperatures_) {
        out += "<g class=\"temperature\">\n";
        out +=
            label(left, top, "colour-temp " + std::to_string(std::get<0>(key)) + ": " + temperature.target);
        out +=
            histogram("Final Δu′v′, gain level", temperature.gain, temperature.gainTolerance, left, top + 40);
        out += histogram("Final Δu′v′, offset level", temperature.offset, temperature.offsetTolerance,
                         left + histogramWidth + 60, top + 40);
        out += trend(temperature, top + 40 + histogramHeight + 60);
        out += "</g>\n";
        top += blockHeight;
    }
    return out + "</svg>\n";
}

void ResultsPlot::write(const std::string& path) const { WholeFile::write(path, svg()); }
