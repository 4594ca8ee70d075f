// The line's page in a real browser while a simulated line runs: Debian's chromium,
// headless, loads the page that `line --listen` serves (each of its files byte for byte
// the one in the page's folder), and the rendered DOM shows every set with its serial,
// the run, a pass and a failure, a set named "<script>" as text, and the plots of the
// sets' results; a set's page shows its record and its plot. A screenshot of the page
// is kept in the build folder (serve-page/line-page.png). Then the page of `serve`, in a
// process of its own, follows a line in another process through the SQLite store the
// line records into, on the station's clock (Tokyo's, while the browser keeps New
// York's), and then a second line in the same store beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "LocalTime.h"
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

// A meter that shows the same light whatever the words: its set fails. The held one
// reads nothing until the release file is there, which keeps the line running while the
// browser looks.
const json blindMeter = {{"meter", "command:echo 95 100 108"}, {"pattern", "command:true"}};
json heldBlindMeter(const std::string& release) {
    return {{"meter", "command:until [ -e '" + release + "' ]; do sleep 0.05; done; echo 95 100 108"},
            {"pattern", "command:true"}};
}

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The page's address, once the process has said it on standard error after what.
std::string pageUrl(ChildProcess& process, const std::string& what = "the line's page: ") {
    const std::regex said(what + "(http://127\\.0\\.0\\.1:[0-9]+/)");
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline;) {
        std::smatch found;
        const std::string err = process.errorOutput();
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

// Each file of the page's folder, as the program at url serves it (index.html at /), is
// the file byte for byte: the browser loads exactly what the folder holds.
void expectServedAsInFolder(const std::string& url) {
    httplib::Client client(url.substr(0, url.size() - 1));
    client.set_read_timeout(5, 0);
    for (const auto& entry : std::filesystem::directory_iterator(TAVO_PAGE_FOLDER)) {
        const std::string name = entry.path().filename();
        const std::string path = name == "index.html" ? "/" : "/" + name;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        const httplib::Result served = client.Get(path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->status, 200) << path;
        EXPECT_TRUE(served->body == bytes) << path << " is not its file: " << served->body.size()
                                           << " bytes served, " << bytes.size() << " in the file";
    }
}

// The browser runs in a zone of its own, New York's: what the page shows of the time is
// the station's, not the browser's.
toolstest::RunResult chromium(const tavotest::TempFolder& folder, std::vector<std::string> arguments) {
    std::vector<std::string> options = {"TZ=America/New_York",
                                        "chromium",
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--user-data-dir=" + std::string(folder / "chromium"),
                                        "--virtual-time-budget=4000",
                                        "--window-size=1920,1080"};
    options.insert(options.end(), arguments.begin(), arguments.end());
    return toolstest::run("env", options, 90s);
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
        json set = {{"name", names[i]},
                    {"serial", "SN-" + std::to_string(i + 1)},
                    {"port", sims[i]->stationPort()},
                    {"meter", "sim:" + sims[i]->meterPort()}};
        if (names[i] == "<script>") {
            set.update(blindMeter);
            set["serial"] = "<b>SN";
        }
        if (names[i] == "SLOW") set.update(heldBlindMeter(folder / "release"));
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

    expectServedAsInFolder(url);
    const toolstest::RunResult dom = chromium(folder, {"--dump-dom", url});
    ASSERT_EQ(dom.status, 0) << dom.err;
    for (const std::string name : {"A1", "A2"})
        EXPECT_THAT(dom.out, HasSubstr("<tr class=\"good\" data-set=\"" + name + "\">")) << name;
    EXPECT_THAT(dom.out, HasSubstr("<tr data-set=\"SLOW\">"));
    // The set named "<script>" is text in its row, failed in red, and no element of its
    // own.
    EXPECT_THAT(dom.out, HasSubstr("<tr class=\"bad\" data-set="));
    EXPECT_THAT(dom.out, HasSubstr(">&lt;script&gt;</a>"));
    EXPECT_THAT(dom.out, Not(HasSubstr("<script></a>")));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"state\">pass</td>"));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"state\">fail</td>"));
    EXPECT_THAT(dom.out, HasSubstr("colour-temp 0: "));
    // Each set's serial and the run, the serial that looks like markup as text.
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"serial\">SN-1</td>"));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"serial\">&lt;b&gt;SN</td>"));
    const std::string run = json::parse(std::ifstream(folder / "reports/A1.json"))["run"]["uuid"];
    EXPECT_EQ(shown["run"], run);
    EXPECT_THAT(dom.out, HasSubstr(">run " + run + "<"));
    // The plots of the ended sets: Δu′v′ against the recipe's tolerances, and the final
    // Δu′v′ and the words of at least the two that passed.
    EXPECT_THAT(dom.out, HasSubstr("Last Δu′v′ against tolerance"));
    EXPECT_THAT(dom.out, HasSubstr("gain ≤ 0.001"));
    EXPECT_THAT(dom.out, HasSubstr("Final Δu′v′, 9300 K"));
    EXPECT_THAT(dom.out, HasSubstr("Words, 9300 K"));
    const std::regex plotted("data-sets=\"([0-9]+)\"");
    std::vector<int> plottedSets;
    for (auto found = std::sregex_iterator(dom.out.begin(), dom.out.end(), plotted);
         found != std::sregex_iterator(); ++found)
        plottedSets.push_back(std::stoi((*found)[1]));
    EXPECT_THAT(plottedSets, testing::ElementsAre(testing::Ge(2), testing::Ge(2)));

    // A set's page: its record and the u′v′ plot of its colour temperature.
    const toolstest::RunResult setPage = chromium(folder, {"--dump-dom", url + "sets/A1"});
    ASSERT_EQ(setPage.status, 0) << setPage.err;
    EXPECT_THAT(setPage.out, HasSubstr("<h1 id=\"title\">Set A1</h1>"));
    EXPECT_THAT(setPage.out, HasSubstr("<dt>Serial</dt><dd>SN-1</dd>"));
    EXPECT_THAT(setPage.out, HasSubstr("<h2>9300 K: pass</h2><canvas"));

    const std::filesystem::path screenshot = std::filesystem::current_path() / "serve-page" / "line-page.png";
    std::filesystem::create_directories(screenshot.parent_path());
    std::filesystem::remove(screenshot);
    const toolstest::RunResult shot = chromium(folder, {"--screenshot=" + screenshot.string(), url});
    EXPECT_EQ(shot.status, 0) << shot.err;
    EXPECT_TRUE(std::filesystem::exists(screenshot)) << shot.err;
    writeFile(folder / "release", "");

    // The line still finishes as it would without the page: two failed sets.
    EXPECT_EQ(line.wait(60s), std::optional<int>(1)) << line.errorOutput();
}

