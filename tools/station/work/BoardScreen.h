#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BoardRow.h"
#include "CalibrationResult.h"
#include "Recipe.h"
#include "ShiftFigures.h"

// The board's rows as a terminal shows them: one status line a row (name, colour
// temperature, the loop's readings against max_reads, the copy checks, the latest
// Δu′v′, verdict), and, when there are more rows than the terminal's, a summary line
// and the rows that need attention first (failures, then those calibrating).
class BoardScreen {
public:
    explicit BoardScreen(const Recipe& recipe);

    // The lines for a terminal of that many rows, each at most width characters: the
    // rows first, then as many of the figures' lines as fit below them.
    std::vector<std::string> lines(const std::vector<BoardRow>& rows, const std::vector<std::string>& figures,
                                   unsigned height, unsigned width) const;
    std::string statusLine(const BoardRow& row) const;
    // A row that failed shows the colour temperature that failed or was left incomplete,
    // with its own readings, rather than the last one measured; or the copy check that
    // failed, when that is the reason.
    void showFailed(BoardRow& row, const CalibrationResult& result) const;
    std::string targetText(unsigned choice) const;
    // A continuous line's shift, in a few lines: its yields, each fixture's sets an hour
    // and utilisation, today's failures by kind and the last failure.
    static std::vector<std::string> figureLines(const ShiftFigures::View& shift);

private:
    std::string summaryLine(const std::vector<BoardRow>& rows, std::size_t shown) const;

    const Recipe& recipe_;
    const bool copiesPlanned_;
};
