/*
 * Runs one set's calibration by wiring a CalibrationJob to what the line shares: the recorder, the
 * board, the luminance and, where present, the learning and the repeatability pool. run() picks an
 * unused report path, hands over the port and meter if there are any, and teaches the learning
 * from the ending. checkLeft() goes to the job as its end check, where it can turn a failure into
 * a set that left.
 */
#include "FixtureSet.h"

#include <ctime>
#include <filesystem>

#include "CalibrationJob.h"
#include "SetPresence.h"
#include "StopSignal.h"

namespace {

// The start time as a file name takes it, in UTC: 20270104T173103Z.
std::string startStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

bool fileSafeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

FixtureSet::FixtureSet(const LineFile::Set& fixture, const FixtureLine& line, std::size_t row, Set set)
    : fixture_(fixture), line_(line), row_(row), set_(std::move(set)) {}

// Works byte by byte, so a character of several bytes becomes as many underscores: "A/B 1" gives
// "A_B_1", and ".." gives "_.".
std::string FixtureSet::fileSafe(const std::string& serial) {
    if (serial.empty()) return "no-serial";
    std::string safe = serial;
    for (char& c : safe) {
        if (!fileSafeCharacter(c)) c = '_';
    }
    // "." and ".." are no names of a file of their own.
    if (safe.find_first_not_of('.') == std::string::npos) safe.front() = '_';
    return safe;
}

std::string FixtureSet::freshReport() const {
    const std::string stem =
        line_.reportDir + "/" + fixture_.name + "/" + startStamp() + "-" + fileSafe(set_.serial);
    std::string path = stem + ".json";
    // Different serials can give the same safe name ("A/1" and "A_1"), and a serial can return
    // within the same second; the number keeps their reports apart.
    for (unsigned n = 2; std::filesystem::exists(path); ++n) path = stem + "-" + std::to_string(n) + ".json";
    return path;
}

SetCalibration::Ending FixtureSet::run(Port* port, std::optional<Equipment> equipment) {
    report_ = freshReport();
    // The job holds a pointer to this record, so it is declared first and outlives the job.
    SetRecord record(line_.run, line_.recorder,
                     {fixture_.name, set_.serial, fixture_.port,
                      RunIdentity::meterOf(fixture_.meter, line_.run.recipe()), set_.id, set_.noSerial});
    CalibrationJob job({set_.id,
                        fixture_.port,
                        line_.baud,
                        line_.session,
                        fixture_.meter,
                        fixture_.pattern,
                        {report_, {}, &record}},
                       line_.run.recipe(), line_.secrets, line_.log);
    job.shareLuminance(line_.luminance);
    if (line_.repeatability) job.measureRepeatability(*line_.repeatability);
    LineBoard& board = line_.board;
    job.onMeterRetry([&board, row = row_](const std::string& text) { board.retrying(row, text); });
    job.onRepetition([&board, row = row_](const std::string& text) { board.repeating(row, text); });
    job.onReading([&board, row = row_](const CalibrationReading& reading) { board.reading(row, reading); });
    if (equipment) job.useEquipment(std::move(*equipment));
    if (port) job.usePort(*port);
    job.checkEnd([this](CalibrationResult& result, Station& station) { checkLeft(result, station); });
    // Learning is read before the job runs and taught after it, so a set never learns from its own
    // ending.
    if (line_.learning) job.learnFrom(line_.learning->now());
    SetCalibration::Ending ending = job.run();
    if (line_.learning) line_.learning->teach(ending, set_.id);
    return ending;
}

void FixtureSet::checkLeft(CalibrationResult& result, Station& station) const {
    // A set that passed is not probed, and a stop signal is not mistaken for a leaving.
    if (result.passed || StopSignal::received() != 0) return;
    try {
        SetPresence presence(station, line_.secrets);
        // Seconds to whole milliseconds, the rest cut off: 2.5 becomes 2500.
        const auto leaveAfter = std::chrono::milliseconds(static_cast<long>(fixture_.leaveAfter * 1000));
        if (presence.answersWithin(leaveAfter)) return;
    } catch (const StationError&) {
        // A stop signal: the set ends as a stopped one does.
        return;
    }
    // Fixture::calibrateSet() returns this flag, and the fixture then drops its port and does not
    // wait for the set to leave. The earlier failure text is kept after the new one.
    result.setLeft = true;
    result.failure = "the set left before its result" + (result.failure.empty() ? "" : ": " + result.failure);
}
