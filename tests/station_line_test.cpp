// tavo-station line, its checks before anything is sent: every fault of the line file,
// the recipe or the report folder is a usage error naming the key, and the sets that
// were well described hear nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "LineFile.h"
#include "StationPeer.h"
#include "StationRun.h"

namespace {

using stationtest::StationPeer;
using testing::HasSubstr;

// Exit status of a refused run. It is compared exactly, so a run that got as far as a set and
// failed there, which ends with another status, cannot pass for a refusal.
constexpr int usage = 2;

// A recipe the station takes as it stands, so a refusal in the table of line faults comes from the
// line file. The hostile-input test edits this text by looking up "max_reads": 6 exactly as
// spelled here. Respelled, find would give npos and std::string::replace would throw.
const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 6, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// One row of the table below: a line file with one thing wrong, and the words that must come back
// for it.
struct LineFault {
    const char* what;
    std::string sets;  // the "sets" value; GOOD stands for a set well described on the peer's port
    // Looked for as a substring, so a row may stop early, as "sets[1].name: is 65 bytes long"
    // does. PORT in it becomes the peer's port too, as the row with a port twice needs.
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
    // Calibrated, then its report could not be written ("File name too long").
    {"a name of 300 characters",
     R"([GOOD, {"name": ")" + std::string(300, 'A') + R"(", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: is 300 bytes long: at most 64, as it names the report NAME.json"},
    {"a name of 65 characters",
     R"([GOOD, {"name": ")" + std::string(65, 'A') + R"(", "port": "/dev/x", "meter": "sim:/s"}])",
     "sets[1].name: is 65 bytes long"},
    // Split every output line of the set.
    {"a name with a line end", R"([GOOD, {"name": "A\n2", "port": "/dev/x", "meter": "sim:/s"}])",
     R"(sets[1].name: "A\n2" holds a control character)"},
    {"a name with an escape sequence",
     R"([GOOD, {"name": "A\u001b[2J", "port": "/dev/x", "meter": "sim:/s"}])",
     R"(sets[1].name: "A\u001b[2J" holds a control character)"},
    {"a name with a C1 control", R"([GOOD, {"name": "A\u009b2J", "port": "/dev/x", "meter": "sim:/s"}])",
     R"(sets[1].name: "A\u009b2J" holds a control character)"},
    {"a name with a tab", R"([GOOD, {"name": "A\t2", "port": "/dev/x", "meter": "sim:/s"}])",
     R"(sets[1].name: "A\t2" holds a control character)"},
    {"a serial with a line end",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "serial": "S\n1"}])",
     R"(sets[1].serial: "S\n1" holds a control character)"},
    // Shows on the page and the terminal as another set's.
    {"a name with a right-to-left override",
     R"([GOOD, {"name": "A\u202e2", "port": "/dev/x", "meter": "sim:/s"}])",
     R"(sets[1].name: "A\u202e2" holds a control character)"},
    {"a serial with a left-to-right isolate",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "serial": "S\u20661"}])",
     R"(sets[1].serial: "S\u20661" holds a control character)"},
    {"a port with an escape sequence",
     R"([GOOD, {"name": "A2", "port": "/dev/x\u001b[2J", "meter": "sim:/s"}])",
     R"(sets[1].port: "/dev/x\u001b[2J" holds a control character)"},
    {"a serial that is no string",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "serial": 7}])",
     "sets[1].serial: must be a string"},
    {"an empty serial", R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "serial": ""}])",
     "sets[1].serial: empty"},
    // Aborted the station: nlohmann-json's out_of_range escaped.
    {"a port of 1e400", R"([GOOD, {"name": "A2", "port": 1e400, "meter": "sim:/s"}])",
     "sets[1].port: 1e400 is beyond the range of a number (line 2, column 54)"},
    {"1e400 in a key that is ignored",
     R"([GOOD, {"name": "A2", "port": "/dev/x", "meter": "sim:/s", "rack": [7, -1e400]}])",
     "sets[1].rack[1]: -1e400 is beyond the range of a number"},
    {"one port by two lexical spellings", R"([GOOD, {"name": "A2", "port": "/dev/none", "meter": "sim:/s"},
       {"name": "A3", "port": "/dev/../dev/./none", "meter": "sim:/s"}])",
     "sets[2].port: \"/dev/../dev/./none\" is A2's too"},
};

