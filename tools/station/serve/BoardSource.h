#pragma once

#include <string>
#include <vector>

#include "LineBoard.h"
#include "LineFile.h"
#include "LineSource.h"
#include "ResultsRecorder.h"
#include "RunIdentity.h"

// The running line in this process, from its board's snapshot: the server reads a copy
// and never holds up a set's thread. A set's report is the file the line wrote for it,
// and its colour temperatures are read from that report.
class BoardSource : public LineSource {
public:
    // sets: the line file's, in the board's order; recorder: the line's, whose word is
    // the store's health.
    BoardSource(const LineBoard& board, std::vector<LineFile::Set> sets, const RunIdentity& run,
                const ResultsRecorder& recorder);

    // The board holds one run: the day does not choose among its sets. A continuous
    // line's are its fixtures, then its last sets that ended, newest first.
    std::vector<SetRow> line(std::chrono::system_clock::time_point dayStart) override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    std::optional<nlohmann::json> report(const SetRow& set) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    std::optional<Recipe> recipe(const std::string& runUuid) override;
    std::string storeHealth() override { return recorder_.health(); }
    std::optional<ShiftFigures::View> shift(std::chrono::system_clock::time_point now) override;

private:
    std::vector<SetRow> boardRows() const;
    SetRow rowOf(const LineBoard::SetView& view, std::size_t index) const;

    const LineBoard& board_;
    const std::vector<LineFile::Set> sets_;
    const RunIdentity& run_;
    const ResultsRecorder& recorder_;
};
