/*
 * Keeps one row per set and shows the rows, redrawn in place on a terminal or written as plain
 * lines elsewhere. The sets' threads change rows through the public methods, which take mutex_,
 * change the row, raise changes_ and wake follow in the run's thread. follow draws on a terminal
 * and calls onChange with the lock released. Off a terminal the calling thread writes its own
 * lines under the same lock, so that lines of different sets do not mix. The private helpers take
 * no lock and count on the caller holding it.
 */
#include "LineBoard.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <sstream>

#include "CalibrationReport.h"
#include "CalibrationTable.h"
#include "ExitStatuses.h"
#include "SetVerdict.h"

namespace {

// The least time between two drawings for changes; follow cuts the wait short when all rows are
// finished, so that the last drawing comes at once.
constexpr auto redrawEvery = std::chrono::milliseconds(100);
// How often the board looks for a resize while no set changes.
constexpr auto sizeCheckEvery = std::chrono::milliseconds(250);

}  // namespace

LineBoard::LineBoard(std::ostream& out, std::vector<std::string> names, const Recipe& recipe, bool terminal,
                     int sizeFrom)
    : out_(out), terminal_(terminal), sizeFrom_(sizeFrom), screen_(recipe) {
    for (std::string& name : names) {
        Status status;
        status.name = std::move(name);
        status.started = started_;
        sets_.push_back(std::move(status));
    }
}

// reads counts the loop's readings at the current choice, readings those of the whole set, and
// copies the copy checks. Three readings at choice 1 and then two at choice 2 leave reads at 2 and
// readings at 5.
void LineBoard::reading(std::size_t set, const CalibrationReading& reading) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    if (reading.copyCheck) {
        ++status.copies;
    } else {
        // The loop calibrates one colour temperature after another.
        if (reading.choice != status.choice) status.reads = 0;
        ++status.reads;
        ++status.readings;
    }
    status.choice = reading.choice;
    status.temperature = screen_.targetText(reading.choice);
    status.duv = reading.duv;
    status.verdict = "calibrating";
    status.retry.clear();
    if (!terminal_) plain(status, describeReading(reading));
    ++changes_;
    changed_.notify_all();
}

