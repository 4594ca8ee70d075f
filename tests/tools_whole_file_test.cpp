// The writer of every output of the tools: what it takes and what it refuses before
// anything is written, the mode it gives, the temporaries it removes and keeps, two
// outputs that are one file, and a write that fails.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include "FolderSnapshot.h"
#include "TargetKind.h"
#include "TempFolder.h"
#include "WholeFile.h"

namespace {

namespace fs = std::filesystem;
using tavotest::FolderSnapshot;
using tavotest::TargetKind;
using tavotest::TempFolder;
using testing::HasSubstr;
using testing::StartsWith;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

WholeFileError::Kind refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const WholeFileError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "not refused";
    return WholeFileError::Kind::Failed;
}

TEST(WholeFile, TakesOnlyAFileOrANewNameAndRefusesTheRestBeforeWritingAnything) {
    for (const TargetKind& kind : TargetKind::all()) {
        SCOPED_TRACE(kind.what);
        const TempFolder folder("tavo-whole");
        std::string why;
        const std::string path = kind.makeIn(folder.path(), "out.json", why);
        if (path.empty()) {
            std::cout << "not tried: " << kind.what << " (" << why << ")\n";
            continue;
        }
        const FolderSnapshot before(folder.path());
        if (kind.refused) {
            try {
                WholeFile::check({{"--out", path}});
                ADD_FAILURE() << "check took it";
            } catch (const WholeFileError& error) {
                EXPECT_EQ(error.kind(), WholeFileError::Kind::Unfit);
                EXPECT_THAT(error.what(), StartsWith("--out " + path));
            }
            EXPECT_EQ(refusal([&] { WholeFile::write(path, "new\n"); }), WholeFileError::Kind::Unfit);
            const FolderSnapshot after(folder.path());
            EXPECT_TRUE(after == before) << "before:\n" << before.text() << "after:\n" << after.text();
            continue;
        }
        WholeFile::check({{"--out", path}});
        EXPECT_TRUE(FolderSnapshot(folder.path()) == before) << "the check left something";
        WholeFile::write(path, "new\n");
        // The link stays a link; its target holds the content, and nothing else is there.
        EXPECT_TRUE(S_ISLNK(modeOf(path)));
        EXPECT_EQ(contentOf(TargetKind::leadsTo(path)), "new\n");
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"out.json", "target-of-out.json"}));
    }
}

TEST(WholeFile, RefusalsNameThePathAndWhatItIs) {
    const TempFolder folder("tavo-whole");
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string link = folder / "link";
    fs::create_symlink("fifo", link);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, fifo + ": is a FIFO, not a file"},
        {link, link + " (a link to " + folder.path() + "/fifo): is a FIFO, not a file"},
        {folder.path(), folder.path() + ": is a folder"},
        {folder / "no/such.json", folder / "no/such.json: cannot be written: No such file or directory"},
        {fifo + "/x.json", fifo + "/x.json: cannot be written: Not a directory"},
    };
    for (const auto& c : cases) {
        try {
            WholeFile::write(c.path, "x");
            ADD_FAILURE() << c.path << ": written";
        } catch (const WholeFileError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// A new file is 0666 less the umask, as any program's; a file replaced keeps its mode,
// tighter or looser than that.
TEST(WholeFile, ANewFileTakesTheUmaskAndAReplacedOneKeepsItsMode) {
    const TempFolder folder("tavo-whole");
    const mode_t saved = ::umask(027);
    WholeFile::write(folder / "new.csv", "a\n");
    for (const mode_t mode : {mode_t{0600}, mode_t{0664}}) {
        const std::string path = folder / ("kept-" + std::to_string(mode));
        std::ofstream(path) << "old\n";
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        WholeFile::write(path, "new\n");
        EXPECT_EQ(modeOf(path) & 07777, mode) << path;
        EXPECT_EQ(contentOf(path), "new\n");
    }
    ::umask(saved);
    EXPECT_EQ(modeOf(folder / "new.csv") & 07777, 0640u);
}

// A temporary whose writer was killed is removed at the next write of its file; a live
// writer's (locked), another file's, and any name the writer does not make are kept.
TEST(WholeFile, RemovesOnlyItsOwnStaleTemporaries) {
    const TempFolder folder("tavo-whole");
    const std::vector<std::string> kept = {
        "learn.json.tavo-Live01", "learn.json.tavo-AbC12", "learn.json.tavo-AbC1234",
        "learn.json.backup1",     "learn.json.XbC123",     "other.json.tavo-AbC123",
    };
    for (const std::string& name : kept) std::ofstream(folder / name) << name;
    std::ofstream(folder / "learn.json.tavo-AbC123") << "cut sh";
    const int live = ::open((folder / "learn.json.tavo-Live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    WholeFile::write(folder / "learn.json", "{}\n");
    ::close(live);
    std::vector<std::string> expected = kept;
    expected.emplace_back("learn.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder.path()), expected);
}

TEST(WholeFile, TwoOutputsThatAreOneFileAreRefused) {
    const TempFolder folder("tavo-whole");
    const std::string file = folder / "r.json";
    std::ofstream(file) << "{}";
    fs::create_directory(folder / "sub");
    fs::create_symlink("r.json", folder / "link.json");
    fs::create_hard_link(file, folder / "hard.json");
    fs::create_symlink("new.svg", folder / "dangling.svg");
    const struct {
        std::string what;
        std::string first;
        std::string second;
        bool refused;
    } cases[] = {
        {"one path twice", file, file, true},
        {"another spelling", file, folder / "sub/../r.json", true},
        {"a link to it", file, folder / "link.json", true},
        {"a hard link", file, folder / "hard.json", true},
        {"a new name and a link to it", folder / "new.svg", folder / "dangling.svg", true},
        {"a new name twice, spelt apart", folder / "new.svg", folder / "./new.svg", true},
        {"two files", file, folder / "new.svg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<WholeFile::Output> outputs = {{"--report", c.first}, {"--plot", c.second}};
        if (!c.refused) {
            EXPECT_NO_THROW(WholeFile::check(outputs));
            continue;
        }
        try {
            WholeFile::check(outputs);
            ADD_FAILURE() << "taken";
        } catch (const WholeFileError& error) {
            EXPECT_EQ(error.what(), "--plot " + c.second + ": the same file as --report " + c.first);
        }
    }
}

// The file-size limit makes the kernel refuse the write as a full disk would; the
// writer runs in a child so that the limit ends with it.
TEST(WholeFile, AWriteThatFailsIsAFailureAndLeavesTheFileAsItWas) {
    const TempFolder folder("tavo-whole");
    const std::string path = folder / "results.csv";
    std::ofstream(path) << "the old rows\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit small{16, 16};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
        try {
            WholeFile::write(path, std::string(4096, 'x'));
        } catch (const WholeFileError& error) {
            const bool named = std::string(error.what()) == "cannot write " + path + ": File too large";
            ::_exit(error.kind() == WholeFileError::Kind::Failed && named ? 0 : 2);
        }
        ::_exit(1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: written; 2: another error; 3: no limit";
    EXPECT_EQ(contentOf(path), "the old rows\n");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"results.csv"});
}

}  // namespace
