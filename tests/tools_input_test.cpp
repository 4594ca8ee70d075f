// tavo-station as a process on input that used to hang it past every stop signal or be
// read without end: every input file refuses every such kind of path at once, and a
// stop signal ends the wait for a script on standard input, as it ends the station's
// every other wait.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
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

// Every input file the station reads, against every kind of path that used to hang it
// or to be read without end: a FIFO without a writer (the open blocked), a device
// without end, a directory, a file over the limit and, for the JSON ones, a number no
// double holds. Each is a usage error naming the input and the path, before any port is
// opened (the port here does not exist, which would be status 4).
struct Consumer {
    const char* input;  // as the error names it; "" for a script
    bool json;
    std::function<std::vector<std::string>(const std::string& path)> command;
};

struct HostileKind {
    const char* what;
    std::function<std::string(const tavotest::TempFolder&)> make;
    std::string said;  // after "PATH: "
    bool jsonOnly = false;
};

TEST(StationInputProcess, EveryInputRefusesEveryHostileKindAtOnce) {
    tavotest::TempFolder folder("tavo-input");
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string lineFile =
        writeFile(folder / "line.json", R"({"sets": [{"name": "A1", "port": "/dev/x", "meter": "sim:/s"}]})");
    const std::string reports = folder / "reports";
    const Consumer consumers[] = {
        {"recipe ", true,
         [](const std::string& path) {
             return std::vector<std::string>{"calibrate", path, "--meter", "sim:/s", "--no-db"};
         }},
        {"line file ", true,
         [&](const std::string& path) {
             return std::vector<std::string>{"line", path, recipe, "--report-dir", reports, "--no-db"};
         }},
        {"recipe ", true,
         [&](const std::string& path) {
             return std::vector<std::string>{"line", lineFile, path, "--report-dir", reports, "--no-db"};
         }},
        {"", false,
         [](const std::string& path) {
             return std::vector<std::string>{"run", path};
         }},
        {"key file ", false,
         [](const std::string& path) {
             return std::vector<std::string>{"--key-file", path, "challenge", "7"};
         }},
        {"unlock file ", false,
         [](const std::string& path) {
             return std::vector<std::string>{"--unlock-file", path, "unlock"};
         }},
    };
    const HostileKind kinds[] = {
        {"a FIFO without a writer",
         [](const tavotest::TempFolder& in) {
             const std::string fifo = in / "fifo";
             return ::mkfifo(fifo.c_str(), 0600) == 0 ? fifo : std::string();
         },
         "is a FIFO, not a regular file"},
        {"a device without end", [](const tavotest::TempFolder&) { return std::string("/dev/zero"); },
         "is a character device, not a regular file"},
        {"a directory", [](const tavotest::TempFolder& in) { return in.path(); }, "is a directory"},
        {"a file one byte over the limit",
         [](const tavotest::TempFolder& in) {
             return writeFile(in / "long", std::string((1 << 20) + 1, ' '));
         },
         "is larger than 1 MiB, the most an input file may hold"},
        {"a number beyond a double",
         [](const tavotest::TempFolder& in) { return writeFile(in / "huge.json", R"({"a": 1e400})"); },
         "a: 1e400 is beyond the range of a number (line 1, column 7)", true},
    };
    for (const HostileKind& kind : kinds) {
        const tavotest::TempFolder in("tavo-hostile");
        const std::string path = kind.make(in);
        ASSERT_FALSE(path.empty()) << kind.what;
        for (const Consumer& consumer : consumers) {
            if (kind.jsonOnly && !consumer.json) continue;
            std::vector<std::string> arguments{"--port", folder / "none"};
            const std::vector<std::string> command = consumer.command(path);
            arguments.insert(arguments.end(), command.begin(), command.end());
            SCOPED_TRACE(std::string(kind.what) + ", " + testing::PrintToString(command));
            toolstest::ChildProcess station(TAVO_STATION_PROGRAM, arguments);
            EXPECT_EQ(station.wait(30s), 2);
            EXPECT_THAT(station.errorOutput(),
                        HasSubstr("tavo-station: " + std::string(consumer.input) + path + ": " + kind.said));
        }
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
