/*
 * Calibrates the sets of a line at once, one thread a set, and gathers their endings in the sets'
 * order. Each thread runs a CalibrationJob whose callbacks tell the board of its progress, while
 * the calling thread follows the board and passes a stop signal on to the threads. The recorder's
 * run is begun before the first thread and ended after the last is joined. From the endings,
 * exitStatus and recordLine then make the process's status and the log's line.
 */
#include "LineRun.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "CalibrationJob.h"
#include "ExitStatuses.h"
#include "IsoTime.h"
#include "StopSignal.h"

namespace {

// The threads of the sets, joined however the run ends.
class SetThreads {
public:
    // running_ gets its full size here because atomics cannot be moved, so start may be called at
    // most count times.
    explicit SetThreads(std::size_t count) : running_(count) { threads_.reserve(count); }
    SetThreads(const SetThreads&) = delete;
    SetThreads& operator=(const SetThreads&) = delete;
    // Waits until the last set's work is done. Whatever the work refers to must therefore be
    // declared before this object, as run does with endings.
    ~SetThreads() {
        for (std::thread& thread : threads_) thread.join();
    }

    // Starts the next set's thread, which says when it is done.
    template <typename Work>
    void start(Work work) {
        const std::size_t index = threads_.size();
        // Set before the thread exists; set afterwards, it could overwrite the false of a thread
        // that was done at once, and passOn would take that one for running.
        running_[index] = true;
        threads_.emplace_back([this, index, work = std::move(work)] {
            work(index);
            running_[index] = false;
        });
    }

    // Sends the signal to each thread still at work: it is blocked there but for the
    // waits on the port, so each ends at its next wait, not at its next timeout.
    void passOn(int signal) {
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            // A thread may end just after the test, but its handle stays valid until the
            // destructor joins it.
            if (running_[i]) ::pthread_kill(threads_[i].native_handle(), signal);
        }
    }

private:
    std::vector<std::thread> threads_;
    std::vector<std::atomic<bool>> running_;
};

std::vector<ExitStatus> statusesOf(const std::vector<SetCalibration::Ending>& endings) {
    std::vector<ExitStatus> statuses;
    statuses.reserve(endings.size());
    for (const SetCalibration::Ending& ending : endings) statuses.push_back(ending.status);
    return statuses;
}

}  // namespace

LineRun::LineRun(std::vector<LineFile::Set> sets, const RunIdentity& run, const StationSecrets& secrets,
                 EverySet everySet, LineBoard& board, JsonLog* log, ResultsRecorder& recorder)
    : sets_(std::move(sets)),
      run_(run),
      secrets_(secrets),
      everySet_(std::move(everySet)),
      board_(board),
      log_(log),
      recorder_(recorder) {}

std::vector<SetCalibration::Ending> LineRun::run() {
    // At full size from the start, so that each thread writes its own element without a lock and
    // no element moves.
    std::vector<SetCalibration::Ending> endings(sets_.size());
    // The run's meter is its first set's; each report names its own.
    recorder_.beginRun(run_.record(RunIdentity::meterOf(sets_.front().meter, run_.recipe())));
    {
        // Its block ends before endRun, so all threads are joined by the time the run is closed
        // and endings is returned.
        SetThreads threads(sets_.size());
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            threads.start([this, &endings](std::size_t index) {
                endings[index] = calibrate(index);
                // Told last, once the ending is stored: when the last set has said so, follow
                // returns.
                board_.finished(index, endings[index], reportPath(everySet_.reportDir, sets_[index]));
            });
        }
        bool passedOn = false;
        board_.follow([&] {
            // Called after changes on the board, so it comes here many times; passedOn lets the
            // signal through once.
            if (passedOn || StopSignal::received() == 0) return;
            threads.passOn(StopSignal::received());
            passedOn = true;
        });
    }
    recorder_.endRun(run_.uuid(), IsoTime::now());
    return endings;
}

int LineRun::exitStatus(const std::vector<SetCalibration::Ending>& endings) {
    // A stop that came while the line's end waited for the store is a stop all the same.
    if (StopSignal::received() != 0) return ExitStatuses::process(ExitStatus::Interrupted);
    return ExitStatuses::process(ExitStatuses::ofLine(statusesOf(endings)));
}

// sets and endings go by the same index, as run returns them.
void LineRun::recordLine(JsonLog& log, const std::vector<LineFile::Set>& sets,
                         const std::vector<SetCalibration::Ending>& endings, const RunIdentity& run,
                         const std::string& store) {
    nlohmann::json failed = nlohmann::json::array();
    // A set that failed on the wire points at its cable, not its panel: named apart.
    nlohmann::json wireFailed = nlohmann::json::array();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // Any status but Done puts the set in one of the two lists, an interrupted one included.
        if (endings[i].status == ExitStatus::Done) continue;
        (endings[i].result.wireFailure ? wireFailed : failed).push_back(sets[i].name);
    }
    nlohmann::json record = JsonLog::ending(ExitStatuses::ofLine(statusesOf(endings)), {});
    record["sets"] = sets.size();
    // Counted before the lists are moved into the record, as a moved-from json is left empty. With
    // 8 sets, one failed and one failed on the wire, it is 6.
    record["passed"] = sets.size() - failed.size() - wireFailed.size();
    record["failed"] = std::move(failed);
    record["wire_failed"] = std::move(wireFailed);
    record["run"] = run.uuid();
    if (!run.line().empty()) record["line"] = run.line();
    record["store"] = store;
    log.write("", "line-result", std::move(record));
}

std::string LineRun::reportPath(const std::string& reportDir, const LineFile::Set& set) {
    return reportDir + "/" + set.name + ".json";
}

// Runs on the set's own thread. repeatability_ and luminance_ belong to the run and are handed to
// each set's job, while record and job are this set's alone.
SetCalibration::Ending LineRun::calibrate(std::size_t index) {
    const LineFile::Set& set = sets_[index];
    // Declared before job, which is given its address, so that it outlives the job.
    SetRecord record(run_, recorder_,
                     {set.name, set.serial, set.port, RunIdentity::meterOf(set.meter, run_.recipe())});
    CalibrationJob job({set.name,
                        set.port,
                        everySet_.baud,
                        everySet_.session,
                        set.meter,
                        set.pattern,
                        {reportPath(everySet_.reportDir, set), {}, &record},
                        everySet_.reconnectWait},
                       run_.recipe(), secrets_, log_);
    if (everySet_.measureRepeatability) job.measureRepeatability(repeatability_);
    job.shareLuminance(luminance_);
    job.onMeterRetry([this, index](const std::string& line) { board_.retrying(index, line); });
    // Repetitions alone go to repeating, which counts them on the row; the meter's retries and a
    // return are shown without a count.
    job.onRepetition([this, index](const std::string& line) { board_.repeating(index, line); });
    job.onReturn([this, index](const std::string& line) { board_.retrying(index, line); });
    job.onReading([this, index](const CalibrationReading& reading) { board_.reading(index, reading); });
    if (everySet_.learning) job.learnFrom(everySet_.learning->now());
    SetCalibration::Ending ending = job.run();
    // Taught before the ending is returned, and so before the board hears that the set has
    // finished.
    if (everySet_.learning) everySet_.learning->teach(ending, set.name);
    return ending;
}
