#include "LineRun.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "Equipment.h"
#include "SerialPort.h"
#include "StopSignal.h"

namespace {

// The threads of the sets, joined however the run ends.
class SetThreads {
public:
    explicit SetThreads(std::size_t count) : running_(count) { threads_.reserve(count); }
    SetThreads(const SetThreads&) = delete;
    SetThreads& operator=(const SetThreads&) = delete;
    ~SetThreads() {
        for (std::thread& thread : threads_) thread.join();
    }

    // Starts the next set's thread, which says when it is done.
    template <typename Work>
    void start(Work work) {
        const std::size_t index = threads_.size();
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
            if (running_[i]) ::pthread_kill(threads_[i].native_handle(), signal);
        }
    }

private:
    std::vector<std::thread> threads_;
    std::vector<std::atomic<bool>> running_;
};

}  // namespace

LineRun::LineRun(std::vector<LineFile::Set> sets, const Recipe& recipe, const StationSecrets& secrets,
                 Settings settings, LineBoard& board, JsonLog* log)
    : sets_(std::move(sets)),
      recipe_(recipe),
      secrets_(secrets),
      settings_(std::move(settings)),
      board_(board),
      log_(log) {}

std::vector<SetCalibration::Ending> LineRun::run() {
    std::vector<SetCalibration::Ending> endings(sets_.size());
    {
        SetThreads threads(sets_.size());
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            threads.start([this, &endings](std::size_t index) {
                endings[index] = calibrate(index);
                board_.finished(index, endings[index], reportPath(sets_[index]));
            });
        }
        bool passedOn = false;
        board_.follow([&] {
            if (passedOn || StopSignal::received() == 0) return;
            threads.passOn(StopSignal::received());
            passedOn = true;
        });
    }
    return endings;
}

int LineRun::exitStatus(const std::vector<SetCalibration::Ending>& endings) {
    const auto stopped = [](const SetCalibration::Ending& ending) {
        return ending.status == ExitStatus::Interrupted;
    };
    if (std::any_of(endings.begin(), endings.end(), stopped)) return 128 + StopSignal::received();
    const auto passed = [](const SetCalibration::Ending& ending) {
        return ending.status == ExitStatus::Done;
    };
    return std::all_of(endings.begin(), endings.end(), passed) ? 0 : 1;
}

void LineRun::recordLine(JsonLog& log, const std::vector<LineFile::Set>& sets,
                         const std::vector<SetCalibration::Ending>& endings) {
    const int status = exitStatus(endings);
    nlohmann::json failed = nlohmann::json::array();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (endings[i].status != ExitStatus::Done) failed.push_back(sets[i].name);
    }
    const ExitStatus ending = status == 0   ? ExitStatus::Done
                              : status == 1 ? ExitStatus::Refused
                                            : ExitStatus::Interrupted;
    nlohmann::json record = JsonLog::ending(ending, {});
    record["sets"] = sets.size();
    record["passed"] = sets.size() - failed.size();
    record["failed"] = std::move(failed);
    log.write("", "line-result", std::move(record));
}

std::string LineRun::reportPath(const LineFile::Set& set) const {
    return settings_.reportDir + "/" + set.name + ".json";
}

SetCalibration::Ending LineRun::calibrate(std::size_t index) {
    const LineFile::Set& set = sets_[index];
    Equipment equipment;
    try {
        equipment = Equipment::open(set.meter, set.pattern, [this, index](const std::string& line) {
            board_.meterRetry(index, line);
        });
    } catch (const std::exception& error) {
        return endBeforeTheSet(set, ExitStatus::Refused, error.what());
    }
    std::optional<SerialPort> port;
    try {
        port.emplace(set.port, settings_.baud);
    } catch (const StationError& error) {
        return endBeforeTheSet(set, error.status(), error.what());
    }
    std::ostream nowhere(nullptr);
    Station station(*port, secrets_, settings_.station, nowhere);
    SetCalibration calibration(station, secrets_, recipe_, *equipment.meter, *equipment.pattern);
    calibration.onReading(
        [this, index](const CalibrationReading& reading) { board_.reading(index, reading); });
    if (log_) calibration.record(*log_, set.name);
    return calibration.run({reportPath(set), {}});
}

SetCalibration::Ending LineRun::endBeforeTheSet(const LineFile::Set& set, ExitStatus status,
                                                const std::string& failure) const {
    SetCalibration::Ending ending;
    ending.result.failure = failure;
    ending.status = status;
    const SetCalibration::Outputs outputs{reportPath(set), {}};
    ending.problems = SetCalibration::write(ending.result, outputs);
    if (log_) SetCalibration::recordResult(*log_, set.name, ending, outputs);
    return ending;
}
