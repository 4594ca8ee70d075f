/*
 * Drives Argyll's spotread as a child process that stays open between readings. A reading sends a
 * newline as the key press, then goes through the output lines until one holds a result or a known
 * failure, picking up a serial number on the way. Where the exchange breaks down, the child is
 * dropped and the next reading starts another; after a failure spotread reports itself, the same
 * child is kept.
 */
#include "SpotreadMeter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

#include "ChildProcess.h"
#include "PlainText.h"
#include "StopSignal.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view resultMark = " Result is XYZ: ";
// spotread's texts for a reading that did not work ("Spot read failed due to ...") and for
// an instrument it could not open.
constexpr std::string_view failureMarks[] = {"Spot read failed", "Spot read got abort", "Spot read needs",
                                             "Error -", "failed with"};
// How long the destructor waits for spotread to act on the quit key.
constexpr auto quitTime = 2s;

bool isFailure(std::string_view line) {
    for (const auto mark : failureMarks)
        if (line.find(mark) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::optional<whitebalance::Xyz> SpotreadMeter::parseResultLine(std::string_view line) {
    const auto mark = line.find(resultMark);
    if (mark == std::string_view::npos) return std::nullopt;
    auto rest = line.substr(mark + resultMark.size());
    // The text between the mark and this comma is the three XYZ numbers; a line cut off before it
    // is rejected rather than read in part.
    const auto comma = rest.find(", Yxy: ");
    if (comma == std::string_view::npos) return std::nullopt;
    return parseXyz(rest.substr(0, comma));
}

std::optional<std::string> SpotreadMeter::parseSerialLine(std::string_view line) {
    // Only the search uses the lower-case copy; it has the same length, so positions found in it
    // hold in the original line, from which the serial is cut with its case kept.
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t mark = std::string::npos;
    for (const std::string_view name : {"serial number", "serial no"}) {
        mark = lower.find(name);
        if (mark != std::string::npos) {
            mark += name.size();
            break;
        }
    }
    if (mark == std::string::npos) return std::nullopt;
    // Skips the blanks and the period of "Serial no. : 123" and then insists on ':' or '=', so a
    // sentence that merely mentions a serial number yields none.
    const auto separator = line.find_first_not_of(" .", mark);
    if (separator == std::string_view::npos || (line[separator] != ':' && line[separator] != '='))
        return std::nullopt;
    const auto first = line.find_first_not_of(" \t", separator + 1);
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = line.find_last_not_of(" \t\r");
    // For "Serial Number: AB-12" this is "AB-12"; a value with a space inside fails the check
    // below.
    std::string serial(line.substr(first, last + 1 - first));
    // A serial number is printable ASCII; anything else is not one.
    const bool printable =
        std::all_of(serial.begin(), serial.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
    if (!printable || serial.size() > 64) return std::nullopt;
    return serial;
}

std::string SpotreadMeter::defaultProgram() {
    const char* program = std::getenv("TAVO_SPOTREAD");
    // A variable that is set but empty counts as unset.
    return program != nullptr && *program != '\0' ? program : "spotread";
}

std::vector<std::string> SpotreadMeter::splitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed. Empty words are
    // skipped, so "-y l,,-H" gives "-y", "l" and "-H".
    for (const char c : text + ' ') {
        if (c == ' ' || c == ',') {
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    return words;
}

SpotreadMeter::SpotreadMeter(Options options) : options_(std::move(options)) { start(); }

SpotreadMeter::~SpotreadMeter() {
    // There is no child after a failure or a stop has dropped it.
    if (!spotread_) return;
    spotread_->write("q\n");
    spotread_->closeInput();
    spotread_->wait(ChildProcess::Clock::now() + quitTime);
}

void SpotreadMeter::start() {
    // The -x option makes spotread print Yxy after XYZ, the text parseResultLine needs to find the
    // end of the numbers; -e selects emissive measurement.
    std::vector<std::string> command = {options_.program, "-e", "-x"};
    command.insert(command.end(), options_.arguments.begin(), options_.arguments.end());
    // A new child's failure must not quote what the one before it said.
    lastLine_.clear();
    try {
        spotread_ = std::make_unique<ChildProcess>(
            command, std::vector<std::string>{"ARGYLL_NOT_INTERACTIVE=1"}, ChildProcess::Errors::Merged);
    } catch (const std::system_error& error) {
        throw MeterError(SpotreadMeter::name(), error.what());  // also from the constructor
    }
}

std::string SpotreadMeter::name() const { return "spotread (" + options_.program + ")"; }

void SpotreadMeter::fail(const std::string& cause) {
    // Dropping the child keeps a late result from being taken for the next reading's.
    spotread_.reset();
    throw MeterError(name(), cause + (lastLine_.empty() ? "" : "; it said " + briefly(lastLine_)));
}

void SpotreadMeter::stop() {
    spotread_.reset();
    throw MeterStopped(name(), StopSignal::received());
}

whitebalance::Xyz SpotreadMeter::read() {
    if (StopSignal::received() != 0) stop();
    if (!spotread_) start();
    // Set after a possible start, which does not wait for output, so the limit also has to cover
    // the instrument's own start-up.
    const auto deadline = ChildProcess::Clock::now() + options_.timeout;
    if (!spotread_->write("\n")) fail("it no longer takes input");
    std::string line;
    for (;;) {
        switch (spotread_->readLine(line, deadline)) {
            case ChildProcess::Read::Timeout:
                fail("no reading within " + std::to_string(options_.timeout.count()) + " ms");
            case ChildProcess::Read::End:
                fail("it ended without a reading");
            case ChildProcess::Read::Stopped:
                stop();
            case ChildProcess::Read::Line:
                break;
        }
        if (line.find(resultMark) != std::string::npos) {
            const auto light = parseResultLine(line);
            // The mark was found but the numbers were not, so the output format is not the
            // expected one and the child is dropped.
            if (!light) fail("unreadable result " + briefly(line));
            lastLine_.clear();
            return *light;
        }
        // Banner lines are met only while waiting for a result, so the serial becomes known during
        // a reading, not at the start.
        if (auto serial = parseSerialLine(line)) serial_ = std::move(*serial);
        // Kept for the message of a later timeout or early end; blank lines do not replace it.
        if (!line.empty()) lastLine_ = line;
        // A failed read leaves spotread waiting for a key to retry, which the next
        // reading's newline gives it.
        if (isFailure(line)) {
            // The line goes into this error itself, so it must not be quoted again by a later one.
            lastLine_.clear();
            throw MeterError(name(), PlainText::visible(line));
        }
    }
}
