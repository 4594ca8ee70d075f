// The PostgreSQL engine against a server of the test's own, in what only a server shows:
// two station PCs at once, the server going away mid-write and coming back, the
// password kept out of the URI and every message, a set finished by two connections,
// the name pattern as this engine matches it. What every engine does alike is in
// store_engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "IsoTime.h"
#include "PostgresServer.h"
#include "PostgresStore.h"
#include "RedactedUrl.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// A set's report as the station writes it: two colour temperatures of `readings`
// readings each, and a copy check.
json makeReport(const std::string& uuid, const std::string& name, const std::string& serial = "",
                const std::string& line = "L1", const std::string& verdict = "pass", unsigned readings = 15) {
    json temperatures = json::array();
    for (unsigned choice = 0; choice < 2; ++choice) {
        json path = json::array();
        for (unsigned i = 0; i < readings; ++i) {
            path.push_back({{"choice", choice},
                            {"level", i % 2 ? "offset" : "gain"},
                            {"level_percent", i % 2 ? 20 : 80},
                            {"words", {512u + i, 510u, 508u - i, 64u, 64u, 63u}},
                            {"X", 95.1},
                            {"Y", 100.0 - i},
                            {"Z", 108.9},
                            {"x", 0.3127 + i * 1e-4},
                            {"y", 0.3290},
                            {"duv", 0.01 / (i + 1)},
                            {"copy_check", false}});
        }
        temperatures.push_back(
            {{"choice", choice},
             {"target", {{"text", choice ? "D65" : "9300 K"}, {"x", 0.2848}, {"y", 0.2932}}},
             {"tolerance_duv", {{"gain", 0.0015}, {"offset", 0.003}}},
             {"verdict", verdict},
             {"reads", readings},
             {"copy_checks", 1u},
             {"words", {520u, 510u, 500u, 64u, 64u, 63u}},
             {"words_in_set", {520u, 510u, 500u, 64u, 64u, 63u}},
             {"final", {{"x", 0.2849}, {"y", 0.2931}, {"duv", 0.0007}, {"de2000", 0.41}}},
             {"final_offset", {{"x", 0.2851}, {"y", 0.2929}, {"duv", 0.0021}, {"de2000", 1.2}}},
             {"path", path}});
        if (verdict != "pass") temperatures.back()["reason"] = "Δu′v′ above its tolerance";
    }
    json report = {
        {"mode", "calibrate"},
        {"verdict", verdict},
        {"meter_noise", {{"class", "analyser"}}},
        {"colour_temperatures", temperatures},
        {"copies",
         {{{"source", 1u}, {"choice", 0u}, {"verdict", "pass"}, {"reading", temperatures[0]["path"][0]}}}},
        {"run",
         {{"uuid", uuid},
          {"started", "2026-12-25T19:00:00.000Z"},
          {"station_host", "station-1"},
          {"tool_version", "1.0.0"},
          {"recipe_digest", "sha256:00"},
          {"meter", {{"kind", "simulated"}}}}},
        {"recipe", {{"max_reads", 12}}},
        {"set",
         {{"name", name},
          {"port", "/dev/ttyUSB0"},
          {"started", "2026-12-25T19:30:00.123Z"},
          {"ended", "2026-12-25T19:31:10.456Z"}}},
        {"store", "written"}};
    if (!line.empty()) report["run"]["line"] = line;
    if (!serial.empty()) report["set"]["serial"] = serial;
    return report;
}

RunRecord makeRun(const std::string& uuid, const std::string& started = "2026-12-25T19:00:00.000Z") {
    RunRecord run;
    run.uuid = uuid;
    run.line = "L1";
    run.started = started;
    run.stationHost = "station-1";
    run.recipeText = R"({"max_reads":12})";
    run.recipeDigest = "sha256:00";
    run.toolVersion = "1.0.0";
    run.meterKind = "simulated";
    return run;
}

SetRow makeSet(const std::string& uuid, const std::string& name, const std::string& started) {
    SetRow set;
    set.runUuid = uuid;
    set.name = name;
    set.port = "/dev/ttyUSB0";
    set.started = started;
    return set;
}

