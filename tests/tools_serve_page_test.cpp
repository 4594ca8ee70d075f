// The line's page in a real browser while a simulated line runs: Debian's chromium,
// headless, loads the page that `line --listen` serves, and the rendered DOM shows every
// set, a pass and a failure, and a set named "<script>" as text. A screenshot of the page
// is kept in the build folder (serve-page/line-page.png).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using toolstest::ChildProcess;
using toolstest::SimProcess;
using namespace std::chrono_literals;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// A meter that shows the same light whatever the words: its set fails. The slow one
// keeps the line running while the browser looks.
const json blindMeter = {{"meter", "command:echo 95 100 108"}, {"pattern", "command:true"}};
const json slowBlindMeter = {{"meter", "command:sleep 3; echo 95 100 108"}, {"pattern", "command:true"}};

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The page's address, once the line has said it on standard error.
std::string pageUrl(ChildProcess& line) {
    const std::regex said("the line's page: (http://127\\.0\\.0\\.1:[0-9]+/)");
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline;) {
        std::smatch found;
        const std::string err = line.errorOutput();
        if (std::regex_search(err, found, said)) return found[1];
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// The line's sets by name, as the API gives them, once every set but the slow one has
// ended.
json endedLine(const std::string& url) {
    httplib::Client client(url.substr(0, url.size() - 1));
    client.set_read_timeout(5, 0);
    json line;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline;) {
        const httplib::Result result = client.Get("/api/line");
        if (result && result->status == 200) {
            line = json::parse(result->body);
            std::size_t ended = 0;
            for (const json& set : line["sets"]) ended += set["ended"].is_null() ? 0 : 1;
            if (ended + 1 == line["sets"].size()) return line;
        }
        std::this_thread::sleep_for(100ms);
    }
    return line;
}

toolstest::RunResult chromium(const tavotest::TempFolder& folder, std::vector<std::string> arguments) {
    std::vector<std::string> options = {"--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--user-data-dir=" + std::string(folder / "chromium"),
                                        "--virtual-time-budget=4000",
                                        "--window-size=1920,1080"};
    options.insert(options.end(), arguments.begin(), arguments.end());
    return toolstest::run("chromium", options, 90s);
}

TEST(ServePage, ABrowserShowsEverySetOfARunningLineWithItsPassOrFailure) {
    tavotest::TempFolder folder("tavo-serve-page");
    const std::vector<std::string> names = {"A1", "A2", "<script>", "SLOW"};
    std::vector<std::unique_ptr<SimProcess>> sims;
    json sets = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string setDir = folder / ("set" + std::to_string(i));
        std::filesystem::create_directories(setDir);
        sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{
            "--set-dir", setDir, "--panel-seed", std::to_string(i + 1), "--meter-noise", "0"}));
        json set = {
            {"name", names[i]}, {"port", sims[i]->stationPort()}, {"meter", "sim:" + sims[i]->meterPort()}};
        if (names[i] == "<script>") set.update(blindMeter);
        if (names[i] == "SLOW") set.update(slowBlindMeter);
        sets.push_back(set);
    }
    const std::string lineFile = writeFile(folder / "line.json", json{{"sets", sets}}.dump());
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    ChildProcess line(TAVO_STATION_PROGRAM, {"line", lineFile, recipe, "--report-dir", folder / "reports",
                                             "--listen", "127.0.0.1:0", "--no-db"});
    const std::string url = pageUrl(line);
    ASSERT_FALSE(url.empty()) << line.errorOutput();
    const json shown = endedLine(url);
    ASSERT_EQ(shown["sets"].size(), names.size()) << shown.dump();

    const toolstest::RunResult dom = chromium(folder, {"--dump-dom", url});
    ASSERT_EQ(dom.status, 0) << dom.err;
    for (const std::string name : {"A1", "A2"})
        EXPECT_THAT(dom.out, HasSubstr("<tr class=\"pass\" data-set=\"" + name + "\">")) << name;
    EXPECT_THAT(dom.out, HasSubstr("<tr class=\"running\" data-set=\"SLOW\">"));
    // The set named "<script>" is text in its row, failed in red, and no element of its
    // own.
    EXPECT_THAT(dom.out, HasSubstr("<tr class=\"fail\" data-set="));
    EXPECT_THAT(dom.out, HasSubstr(">&lt;script&gt;</a>"));
    EXPECT_THAT(dom.out, Not(HasSubstr("<script></a>")));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"state\">pass</td>"));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"state\">fail</td>"));
    EXPECT_THAT(dom.out, HasSubstr("colour-temp 0: "));

    const std::filesystem::path screenshot = std::filesystem::current_path() / "serve-page" / "line-page.png";
    std::filesystem::create_directories(screenshot.parent_path());
    std::filesystem::remove(screenshot);
    const toolstest::RunResult shot = chromium(folder, {"--screenshot=" + screenshot.string(), url});
    EXPECT_EQ(shot.status, 0) << shot.err;
    EXPECT_TRUE(std::filesystem::exists(screenshot)) << shot.err;

    // The line still finishes as it would without the page: two failed sets.
    EXPECT_EQ(line.wait(60s), std::optional<int>(1)) << line.errorOutput();
}

}  // namespace
