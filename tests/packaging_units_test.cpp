// The packaged systemd units' commands as systemd would run them: the command line read
// from the unit file, its variables from the packaged environment file; the line unit's
// files in a folder of the test's standing in for /etc/tavo-station. The machines
// that run the tests do not run systemd, so the stop is a SIGTERM sent here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view packaging = TAVO_PACKAGING_DIR;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// KEY=VALUE lines of a unit's [Service] section or of an environment file; a key
// given twice keeps its last value, as the keys read here do in systemd.
std::map<std::string, std::string> settings(const std::string& path, const std::string& section) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::map<std::string, std::string> values;
    std::string current = section.empty() ? "" : "none";
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == section && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// systemd's rule for an unbraced $NAME in ExecStart: its value split into words.
std::vector<std::string> commandLine(const std::string& execStart,
                                     const std::map<std::string, std::string>& environment) {
    std::vector<std::string> command;
    for (const std::string& word : words(execStart)) {
        if (!word.starts_with('$')) {
            command.push_back(word);
            continue;
        }
        const auto value = environment.find(word.substr(1));
        if (value == environment.end()) continue;
        for (const std::string& part : words(value->second)) command.push_back(part);
    }
    return command;
}

struct Unit {
    std::vector<std::string> command;
    std::chrono::seconds timeoutStop;
    std::vector<std::string> successStatuses;
};

// The unit as it is packaged, with environment (the operator's settings) over its
// environment file's.
Unit packagedUnit(const std::string& name, std::map<std::string, std::string> environment) {
    const auto service = settings(std::string(packaging) + "/systemd/" + name, "Service");
    const std::string envFile = service.at("EnvironmentFile");
    const std::string packagedEnv = std::string(packaging) + "/etc/" + envFile.substr(envFile.rfind('/') + 1);
    environment.merge(settings(packagedEnv, ""));
    return {commandLine(service.at("ExecStart"), environment),
            std::chrono::seconds(std::stoi(service.at("TimeoutStopSec"))),
            words(service.at("SuccessExitStatus"))};
}

TEST(PackagedUnits, ServeStopsOnSigtermWithinItsTimeoutAsASuccess) {
    tavotest::TempFolder config("tavo-units");
    std::ofstream(config / "store") << "sqlite:" << (config / "results.db") << "\n";
    // The packaged listen address is the station's own port; here one the system picks.
    Unit unit = packagedUnit("tavo-station-serve.service", {{"TAVO_SERVE_OPTIONS", "--listen 127.0.0.1:0"}});
    ASSERT_THAT(unit.command,
                testing::ElementsAre("/usr/bin/tavo-station", "serve", "--listen", "127.0.0.1:0"));
    unit.command.front() = TAVO_STATION_PROGRAM;
    // The services' store is the system-wide one, as the package's user has none.
    std::vector<std::string> arguments = {"TAVO_STATION_CONFIG_DIR=" + config.path(),
                                          "XDG_DATA_HOME=" + (config / "home")};
    arguments.insert(arguments.end(), unit.command.begin(), unit.command.end());
    toolstest::ChildProcess serve("env", arguments);
    ASSERT_GT(toolstest::announcedPort(serve, "serving .* at "), 0) << serve.errorOutput();
    EXPECT_THAT(serve.errorOutput(), testing::HasSubstr(config / "results.db"));

    serve.signal(SIGTERM);
    const auto status = serve.wait(unit.timeoutStop);
    ASSERT_TRUE(status) << "still running after TimeoutStopSec";
    EXPECT_THAT(unit.successStatuses, testing::Contains(std::to_string(*status)));
}

// The unit's paths under the package's folders, moved into the test's folder.
std::vector<std::string> movedInto(std::vector<std::string> command, const tavotest::TempFolder& folder) {
    const std::map<std::string, std::string> moved = {{"/etc/tavo-station/", folder / "etc/"},
                                                      {"/var/lib/tavo-station/", folder / "state/"}};
    for (std::string& word : command) {
        for (const auto& [from, to] : moved) {
            if (word.starts_with(from)) word = to + word.substr(from.size());
        }
    }
    return command;
}

TEST(PackagedUnits, TheContinuousLineStopsOnSigtermWithinItsTimeoutAsASuccess) {
    tavotest::TempFolder folder("tavo-units");
    std::filesystem::create_directories(folder / "etc");
    std::filesystem::create_directories(folder / "state/reports");
    std::ofstream(folder / "etc/store") << "sqlite:" << (folder / "results.db") << "\n";
    // A fixture whose adapter is not plugged in: it waits for its port, as a line does
    // between sets.
    std::ofstream(folder / "etc/line.json")
        << R"({"sets": [{"name": "F1", "port": ")" << (folder / "ttyUSB-none")
        << R"(", "meter": "command:echo 95 100 108", "pattern": "command:true"}]})";
    std::ofstream(folder / "etc/recipe.json")
        << R"({"reference_source": 3, "copy_to_sources": [3], "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12,
              "colour_temperatures": [{"choice": 0, "target": {"kelvin": 9300},
              "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";
    Unit unit = packagedUnit("tavo-station-line.service", {});
    ASSERT_THAT(unit.command,
                testing::ElementsAre("/usr/bin/tavo-station", "line", "/etc/tavo-station/line.json",
                                     "/etc/tavo-station/recipe.json", "--report-dir",
                                     "/var/lib/tavo-station/reports", "--continuous"));
    unit.command = movedInto(unit.command, folder);
    unit.command.front() = TAVO_STATION_PROGRAM;
    std::vector<std::string> arguments = {"TAVO_STATION_CONFIG_DIR=" + (folder / "etc"),
                                          "XDG_DATA_HOME=" + (folder / "home")};
    arguments.insert(arguments.end(), unit.command.begin(), unit.command.end());
    toolstest::ChildProcess line("env", arguments);
    std::optional<std::string> shown;
    // Far above the time the station takes to start.
    while ((shown = line.readLine(60s)) && !shown->starts_with("F1: port gone: ")) {
    }
    ASSERT_TRUE(shown) << line.errorOutput();

    line.signal(SIGTERM);
    const auto status = line.wait(unit.timeoutStop);
    ASSERT_TRUE(status) << "still running after TimeoutStopSec";
    EXPECT_THAT(unit.successStatuses, testing::Contains(std::to_string(*status))) << line.errorOutput();
}

}  // namespace
