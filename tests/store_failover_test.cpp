// The PostgreSQL engine against a plant's pair of servers, a primary and its streaming
// standby of the test's own, reached through libpq's multi-host URI: the URI taken and
// kept free of passwords, writes finding whichever server takes them, a commit whose
// answer was lost found on the promoted standby and not written again, and the connect
// deadline covering every host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "PostgresServer.h"
#include "PostgresStore.h"
#include "RedactedUrl.h"
#include "SampleReport.h"

namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

RunRecord runOf(const nlohmann::json& report) {
    RunRecord run;
    run.uuid = report["run"]["uuid"];
    run.line = "L1";
    run.started = report["run"]["started"];
    run.stationHost = "station-1";
    run.recipeText = report["recipe"].dump();
    run.recipeDigest = report["run"]["recipe_digest"];
    run.toolVersion = "1.0.0";
    run.meterKind = "simulated";
    return run;
}

class Failover : public testing::Test {
protected:
    std::unique_ptr<PostgresStore> storeOnBoth(PostgresDeadlines deadlines = {}) const {
        return std::make_unique<PostgresStore>(tavotest::PostgresServer::failoverUri(primary, standby),
                                               deadlines);
    }

    tavotest::PostgresServer primary;
    tavotest::PostgresServer standby{tavotest::PostgresServer::StandbyOf{primary}};
};

TEST(FailoverUri, IsTakenAndKeptFreeOfPasswords) {
    struct Case {
        std::string uri;
        std::string redacted;
    };
    const Case cases[] = {
        {"postgresql://tavo@h1:5432,h2:5432/results?target_session_attrs=read-write",
         "postgresql://tavo@h1:5432,h2:5432/results?target_session_attrs=read-write"},
        {"postgresql://tavo:secret@h1:5432,h2:5432/results?target_session_attrs=read-write",
         "postgresql://tavo@h1:5432,h2:5432/results?target_session_attrs=read-write"},
        {"postgresql://h1,h2,h3/results?password=secret&target_session_attrs=primary",
         "postgresql://h1,h2,h3/results?target_session_attrs=primary"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.uri);
        EXPECT_EQ(redactedUrl(each.uri), each.redacted);
        const std::string problem = PostgresStore::problemOf(each.uri);
        if (each.redacted == each.uri) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_THAT(problem, HasSubstr("holds a password"));
            EXPECT_THAT(problem, testing::Not(HasSubstr("secret")));
        }
    }
    EXPECT_THAT(PostgresStore::problemOf("postgresql://h1,h2/results?target_session_attrs=sometimes"),
                HasSubstr("target_session_attrs"));
}

// The standby named first: libpq passes it by, as it takes no writes, and the writes go
// to the primary.
TEST_F(Failover, WritesFindThePrimaryWhereverTheURINamesIt) {
    PostgresStore store(tavotest::PostgresServer::failoverUri(standby, primary));
    store.migrate();
    const nlohmann::json report = storetest::sampleReport();
    store.beginRun(runOf(report));
    EXPECT_TRUE(store.finishSet(report));
    EXPECT_EQ(PostgresStore(primary.uri()).sets({}).size(), 1u);
}

// The primary commits, and its answer never comes: it waits for a synchronous standby
// that is not there, until the statement's deadline drops the connection. The standby,
// promoted once the primary is stopped, has the set; the write sent again finds it
// there and writes nothing.
TEST_F(Failover, ACommitWhoseAnswerWasLostIsFoundOnTheNewPrimaryAndNotWrittenAgain) {
    const nlohmann::json report = storetest::sampleReport();
    {
        const auto store = storeOnBoth();
        store->migrate();
        store->beginRun(runOf(report));
    }
    primary.execute("postgres", "ALTER SYSTEM SET synchronous_standby_names = 'absent'");
    primary.execute("postgres", "SELECT pg_reload_conf()");

    const auto store = storeOnBoth({5000ms, 1000ms});
    EXPECT_THROW(store->finishSet(report), StoreError);
    primary.awaitStandbyCaughtUp();
    primary.stop();
    standby.promote();

    EXPECT_FALSE(store->finishSet(report));
    PostgresStore promoted(standby.uri());
    const std::vector<SetRow> rows = promoted.sets({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, report["verdict"]);
    EXPECT_EQ(rows[0].ended, report["set"]["ended"]);
    EXPECT_EQ(promoted.temperatures({}).size(), report["colour_temperatures"].size());
}

// Both servers frozen: they accept and answer nothing. The connect deadline is the whole
// attempt's, not each host's.
TEST_F(Failover, TheConnectDeadlineCoversEveryHost) {
    struct Thaw {
        tavotest::PostgresServer& primary;
        tavotest::PostgresServer& standby;
        ~Thaw() {
            primary.thaw();
            standby.thaw();
        }
    } const thaw{primary, standby};
    primary.freeze();
    standby.freeze();
    const auto start = std::chrono::steady_clock::now();
    try {
        storeOnBoth({2000ms, 1000ms});
        ADD_FAILURE() << "connected to a frozen server";
    } catch (const StoreError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no connection within 2 s"));
    }
    // One host's deadline more would be 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3900ms);
}

}  // namespace
