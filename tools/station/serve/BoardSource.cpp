/*
 * Turns the live board of one run into the rows a LineSource gives. Each call takes fresh copies
 * from the board, and rowOf joins each view with the run's identity and, for line-file sets, the
 * serial and port. sets() filters, sorts and cuts those rows; temperatures() starts from that
 * result and reads each set's report file through report(). Nothing is cached, so two calls may
 * see different states of the line.
 */
#include "BoardSource.h"

#include <fnmatch.h>
#include <algorithm>
#include <fstream>

#include "IsoTime.h"
#include "ReportRows.h"
#include "SetVerdict.h"

namespace {

bool matches(const SetRow& set, const SetQuery& query) {
    if (!query.verdict.empty() && set.verdict != query.verdict) return false;
    if (!query.serial.empty() && set.serial != query.serial) return false;
    // Flags of 0 leave the bracket and backslash rules of shell patterns in force. An empty field
    // of the query matches any set.
    return query.nameGlob.empty() || ::fnmatch(query.nameGlob.c_str(), set.name.c_str(), 0) == 0;
}

}  // namespace

BoardSource::BoardSource(const LineBoard& board, std::vector<LineFile::Set> sets, const RunIdentity& run,
                         const ResultsRecorder& recorder)
    : board_(board), sets_(std::move(sets)), run_(run), recorder_(recorder) {}

std::vector<SetRow> BoardSource::line(std::chrono::system_clock::time_point /*dayStart*/) {
    return boardRows();
}

std::optional<Recipe> BoardSource::recipe(const std::string& runUuid) {
    if (runUuid != run_.uuid()) return std::nullopt;
    return run_.recipe();
}

std::vector<SetRow> BoardSource::boardRows() const {
    std::vector<SetRow> rows;
    const std::vector<LineBoard::SetView> views = board_.snapshot();
    // The position in the snapshot is the link to sets_, so the two must keep the same order.
    for (std::size_t i = 0; i < views.size(); ++i) rows.push_back(rowOf(views[i], i));
    // The snapshot's size serves as an index past sets_, which needs the board to show at least as
    // many views as the line file has sets; a smaller index would take another set's serial and
    // port.
    for (const LineBoard::SetView& ended : board_.lastSets()) rows.push_back(rowOf(ended, views.size()));
    return rows;
}

std::optional<ShiftFigures::View> BoardSource::shift(std::chrono::system_clock::time_point now) {
    ShiftFigures::View view = board_.shift(now);
    if (view.fixtures.empty()) return std::nullopt;
    return view;
}

// index: the view's place among the line file's sets; beyond them for an ended set of
// a fixture, whose serial is its own.
SetRow BoardSource::rowOf(const LineBoard::SetView& view, std::size_t index) const {
    SetRow row;
    row.runUuid = run_.uuid();
    row.line = run_.line();
    row.name = view.name;
    if (index < sets_.size()) {
        row.serial = sets_[index].serial;
        row.port = sets_[index].port;
    } else {
        row.id = view.id;
        row.serial = view.serial;
    }
    row.started = IsoTime::format(view.started);
    // A fixture's row never ends while its fixture runs: its state says the rest.
    const bool ended = view.fixture.empty() && SetVerdict::isEnded(view.state);
    // An empty end is what marks a row as running, and sets() sorts on it.
    row.ended = ended ? IsoTime::format(view.ended) : std::string();
    row.verdict = ended ? view.state : std::string(SetVerdict::running);
    row.failure = view.failure;
    row.failureKind = view.failureKind;
    // A view without a fixture in state pass gives verdict pass and no progress state; the same
    // state with a fixture gives verdict running and the fixture's text here.
    row.progress.state = ended ? std::string() : view.fixture.empty() ? view.state : view.fixture;
    row.progress.temperature = view.choice;
    row.progress.readings = view.readings;
    if (view.measured) row.progress.lastDuv = view.duv;
    row.progress.at = IsoTime::format(IsoTime::Clock::now());
    return row;
}

std::vector<SetRow> BoardSource::sets(const SetQuery& query) {
    std::vector<SetRow> rows = boardRows();
    std::erase_if(rows, [&](const SetRow& set) { return !matches(set, query); });
    // Newest first: the running ones, then by their end.
    std::stable_sort(rows.begin(), rows.end(), [](const SetRow& a, const SetRow& b) {
        // Running rows compare equal to each other, so the stable sort leaves them in board order.
        // Ends are compared as text.
        if (a.ended.empty() != b.ended.empty()) return a.ended.empty();
        return a.ended > b.ended;
    });
    // Cut after the sort, so the oldest ends go first; a limit of 0 keeps all rows.
    if (query.limit > 0 && rows.size() > query.limit) rows.resize(query.limit);
    return rows;
}

std::optional<nlohmann::json> BoardSource::report(const SetRow& set) {
    for (const LineBoard::SetView& view : board_.snapshot()) {
        if (view.name != set.name || view.report.empty()) continue;
        std::ifstream file(view.report, std::ios::binary);
        // With exceptions off, a file that is absent or only partly written parses to a discarded
        // value, and the search goes on to the next view.
        nlohmann::json report = nlohmann::json::parse(file, nullptr, false);
        if (!report.is_discarded()) return report;
    }
    return std::nullopt;
}

std::vector<TemperatureRow> BoardSource::temperatures(const SetQuery& query) {
    std::vector<TemperatureRow> rows;
    // The query's limit counts sets here, not the rows returned: one set may add several.
    for (const SetRow& set : sets(query)) {
        const std::optional<nlohmann::json> written = report(set);
        if (!written || !ReportRows::isReport(*written)) continue;
        try {
            for (const TemperatureRows& temperature : ReportRows(*written).temperatures)
                rows.push_back(temperature.row);
        } catch (const StoreError&) {
            // A report the store would refuse too: the set shows, its figures do not.
        }
    }
    return rows;
}