void LineBoard::retrying(std::size_t set, const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    status.retry = line;
    if (!terminal_) plain(status, line);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::repeating(std::size_t set, const std::string& line) {
    {
        // This lock ends before retrying takes the same mutex: std::mutex is not recursive, and
        // holding it across the call would hang the thread. retrying also raises changes_ for the
        // new count.
        const std::lock_guard<std::mutex> lock(mutex_);
        ++sets_[set].repetitions;
    }
    retrying(set, line);
}

// The flag and the verdict change under one lock, so follow cannot see the last row finished and
// return before its ending is in the row.
void LineBoard::finished(std::size_t set, const SetCalibration::Ending& ending, const std::string& report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    status.finished = true;
    showEnding(status, ending, report);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::showEnding(Status& status, const SetCalibration::Ending& ending, const std::string& report) {
    // The panel's verdict, as the report and the store say it; what could not be written
    // is the run's, shown beside it with the run's status.
    status.verdict = verdictOf(ending.result);
    status.failure = whyFailed(ending);
    if (!ending.problems.empty())
        status.runStatus = "status " + std::to_string(ExitStatuses::process(ending.status));
    status.onTheWire = ending.result.wireFailure;
    status.failureKind = failureKindOf(ending.result);
    if (ending.problems.empty()) status.report = report;
    status.ended = std::chrono::system_clock::now();
    screen_.showFailed(status, ending.result);
    if (!terminal_) {
        // The table is printed to a string and split again, so that plain can put the set's name
        // in front of every line of it.
        std::ostringstream table;
        CalibrationTable::print(ending.result, table);
        if (!ending.result.passed)
            table << "failed" << (status.onTheWire ? " on the wire" : "") << ": " << status.failure << "\n";
        else if (!status.runStatus.empty())
            table << "not written (" << status.runStatus << "): " << status.failure << "\n";
        if (ending.problems.empty()) table << "report: " << report << "\n";
        std::istringstream lines(table.str());
        for (std::string line; std::getline(lines, line);) plain(status, line);
    }
}

// Rows are appended and none is removed, so a returned index stays good. A reference to a row does
// not outlive the lock, as push_back here may move the rows.
std::size_t LineBoard::add(std::string name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status status;
    status.name = std::move(name);
    status.started = std::chrono::system_clock::now();
    sets_.push_back(std::move(status));
    ++changes_;
    changed_.notify_all();
    return sets_.size() - 1;
}

void LineBoard::fixture(std::size_t set, std::string state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    // The same state told again is no change: it gives no second plain line and no redraw.
    if (status.fixture == state) return;
    status.fixture = std::move(state);
    if (!terminal_) plain(status, status.fixture);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::begin(std::size_t set) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    // A fresh row drops the previous set's counts, verdict and report together. A field that must
    // outlive a set has to be carried over here, as the name and the fixture's state are.
    Status fresh;
    fresh.name = std::move(status.name);
    fresh.fixture = std::move(status.fixture);
    fresh.started = std::chrono::system_clock::now();
    status = std::move(fresh);
    shift_.arrived(status.name, status.started);
    ++changes_;
    changed_.notify_all();
}

// Unlike finished, this leaves the row unfinished, so that follow goes on for the fixture's next
// set; stopped is what finishes such a row.
void LineBoard::ended(std::size_t set, const SetCalibration::Ending& ending, const std::string& report,
                      const std::string& id, const std::string& serial) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    showEnding(status, ending, report);
    status.id = id;
    status.serial = serial;
    shift_.ended({status.name, serial, status.verdict, status.failureKind, status.failure, status.ended});
    SetView view = viewOf(status);
    // Cleared after viewOf has run, not before: for an unfinished row, viewOf gives the report's
    // path only while the fixture's state is not empty.
    view.fixture.clear();
    lastSets_.push_front(std::move(view));
    if (lastSets_.size() > lastSetsKept) lastSets_.pop_back();
    ++changes_;
    changed_.notify_all();
}

void LineBoard::vacant(std::size_t set) {
    const std::lock_guard<std::mutex> lock(mutex_);
    shift_.vacant(sets_[set].name, std::chrono::system_clock::now());
    ++changes_;
    changed_.notify_all();
}

void LineBoard::stopped(std::size_t set) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sets_[set].finished = true;
    if (!sets_[set].fixture.empty()) shift_.vacant(sets_[set].name, std::chrono::system_clock::now());
    ++changes_;
    changed_.notify_all();
}

// Each round draws (on a terminal), checks for the end, waits for a change and then calls
// onChange. Changes that come close together share one round, so onChange must look at the board's
// state and not count its calls.
void LineBoard::follow(const std::function<void()>& onChange) {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned seen = 0;
    Clock::time_point lastDraw{};
    const auto changed = [&] { return changes_ != seen; };
    for (;;) {
        if (terminal_) {
            // Changes that come in the meantime are drawn together.
            changed_.wait_until(lock, lastDraw + redrawEvery, [&] { return allFinished(); });
            draw();
            lastDraw = Clock::now();
        }
        // Checked after the drawing, so that the last one shows the final rows. A board without
        // rows counts as finished and returns here at once.
        if (allFinished()) break;
        if (terminal_) {
            // wait_for gives false when the time ran out without a change, which is the moment to
            // compare sizes; the lock is free during the wait.
            while (!changed_.wait_for(lock, sizeCheckEvery, changed)) {
                if (terminalSize() != drawnSize_) draw();
            }
        } else {
            changed_.wait(lock, changed);
        }
        // Noted before the lock is released: a change made while onChange runs leaves changes_
        // different from seen, and the next wait ends at once. The lock is released because
        // onChange may call back into the board, as with snapshot.
        seen = changes_;
        lock.unlock();
        onChange();
        lock.lock();
    }
    // Below the status lines, for what follows them.
    if (terminal_) out_ << "\n" << std::flush;
}

std::vector<LineBoard::SetView> LineBoard::snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SetView> views;
    views.reserve(sets_.size());
    for (const Status& status : sets_) views.push_back(viewOf(status));
    return views;
}

