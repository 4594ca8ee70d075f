// Room before work: the check of the room the run's outputs need, through a free-space
// source of the test's own (a disk cannot be filled here), folders sharing a disk
// adding up, the refusal a usage error naming the folders, the room needed and the
// room free; statvfs as the station asks it; and a real calibration that passes the
// check and writes less than it estimated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OutputRoom.h"
#include "Recipe.h"
#include "SimProcess.h"
#include "StationError.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0, 1, 2],
    "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12,
    "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";

// Two disks: /reports and /data share one, /other is another.
OutputRoom::RoomOf disks(std::uint64_t shared, std::uint64_t other) {
    return [=](const std::string& folder) -> std::optional<OutputRoom::Room> {
        if (folder == "/reports" || folder == "/data") return OutputRoom::Room{1, shared};
        if (folder == "/other") return OutputRoom::Room{2, other};
        return std::nullopt;
    };
}

struct Needed {
    const char* what;
    const char* folder;
    std::uint64_t bytes;
};

// The refusal's message, or empty when the check passed.
std::string refusal(const OutputRoom::RoomOf& roomOf, const std::vector<Needed>& needs) {
    OutputRoom room(roomOf);
    for (const Needed& need : needs) room.need(need.what, need.folder, need.bytes);
    try {
        room.check();
        return {};
    } catch (const StationError& error) {
        EXPECT_EQ(error.status(), ExitStatus::Usage);
        return error.what();
    }
}

TEST(OutputRoom, FoldersOnOneDiskShareItsRoomAndTheRefusalNamesThemWithTheFigures) {
    const struct {
        const char* name;
        std::uint64_t shared;
        std::uint64_t other;
        std::vector<Needed> needs;
        std::string refused;  // empty: passes
    } cases[] = {
        {"room to spare", 10'000'000, 0, {{"--report-dir", "/reports", 2'000'000}}, ""},
        {"exactly the room", 2'000'000, 0, {{"--report-dir", "/reports", 2'000'000}}, ""},
        {"one byte short",
         1'999'999,
         0,
         {{"--report-dir", "/reports", 2'000'000}},
         "/reports: no room for what the run will write (--report-dir): it needs 2.0 MB, 2.0 MB free"},
        {"a full disk",
         0,
         0,
         {{"--report", "/reports", 90'000}},
         "/reports: no room for what the run will write (--report): it needs 90.0 kB, 0.0 kB free"},
        {"each fits alone, not together",
         3'000'000,
         0,
         {{"--report-dir", "/reports", 2'000'000}, {"the results store", "/data", 1'500'000}},
         "/reports and /data: no room for what the run will write (--report-dir, the results store): it "
         "needs 3.5 MB, 3.0 MB free"},
        {"two outputs in one folder",
         100'000,
         0,
         {{"--report", "/reports", 80'000}, {"--plot", "/reports", 30'000}},
         "/reports: no room for what the run will write (--report, --plot): it needs 110.0 kB, 100.0 kB "
         "free"},
        {"each on a disk of its own",
         2'000'000,
         1'500'000,
         {{"--report-dir", "/reports", 2'000'000}, {"the results store", "/other", 1'500'000}},
         ""},
        {"the other disk short",
         2'000'000,
         1'000'000,
         {{"--report-dir", "/reports", 2'000'000}, {"the results store", "/other", 1'500'000}},
         "/other: no room for what the run will write (the results store): it needs 1.5 MB, 1.0 MB free"},
        {"a folder whose room cannot be told", 0, 0, {{"--report", "/unknown", 1'000'000}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(disks(c.shared, c.other), c.needs), c.refused);
    }
}

// What a line needs grows with its sets: the room for 64 sets' reports and store is
// refused where one set's fits.
TEST(OutputRoom, ALinesNeedIsPerSetTimesTheSets) {
    const Recipe recipe = Recipe::parse(recipeText);
    const std::uint64_t oneSet =
        OutputRoom::reportBytes(recipe) + OutputRoom::storeBytes(recipe) + OutputRoom::sqliteJournalBytes;
    for (const std::uint64_t sets : {1u, 64u}) {
        SCOPED_TRACE(std::to_string(sets) + " sets");
        OutputRoom room(disks(oneSet, 0));
        room.need("--report-dir", "/reports", sets * OutputRoom::reportBytes(recipe));
        room.needStore("/data/results.db", recipe, sets);
        if (sets == 1)
            EXPECT_NO_THROW(room.check());
        else
            EXPECT_THROW(room.check(), StationError);
    }
}

// The station's own source: the file system of the folder, or of the nearest folder
// above it that exists (a store's folder the run makes); a file system that takes no
// files has no room.
TEST(OutputRoom, StatvfsTellsTheRoomOfTheNearestFolderThatExists) {
    const tavotest::TempFolder folder{"tavo-room"};
    struct stat made {};
    ASSERT_EQ(::stat(folder.path().c_str(), &made), 0);
    for (const std::string& path : {folder.path(), folder / "missing/deeper"}) {
        SCOPED_TRACE(path);
        const auto room = OutputRoom::statvfsRoom(path);
        ASSERT_TRUE(room);
        EXPECT_EQ(room->device, static_cast<std::uint64_t>(made.st_dev));
        EXPECT_GT(room->free, 0u);
    }
    const auto proc = OutputRoom::statvfsRoom("/proc");
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->free, 0u);
}

// Real calibrations into reports, plots and a SQLite store pass the check, and what
// each wrote is within what the check asked room for (the store's growth over a few
// sets, since a set's rows may fit in the pages it has).
TEST(OutputRoom, RealCalibrationsPassAndWriteLessThanTheirEstimate) {
    const tavotest::TempFolder folder{"tavo-room-run"};
    const std::string recipePath = folder / "recipe.json";
    std::ofstream(recipePath) << recipeText;
    const Recipe recipe = Recipe::load(recipePath);
    const std::string store = folder / "results.db";
    ASSERT_EQ(toolstest::run(TAVO_STATION_PROGRAM, {"db", "init", "--db", "sqlite:" + store}).status, 0);
    const auto empty = std::filesystem::file_size(store);
    const std::vector<std::string> seeds = {"3", "4", "5", "6"};
    for (const std::string& seed : seeds) {
        SCOPED_TRACE("panel seed " + seed);
        const std::string report = folder / (seed + ".json");
        const std::string plot = folder / (seed + ".svg");
        toolstest::SimProcess sim({"--panel-seed", seed});
        const auto run =
            toolstest::run(TAVO_STATION_PROGRAM, {"--port", sim.stationPort(), "calibrate", recipePath,
                                                  "--meter", "sim:" + sim.meterPort(), "--report", report,
                                                  "--plot", plot, "--db", "sqlite:" + store});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, testing::Not(HasSubstr("results store"))) << run.err;
        EXPECT_LE(std::filesystem::file_size(report), OutputRoom::reportBytes(recipe));
        EXPECT_LE(std::filesystem::file_size(plot), OutputRoom::plotBytes(recipe));
    }
    EXPECT_GT(std::filesystem::file_size(store), empty);
    EXPECT_LE(std::filesystem::file_size(store) - empty, seeds.size() * OutputRoom::storeBytes(recipe));
}

}  // namespace
