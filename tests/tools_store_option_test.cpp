// The one --db of calibrate, line, db, results and serve, and its one failure rule: a URL
// the station cannot use (of no store it knows, holding a password, a SQLite file in a
// folder that does not exist) is a usage error before anything is sent; a store that
// cannot be reached is warned of by calibrate and line, whose verdicts stand, is status 1
// with the reason for db and results, and leaves serve up answering 503.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

enum class Fault { Malformed, Password, MissingFolder, Unreachable, SessionAttrs };

class StoreOption : public testing::Test {
protected:
    std::string url(Fault fault) const {
        switch (fault) {
            case Fault::Malformed:
                return "mysql://plant/results";
            case Fault::Password:
                return "postgresql://line:s3cret@127.0.0.1:1/results";
            case Fault::MissingFolder:
                return "sqlite:" + folder / "missing/results.db";
            case Fault::Unreachable:
                // Nothing listens on port 1.
                return "postgresql://line@127.0.0.1:1/results";
            case Fault::SessionAttrs:
                // A primary and its standby, the server wanted misspelt.
                return "postgresql://line@127.0.0.1:1,127.0.0.1:2/results?target_session_attrs=read_write";
        }
        return {};
    }

    std::vector<std::string> command(const std::string& subcommand, const std::string& db) {
        if (subcommand == "calibrate")
            return {"--port",   set.stationPort(), "calibrate", recipe, "--meter", "sim:" + set.meterPort(),
                    "--report", calibrateReport,   "--db",      db};
        if (subcommand == "line") return {"line", lineFile(), recipe, "--report-dir", reports, "--db", db};
        if (subcommand == "db") return {"db", "migrate", "--db", db};
        if (subcommand == "results") return {"results", "summary", "--db", db};
        return {"serve", "--db", db, "--listen", "127.0.0.1:0"};
    }

    std::string lineFile() {
        const json line = {
            {"sets", {{{"name", "A1"}, {"port", set.stationPort()}, {"meter", "sim:" + set.meterPort()}}}}};
        std::ofstream(folder / "line.json") << line.dump();
        return folder / "line.json";
    }

    // What the run wrote: a report, a store file.
    bool wroteAnything() const {
        return std::filesystem::exists(calibrateReport) || std::filesystem::exists(reports + "/A1.json") ||
               std::filesystem::exists(folder / "missing");
    }

    void removeReports() {
        std::filesystem::remove(calibrateReport);
        std::filesystem::remove_all(reports);
    }

    tavotest::TempFolder folder{"tavo-store-option"};
    toolstest::SimProcess set{{"--set-dir", folder.path(), "--panel-seed", "1", "--meter-noise", "0"}};
    const std::string recipe = [this] {
        std::ofstream(folder / "recipe.json") << recipeText;
        return folder / "recipe.json";
    }();
    const std::string calibrateReport = folder / "calibrate.json";
    const std::string reports = folder / "reports";
};

TEST_F(StoreOption, EverySubcommandTakesTheStoreByOneRule) {
    const struct {
        std::string subcommand;
        Fault fault;
        int status;
        std::string message;
    } cases[] = {
        {"calibrate", Fault::Malformed, 2, "no results store \"mysql://plant/results\""},
        {"calibrate", Fault::Password, 2, "the URI holds a password"},
        {"calibrate", Fault::MissingFolder, 2, "there is no folder"},
        {"calibrate", Fault::SessionAttrs, 2, "target_session_attrs \"read_write\" is none of"},
        {"calibrate", Fault::Unreachable, 0, "port 1 failed"},
        {"line", Fault::Malformed, 2, "no results store \"mysql://plant/results\""},
        {"line", Fault::Password, 2, "the URI holds a password"},
        {"line", Fault::MissingFolder, 2, "there is no folder"},
        {"line", Fault::SessionAttrs, 2, "target_session_attrs \"read_write\" is none of"},
        {"line", Fault::Unreachable, 0, "port 1 failed"},
        {"db", Fault::Malformed, 2, "no results store \"mysql://plant/results\""},
        {"db", Fault::Password, 2, "the URI holds a password"},
        {"db", Fault::MissingFolder, 2, "there is no folder"},
        {"db", Fault::SessionAttrs, 2, "target_session_attrs \"read_write\" is none of"},
        {"db", Fault::Unreachable, 1, "port 1 failed"},
        {"results", Fault::Malformed, 2, "no results store \"mysql://plant/results\""},
        {"results", Fault::Password, 2, "the URI holds a password"},
        {"results", Fault::MissingFolder, 2, "there is no folder"},
        {"results", Fault::SessionAttrs, 2, "target_session_attrs \"read_write\" is none of"},
        {"results", Fault::Unreachable, 1, "port 1 failed"},
        {"serve", Fault::Malformed, 2, "no results store \"mysql://plant/results\""},
        {"serve", Fault::Password, 2, "the URI holds a password"},
        {"serve", Fault::MissingFolder, 2, "there is no folder"},
        {"serve", Fault::SessionAttrs, 2, "target_session_attrs \"read_write\" is none of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subcommand + " --db " + url(c.fault));
        removeReports();
        const auto result = toolstest::run(TAVO_STATION_PROGRAM, command(c.subcommand, url(c.fault)), 120s);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
        if (c.status == 2) {
            EXPECT_FALSE(wroteAnything()) << "a usage error, yet the run began";
        } else if (c.subcommand == "calibrate" || c.subcommand == "line") {
            EXPECT_TRUE(wroteAnything()) << "the run did not go on";
        }
    }
}

// The last row of the table: serve stays up on a store it cannot reach.
TEST_F(StoreOption, ServeOnAStoreThatCannotBeReachedAnswers503) {
    toolstest::ChildProcess serve(TAVO_STATION_PROGRAM, command("serve", url(Fault::Unreachable)));
    const int port = toolstest::announcedPort(serve, "serving .* at ");
    ASSERT_GT(port, 0) << serve.errorOutput();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const httplib::Result health = client.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_THAT(serve.errorOutput(), HasSubstr("port 1 failed"));
    EXPECT_THAT(serve.errorOutput(), HasSubstr("answering 503"));
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(60s), std::optional<int>(128 + SIGTERM));
}

}  // namespace
