// The outputs of calibrate and line proved writable before anything is sent: a report
// folder on a file system that takes no files, a report or plot in a folder that does
// not exist, is a usage error naming the option, and the set hears nothing. Otherwise a
// whole calibration would run only to lose its result.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "JsonRecords.h"
#include "StationPeer.h"
#include "StationRun.h"

namespace {

// A folder on a file system that takes no files, even from root: /proc is there
// wherever the station runs (its port locks are read from /proc/locks).
const std::string noFiles = "/proc";

using stationtest::StationPeer;
using testing::HasSubstr;
using testing::Not;

constexpr int usage = 2;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 6, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// A folder that even root cannot add a file to: marked immutable (chattr +i), as only a
// file system that keeps such flags allows. Cleared again before the folder goes.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        if (!setImmutable(true)) why_ = std::strerror(errno);
    }
    ~ImmutableFolder() {
        if (why_.empty()) setImmutable(false);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    // Why the folder could not be made immutable; empty when it is.
    const std::string& unavailable() const { return why_; }
    const std::string& path() const { return path_; }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        const int error = errno;
        ::close(fd);
        errno = error;
        return done;
    }

    std::string path_;
    std::string why_;
};

class Outputs : public testing::Test {
protected:
    // Runs the station; the usage error names the option and the path, the set heard
    // nothing, and with --json the one record is the run's ending, a usage error.
    void expectRefusedBeforeTheSet(const std::string& what, std::vector<std::string> arguments,
                                   const std::string& message, const std::string& endingStep) {
        for (const bool json : {false, true}) {
            std::vector<std::string> words = arguments;
            if (json) words.insert(words.begin(), "--json");
            const auto result = stationtest::runStation(words);
            EXPECT_EQ(result.status, usage) << what << (json ? " (--json)" : "");
            EXPECT_THAT(result.err, HasSubstr("tavo-station: " + message)) << what;
            if (json) {
                const auto records = tavotest::jsonRecords(result.out);
                ASSERT_EQ(records.size(), 1u) << what << ": " << result.out;
                EXPECT_EQ(records[0]["step"], endingStep) << what;
                EXPECT_EQ(records[0]["status"], "usage") << what;
                EXPECT_THAT(records[0]["problem"].get<std::string>(), HasSubstr(message)) << what;
            }
            EXPECT_EQ(peer.leftOver(), "") << what << ": the set heard something";
        }
    }

    std::vector<std::string> calibrate(const std::vector<std::string>& outputs) const {
        std::vector<std::string> arguments{"--port",    peer.port(),    "calibrate",
                                           recipe,      "--meter",      "command:echo 95 100 108",
                                           "--pattern", "command:true", "--no-db"};
        arguments.insert(arguments.end(), outputs.begin(), outputs.end());
        return arguments;
    }

    std::vector<std::string> line(const std::string& reportDir) const {
        return {"line", lineFile, recipe, "--report-dir", reportDir, "--no-db"};
    }

    StationPeer peer;
    const std::string recipe = peer.writeFile("recipe.json", recipeText);
    const std::string lineFile = peer.writeFile(
        "line.json", R"({"sets": [{"name": "A1", "port": ")" + peer.port() +
                         R"(", "meter": "command:echo 95 100 108", "pattern": "command:true"}]})");
};

TEST_F(Outputs, ACalibrateOutputThatCannotBeWrittenIsAUsageErrorBeforeTheSetIsReached) {
    const std::string missing = peer.folder() + "/missing";
    const std::string good = peer.folder() + "/report.json";
    const struct {
        const char* what;
        std::vector<std::string> outputs;
        std::string message;
    } cases[] = {
        {"a report in a missing folder",
         {"--report", missing + "/r.json"},
         "--report " + missing + "/r.json: cannot be written: No such file or directory"},
        {"a plot in a missing folder",
         {"--report", good, "--plot", missing + "/p.svg"},
         "--plot " + missing + "/p.svg: cannot be written: No such file or directory"},
        {"a report that is a folder",
         {"--report", peer.folder()},
         "--report " + peer.folder() + ": is a folder"},
        {"a report in a folder that takes no files",
         {"--report", noFiles + "/r.json"},
         "--report " + noFiles + "/r.json: cannot be written: "},
    };
    for (const auto& bad : cases) {
        expectRefusedBeforeTheSet(bad.what, calibrate(bad.outputs), bad.message, "result");
        EXPECT_FALSE(std::filesystem::exists(good)) << bad.what;
    }
    // The proof leaves nothing behind.
    for (const auto& entry : std::filesystem::directory_iterator(peer.folder()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".json."))) << entry.path();
}

// The trial's case: an existing report folder on a file system that takes no files lost
// every set's report after every set was calibrated.
TEST_F(Outputs, AReportFolderThatTakesNoFilesIsAUsageErrorBeforeAnySetIsReached) {
    expectRefusedBeforeTheSet(noFiles, line(noFiles),
                              "--report-dir " + noFiles + ": cannot be written: ", "line-result");
}

TEST_F(Outputs, AnImmutableReportFolderIsAUsageErrorBeforeAnySetIsReached) {
    const ImmutableFolder folder(peer.folder() + "/reports");
    if (!folder.unavailable().empty())
        GTEST_SKIP() << "cannot mark a folder immutable here (" << folder.unavailable()
                     << "): it needs root and a file system that keeps the flag";
    expectRefusedBeforeTheSet(
        "an immutable folder", line(folder.path()),
        "--report-dir " + folder.path() + ": cannot be written: Operation not permitted", "line-result");
}

TEST_F(Outputs, AWritableReportFolderKeepsNothingButTheReports) {
    const std::string reports = peer.folder() + "/reports";
    const auto result = stationtest::runStation(
        {"--timeout", "100", "line", lineFile, recipe, "--report-dir", reports, "--no-db"});
    EXPECT_EQ(result.status, 1) << result.err;  // the set never answers
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"A1.json"});
}

}  // namespace