// measured adds copies to reads because a set may have either kind of reading, and duv means
// something after the first of them. The path of the report is held back until the row is
// finished, unless the row has a fixture's state.
LineBoard::SetView LineBoard::viewOf(const Status& status) {
    return {.name = status.name,
            .state = status.verdict,
            .temperature = status.temperature,
            .choice = status.choice,
            .readings = status.readings,
            .measured = status.reads + status.copies > 0,
            .duv = status.duv,
            .failure = status.failure,
            .failureKind = status.failureKind,
            .id = status.id,
            .serial = status.serial,
            .onTheWire = status.onTheWire,
            .report = status.finished || !status.fixture.empty() ? status.report : std::string(),
            .started = status.started,
            .ended = status.ended,
            .fixture = status.fixture};
}

std::vector<LineBoard::SetView> LineBoard::lastSets() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return {lastSets_.begin(), lastSets_.end()};
}

ShiftFigures::View LineBoard::shift(std::chrono::system_clock::time_point now) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return shiftInOrder(now);
}

// The fixtures in the board's order, whichever fixture's thread told of it first.
ShiftFigures::View LineBoard::shiftInOrder(std::chrono::system_clock::time_point now) const {
    ShiftFigures::View view = shift_.view(now);
    // The row's index, or sets_.size() for a name not on the board, which sorts it last. With rows
    // A1 and A2, figures told as A2, A1 get 1 and 0 and come out as A1, A2.
    const auto row = [&](const ShiftFigures::FixtureView& fixture) {
        return std::find_if(sets_.begin(), sets_.end(),
                            [&](const Status& s) { return s.name == fixture.name; }) -
               sets_.begin();
    };
    std::stable_sort(view.fixtures.begin(), view.fixtures.end(),
                     [&](const auto& a, const auto& b) { return row(a) < row(b); });
    return view;
}

// Takes the first reason it finds: the result's own, then the first failed colour temperature,
// then the first failed copy. Problems are added after it, parted by "; ", so a passed set with
// problems gives just those.
std::string LineBoard::whyFailed(const SetCalibration::Ending& ending) {
    std::string why = ending.result.failure;
    if (why.empty() && !ending.result.passed) {
        for (const TemperatureResult& temperature : ending.result.temperatures) {
            if (!temperature.passed && why.empty())
                why = "colour-temp " + std::to_string(temperature.choice) + ": " + temperature.reason;
        }
        for (const SourceCheck& copy : ending.result.copies) {
            if (!copy.passed && why.empty())
                why = "source " + std::to_string(copy.source) + ": " + copy.reason;
        }
    }
    for (const std::string& problem : ending.problems) why += (why.empty() ? "" : "; ") + problem;
    return why;
}

void LineBoard::plain(const Status& status, const std::string& text) {
    out_ << status.name << ": " << text << "\n" << std::flush;
}

LineBoard::Size LineBoard::terminalSize() const {
    winsize size{};
    // Size's defaults, 24 rows of 80 columns, stand in when the size cannot be asked or comes back
    // as zero, as for a pipe.
    if (::ioctl(sizeFrom_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
    return {size.ws_row, size.ws_col};
}

// The cursor stays at the end of the last status line, so that as many lines as the
// terminal has rows are redrawn without scrolling it.
void LineBoard::draw() {
    const Size size = terminalSize();
    // One column stays free: a line that filled the last one would leave the cursor at the edge,
    // where terminals differ on wrapping.
    const std::vector<std::string> lines =
        screen_.lines(sets_, BoardScreen::figureLines(shiftInOrder(std::chrono::system_clock::now())),
                      size.rows, size.columns - 1);
    std::string screen;
    // Back to the first status line; a terminal made shorter meanwhile stops the
    // cursor at its top.
    if (drawnLines_ > 1) screen += "\x1b[" + std::to_string(drawnLines_ - 1) + "A";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) screen += "\n";
        screen += "\r\x1b[2K" + lines[i];
    }
    // Whatever is left below of a taller drawing.
    screen += "\x1b[J";
    out_ << screen << std::flush;
    drawnLines_ = lines.size();
    drawnSize_ = size;
}

bool LineBoard::allFinished() const {
    return std::all_of(sets_.begin(), sets_.end(), [](const Status& status) { return status.finished; });
}
