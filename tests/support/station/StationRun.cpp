/*
 * Runs the station's command line on a thread with streams of its own, so a test can act as the
 * set meanwhile.
 */
#include "StationRun.h"

#include <utility>

#include "StationCli.h"

namespace stationtest {

StationRun::StationRun(std::vector<std::string> arguments, std::string input)
    : in_(std::move(input)), thread_([this, arguments = std::move(arguments)] {
          status_ = StationCli::run(arguments, in_, out_, err_);
      }) {}

StationRun::~StationRun() {
    if (thread_.joinable()) thread_.join();
}

// The thread writes status_, so it is read only after the join; a second call skips the join and
// returns the same value.
int StationRun::wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
}

Finished runStation(std::vector<std::string> arguments, std::string input) {
    StationRun run(std::move(arguments), std::move(input));
    int status = run.wait();
    return {status, run.out(), run.err()};
}

}  // namespace stationtest