// The sets of the line as serve's API gives them, by name.
std::map<std::string, json> setsByName(const json& line) {
    std::map<std::string, json> sets;
    for (const json& set : line["sets"]) sets[set["name"]] = set;
    return sets;
}

// Polls serve's /api/line until done says the line is as awaited (bounded); each set's
// states in the order seen go into states.
json awaitLine(httplib::Client& client, std::map<std::string, std::vector<std::string>>& states,
               const std::function<bool(const std::map<std::string, json>&)>& done) {
    json line;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline;) {
        const httplib::Result result = client.Get("/api/line");
        if (result && result->status == 200) {
            line = json::parse(result->body);
            const std::map<std::string, json> sets = setsByName(line);
            for (const auto& [name, set] : sets) {
                std::vector<std::string>& seen = states[name];
                if (seen.empty() || seen.back() != set["state"]) seen.push_back(set["state"]);
            }
            if (done(sets)) return line;
        }
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the line did not come to the awaited state: " << line.dump();
    return line;
}

bool endedAs(const std::map<std::string, json>& sets, const std::string& name, const std::string& verdict) {
    const auto found = sets.find(name);
    return found != sets.end() && found->second["verdict"] == verdict;
}

// The state of the set's row in a page's rendered DOM; empty when there is no such row.
std::string rowState(const std::string& dom, const std::string& name) {
    const std::regex row("<tr (?:class=\"[a-z]+\" )?data-set=\"" + name +
                         "\">.*?<td class=\"state\">([^<]*)</td>");
    std::smatch found;
    return std::regex_search(dom, found, row) ? found[1].str() : std::string();
}

// The set's row in a page's rendered DOM: its readings.
std::string rowReadings(const std::string& dom, const std::string& name) {
    const std::regex row("data-set=\"" + name + "\">.*?<td class=\"number readings\">([^<]*)</td>");
    std::smatch found;
    return std::regex_search(dom, found, row) ? found[1].str() : std::string();
}

// The readings a set's report says it took, every colour temperature.
unsigned reportedReadings(const std::string& report) {
    const json written = json::parse(std::ifstream(report));
    unsigned readings = 0;
    for (const json& temperature : written.at("colour_temperatures"))
        readings += temperature["reads"].get<unsigned>();
    return readings;
}

