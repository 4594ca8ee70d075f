#include "LineBoard.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "CalibrationReport.h"
#include "CalibrationTable.h"
#include "ExitStatuses.h"
#include "SetVerdict.h"

namespace {

constexpr auto redrawEvery = std::chrono::milliseconds(100);
// How often the board looks for a resize while no set changes.
constexpr auto sizeCheckEvery = std::chrono::milliseconds(250);

// At most width characters of UTF-8 text, so that no status line wraps and the cursor
// goes back to the first of them.
std::string clipped(const std::string& text, unsigned width) {
    unsigned characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > width) return text.substr(0, i);
    }
    return text;
}

// Which sets a short terminal shows first: those that need attention, a set that ended
// with no verdict on its panel among them.
std::size_t attention(const std::string& verdict) {
    if (verdict == SetVerdict::fail || verdict == SetVerdict::incomplete) return 0;
    if (verdict == "calibrating") return 1;
    if (verdict == "waiting") return 2;
    return 3;
}

}  // namespace

LineBoard::LineBoard(std::ostream& out, std::vector<std::string> names, const Recipe& recipe, bool terminal,
                     int sizeFrom)
    : out_(out),
      recipe_(recipe),
      terminal_(terminal),
      sizeFrom_(sizeFrom),
      copiesPlanned_(std::any_of(recipe.copyToSources.begin(), recipe.copyToSources.end(),
                                 [&](unsigned source) { return source != recipe.referenceSource; })) {
    for (std::string& name : names) {
        Status status;
        status.name = std::move(name);
        status.started = started_;
        sets_.push_back(std::move(status));
    }
}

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
    status.temperature = targetText(reading.choice);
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
        const std::lock_guard<std::mutex> lock(mutex_);
        ++sets_[set].repetitions;
    }
    retrying(set, line);
}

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
    if (ending.problems.empty()) status.report = report;
    status.ended = std::chrono::system_clock::now();
    showFailed(status, ending.result);
    if (!terminal_) {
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
    if (status.fixture == state) return;
    status.fixture = std::move(state);
    if (!terminal_) plain(status, status.fixture);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::begin(std::size_t set) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    Status fresh;
    fresh.name = std::move(status.name);
    fresh.fixture = std::move(status.fixture);
    fresh.started = std::chrono::system_clock::now();
    status = std::move(fresh);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::ended(std::size_t set, const SetCalibration::Ending& ending, const std::string& report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    showEnding(sets_[set], ending, report);
    ++changes_;
    changed_.notify_all();
}

void LineBoard::stopped(std::size_t set) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sets_[set].finished = true;
    ++changes_;
    changed_.notify_all();
}

// The colour temperature that failed or was left incomplete, with its own readings,
// rather than the last one measured; the copy check that failed, when that is the reason.
void LineBoard::showFailed(Status& status, const CalibrationResult& result) const {
    if (result.passed) return;
    for (const TemperatureResult& temperature : result.temperatures) {
        if (temperature.passed) continue;
        status.choice = temperature.choice;
        status.temperature = temperature.targetText;
        status.reads = temperature.reads;
        if (!temperature.path.empty()) status.duv = temperature.path.back().duv;
        return;
    }
    for (const SourceCheck& copy : result.copies) {
        if (copy.passed) continue;
        status.choice = copy.choice;
        status.temperature = targetText(copy.choice);
        for (const TemperatureResult& temperature : result.temperatures) {
            if (temperature.choice == copy.choice) status.reads = temperature.reads;
        }
        status.duv = copy.reading.duv;
        return;
    }
}

std::string LineBoard::targetText(unsigned choice) const {
    for (const auto& temperature : recipe_.colourTemperatures) {
        if (temperature.choice == choice) return temperature.targetText;
    }
    return "colour-temp " + std::to_string(choice);
}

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
        if (allFinished()) break;
        if (terminal_) {
            while (!changed_.wait_for(lock, sizeCheckEvery, changed)) {
                if (terminalSize() != drawnSize_) draw();
            }
        } else {
            changed_.wait(lock, changed);
        }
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
    for (const Status& status : sets_) {
        views.push_back({status.name, status.verdict, status.temperature, status.choice, status.readings,
                         status.reads + status.copies > 0, status.duv, status.failure, status.onTheWire,
                         status.finished || !status.fixture.empty() ? status.report : std::string(),
                         status.started, status.ended, status.fixture});
    }
    return views;
}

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

std::string LineBoard::statusLine(const Status& status) const {
    std::string verdict = status.verdict + (status.onTheWire ? " on the wire" : "");
    if (!status.failure.empty()) verdict += ": " + status.failure;
    if (!status.runStatus.empty()) verdict += " (" + status.runStatus + ")";
    if (!status.fixture.empty()) verdict = "[" + status.fixture + "]  " + verdict;
    if (status.repetitions > 0) verdict = "wire " + std::to_string(status.repetitions) + "  " + verdict;
    if (!status.retry.empty()) verdict += " (" + status.retry + ")";
    if (status.reads == 0 && status.copies == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%-8s %-18s ", status.name.c_str(), "");
        return text + verdict;
    }
    char copies[32] = "";
    if (copiesPlanned_) std::snprintf(copies, sizeof copies, "copies %u  ", status.copies);
    char text[160];
    std::snprintf(text, sizeof text, "%-8s %-18s reads %3u/%-3u %sΔu′v′ %.4f  ", status.name.c_str(),
                  status.temperature.c_str(), status.reads, recipe_.maxReads, copies, status.duv);
    return text + verdict;
}

std::string LineBoard::summaryLine(std::size_t shown) const {
    // By attention: failed, calibrating, waiting, passed.
    std::array<unsigned, 4> counts{};
    for (const Status& status : sets_) ++counts.at(attention(status.verdict));
    return std::to_string(sets_.size()) + " sets: " + std::to_string(counts[0]) + " failed, " +
           std::to_string(counts[1]) + " calibrating, " + std::to_string(counts[2]) + " waiting, " +
           std::to_string(counts[3]) + " passed; " + std::to_string(sets_.size() - shown) + " not shown";
}

// One line a set when they all fit; otherwise the summary and as many sets as fit below
// it, those that need attention first, each group in the line file's order.
std::vector<std::string> LineBoard::screenLines(unsigned rows) const {
    std::vector<std::size_t> order(sets_.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::string> lines;
    if (sets_.size() > rows) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return attention(sets_[a].verdict) < attention(sets_[b].verdict);
        });
        order.resize(rows > 0 ? rows - 1 : 0);
        lines.push_back(summaryLine(order.size()));
    }
    for (std::size_t set : order) lines.push_back(statusLine(sets_[set]));
    return lines;
}

LineBoard::Size LineBoard::terminalSize() const {
    winsize size{};
    if (::ioctl(sizeFrom_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
    return {size.ws_row, size.ws_col};
}

// The cursor stays at the end of the last status line, so that as many lines as the
// terminal has rows are redrawn without scrolling it.
void LineBoard::draw() {
    const Size size = terminalSize();
    const std::vector<std::string> lines = screenLines(size.rows);
    std::string screen;
    // Back to the first status line; a terminal made shorter meanwhile stops the
    // cursor at its top.
    if (drawnLines_ > 1) screen += "\x1b[" + std::to_string(drawnLines_ - 1) + "A";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) screen += "\n";
        screen += "\r\x1b[2K" + clipped(lines[i], size.columns - 1);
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