std::vector<std::string> namesOf(const std::vector<SetRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) names.push_back(row.name);
    return names;
}

class PostgresStoreTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new tavotest::PostgresServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Each test its own empty database on the suite's server.
    void SetUp() override {
        static int databases = 0;
        uri_ = server_->createDatabase("test_" + std::to_string(++databases));
    }

    // The test's store, its tables made.
    std::unique_ptr<ResultsStore> open() const {
        auto store = openPostgresStore(uri_);
        store->migrate();
        return store;
    }

    static tavotest::PostgresServer* server_;
    std::string uri_;
};
tavotest::PostgresServer* PostgresStoreTest::server_ = nullptr;

TEST_F(PostgresStoreTest, TheServerIsReachedWithNoPasswordInTheUri) {
    EXPECT_THAT(uri_, Not(HasSubstr(":" + std::to_string(server_->port()) + "@")));
    EXPECT_THAT(uri_, testing::StartsWith("postgresql://tavo@127.0.0.1:"));
    auto store = openPostgresStore(uri_);
    EXPECT_EQ(store->storedVersion(), 0);
    store->migrate();
    EXPECT_EQ(store->storedVersion(), ResultsStore::schemaVersion);
    EXPECT_EQ(store->describe(), "PostgreSQL " + uri_);
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        const std::string spelling = std::string(scheme) + uri_.substr(std::string("postgresql://").size());
        EXPECT_EQ(openResultsStore(spelling)->storedVersion(), ResultsStore::schemaVersion) << spelling;
    }
}