// The labels of the yield-per-hour plot: the station's local hours where the bars begin
// and end.
std::vector<std::string> hourLabels(const std::string& dom) {
    const std::regex labels("data-labels=\"([0-9 ]+)\"");
    std::smatch found;
    if (!std::regex_search(dom, found, labels)) return {};
    std::vector<std::string> hours;
    std::istringstream words(found[1].str());
    for (std::string hour; words >> hour;) hours.push_back(hour);
    return hours;
}

std::string hourAfter(const std::string& hour) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", (std::stoi(hour) + 1) % 24);
    return text;
}

// A line of one set in a store, with a simulated TV of its own.
struct OneSetLine {
    OneSetLine(const tavotest::TempFolder& folder, const std::string& name, const std::string& store,
               const std::string& recipe)
        : sim({"--set-dir", makeDir(folder / ("set-" + name)), "--panel-seed", "9", "--meter-noise", "0"}),
          process(
              TAVO_STATION_PROGRAM,
              {"line",
               writeFile(
                   folder / ("line-" + name + ".json"),
                   json{
                       {"line", "L8"},
                       {"sets",
                        {{{"name", name}, {"port", sim.stationPort()}, {"meter", "sim:" + sim.meterPort()}}}}}
                       .dump()),
               recipe, "--report-dir", folder / ("reports-" + name), "--db", store}) {}
    static std::string makeDir(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }
    SimProcess sim;
    ChildProcess process;
};

