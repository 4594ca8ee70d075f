/*
 * Keeps the running fixtures in step with the line file. The constructor starts one for each
 * entry; run() then waits in short looks, calling reread() when the hangup count has moved. On a
 * stop signal it ends the fixtures, joins the board's thread and only then closes the run in the
 * recorder. After construction only the thread in run() changes fixtures_, so the list has no
 * lock.
 */
#include "ContinuousRun.h"

#include <algorithm>
#include <thread>

#include "ExitStatuses.h"
#include "IsoTime.h"
#include "StationError.h"
#include "StopAwareWait.h"
#include "StopSignal.h"

namespace {

// How soon the run's own thread sees a SIGHUP, or a stop that a fixture's thread took.
constexpr auto lookEvery = std::chrono::milliseconds(250);

}  // namespace

ContinuousRun::ContinuousRun(std::string lineFile, const LineFile& file, const FixtureLine& line,
                             std::ostream& warnings)
    : lineFile_(std::move(lineFile)), line_(line), warnings_(warnings) {
    StopSignal::hangupRereads();
    // The board has a row for each fixture of the file already, in its order.
    for (std::size_t i = 0; i < file.sets.size(); ++i) {
        const LineFile::Set& entry = file.sets[i];
        // Map nodes do not move, so the fixture's reference to its counter stays valid as names
        // are added.
        fixtures_.push_back(std::make_unique<Fixture>(entry, line_, i, sequences_[entry.name]));
    }
}

int ContinuousRun::run() {
    std::thread board([this] { line_.board.follow([] {}); });
    unsigned hangups = StopSignal::hangups();
    while (StopSignal::received() == 0) {
        awaitInput(-1, std::chrono::steady_clock::now() + lookEvery);
        if (StopSignal::hangups() == hangups) continue;
        // Taken before the reread, so a SIGHUP that comes during it causes another; several within
        // one look share one.
        hangups = StopSignal::hangups();
        reread();
    }
    for (const auto& fixture : fixtures_) fixture->passOn(StopSignal::received());
    // Destroying a fixture joins its thread; with all signalled beforehand, they wind down side by
    // side.
    fixtures_.clear();
    board.join();
    line_.recorder.endRun(line_.run.uuid(), IsoTime::now());
    return ExitStatuses::process(ExitStatus::Interrupted);
}

void ContinuousRun::start(const LineFile::Set& entry) {
    const std::size_t row = line_.board.add(entry.name);
    fixtures_.push_back(std::make_unique<Fixture>(entry, line_, row, sequences_[entry.name]));
}

void ContinuousRun::reread() {
    LineFile file;
    try {
        file = LineFile::load(lineFile_, LineFile::Entries::Fixtures);
    } catch (const StationError& error) {
        warnings_ << "tavo-station: the line file was not read again, the fixtures stay as they were: "
                  << error.what() << "\n"
                  << std::flush;
        return;
    }
    const auto inFile = [&file](const LineFile::Set& entry) {
        return std::find(file.sets.begin(), file.sets.end(), entry) != file.sets.end();
    };
    // A fixture stopped earlier is gone for good; one whose entry went finishes its set.
    std::erase_if(fixtures_, [](const std::unique_ptr<Fixture>& fixture) { return !fixture->running(); });
    std::size_t added = 0, removed = 0;
    for (const LineFile::Set& entry : file.sets) {
        const bool running = std::any_of(fixtures_.begin(), fixtures_.end(), [&](const auto& fixture) {
            // An entry taken out and put back while its old fixture still finishes a set gets a
            // new fixture, on a new row.
            return !fixture->leaving() && fixture->entry() == entry;
        });
        if (running) continue;
        start(entry);
        ++added;
    }
    // For one changed entry, the new form was started above and the old one leaves here: 1
    // started, 1 stopping.
    for (const auto& fixture : fixtures_) {
        if (fixture->leaving() || inFile(fixture->entry())) continue;
        fixture->leave();
        ++removed;
    }
    warnings_ << "tavo-station: the line file read again: " << added << " fixture" << (added == 1 ? "" : "s")
              << " started, " << removed << " stopping after their sets\n"
              << std::flush;
}
