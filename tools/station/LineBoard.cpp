/*
 * Shows the progress of several sets' calibrations, as status lines redrawn in place on a terminal
 * or as lines headed by the set's name elsewhere. reading and finished update one set's status
 * under the mutex, count the change and wake follow. follow draws on a terminal and calls back
 * after changes until every set has finished. Output is written with the mutex held, so lines of
 * different sets do not mix.
 */
#include "LineBoard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "CalibrationReport.h"

namespace {

constexpr auto redrawEvery = std::chrono::milliseconds(100);

// Falls back to 80 columns where standard output is no terminal or reports a width of zero.
unsigned terminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// At most width characters of UTF-8 text, so that no status line wraps and the cursor
// goes back to the first of them.
std::string clipped(const std::string& text, unsigned width) {
    unsigned characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted and the
        // cut falls before a whole character: "Δu" at width 1 keeps both bytes of Δ.
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > width) return text.substr(0, i);
    }
    return text;
}

}  // namespace

LineBoard::LineBoard(std::ostream& out, std::vector<std::string> names, const Recipe& recipe, bool terminal)
    : out_(out), recipe_(recipe), terminal_(terminal) {
    for (std::string& name : names) {
        Status status;
        status.name = std::move(name);
        sets_.push_back(std::move(status));
    }
}

// set is the index of the name in the constructor's list and is not checked here. A choice the
// recipe does not hold leaves the temperature shown as it was.
void LineBoard::reading(std::size_t set, const CalibrationReading& reading) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    for (const auto& temperature : recipe_.colourTemperatures) {
        if (temperature.choice == reading.choice) status.temperature = temperature.targetText;
    }
    ++status.reads;
    status.duv = reading.duv;
    status.verdict = "calibrating";
    if (!terminal_) plain(status, describeReading(reading));
    ++changes_;
    changed_.notify_all();
}

void LineBoard::finished(std::size_t set, const SetCalibration::Ending& ending, const std::string& report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status& status = sets_[set];
    status.finished = true;
    // A passed result with a problem beside it still counts as a failure.
    status.verdict = ending.result.passed && ending.problems.empty() ? "pass" : "fail";
    status.failure = whyFailed(ending);
    if (!terminal_) {
        std::ostringstream table;
        SetCalibration::printTable(ending.result, table);
        if (!status.failure.empty()) table << "failed: " << status.failure << "\n";
        if (ending.problems.empty()) table << "report: " << report << "\n";
        std::istringstream lines(table.str());
        // The table is split so that each of its lines carries the set's name.
        for (std::string line; std::getline(lines, line);) plain(status, line);
    }
    ++changes_;
    changed_.notify_all();
}

void LineBoard::follow(const std::function<void()>& onChange) {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned seen = 0;
    Clock::time_point lastDraw{};
    for (;;) {
        // The wait releases the mutex, so updates go on meanwhile, and it ends early once all sets
        // have finished, so the final state is drawn without delay.
        if (terminal_) {
            // Changes that come in the meantime are drawn together.
            changed_.wait_until(lock, lastDraw + redrawEvery, [&] { return allFinished(); });
            draw();
            lastDraw = Clock::now();
        }
        if (allFinished()) break;
        // Comparing the counter, rather than trusting the wake-up, ignores spurious ones and
        // catches a change made while onChange ran.
        changed_.wait(lock, [&] { return changes_ != seen; });
        seen = changes_;
        // onChange runs without the mutex, so a slow callback does not hold up the threads that
        // report readings.
        lock.unlock();
        onChange();
        lock.lock();
    }
}

// Takes the overall failure if there is one, else the first failed temperature, else the first
// failed copy, and appends every problem after "; ". Empty means that nothing failed, which
// finished and statusLine rely on.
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
    const std::string verdict =
        status.failure.empty() ? status.verdict : status.verdict + ": " + status.failure;
    char text[512];
    // Before the first reading there is no temperature or distance to show, only the verdict.
    if (status.reads == 0) {
        std::snprintf(text, sizeof text, "%-8s %-18s %s", status.name.c_str(), "", verdict.c_str());
    } else {
        std::snprintf(text, sizeof text, "%-8s %-18s reads %3u  Δu′v′ %.4f  %s", status.name.c_str(),
                      status.temperature.c_str(), status.reads, status.duv, verdict.c_str());
    }
    return text;
}

void LineBoard::draw() {
    // One column is left free, so that a full line does not reach the terminal's edge.
    const unsigned width = terminalWidth() - 1;
    std::string screen;
    // Back to the first status line: they were drawn last time, one a set.
    if (drawn_) screen += "\x1b[" + std::to_string(sets_.size()) + "A";
    // Each line is erased first, so a shorter text leaves nothing of the old one. The newline
    // after each puts the cursor just below the last, where the next draw's move up by the number
    // of sets starts; anything else printed in between would shift the board.
    for (const Status& status : sets_) screen += "\r\x1b[2K" + clipped(statusLine(status), width) + "\n";
    out_ << screen << std::flush;
    drawn_ = true;
}

// Reads the statuses, so the caller must hold the mutex. With no sets it is true, and follow
// returns without calling onChange.
bool LineBoard::allFinished() const {
    return std::all_of(sets_.begin(), sets_.end(), [](const Status& status) { return status.finished; });
}