TEST(ServePage, ServeFollowsALineInAnotherProcessThroughItsStore) {
    // The station keeps Tokyo's time (the store UTC): its day and hours are Tokyo's.
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    tavotest::TempFolder folder("tavo-serve-store");
    const std::string store = "sqlite:" + std::string(folder / "results.db");
    // SLOW's readings take long enough that the browser sees it calibrating.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"A1", "200"}, {"A2", "200"}, {"SLOW", "3000"}};
    std::vector<std::unique_ptr<SimProcess>> sims;
    json sets = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string setDir = folder / ("set" + std::to_string(i));
        std::filesystem::create_directories(setDir);
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--set-dir", setDir, "--panel-seed", std::to_string(i + 1),
                                     "--meter-noise", "0", "--meter-latency", names[i].second}));
        sets.push_back({{"name", names[i].first},
                        {"serial", "SN-" + names[i].first},
                        {"port", sims[i]->stationPort()},
                        {"meter", "sim:" + sims[i]->meterPort()}});
    }
    const std::string lineFile = writeFile(folder / "line.json", json{{"line", "L7"}, {"sets", sets}}.dump());
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);

    // The page is up before the line begins writing the store.
    ChildProcess serve(TAVO_STATION_PROGRAM, {"serve", "--db", store, "--listen", "127.0.0.1:0"});
    const std::string url = pageUrl(serve, "serving .* at ");
    ASSERT_FALSE(url.empty()) << serve.errorOutput();
    ChildProcess line(TAVO_STATION_PROGRAM,
                      {"line", lineFile, recipe, "--report-dir", folder / "reports", "--db", store});
    httplib::Client client(url.substr(0, url.size() - 1));
    client.set_read_timeout(5, 0);

    std::map<std::string, std::vector<std::string>> states;
    const json running = awaitLine(client, states, [](const std::map<std::string, json>& sets) {
        const auto slow = sets.find("SLOW");
        return endedAs(sets, "A1", "pass") && endedAs(sets, "A2", "pass") && slow != sets.end() &&
               slow->second["readings"] > 0 && slow->second["verdict"] == "running";
    });
    const std::map<std::string, json> shown = setsByName(running);
    ASSERT_EQ(shown.size(), names.size()) << running.dump();
    EXPECT_EQ(shown.at("SLOW")["state"], "calibrating colour temperature 0");
    for (const auto& [name, latency] : names) EXPECT_EQ(shown.at(name)["serial"], "SN-" + name) << name;
    EXPECT_DOUBLE_EQ(running["recipe"]["colour_temperatures"][0]["tolerance_duv"]["gain"].get<double>(),
                     0.001);

    // The browser's page shows SLOW as the API gives it while the browser looks: the
    // states seen from just before the page is read to just after.
    const auto lookedFrom = std::chrono::system_clock::now();
    std::vector<std::string> seenWhileShown = {shown.at("SLOW")["state"]};
    std::atomic<bool> looking = true;
    std::thread follower([&] {
        httplib::Client watcher(url.substr(0, url.size() - 1));
        watcher.set_read_timeout(5, 0);
        while (looking) {
            const httplib::Result result = watcher.Get("/api/line");
            if (result && result->status == 200)
                seenWhileShown.push_back(setsByName(json::parse(result->body)).at("SLOW")["state"]);
            std::this_thread::sleep_for(50ms);
        }
    });
    const toolstest::RunResult dom = chromium(folder, {"--dump-dom", url});
    looking = false;
    follower.join();
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_THAT(dom.out, HasSubstr("<h1 id=\"title\">Line L7</h1>"));
    for (const std::string name : {"A1", "A2"}) {
        EXPECT_THAT(dom.out, HasSubstr("<tr class=\"good\" data-set=\"" + name + "\">")) << name;
        EXPECT_EQ(rowState(dom.out, name), "pass") << name;
    }
    const auto lookedUntil = std::chrono::system_clock::now();
    EXPECT_THAT(seenWhileShown, testing::Contains(rowState(dom.out, "SLOW")));
    EXPECT_THAT(dom.out, HasSubstr("<td class=\"serial\">SN-SLOW</td>"));
    // The ended sets' readings are their results', whatever the last progress said.
    for (const std::string name : {"A1", "A2"})
        EXPECT_EQ(rowReadings(dom.out, name),
                  std::to_string(reportedReadings(folder / ("reports/" + name + ".json"))))
            << name;
    // Every number of the sets' figure says what it counts.
    EXPECT_THAT(dom.out, HasSubstr(">Sets, 3 in all<"));
    EXPECT_THAT(dom.out, HasSubstr(">2 pass · 0 fail · 0 incomplete · 0 wire · 1 running<"));
    // The clock and the hours are the station's, in Tokyo, not the browser's New York:
    // the bars from the hour the sets ended, named where each begins and ends.
    EXPECT_THAT(dom.out, HasSubstr("JST (UTC+09:00)</div>"));
    const std::vector<std::string> labels = hourLabels(dom.out);
    ASSERT_GE(labels.size(), 2u) << dom.out;
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_EQ(labels[i], hourAfter(labels[i - 1])) << i;
    EXPECT_THAT(labels.back(), testing::AnyOf(hourAfter(LocalTime::hour(lookedFrom)),
                                              hourAfter(LocalTime::hour(lookedUntil))));

    const json ended = awaitLine(client, states, [](const std::map<std::string, json>& sets) {
        return endedAs(sets, "SLOW", "pass");
    });
    EXPECT_EQ(line.wait(60s), std::optional<int>(0)) << line.errorOutput();
    // Seen calibrating, then its verdict.
    EXPECT_THAT(states["SLOW"], testing::Contains("calibrating colour temperature 0"));
    EXPECT_EQ(states["SLOW"].back(), "pass");
    const std::string run = json::parse(std::ifstream(folder / "reports/A1.json"))["run"]["uuid"];
    EXPECT_EQ(ended["run"], run);

    // The page's summary is the one `results summary --json` gives of the same store.
    const toolstest::RunResult summary =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "summary", "--json", "--db", store});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const httplib::Result served = client.Get("/api/summary");
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_EQ(json::parse(served->body), json::parse(summary.out));
    EXPECT_EQ(json::parse(served->body)["sets"], 3);
    EXPECT_DOUBLE_EQ(json::parse(served->body)["first_pass_yield"].get<double>(), 1.0);

    // A second line into the same store: the page shows both runs of the day, each with
    // its sets.
    OneSetLine second(folder, "B1", store, recipe);
    EXPECT_EQ(second.process.wait(60s), std::optional<int>(0)) << second.process.errorOutput();
    const json both = awaitLine(client, states, [](const std::map<std::string, json>& sets) {
        return endedAs(sets, "B1", "pass") && endedAs(sets, "SLOW", "pass");
    });
    ASSERT_EQ(both["runs"].size(), 2u) << both.dump();
    const toolstest::RunResult bothShown = chromium(folder, {"--dump-dom", url});
    ASSERT_EQ(bothShown.status, 0) << bothShown.err;
    EXPECT_THAT(bothShown.out, HasSubstr(">2 runs today<"));
    EXPECT_THAT(bothShown.out, HasSubstr(">Sets of line L7, run " + run + "<"));
    EXPECT_THAT(bothShown.out,
                HasSubstr(">Sets of line L8, run " + both["runs"][1]["run"].get<std::string>() + "<"));
    for (const std::string name : {"A1", "A2", "SLOW", "B1"})
        EXPECT_EQ(rowState(bothShown.out, name), "pass") << name;

    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(10s), std::optional<int>(128 + SIGTERM)) << serve.errorOutput();
}

}  // namespace
