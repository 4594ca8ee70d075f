// Every output of the station proved fit before anything is sent or read: a report
// folder on a file system that takes no files, a report or plot in a folder that does
// not exist, a device, a FIFO, a folder, two outputs that are one file, is a usage error
// naming the option, nothing changes and the set hears nothing. Otherwise a whole
// calibration would run only to lose its result, or put a file in a device's place. A
// link is followed and stays a link; a write that fails is a failure; the CSV and the
// plot take the one mode rule; a temporary left by a killed write goes at the next.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "FolderSnapshot.h"
#include "JsonRecords.h"
#include "StationPeer.h"
#include "StationRun.h"
#include "TargetKind.h"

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

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool isLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The outputs of each subcommand that writes one, and the results store they read.
class EveryOutput : public Outputs {
protected:
    struct Output {
        std::string what;
        // calibrate and line: the set must hear nothing of a refused run.
        bool reachesTheSet;
        int statusWhenWritten;  // the set never answers: 3 for calibrate, 1 for a line
    };

    static std::vector<Output> outputs() {
        return {{"calibrate --report", true, 3},          {"calibrate --plot", true, 3},
                {"calibrate --verify --report", true, 3}, {"line's report", true, 1},
                {"results export --csv", false, 0},       {"results plot", false, 0}};
    }

    std::vector<std::string> writing(const std::string& output, const std::string& path) {
        const std::string good = peer.folder() + "/good.json";
        if (output == "calibrate --report") return timedOut(calibrate({"--report", path}));
        if (output == "calibrate --plot") return timedOut(calibrate({"--report", good, "--plot", path}));
        if (output == "calibrate --verify --report")
            return timedOut(calibrate({"--verify", "--report", path}));
        if (output == "line's report") return timedOut(line(std::filesystem::path(path).parent_path()));
        if (output == "results export --csv") return {"results", "export", "--db", store(), "--csv", path};
        return {"results", "plot", "--db", store(), path};
    }

    // An empty store, made on first use.
    std::string store() {
        std::string url = "sqlite:" + peer.folder() + "/results.db";
        if (!madeStore_) {
            EXPECT_EQ(stationtest::runStation({"db", "init", "--db", url}).status, 0);
        }
        madeStore_ = true;
        return url;
    }

private:
    static std::vector<std::string> timedOut(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--timeout", "100"});
        return arguments;
    }

    bool madeStore_ = false;
};

// The trial's cases: each output renamed a file over a device, a FIFO or a link. Each is
// refused before any work and leaves the folder as it was; a link is followed to a file
// or a new name and stays a link.
TEST_F(EveryOutput, AnOutputIsAFileOrANewNameAndALinkIsFollowed) {
    int place = 0;
    for (const Output& output : outputs()) {
        for (const tavotest::TargetKind& kind : tavotest::TargetKind::all()) {
            // The line makes its report folder when it is missing.
            if (kind.missingFolder && output.what == "line's report") continue;
            SCOPED_TRACE(output.what + " to " + kind.what);
            const std::string folder = peer.folder() + "/place-" + std::to_string(++place);
            std::filesystem::create_directory(folder);
            std::string why;
            const std::string path = kind.makeIn(folder, "A1.json", why);
            if (path.empty()) {
                std::cout << "not tried: " << kind.what << " (" << why << ")\n";
                continue;
            }
            const tavotest::FolderSnapshot before(folder);
            const auto result = stationtest::runStation(writing(output.what, path));
            const std::string heard = peer.leftOver();
            if (kind.refused) {
                EXPECT_EQ(result.status, usage) << result.err;
                EXPECT_THAT(result.err, HasSubstr(path));
                const tavotest::FolderSnapshot after(folder);
                EXPECT_TRUE(after == before) << "before:\n" << before.text() << "after:\n" << after.text();
                if (output.reachesTheSet) {
                    EXPECT_EQ(heard, "") << "the set heard something";
                }
                continue;
            }
            EXPECT_EQ(result.status, output.statusWhenWritten) << result.err;
            EXPECT_TRUE(isLink(path));
            const std::string written = contentOf(tavotest::TargetKind::leadsTo(path));
            EXPECT_THAT(written, Not(HasSubstr("what was there before")));
            EXPECT_THAT(written, testing::SizeIs(testing::Gt(100u)));
        }
    }
}

TEST_F(EveryOutput, TwoOutputsOfOneRunThatAreOneFileAreAUsageError) {
    const std::string report = peer.folder() + "/r.json";
    const std::string link = peer.folder() + "/link.svg";
    std::filesystem::create_symlink("r.json", link);
    const std::string learn = peer.folder() + "/learn.json";
    const std::string reports = peer.folder() + "/reports";
    std::filesystem::create_directory(reports);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
        const char* endingStep;
    } cases[] = {
        {"--report F --plot F", calibrate({"--report", report, "--plot", report}),
         "--plot " + report + ": the same file as --report " + report, "result"},
        {"--plot through a link to the report", calibrate({"--report", report, "--plot", link}),
         "--plot " + link + ": the same file as --report " + report, "result"},
        {"--learn the report", calibrate({"--report", report, "--learn", report}),
         "--learn " + report + ": the same file as --report " + report, "result"},
        {"line --learn a set's report",
         {"line", lineFile, recipe, "--report-dir", reports, "--no-db", "--learn", reports + "/A1.json"},
         "--learn " + reports + "/A1.json: the same file as --report-dir " + reports + "/A1.json",
         "line-result"},
    };
    for (const auto& c : cases) {
        expectRefusedBeforeTheSet(c.what, c.arguments, c.message, c.endingStep);
        EXPECT_FALSE(std::filesystem::exists(report)) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(reports)) << c.what;
    }
}