// Replaces every occurrence of word, which must not be empty: an empty word is found again after
// each insertion and the loop would not end.
std::string replaced(std::string text, const std::string& word, const std::string& by) {
    // The search goes on behind the inserted text, so a by that contains word is not expanded
    // again.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

// googletest builds a new fixture for each test, so a test has its own peer, while the cases
// looped over inside one test share it.
class LineChecks : public testing::Test {
protected:
    // Wraps the "sets" value in an object, fills in its placeholders, writes it as line.json in
    // the peer's folder and returns the path.
    std::string lineFile(const std::string& sets) {
        // GOOD has to go first, as its own text contains PORT. The other way round, the good set
        // would keep the bare word PORT as its port.
        return peer.writeFile(
            "line.json", replaced(replaced("{\"sets\": " + sets + "}", "GOOD", good), "PORT", peer.port()));
    }

    // Runs the line subcommand to its end and hands back its status and both outputs. The
    // parameter lineFile hides the method of that name here.
    stationtest::Finished line(const std::string& lineFile, const std::string& recipe,
                               const std::string& reportDir, bool json = false) {
        std::vector<std::string> arguments{"line", lineFile, recipe, "--report-dir", reportDir, "--no-db"};
        // The option goes in front of the subcommand, as the station's general options do.
        if (json) arguments.insert(arguments.begin(), "--json");
        return stationtest::runStation(arguments);
    }

    // The well described set heard nothing.
    void expectSilence(const std::string& what) { EXPECT_EQ(peer.leftOver(), "") << what; }

    // A usage error before anything was sent: the message on standard error and, with
    // --json, the line's own record alone, telling it.
    void expectUsageRecordAlone(const std::string& what, const stationtest::Finished& result,
                                const std::string& message) {
        // The helper reads standard output record by record, one JSON object to a line: the first
        // must be the line's result, and no second may follow.
        EXPECT_EQ(result.status, usage) << what;
        EXPECT_THAT(result.err, HasSubstr(message)) << what;
        std::istringstream records(result.out);
        std::string record;
        // Stops here when there is no record, as parsing an empty string would throw. ASSERT
        // leaves only this helper, so the caller's loop still goes on to its next case.
        ASSERT_TRUE(std::getline(records, record)) << what;
        const auto parsed = nlohmann::json::parse(record);
        EXPECT_EQ(parsed["step"], "line-result") << what;
        EXPECT_EQ(parsed["status"], "usage") << what;
        EXPECT_THAT(parsed["problem"].get<std::string>(), HasSubstr(message)) << what;
        // Reads into the same string, so a failure prints the record that should not be there.
        EXPECT_FALSE(std::getline(records, record)) << what << ": more records: " << record;
        expectSilence(what);
    }

    // Must stay the first member: the two below are initialised from it, and members are built in
    // the order of declaration.
    StationPeer peer;
    const std::string recipe = peer.writeFile("recipe.json", recipeText);
    // Only a path: the fixture does not make the folder, so a test can tell from its absence that
    // a refused run created nothing.
    const std::string reports = peer.folder() + "/reports";
};

TEST_F(LineChecks, EveryFaultOfTheLineFileIsAUsageErrorNamingTheKey) {
    for (const LineFault& fault : lineFaults) {
        // The same name is written for each row, so the file holds the row at hand when the
        // station starts.
        const std::string file = lineFile(fault.sets);
        const auto result = line(file, recipe, reports);
        EXPECT_EQ(result.status, usage) << fault.what;
        // The whole prefix with the file's path is asked for, so the message must name the file as
        // well as the key in it.
        EXPECT_THAT(result.err,
                    HasSubstr("line file " + file + ": " + replaced(fault.message, "PORT", peer.port())))
            << fault.what;
        expectSilence(fault.what);
    }
    // Once after the loop is enough: the folder would still be there if one of the rows had made
    // it.
    EXPECT_FALSE(std::filesystem::exists(reports)) << "a refused line made its report folder";
}

// None of these files names a port, so only status and message are checked. A list at the top is
// told as "sets: missing", just like an object without that key.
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
    // The files were already written while the table was built. The messages begin at the file
    // name, leaving out the peer's folder.
    for (const auto& file : files) {
        const auto result = line(file.file, recipe, reports);
        EXPECT_EQ(result.status, usage) << file.what;
        EXPECT_THAT(result.err, HasSubstr(file.message)) << file.what;
    }
}

