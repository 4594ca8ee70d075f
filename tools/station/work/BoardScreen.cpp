/*
 * Turns the board's rows and a shift's figures into lines of text that fit a terminal. A row's
 * verdict gives it a rank, which decides both which rows are kept when they don't all fit and
 * which count of the summary they fall under. Each line is cut to the width last, after it is
 * fully put together. Nothing is printed here, and only showFailed changes a row.
 */
#include "BoardScreen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "SetVerdict.h"

namespace {

// At most width characters of UTF-8 text, so that no status line wraps and the cursor
// goes back to the first of them.
std::string clipped(const std::string& text, unsigned width) {
    unsigned characters = 0;
    // A byte of the form 10xxxxxx continues a character, so only the others are counted and the
    // cut falls before a whole character. "Δu" at width 1 is cut at byte 2, leaving both bytes of
    // "Δ".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > width) return text.substr(0, i);
    }
    return text;
}

// Which sets a short terminal shows first: those that need attention, a set that ended
// with no verdict on its panel among them.
std::size_t attention(const std::string& verdict) {
    // The rank is also the index into summaryLine's four counts, so a new rank needs a new count
    // there. Any verdict not named here ranks last and is counted as passed.
    if (verdict == SetVerdict::fail || verdict == SetVerdict::incomplete) return 0;
    if (verdict == "calibrating") return 1;
    if (verdict == "waiting") return 2;
    return 3;
}

// Rounds to the nearest whole percent, so 0.956 shows as "96 %"; a share that is not known shows
// as "-".
std::string percent(const std::optional<double>& share) {
    if (!share) return "-";
    return std::to_string(std::lround(*share * 100)) + " %";
}

}  // namespace

// Copy checks get a column only if the recipe copies to some source other than the reference. The
// recipe is held by reference and must outlive the screen.
BoardScreen::BoardScreen(const Recipe& recipe)
    : recipe_(recipe),
      copiesPlanned_(std::any_of(recipe.copyToSources.begin(), recipe.copyToSources.end(),
                                 [&](unsigned source) { return source != recipe.referenceSource; })) {}

// The colour temperature that failed or was left incomplete, with its own readings,
// rather than the last one measured; the copy check that failed, when that is the reason.
void BoardScreen::showFailed(BoardRow& status, const CalibrationResult& result) const {
    if (result.passed) return;
    for (const TemperatureResult& temperature : result.temperatures) {
        if (temperature.passed) continue;
        status.choice = temperature.choice;
        status.temperature = temperature.targetText;
        status.reads = temperature.reads;
        // With no reading in the path, the row keeps the deviation it already had.
        if (!temperature.path.empty()) status.duv = temperature.path.back().duv;
        return;
    }
    for (const SourceCheck& copy : result.copies) {
        if (copy.passed) continue;
        status.choice = copy.choice;
        status.temperature = targetText(copy.choice);
        // A copy check has no loop readings of its own, so the count comes from the calibration of
        // the same choice; without a match the row's count stays.
        for (const TemperatureResult& temperature : result.temperatures) {
            if (temperature.choice == copy.choice) status.reads = temperature.reads;
        }
        status.duv = copy.reading.duv;
        return;
    }
}

std::string BoardScreen::targetText(unsigned choice) const {
    for (const auto& temperature : recipe_.colourTemperatures) {
        if (temperature.choice == choice) return temperature.targetText;
    }
    return "colour-temp " + std::to_string(choice);
}

std::string BoardScreen::statusLine(const BoardRow& row) const {
    // Built from the inside out: what describes the verdict is appended, then the fixture and the
    // repetitions are put in front. An incomplete row on the wire, of fixture F1 with 2
    // repetitions, reads "wire 2  [F1]  incomplete on the wire".
    std::string verdict = row.verdict + (row.onTheWire ? " on the wire" : "");
    if (!row.failure.empty()) verdict += ": " + row.failure;
    if (!row.runStatus.empty()) verdict += " (" + row.runStatus + ")";
    if (!row.fixture.empty()) verdict = "[" + row.fixture + "]  " + verdict;
    if (row.repetitions > 0) verdict = "wire " + std::to_string(row.repetitions) + "  " + verdict;
    if (!row.retry.empty()) verdict += " (" + row.retry + ")";
    // Before the first reading there are no figures to show, so the temperature column is left
    // blank at the same width.
    if (row.reads == 0 && row.copies == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%-8s %-18s ", row.name.c_str(), "");
        return text + verdict;
    }
    char copies[32] = "";
    if (copiesPlanned_) std::snprintf(copies, sizeof copies, "copies %u  ", row.copies);
    char text[160];
    // snprintf cuts a long name or temperature at the buffer's size. The verdict is joined on
    // afterwards as a string, so its length has no such bound.
    std::snprintf(text, sizeof text, "%-8s %-18s reads %3u/%-3u %sΔu′v′ %.4f  ", row.name.c_str(),
                  row.temperature.c_str(), row.reads, recipe_.maxReads, copies, row.duv);
    return text + verdict;
}