// A new CSV or plot is 0666 less the umask, as any program's file; one replaced keeps
// its mode. (They were 0600 and 0644.)
TEST_F(EveryOutput, TheCsvAndThePlotTakeTheUmaskOrKeepTheirMode) {
    const std::string db = store();
    const std::string kept = peer.folder() + "/kept.csv";
    std::ofstream(kept) << "old\n";
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    const mode_t saved = ::umask(027);
    const auto csv =
        stationtest::runStation({"results", "export", "--db", db, "--csv", peer.folder() + "/new.csv"});
    const auto svg = stationtest::runStation({"results", "plot", "--db", db, peer.folder() + "/new.svg"});
    const auto replaced = stationtest::runStation({"results", "export", "--db", db, "--csv", kept});
    ::umask(saved);
    for (const auto& [path, result, mode] :
         {std::tuple{"/new.csv", csv, 0640u}, std::tuple{"/new.svg", svg, 0640u},
          std::tuple{"/kept.csv", replaced, 0604u}}) {
        EXPECT_EQ(result.status, 0) << path << ": " << result.err;
        struct stat status {};
        ASSERT_EQ(::stat((peer.folder() + path).c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }
    EXPECT_THAT(contentOf(kept), HasSubstr("Line,Run,Set"));
}

// A learn file that is not there holds nothing to show or clear: a mistyped name is a
// usage error, and makes no file (nor its lock).
TEST_F(EveryOutput, LearnShowOrResetOfAMissingFileIsAUsageErrorAndMakesNothing) {
    const std::string missing = peer.folder() + "/learn.json";
    for (const char* action : {"show", "reset"}) {
        const auto result = stationtest::runStation({"learn", action, missing});
        EXPECT_EQ(result.status, usage) << action;
        EXPECT_THAT(result.err, HasSubstr("tavo-station: " + missing + ": no such learn file")) << action;
        EXPECT_THAT(result.out, Not(HasSubstr("recipes"))) << action;
        EXPECT_FALSE(std::filesystem::exists(missing)) << action;
        EXPECT_FALSE(std::filesystem::exists(missing + ".lock")) << action;
    }
}

// A station killed mid-write leaves its temporary; the next write of that file removes it.
TEST_F(EveryOutput, ATemporaryLeftByAKilledWriteGoesAtTheNextWrite) {
    const std::string learn =
        peer.writeFile("learn.json", R"({"format": "tavo-station learning", "version": 1,
        "recipes": {"sha256:00": []}})");
    const std::string stale = peer.writeFile("learn.json.tavo-Kd93xQ", R"({"format": "tavo-sta)");
    const auto result = stationtest::runStation({"learn", "reset", learn});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_THAT(contentOf(learn), Not(HasSubstr("sha256:00")));
}

// tavo-station as a child process whose files may grow to at most limit bytes: its
// writes past that fail (EFBIG, with SIGXFSZ ignored) as they would on a full disk.
stationtest::Finished runWithFileLimit(rlim_t limit, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {TAVO_STATION_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {-1, "", "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit small{limit, limit};
        ::signal(SIGXFSZ, SIG_IGN);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::setrlimit(RLIMIT_FSIZE, &small) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto drain = [](int fd) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    stationtest::Finished finished{-1, drain(out[0]), drain(err[0])};
    int raw = 0;
    if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw)) finished.status = WEXITSTATUS(raw);
    return finished;
}

// The trial's case: export to a device said "written". A write the disk refuses is the
// run's failure, the file is as it was and no temporary is left.
TEST_F(EveryOutput, ALearnFileTheDiskRefusesIsAFailureAndStaysAsItWas) {
    const std::string folder = peer.folder() + "/out";
    std::filesystem::create_directory(folder);
    const std::string learnt =
        R"({"format": "tavo-station learning", "version": 1, "recipes": {"sha256:00": []}})";
    const std::string learn = folder + "/learn.json";
    std::ofstream(learn) << learnt;
    const auto result = runWithFileLimit(16, {"learn", "reset", learn});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("cannot write " + learn + ": File too large"));
    EXPECT_THAT(result.out, Not(HasSubstr("cleared")));
    EXPECT_EQ(contentOf(learn), learnt);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"learn.json", "learn.json.lock"}));
}

// The set never answers, so calibrate ends with 3 whatever its outputs; what tells the
// outputs' failure is that neither is said to be written.
TEST_F(EveryOutput, AReportOrPlotTheDiskRefusesIsNeverWritten) {
    const std::string folder = peer.folder() + "/out";
    std::filesystem::create_directory(folder);
    const std::string report = folder + "/report.json";
    const std::string plot = folder + "/plot.svg";
    std::ofstream(report) << "old\n";
    std::vector<std::string> arguments = calibrate({"--report", report, "--plot", plot});
    arguments.insert(arguments.begin(), {"--timeout", "100"});
    const auto result = runWithFileLimit(64, arguments);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("cannot write " + report + ": File too large"));
    EXPECT_THAT(result.err, HasSubstr("cannot write " + plot + ": File too large"));
    EXPECT_THAT(result.out, Not(HasSubstr("report: ")));
    EXPECT_THAT(result.out, Not(HasSubstr("plot: ")));
    EXPECT_EQ(contentOf(report), "old\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.json"});
}

}  // namespace