// Two threads would drive one TV: a port is the device it opens, however spelled.
TEST_F(LineChecks, APortThatIsAnotherSetsByAnotherSpellingIsRefused) {
    // Held as a path so that the spellings below can be put together from its parts.
    const std::filesystem::path port = peer.port();
    const std::string link = peer.folder() + "/alias";
    // This overload throws when the link cannot be made, which fails the test instead of trying a
    // dangling name.
    std::filesystem::create_symlink(port, link);
    // Three spellings of one device: links resolved, a detour through the parent, and a new link.
    // For a port /tmp/p/tty the second is /tmp/p/../p/tty.
    const std::string aliases[] = {
        std::filesystem::canonical(port).string(),
        (port.parent_path() / ".." / port.parent_path().filename() / port.filename()).string(),
        link,
    };
    for (const std::string& alias : aliases) {
        const std::string file =
            lineFile(R"([GOOD, {"name": "A2", "port": ")" + alias + R"(", "meter": "sim:/s"}])");
        const auto result = line(file, recipe, reports);
        EXPECT_EQ(result.status, usage) << alias;
        // The message must quote the port as the file spells it, not the resolved path, so that
        // the user finds it in the file.
        EXPECT_THAT(result.err,
                    HasSubstr("line file " + file + ": sets[1].port: \"" + alias + "\" is A1's too"));
        expectSilence(alias);
    }
}

// Parses text directly, with no station or peer, so it tests what the parser takes and not whether
// the ports can be opened.
TEST(LineFileSets, NamesUpToTheLimitAndPortsOfTheirOwnAreTaken) {
    // Exactly the limit. With the row of 65 characters in the table above, it pins the bound from
    // both sides.
    const std::string longest(64, 'A');
    const auto sets = LineFile::parse(R"({"sets": [
        {"name": ")" + longest + R"(", "port": "/dev/ttyUSB0", "meter": "sim:/s"},
        {"name": "Linie-Ä1", "port": "/dev/ttyUSB1", "meter": "sim:/s"},
        {"name": "A3", "port": "/dev/tty", "meter": "sim:/s"}]})",
                                      "line.json")
                          .sets;
    // Has to be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, longest);
    // In UTF-8 the letter Ä is the bytes C3 84, and 84 alone lies in the range of the C1 controls.
    // A control check made byte by byte would refuse this name; one made by code point takes it.
    EXPECT_EQ(sets[1].name, "Linie-Ä1");
    // This port is the beginning of both others, so comparing ports by prefix would wrongly call
    // it taken.
    EXPECT_EQ(sets[2].port, "/dev/tty");
}

// A number no double holds aborted the station: now a usage error naming where it is,
// that with --json ends in the line's own record, and nothing is sent. (The kinds of
// path every input refuses are tools_input's table.)
TEST_F(LineChecks, HostileInputIsAUsageErrorEndingTheLineWithItsRecord) {
    const std::string goodLine = lineFile("[GOOD]");
    std::string hugeRecipe = recipeText;
    hugeRecipe.replace(hugeRecipe.find("\"max_reads\": 6"), 15, "\"max_reads\": 1e400");
    std::string noteRecipe = recipeText;
    noteRecipe.replace(noteRecipe.find("\"max_reads\": 6"), 15, "\"note\": [1e400], \"max_reads\": 6");
    // The set in the first case also lacks a meter, yet the number is what must be reported: the
    // range is told ahead of missing keys.
    const struct {
        const char* what;
        std::string lineFile;
        std::string recipe;
        std::string message;
    } cases[] = {
        {"a line file with 1e400",
         peer.writeFile("huge-line.json", R"({"sets": [{"name": "A2", "port": 1e400}]})"), recipe,
         "sets[0].port: 1e400 is beyond the range of a number"},
        {"a recipe with 1e400", goodLine, peer.writeFile("huge.json", hugeRecipe),
         "max_reads: 1e400 is beyond the range of a number"},
        {"a recipe with 1e400 in a key that is ignored", goodLine, peer.writeFile("note.json", noteRecipe),
         "note[0]: 1e400 is beyond the range of a number"},
    };
    for (const auto& bad : cases) {
        // Asks for --json, since the helper checks the record on standard output as well as the
        // message on standard error.
        const auto result = line(bad.lineFile, bad.recipe, reports, true);
        expectUsageRecordAlone(bad.what, result, bad.message);
    }
    EXPECT_FALSE(std::filesystem::exists(reports)) << "a refused line made its report folder";
}

// A good line file with a bad recipe or report folder: nothing is sent either, and
// with --json the line's own record tells the usage error.
TEST_F(LineChecks, ABadRecipeOrReportFolderStopsTheLineBeforeAnythingIsSent) {
    const std::string goodLine = lineFile("[GOOD]");
    // An empty plain file. No folder can be made in its place or beneath it, even by root, so the
    // cases need no special permissions.
    const std::string aFile = peer.writeFile("taken", "");
    // For the recipe only the word "recipe " is asked for, leaving the rest of its message open;
    // the folder cases name the option and the path given.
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
        // The line file is good and names the peer's port, so the silence checked next shows that
        // the recipe and the folder are looked at before the set is.
        const auto result = line(goodLine, bad.recipe, bad.reportDir, true);
        expectUsageRecordAlone(bad.what, result, bad.message);
    }
}

}  // namespace
