// tavo-station as a process on input that used to hang it past every stop signal: a
// FIFO without a writer for a recipe, a line file or a script is refused at once (the
// open blocked), and a stop signal ends the wait for a script on standard input, as it
// ends the station's every other wait.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChildProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 6, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(StationInputProcess, AFifoWithoutAWriterIsRefusedAtOnce) {
    tavotest::TempFolder folder("tavo-input");
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string lineFile =
        writeFile(folder / "line.json", R"({"sets": [{"name": "A1", "port": "/dev/x", "meter": "sim:/s"}]})");
    const std::vector<std::string> commands[] = {
        {"calibrate", fifo, "--meter", "sim:/s", "--no-db"},
        {"line", fifo, recipe, "--report-dir", folder / "reports", "--no-db"},
        {"line", lineFile, fifo, "--report-dir", folder / "reports", "--no-db"},
        {"run", fifo},
    };
    for (const auto& command : commands) {
        std::vector<std::string> arguments{"--port", folder / "none"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        toolstest::ChildProcess station(TAVO_STATION_PROGRAM, arguments);
        EXPECT_EQ(station.wait(5s), 2) << command[0];
        EXPECT_THAT(station.errorOutput(), HasSubstr(fifo + ": is a FIFO, not a regular file")) << command[0];
    }
}

// `run -` on a pipe whose writer is still there but sends no more.
class StationStandardInput : public testing::TestWithParam<int> {
protected:
    StationStandardInput() {
        EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
        // The child's standard input is the pipe: this process's own, while it starts.
        const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        ::dup2(ends_[0], STDIN_FILENO);
        station_.emplace(TAVO_STATION_PROGRAM,
                         std::vector<std::string>{"--json", "--port", folder_ / "none", "run", "-"});
        if (saved >= 0) {
            ::dup2(saved, STDIN_FILENO);
            ::close(saved);
        } else {
            ::close(STDIN_FILENO);
        }
    }
    ~StationStandardInput() override {
        for (int end : ends_) ::close(end);
    }

    // Sends a part of a script and waits until the station has read it: it has set up its
    // stop signals before, and waits for the rest.
    bool startScript() {
        const std::string part = "ping\n";
        if (::write(ends_[1], part.data(), part.size()) != static_cast<ssize_t>(part.size())) return false;
        for (int tries = 0; tries < 500; ++tries) {
            int unread = 0;
            if (::ioctl(ends_[0], FIONREAD, &unread) == 0 && unread == 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    tavotest::TempFolder folder_{"tavo-input"};
    int ends_[2] = {-1, -1};
    std::optional<toolstest::ChildProcess> station_;
};

TEST_P(StationStandardInput, AStopSignalEndsTheWaitForTheScript) {
    ASSERT_TRUE(startScript()) << station_->errorOutput();
    station_->signal(GetParam());
    ASSERT_EQ(station_->wait(5s), 128 + GetParam()) << station_->errorOutput();
    // The station's own ending, not the signal's default: the result record tells it.
    const auto record = nlohmann::json::parse(station_->restOfOutput());
    EXPECT_EQ(record["step"], "result");
    EXPECT_EQ(record["status"], "interrupted");
    EXPECT_EQ(record["exit_status"], 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, StationStandardInput, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return info.param == SIGINT    ? "SIGINT"
                                    : info.param == SIGTERM ? "SIGTERM"
                                                            : "SIGHUP";
                         });

}  // namespace
