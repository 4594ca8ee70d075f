// A store that never answers: a PostgreSQL server frozen mid-run (it accepts and says
// nothing), and a SQLite file another connection holds. Each call ends, at its deadline
// or at a stop signal, and the store works again once the server does. A stop runs in a
// child process of the test (a death test), as StopSignal::install blocks the signals for
// the whole process and what it received stays received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "PostgresServer.h"
#include "PostgresStore.h"
#include "SqliteStore.h"
#include "StopSignal.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// Far above what ending a call takes, far below the waits a stop must cut short.
constexpr auto bound = 20s;
constexpr PostgresDeadlines shortDeadlines{1s, 1s};
constexpr PostgresDeadlines longDeadlines{60s, 60s};

RunRecord makeRun(const std::string& uuid) {
    RunRecord run;
    run.uuid = uuid;
    run.started = "2026-12-25T19:00:00.000Z";
    run.stationHost = "station-1";
    run.recipeText = R"({"max_reads":12})";
    run.recipeDigest = "sha256:00";
    run.toolVersion = "1.0.0";
    run.meterKind = "simulated";
    return run;
}

// The call's message when it throws StoreError, which it must; its time is checked
// against the bound, so that a hang fails rather than passes late.
std::string failureOf(const std::function<void()>& call) {
    const auto start = Clock::now();
    try {
        call();
    } catch (const StoreError& error) {
        EXPECT_LT(Clock::now() - start, bound) << error.what();
        return error.what();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

// In the child: installs the stop signals, makes ready, sends SIGTERM to the process
// shortly after the call starts, and exits 0 only when the call ended with StoreError
// within the bound (its message, printed, tells how).
[[noreturn]] void stopDuring(const std::function<void()>& ready, const std::function<void()>& call) {
    StopSignal::install();
    ready();
    std::jthread signaller([] {
        std::this_thread::sleep_for(300ms);
        ::kill(::getpid(), SIGTERM);
    });
    const auto start = Clock::now();
    try {
        call();
        std::cerr << "no error\n";
    } catch (const StoreError& error) {
        std::cerr << error.what() << "\n";
        if (Clock::now() - start < bound) std::_Exit(0);
    }
    std::_Exit(1);
}

class PostgresWaitTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new tavotest::PostgresServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        static int databases = 0;
        uri_ = server_->createDatabase("wait_" + std::to_string(++databases));
    }

    // Thaws the server however the test ends, so that no failure leaves it frozen.
    struct Thaw {
        ~Thaw() { server_->thaw(); }
    };

    static tavotest::PostgresServer* server_;
    std::string uri_;
};
tavotest::PostgresServer* PostgresWaitTest::server_ = nullptr;

TEST_F(PostgresWaitTest, AFrozenServerEndsEachCallAtItsDeadlineAndTheStoreWorksOnceItAnswers) {
    PostgresStore store(uri_, shortDeadlines);
    store.migrate();
    {
        const Thaw thaw;
        server_->freeze();
        // The statement waits its deadline, then the connection is dropped...
        EXPECT_THAT(failureOf([&] { store.beginRun(makeRun("run-1")); }),
                    HasSubstr(store.describe() + ": no answer within 1 s"));
        // ...so the next call connects anew, and waits its connect deadline.
        EXPECT_THAT(failureOf([&] { store.sets({}); }), HasSubstr("no connection within 1 s"));
        EXPECT_THAT(failureOf([&] { PostgresStore another(uri_, shortDeadlines); }),
                    HasSubstr("no connection within 1 s"));
    }
    store.beginRun(makeRun("run-1"));
    SetRow set;
    set.runUuid = "run-1";
    set.name = "TV-01";
    set.port = "/dev/ttyUSB0";
    set.started = "2026-12-25T19:30:00.000Z";
    store.beginSet(set);
    ASSERT_EQ(store.sets({}).size(), 1u);
    EXPECT_EQ(store.sets({})[0].name, "TV-01");
}

TEST_F(PostgresWaitTest, AStopSignalEndsAWaitOnAFrozenServerAtOnce) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const Thaw thaw;
    // Waiting for the statement's answer, on a connection made before the freeze.
    std::unique_ptr<PostgresStore> store;
    EXPECT_EXIT(stopDuring(
                    [&] {
                        store = std::make_unique<PostgresStore>(uri_, longDeadlines);
                        store->migrate();
                        server_->freeze();
                    },
                    [&] { store->beginRun(makeRun("run-1")); }),
                testing::ExitedWithCode(0), "stopped by signal 15");
    // Waiting for the connection itself.
    EXPECT_EXIT(stopDuring([] { server_->freeze(); }, [&] { PostgresStore waiting(uri_, longDeadlines); }),
                testing::ExitedWithCode(0), "stopped by signal 15");
    server_->thaw();
    EXPECT_EQ(PostgresStore(uri_, shortDeadlines).storedVersion(), ResultsStore::schemaVersion);
}

TEST(SqliteWait, AStopSignalEndsTheWaitForAnotherWriter) {
    GTEST_FLAG_SET(death_test_style, "fast");
    tavotest::TempFolder folder("tavo-store");
    const std::string path = folder / "results.db";
    SqliteStore(path).migrate();
    sqlite3* holder = nullptr;
    EXPECT_EXIT(stopDuring(
                    [&] {
                        sqlite3_open(path.c_str(), &holder);
                        sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                    },
                    [&] { SqliteStore(path).beginRun(makeRun("run-1")); }),
                testing::ExitedWithCode(0), "stopped by signal 15 while another connection held the store");
}

}  // namespace
