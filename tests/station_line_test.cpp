// tavo-station line, its checks before anything is sent: every fault of the line file,
// the recipe or the report folder is a usage error naming the key, and the sets that
// were well described hear nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "station_peer.h"

namespace {

using stationtest::StationPeer;
using testing::HasSubstr;

constexpr int usage = 2;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 6, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

struct LineFault {
    const char* what;
    std::string sets;  // the "sets" value; GOOD stands for a set well described on the peer's port
    std::string message;
};

const std::string good = R"({"name": "A1", "port": "PORT", "meter": "command:echo 1 1 1",
  "pattern": "command:true"})";

const LineFault lineFaults[] = {
    {"no list", R"("A1")", "sets: must be a list of one set or more"},
    {"an empty list", "[]", "sets: must be a list of one set or more"},
    {"a set that is no object", "[GOOD, 7]", "sets[1]: must be an object"},
    {"no name", R"([GOOD, {"port": "/dev/x", "meter": "sim:/s"}])", "sets[1].name: missing"},
    {"a name that is no string", R"([GOOD, {"name": 2, "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: must be a string"},
    {"an empty name", R"([GOOD, {"name": "", "port": "/dev/x", "meter": "sim:/s"}])", "sets[1].name: empty"},
    {"a name with a slash", R"([GOOD, {"name": "../A2", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: \"../A2\" holds \"/\""},
    {"the name ..", R"([GOOD, {"name": "..", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: \"..\" cannot name a file"},
    {"the name .", R"([GOOD, {"name": ".", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: \".\" cannot name a file"},
    {"a name twice", R"([GOOD, {"name": "A1", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: \"A1\" is there twice"},
    {"no port", R"([GOOD, {"name": "A2", "meter": "sim:/s"}])", "sets[1].port: missing"},
    {"a port twice", R"([GOOD, {"name": "A2", "port": "PORT", "meter": "sim:/s"}])",
     "sets[1].port: \"PORT\" is A1's too"},
    {"no meter", R"([GOOD, {"name": "A2", "port": "/dev/x"}])", "sets[1].meter: missing"},
    {"an unknown meter", R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "ruler"}])",
     "sets[1].meter: \"ruler\" is not sim:PATH, spotread[:ARGS] or command:CMD"},
    {"a sim meter without its path", R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:"}])",
     "sets[1].meter: \"sim:\" is not"},
    {"a pattern beside the sim meter",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "pattern": "command:true"}])",
     "sets[1].pattern: the sim meter shows its own patterns"},
    {"no pattern beside a command meter",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "command:echo 1 1 1"}])",
     "sets[1].pattern: missing: with a meter other than sim"},
    {"a pattern that prompts",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "spotread", "pattern": "prompt"}])",
     "sets[1].pattern: \"prompt\" is not command:CMD"},
};

std::string replaced(std::string text, const std::string& word, const std::string& by) {
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

class LineChecks : public testing::Test {
protected:
    std::string lineFile(const std::string& sets) {
        return peer.writeFile(
            "line.json", replaced(replaced("{\"sets\": " + sets + "}", "GOOD", good), "PORT", peer.port()));
    }

    stationtest::Finished line(const std::string& lineFile, const std::string& recipe,
                               const std::string& reportDir, bool json = false) {
        std::vector<std::string> arguments{"line", lineFile, recipe, "--report-dir", reportDir};
        if (json) arguments.insert(arguments.begin(), "--json");
        return stationtest::runStation(arguments);
    }

    // The well described set heard nothing.
    void expectSilence(const std::string& what) { EXPECT_EQ(peer.leftOver(), "") << what; }

    StationPeer peer;
    const std::string recipe = peer.writeFile("recipe.json", recipeText);
    const std::string reports = peer.folder() + "/reports";
};

TEST_F(LineChecks, EveryFaultOfTheLineFileIsAUsageErrorNamingTheKey) {
    for (const LineFault& fault : lineFaults) {
        const std::string file = lineFile(fault.sets);
        const auto result = line(file, recipe, reports);
        EXPECT_EQ(result.status, usage) << fault.what;
        EXPECT_THAT(result.err,
                    HasSubstr("line file " + file + ": " + replaced(fault.message, "PORT", peer.port())))
            << fault.what;
        expectSilence(fault.what);
    }
    EXPECT_FALSE(std::filesystem::exists(reports)) << "a refused line made its report folder";
}

TEST_F(LineChecks, AFileThatIsNoLineFileIsAUsageError) {
    const struct {
        const char* what;
        std::string file;
        std::string message;
    } files[] = {
        {"missing", peer.folder() + "/none.json", "none.json: cannot be read"},
        {"not JSON", peer.writeFile("broken.json", "{\"sets\": ["), "broken.json: JSON: "},
        {"no sets", peer.writeFile("empty.json", "{\"set\": []}"), "empty.json: sets: missing"},
        {"a list", peer.writeFile("list.json", "[]"), "list.json: sets: missing"},
    };
    for (const auto& file : files) {
        const auto result = line(file.file, recipe, reports);
        EXPECT_EQ(result.status, usage) << file.what;
        EXPECT_THAT(result.err, HasSubstr(file.message)) << file.what;
    }
}

// A good line file with a bad recipe or report folder: nothing is sent either, and
// with --json the line's own record tells the usage error.
TEST_F(LineChecks, ABadRecipeOrReportFolderStopsTheLineBeforeAnythingIsSent) {
    const std::string goodLine = lineFile("[GOOD]");
    const std::string aFile = peer.writeFile("taken", "");
    const struct {
        const char* what;
        std::string recipe;
        std::string reportDir;
        std::string message;
    } cases[] = {
        {"a recipe without temperatures", peer.writeFile("bad-recipe.json", R"({"reference_source": 3})"),
         reports, "recipe "},
        {"a report folder that is a file", recipe, aFile,
         "--report-dir " + aFile + ": cannot be made a folder"},
        {"a report folder under a file", recipe, aFile + "/reports",
         "--report-dir " + aFile + "/reports: cannot be made a folder"},
    };
    for (const auto& bad : cases) {
        const auto result = line(goodLine, bad.recipe, bad.reportDir, true);
        EXPECT_EQ(result.status, usage) << bad.what;
        EXPECT_THAT(result.err, HasSubstr(bad.message)) << bad.what;
        std::istringstream records(result.out);
        std::string record;
        ASSERT_TRUE(std::getline(records, record)) << bad.what;
        const auto parsed = nlohmann::json::parse(record);
        EXPECT_EQ(parsed["step"], "line-result") << bad.what;
        EXPECT_EQ(parsed["status"], "usage") << bad.what;
        EXPECT_THAT(parsed["problem"].get<std::string>(), HasSubstr(bad.message)) << bad.what;
        EXPECT_FALSE(std::getline(records, record)) << bad.what << ": more records: " << record;
        expectSilence(bad.what);
    }
}

}  // namespace