std::string BoardScreen::summaryLine(const std::vector<BoardRow>& rows, std::size_t shown) const {
    // By attention: failed, calibrating, waiting, passed.
    std::array<unsigned, 4> counts{};
    for (const BoardRow& row : rows) ++counts.at(attention(row.verdict));
    return std::to_string(rows.size()) + " sets: " + std::to_string(counts[0]) + " failed, " +
           std::to_string(counts[1]) + " calibrating, " + std::to_string(counts[2]) + " waiting, " +
           std::to_string(counts[3]) + " passed; " + std::to_string(rows.size() - shown) + " not shown";
}

// One line a row when they all fit; otherwise the summary and as many rows as fit below
// it, those that need attention first, each group in the line file's order.
std::vector<std::string> BoardScreen::lines(const std::vector<BoardRow>& rows,
                                            const std::vector<std::string>& figures, unsigned height,
                                            unsigned width) const {
    // Sorts indexes rather than rows, so the caller's rows are neither copied nor reordered.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::string> lines;
    if (rows.size() > height) {
        // The sort must be stable: rows of equal rank keep the order they came in.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return attention(rows[a].verdict) < attention(rows[b].verdict);
        });
        // One line goes to the summary: 12 rows on a height of 10 give the summary and 9 rows,
        // with "3 not shown". The test for 0 keeps the unsigned subtraction from wrapping.
        order.resize(height > 0 ? height - 1 : 0);
        lines.push_back(summaryLine(rows, order.size()));
    }
    for (std::size_t row : order) lines.push_back(statusLine(rows[row]));
    // Figures only take what the rows leave over. Once the summary is shown the height is used up,
    // and no figure follows.
    for (const std::string& figure : figures) {
        if (lines.size() >= height) break;
        lines.push_back(figure);
    }
    for (std::string& line : lines) line = clipped(line, width);
    return lines;
}

std::vector<std::string> BoardScreen::figureLines(const ShiftFigures::View& shift) {
    if (shift.fixtures.empty()) return {};
    std::vector<std::string> lines = {"first pass: this hour " + percent(shift.yieldThisHour) + ", last " +
                                      std::to_string(ShiftFigures::shiftHours) + " h " +
                                      percent(shift.yieldShift) + ", today " + percent(shift.yieldToday)};
    std::string fixtures;
    for (const ShiftFigures::FixtureView& fixture : shift.fixtures) {
        char text[160];
        // The temporary strings behind the c_str() calls live until snprintf has returned, which
        // is why they are made inside the call.
        std::snprintf(text, sizeof text, "%s%s %s/h %s busy", fixtures.empty() ? "" : ", ",
                      fixture.name.c_str(),
                      fixture.setsPerHour ? std::to_string(std::lround(*fixture.setsPerHour)).c_str() : "-",
                      percent(fixture.utilisation).c_str());
        fixtures += text;
    }
    lines.push_back(fixtures);
    if (!shift.kindsToday.empty()) {
        std::string kinds = "failures today:";
        for (const ShiftFigures::KindCount& kind : shift.kindsToday)
            kinds += " " + kind.kind + " " + std::to_string(kind.sets);
        lines.push_back(kinds);
    }
    if (!shift.failures.empty()) {
        // The front entry is shown as the last failure, so the view has to list the newest first.
        const ShiftFigures::Ending& last = shift.failures.front();
        lines.push_back("last failure: " + last.fixture + " " +
                        (last.serial.empty() ? "(no serial)" : last.serial) + " " + last.verdict +
                        (last.failureKind.empty() ? "" : " (" + last.failureKind + ")") + ": " +
                        last.failure);
    }
    return lines;
}