TEST_F(PostgresStoreTest, AWrongPasswordFileIsRefusedWithTheServersReason) {
    const std::string elsewhere = server_->passFile() + ".wrong";
    {
        std::FILE* file = std::fopen(elsewhere.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("*:*:*:tavo:not-the-password\n", file);
        std::fclose(file);
        ::chmod(elsewhere.c_str(), 0600);
    }
    ::setenv("PGPASSFILE", elsewhere.c_str(), 1);
    try {
        openPostgresStore(uri_);
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const StoreError& error) {
        EXPECT_THAT(error.what(), HasSubstr("password authentication failed"));
        EXPECT_THAT(error.what(), Not(HasSubstr("not-the-password")));
    }
    ::setenv("PGPASSFILE", server_->passFile().c_str(), 1);
}

TEST_F(PostgresStoreTest, APasswordInTheUriIsRefusedAndNeverShown) {
    const std::string port = std::to_string(server_->port());
    for (const std::string& uri : {"postgresql://tavo:s3cret@127.0.0.1:" + port + "/test_1",
                                   "postgres://127.0.0.1:" + port + "/test_1?user=tavo&password=s3cret"}) {
        SCOPED_TRACE(uri);
        try {
            openPostgresStore(uri);
            ADD_FAILURE() << "a password in the URI was taken";
        } catch (const StoreError& error) {
            EXPECT_THAT(error.what(), HasSubstr("PGPASSFILE"));
            EXPECT_THAT(error.what(), Not(HasSubstr("s3cret")));
        }
    }
}

TEST(PostgresStoreUri, ThePasswordIsTakenOutAndTheRestKept) {
    const struct {
        std::string uri, shown;
    } cases[] = {
        {"postgresql://tavo@db.plant:5432/results", "postgresql://tavo@db.plant:5432/results"},
        {"postgresql://tavo:pw@db.plant:5432/results", "postgresql://tavo@db.plant:5432/results"},
        {"postgres://tavo:p%40w@db.plant/results?sslmode=require",
         "postgres://tavo@db.plant/results?sslmode=require"},
        {"postgresql://db.plant/results?password=pw&sslmode=require",
         "postgresql://db.plant/results?sslmode=require"},
        {"postgresql://db.plant/results?sslmode=require&password=pw",
         "postgresql://db.plant/results?sslmode=require"},
        {"postgresql:///results?host=/run/postgresql", "postgresql:///results?host=/run/postgresql"},
        // A file's path is no URI: whatever it holds is its name.
        {"sqlite:/srv/a:b@c/results.db?password=x", "sqlite:/srv/a:b@c/results.db?password=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactedUrl(c.uri), c.shown) << c.uri;
}

TEST_F(PostgresStoreTest, ASetFinishedTwiceIsWrittenOnce) {
    auto store = open();
    const json report = makeReport("u1", "A1");
    EXPECT_TRUE(store->finishSet(report));
    EXPECT_FALSE(store->finishSet(report));
    EXPECT_FALSE(open()->finishSet(makeReport("u1", "A1", "", "L1", "fail")));
    EXPECT_EQ(store->sets({}).size(), 1u);
    EXPECT_EQ(store->sets({})[0].verdict, "pass");
    EXPECT_EQ(store->temperatures({}).size(), 2u);
}

// The shell pattern becomes a regular expression on this engine: its characters other
// than *, ? and [...] must match themselves.
TEST_F(PostgresStoreTest, ANamePatternMatchesAsTheShellDoes) {
    auto store = open();
    store->beginRun(makeRun("u1"));
    for (const char* name : {"A1", "A2", "B1", "a.1", "ab1", "50%_off", "x(1)+", "Ü1"}) {
        store->beginSet(makeSet("u1", name, IsoTime::now()));
    }
    const struct {
        const char* glob;
        std::vector<std::string> names;
    } cases[] = {
        {"A*", {"A1", "A2"}},    {"?1", {"A1", "B1", "Ü1"}},
        {"[!A]1", {"B1", "Ü1"}}, {"[AB]?", {"A1", "A2", "B1"}},
        {"a.1", {"a.1"}},        {"50%_*", {"50%_off"}},
        {"x(1)+", {"x(1)+"}},    {"a", {}},
    };
    for (const auto& c : cases) {
        SetQuery query;
        query.nameGlob = c.glob;
        EXPECT_THAT(namesOf(store->sets(query)), testing::UnorderedElementsAreArray(c.names)) << c.glob;
    }
}

TEST_F(PostgresStoreTest, TheServerStoppedMidWriteThenBackAgain) {
    auto store = open();
    store->beginRun(makeRun("u1"));
    store->beginSet(makeSet("u1", "A1", IsoTime::now()));
    server_->stop();
    try {
        store->finishSet(makeReport("u1", "A1"));
        ADD_FAILURE() << "a stopped server took a write";
    } catch (const StoreError& error) {
        EXPECT_THAT(error.what(), HasSubstr("PostgreSQL postgresql://tavo@127.0.0.1"));
    }
    EXPECT_THROW(openPostgresStore(uri_), StoreError);
    server_->start();
    EXPECT_TRUE(store->finishSet(makeReport("u1", "A1")));
    const auto rows = store->sets({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, "pass");
}

// Two station PCs: two processes, each with its connection, writing whole lines at once
// and both finishing one set that both saw.
TEST_F(PostgresStoreTest, TwoProcessesWritingAtOnceLoseNoRow) {
    constexpr int setsEach = 40;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int pc = 0; pc < 2; ++pc) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            int status = 0;
            try {
                auto store = open();
                char go;
                if (::read(gate[0], &go, 1) != 0) ::_exit(3);
                const std::string uuid = "pc-" + std::to_string(pc);
                store->beginRun(makeRun(uuid));
                for (int i = 0; i < setsEach; ++i) {
                    const std::string name = "S" + std::to_string(i);
                    store->beginSet(makeSet(uuid, name, IsoTime::now()));
                    store->progress(uuid, name, {"calibrating", 0, 3, 0.01, IsoTime::now()});
                    if (!store->finishSet(makeReport(uuid, name))) status = 1;
                }
                store->finishSet(makeReport("shared", "X"));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "pc %d: %s\n", pc, error.what());
                status = 2;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // both start together
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    auto store = open();
    EXPECT_EQ(store->sets({}).size(), 2u * setsEach + 1);
    EXPECT_EQ(store->temperatures({}).size(), 2u * (2 * setsEach + 1));
    SetQuery shared;
    shared.nameGlob = "X";
    EXPECT_EQ(store->sets(shared).size(), 1u);
}

}  // namespace
