// A continuous line's page in a real browser: Debian's chromium, headless, loads the page
// that `line --continuous --listen` serves while one fixture holds a set that passed,
// another a set that failed, and a third has no port; the rendered DOM shows each
// fixture's state and the shift's figures: sets an hour, utilisation, the first-pass
// yield over the last hours and today's failures by kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::MatchesRegex;
using toolstest::SimProcess;
using namespace std::chrono_literals;

// Far above what any step takes: a deadline only for a station that is stuck.
constexpr auto stepLimit = 60s;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Reads the station's output until every one of lines has come.
bool awaitLines(toolstest::ChildProcess& station, std::set<std::string> lines, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + stepLimit;
    while (!lines.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        const auto line = station.readLine(left);
        if (!line) return false;
        seen += *line + "\n";
        lines.erase(*line);
    }
    return true;
}

// A fixture's row in the rendered DOM: the text of its cell of that class.
std::string fixtureCell(const std::string& dom, const std::string& name, const std::string& cell) {
    const std::regex row("<tr data-fixture=\"" + name + "\">.*?<td class=\"" + cell + "\">([^<]*)</td>");
    std::smatch found;
    return std::regex_search(dom, found, row) ? found[1].str() : std::string();
}

TEST(ShiftPage, ABrowserShowsEachFixturesStateAndTheShiftsFigures) {
    tavotest::TempFolder folder("tavo-shift-page");
    json fixtures = json::array();
    std::vector<std::unique_ptr<SimProcess>> sets;
    for (const std::string name : {"F1", "F2", "F3"}) {
        const std::string setDir = folder / name;
        std::filesystem::create_directories(setDir);
        json fixture = {{"name", name},
                        {"port", folder / (name + ".tty")},
                        {"meter", "sim:" + setDir + "/meter"},
                        {"leave_after", 1}};
        // A meter that shows the same light whatever the words: F2's set fails.
        if (name == "F2") fixture.update({{"meter", "command:echo 95 100 108"}, {"pattern", "command:true"}});
        fixtures.push_back(fixture);
        // F3's port never comes.
        if (name == "F3") continue;
        sets.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--set-dir", setDir, "--station-link", folder / (name + ".tty"),
                                     "--announce-start", "--panel-seed", "3", "--meter-noise", "0"}));
    }
    const std::string lineFile = writeFile(folder / "line.json", json{{"sets", fixtures}}.dump());
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    toolstest::ChildProcess line(TAVO_STATION_PROGRAM,
                                 {"line", lineFile, recipe, "--report-dir", folder / "reports", "--no-db",
                                  "--continuous", "--listen", "127.0.0.1:0"});
    const int port = toolstest::announcedPort(line, "the line's page: ");
    ASSERT_GE(port, 0) << line.errorOutput();
    std::string seen;
    ASSERT_TRUE(
        awaitLines(line, {"F1: waiting for the set to leave", "F2: waiting for the set to leave"}, seen))
        << seen;

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const toolstest::RunResult dom =
        toolstest::run("env",
                       {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + std::string(folder / "chromium"), "--virtual-time-budget=4000",
                        "--window-size=1920,1080", "--dump-dom", url},
                       90s);
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_EQ(fixtureCell(dom.out, "F1", "state"), "waiting for the set to leave") << dom.out;
    EXPECT_EQ(fixtureCell(dom.out, "F2", "state"), "waiting for the set to leave");
    EXPECT_THAT(fixtureCell(dom.out, "F3", "state"), testing::StartsWith("port gone: "));
    // Each fixture that held a set was busy some of the time; the one without a port never.
    EXPECT_THAT(fixtureCell(dom.out, "F1", "number busy"), MatchesRegex("[0-9.]+ %"));
    EXPECT_EQ(fixtureCell(dom.out, "F3", "number busy"), "0.0 %");
    // No rate of sets an hour in the line's first quarter hour.
    EXPECT_EQ(fixtureCell(dom.out, "F1", "number per-hour"), "–");
    // One pass and one fail judged: half, over the last 8 hours (whatever hour it is now).
    EXPECT_THAT(dom.out, HasSubstr("First pass, last 8 h</div><div class=\"value\">50.0 %</div>"));
    // F2's failure under its kind, its count beside it.
    EXPECT_THAT(dom.out,
                testing::ContainsRegex("<li class=\"bad\" data-kind=\"(not-proven|out-of-tolerance)\">"
                                       "(not-proven|out-of-tolerance): 1</li>"));
    EXPECT_THAT(dom.out, testing::ContainsRegex("<li class=\"bad\">F2 \\(no serial\\) — "));

    line.signal(SIGTERM);
    EXPECT_EQ(line.wait(stepLimit), 128 + SIGTERM);
}

}  // namespace
