// Who a port's lock names when it cannot be taken. The trial's case: two sets of a line
// naming one device (the port and a link to it) made the second set say "in use by
// another station (process N)", N the station's own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "LockHolder.h"
#include "PtyLine.h"
#include "SerialPort.h"
#include "StationError.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The message a second SerialPort on path gets; empty when it opened.
std::string refusal(const std::string& path) {
    try {
        SerialPort second(path, 115200);
    } catch (const StationError& error) {
        EXPECT_EQ(error.status(), ExitStatus::PortFailure);
        return error.what();
    }
    return {};
}

TEST(PortLock, AnotherSetOfThisLineOnTheSameDeviceIsNeverCalledAnotherStation) {
    tavotest::TempFolder folder("tavo-lock");
    tavotest::PtyLine line(folder / "ttyA1");
    const std::string alias = folder / "ttyA2";
    std::filesystem::create_symlink(line.devicePath(), alias);
    SerialPort first(line.devicePath(), 115200);

    for (const std::string& path : {alias, line.devicePath()}) {
        const std::string message = refusal(path);
        EXPECT_THAT(message, HasSubstr(path + ": in use by ")) << path;
        EXPECT_THAT(message, HasSubstr("(process " + std::to_string(::getpid()) +
                                       "), this station itself: another set of this line has the same "
                                       "device open"))
            << path;
        EXPECT_THAT(message, Not(HasSubstr("another station"))) << path;
    }
}

// A lock taken by another process still names that process, and not as this station.
TEST(PortLock, ALockOfAnotherProcessNamesThatProcess) {
    tavotest::TempFolder folder("tavo-lock");
    tavotest::PtyLine line(folder / "ttyA1");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only async-signal-safe calls in the child of a threaded test.
        ::close(release[1]);
        const int fd = ::open(line.devicePath().c_str(), O_RDWR | O_NOCTTY);
        const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &locked, 1);
        char done = 0;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    const std::string message = refusal(line.devicePath());
    ::close(release[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(ready[0]);
    EXPECT_THAT(message, HasSubstr(" (process " + std::to_string(holder) + ")"));
    EXPECT_THAT(message, Not(HasSubstr("this station itself")));
    EXPECT_THAT(message, Not(HasSubstr("another station")));
}

// A UUCP lock file names its process while it lives, in either of its shapes.
TEST(PortLock, AUucpLockFileNamesItsLivingProcess) {
    tavotest::TempFolder folder("tavo-lock");
    const int init = 1;
    const struct {
        std::string what;
        std::string content;
        std::optional<int> pid;
    } cases[] = {
        {"ten characters of text", "         1\n", 1},
        {"four bytes", std::string(reinterpret_cast<const char*>(&init), sizeof init), 1},
        {"a process that is gone", "1999999999\n", std::nullopt},
        {"no number", "minicom\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& one : cases) {
        const std::string lockFile = folder / "LCK..ttyUSB0";
        std::ofstream(lockFile, std::ios::binary) << one.content;
        const std::optional<LockHolder> holder = LockHolder::ofLockFile(lockFile);
        EXPECT_EQ(holder ? std::optional<int>(holder->pid) : std::nullopt, one.pid) << one.what;
    }
    EXPECT_FALSE(LockHolder::ofLockFile(folder / "LCK..none"));
}

TEST(PortLock, TheHolderIsDescribedByWhoItIs) {
    const std::string self = std::to_string(::getpid());
    const struct {
        LockHolder holder;
        std::string described;
    } cases[] = {
        {{::getpid(), "tavo-station"},
         "tavo-station (process " + self +
             "), this station itself: another set of this line has the same device open"},
        {{::getpid(), ""},
         "this program (process " + self +
             "), this station itself: another set of this line has the same device open"},
        {{1, "tavo-station"}, "another station (process 1)"},
        {{1, ""}, "another program (process 1)"},
        {{1, "minicom"}, "minicom (process 1)"},
    };
    for (const auto& one : cases) EXPECT_EQ(one.holder.described(), one.described) << one.holder.program;
}

}  // namespace
