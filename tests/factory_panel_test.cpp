// The panel switch on real folders under the build's file-system root, and the
// directory helpers it is built on.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "BrowsePath.h"
#include "FactoryCustomer.h"
#include "TavoBuildConfig.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "hostsim/HostSim.h"
#include "hostsim/IniFile.h"
#include "hostsim/Journal.h"
#include "hostsim/SystemCmdSim.h"
#include "hostsim/SystemInfoSim.h"

namespace {

namespace fs = std::filesystem;
using factorytest::writeFile;
using hostsim::Journal;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using FM = Tavo_Factory_Mode;

const std::string fsRoot = TAVO_FS_ROOT;
// Ends in a slash because the row paths are appended straight to it, as in configFolder +
// "gamma/". customerRoot has no slash, so each use adds one.
const std::string configFolder = fsRoot + "/config/";
const std::string customerRoot = fsRoot + "/Customer/PanelConfig";
// The journal entry for the remount. The tests compare whole entries, so the spacing has to match
// the command exactly.
const std::string remount = "SystemCmd(mount -o remount, rw /config)";

// What readdir yields for a folder, in its order: the order the switch walks in.
std::vector<std::string> directoryOrder(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. The names include "." and "..", which
    // the callers have to allow for.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Each test starts without the two library folders, with its ini files in a temporary folder and
// with an empty journal. The library folders lie at a fixed place under fsRoot, shared by all
// these tests, so two of them must not run at the same time in one tree.
class PanelSwitch : public testing::Test {
protected:
    // Declared before customer, so the simulated host is built first and destroyed last, and
    // outlives the object that works on it.
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};
    std::unique_ptr<Tavo_Factory_Mode_Customer> customer;

    PanelSwitch() {
        // The destructor removes these folders too, but a run that was aborted never reaches it,
        // and folders left behind would change which folder the switch picks.
        removeLibraryFolders();
        hostsim::placeIniFilesUnder(dir.path());
        customer = factorytest::makeCustomer();
        // Last, so that whatever the construction journals stays out of the exact lists the tests
        // compare.
        Journal::clear();
    }
    ~PanelSwitch() override { removeLibraryFolders(); }

    static void removeLibraryFolders() {
        fs::remove_all(fsRoot + "/config");
        fs::remove_all(fsRoot + "/Customer");
    }

    // Captures standard output around this one call only and replaces output each time, so a check
    // on output always concerns the latest switch.
    unsigned char switchTo(const std::string& panel, int timing = 0) {
        testing::internal::CaptureStdout();
        const unsigned char result = customer->SetPanelSetting(static_cast<EN_HXL_TIMING>(timing), panel);
        output = testing::internal::GetCapturedStdout();
        return result;
    }

    // "<unset>" marks a key that is absent, which keeps it apart from a key written with an empty
    // value.
    static std::string customerIni(const std::string& key) {
        return hostsim::iniRead(hostsim::systemInfo().customerIni, key).value_or("<unset>");
    }
    static std::string hdrIni(const std::string& key) {
        return hostsim::iniRead(hostsim::systemInfo().hdrIni, key).value_or("<unset>");
    }
    static std::string panelIni() {
        return hostsim::iniRead(hostsim::systemInfo().systemIni, "panel:m_pPanelIni").value_or("<unset>");
    }
    // Has to run before the switch, which reads this key to decide on the HDR rows. The direct
    // write leaves no journal entry, so exact journal lists still begin with the remount.
    static void enableHdr() {
        hostsim::iniWrite(hostsim::systemInfo().systemIni, "hdr:m_pIniFile", "hdr.ini");
    }

    // The values of the stand-in's six rows: rows 0 to 3 take their path alone, row 4
    // (kind 3) the first gamma file, row 5 (kind 4) the second.
    static std::vector<std::string> expectedCustomerValues(const std::string& folder,
                                                           const std::vector<std::string>& gamma) {
        // A gamma file that is not there counts as an empty name, so the row's value is the bare
        // folder. With only g0.bin, row 4 ends in "gamma/g0.bin" and row 5 in "gamma/"; a third
        // file is not used.
        const std::string first = !gamma.empty() ? gamma[0] : "";
        const std::string second = gamma.size() > 1 ? gamma[1] : "";
        return {folder + "pq/Main.bin", folder + "pq/ColorMatrix.bin", folder + "backlight/Backlight.ini",
                folder + "gamma/",      folder + "gamma/" + first,     folder + "gamma/" + second};
    }

    // values[i] is checked against the key of row i, so the list must be in table order and no
    // longer than the table.
    void expectCustomerValues(const std::vector<std::string>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(customerIni(FM::PANEL_FILE_INFOS[i].pKey), values[i]) << "row " << i;
        }
    }

    std::string output;
};

// Row 3 holds the gamma folder itself. The argument must end in a slash, since the row's path is
// appended as it is.
std::string gammaFolderOf(const std::string& panelFolder) {
    return panelFolder + FM::PANEL_FILE_INFOS[3].pPath;
}

// The customer folders are missing here as well, yet nothing is printed: with a nonzero timing the
// switch never looks for them. It writes the one panel file and leaves the main timing's setting
// empty.
TEST_F(PanelSwitch, ANonzeroTimingOnlySetsThatTimingsPanelFile) {
    EXPECT_EQ(switchTo("P", 3), 1);
    const std::string ini = fsRoot + "/config/panel/P.ini";
    EXPECT_THAT(Journal::entries(), ElementsAre(remount, "IniUpdatePanelName(3," + ini + ")"));
    EXPECT_EQ(customer->GetPanelSetting(static_cast<EN_HXL_TIMING>(3)), ini);
    EXPECT_EQ(customer->GetPanelSetting(E_HXL_TIMING_PANEL), "");
    EXPECT_EQ(output, "");
}

TEST_F(PanelSwitch, ANonzeroTimingReturnsTheHostsResult) {
    // The ini files now lie in a folder that does not exist, so the host's update fails and its 0
    // comes back as the result. With timing 0 such a failure does not show in the result.
    hostsim::placeIniFilesUnder(dir / "missing-folder");
    EXPECT_EQ(switchTo("P", 2), 0);
    EXPECT_THAT(Journal::entriesStartingWith("IniUpdatePanelName"),
                ElementsAre(StartsWith("IniUpdatePanelName(2,")));
}

class PanelSwitchRemount : public PanelSwitch, public testing::WithParamInterface<int> {};

TEST_P(PanelSwitchRemount, AFailedRemountWritesNothing) {
    hostsim::systemCmd().result = 1;
    // With this file the common folder could serve, so the failed remount is the only reason left
    // for a 0 at timing 0.
    writeFile(configFolder + "gamma/g0.bin", "gamma");

    EXPECT_EQ(switchTo("P", GetParam()), 0);
    EXPECT_EQ(output, "Failed to remount /config\n");
    EXPECT_THAT(Journal::entries(), ElementsAre(remount));
    EXPECT_FALSE(fs::exists(hostsim::systemInfo().systemIni));
}

// 0 takes the path through all the rows and 3 the path with the single panel file; both stop at
// the remount.
INSTANTIATE_TEST_SUITE_P(Timings, PanelSwitchRemount, testing::Values(0, 3));

class PanelSwitchName : public PanelSwitch, public testing::WithParamInterface<const char*> {};

TEST_P(PanelSwitchName, ANameThatLeavesThePanelFolderIsRefusedBeforeTheRemount) {
    writeFile(configFolder + "gamma/g0.bin", "gamma");
    for (int timing : {0, 1}) {
        EXPECT_EQ(switchTo(GetParam(), timing), 0);
        EXPECT_THAT(output, StartsWith("[Error] "));
        // The journal is not cleared between the two timings, so the second pass also proves that
        // the first left nothing.
        EXPECT_THAT(Journal::entries(), IsEmpty());
    }
    EXPECT_FALSE(fs::exists(hostsim::systemInfo().systemIni));
}

// The empty name, the two dot entries, and a slash at the start, in the middle and at the end. A
// name with a dot inside, such as "P.v2", is accepted.
INSTANTIATE_TEST_SUITE_P(Names, PanelSwitchName, testing::Values("", ".", "..", "a/b", "../P", "/P", "P/"));

TEST_F(PanelSwitch, WithoutCustomerFoldersTheCommonFolderServes) {
    writeFile(configFolder + "gamma/g0.bin", "gamma");

    // A missing customer root is reported on standard output but is no failure: the switch goes on
    // with the common folder and returns 1.
    EXPECT_EQ(switchTo("P"), 1);
    EXPECT_EQ(output, "[Error] Failed to open dir \"" + customerRoot + "\"\n");
    EXPECT_EQ(panelIni(), fsRoot + "/config/panel/P.ini");
    expectCustomerValues(expectedCustomerValues(configFolder, {"g0.bin"}));
}

// A folder matches when its name is a substring of the panel name: "XABC" contains A, AB and ABC
// but not Z. The longest match has no priority; the first one readdir yields is taken.
TEST_F(PanelSwitch, TheFirstFolderInDirectoryOrderWhoseNameOccursInThePanelNameWins) {
    // Each folder gets its own gamma folder because the switch fails without one, whichever folder
    // wins.
    for (const char* folder : {"A", "AB", "ABC", "Z"})
        fs::create_directories(customerRoot + "/" + folder + "/gamma");
    writeFile(customerRoot + "/notes.txt", "a file is no panel folder");
    std::string first;
    // The winner depends on the file system, so it is worked out from the real directory order
    // instead of being fixed in the test.
    for (const std::string& name : directoryOrder(customerRoot)) {
        if (name == "A" || name == "AB" || name == "ABC") {
            first = name;
            break;
        }
    }

    EXPECT_EQ(switchTo("XABC"), 1);
    const std::string folder = customerRoot + "/" + first + "/";
    EXPECT_EQ(output, "");
    // The panel file comes from the common folder even when a customer folder supplies the rows.
    EXPECT_EQ(panelIni(), fsRoot + "/config/panel/XABC.ini");
    expectCustomerValues(expectedCustomerValues(folder, {}));
}

// The name matches in full, but only directories are candidates, so the search finds nothing and
// the common folder is used.
TEST_F(PanelSwitch, AFileNamedLikeThePanelIsNoFolder) {
    writeFile(customerRoot + "/XY", "a file");
    writeFile(configFolder + "gamma/g0.bin", "gamma");
    EXPECT_EQ(switchTo("XY"), 1);
    expectCustomerValues(expectedCustomerValues(configFolder, {"g0.bin"}));
}

// The listing contains ".", which is a directory and a substring of "P.v2", so it competes with P
// for the first place. ".." does not occur in that name and cannot match.
TEST_F(PanelSwitch, ADotInTheNameMatchesTheDotEntry) {
    fs::create_directories(customerRoot + "/P");
    // Serves the case where "." comes first: the folder is then customerRoot + "/./" and its gamma
    // folder is this one.
    fs::create_directories(customerRoot + "/gamma");
    std::string first;
    for (const std::string& name : directoryOrder(customerRoot)) {
        if (name == "." || name == "P") {
            first = name;
            break;
        }
    }
    // Made inside P, so it adds no entry to customerRoot and the order read above still holds.
    fs::create_directories(customerRoot + "/P/gamma");

    EXPECT_EQ(switchTo("P.v2"), 1);
    expectCustomerValues(expectedCustomerValues(customerRoot + "/" + first + "/", {}));
}

struct GammaCase {
    const char* name;
    std::vector<std::string> files;
};

// GoogleTest prints the parameter through this operator, so a failing case shows its short name.
std::ostream& operator<<(std::ostream& out, const GammaCase& c) { return out << c.name; }

class PanelSwitchGamma : public PanelSwitch, public testing::WithParamInterface<GammaCase> {};

TEST_P(PanelSwitchGamma, KindsThreeAndFourTakeTheGammaFilesThereAre) {
    const std::string folder = customerRoot + "/P1/";
    fs::create_directories(gammaFolderOf(folder));
    for (const std::string& file : GetParam().files) writeFile(gammaFolderOf(folder) + file, "gamma");
    // A directory among the gamma files must not take one of the two places, wherever it stands in
    // the order.
    fs::create_directories(gammaFolderOf(folder) + "subfolder");
    std::vector<std::string> gamma;
    // The first two regular files in directory order count, not the first two by name, so with
    // three files the expected pair is read from the folder.
    for (const std::string& name : directoryOrder(gammaFolderOf(folder))) {
        if (fs::is_regular_file(gammaFolderOf(folder) + name)) gamma.push_back(name);
    }

    EXPECT_EQ(switchTo("P1"), 1);
    expectCustomerValues(expectedCustomerValues(folder, gamma));
    // One update for each of the six rows, including those whose gamma file is absent.
    EXPECT_THAT(Journal::entriesStartingWith("IniUpdateCustomerini"), testing::SizeIs(6));
}

INSTANTIATE_TEST_SUITE_P(Files, PanelSwitchGamma,
                         testing::Values(GammaCase{"none", {}}, GammaCase{"one", {"g0.bin"}},
                                         GammaCase{"two", {"g0.bin", "g1.bin"}},
                                         GammaCase{"three", {"g0.bin", "g1.bin", "g2.bin"}}));

// P1 matches and stays chosen, with no return to the common folder. The gamma folder is listed
// before the first ini update, so the remount is the only entry. The first message comes from the
// directory helper, the second from the switch.
TEST_F(PanelSwitch, AMissingGammaFolderFailsBeforeAnyIniIsTouched) {
    fs::create_directories(customerRoot + "/P1");
    const std::string gamma = gammaFolderOf(customerRoot + "/P1/");

    EXPECT_EQ(switchTo("P1"), 0);
    EXPECT_EQ(output, "[Error] Failed to open dir \"" + gamma + "\"\nFailed to open gamma bin path \"" +
                          gamma + "\"\n");
    EXPECT_THAT(Journal::entries(), ElementsAre(remount));
}

class PanelSwitchHdr : public PanelSwitch, public testing::WithParamInterface<bool> {};

TEST_P(PanelSwitchHdr, TheHdrRowsAreWrittenOnlyWhenTheSystemHasAnHdrIni) {
    const bool hdr = GetParam();
    if (hdr) enableHdr();
    // An empty gamma folder is enough for the switch to get as far as the HDR rows; without it the
    // call would return 0 earlier.
    fs::create_directories(gammaFolderOf(configFolder));

    EXPECT_EQ(switchTo("P"), 1);
    // The key is read once in both cases; its value decides whether the three HDR rows follow.
    EXPECT_THAT(Journal::entriesStartingWith("IniReadValue"),
                ElementsAre("IniReadValue(hdr:m_pIniFile,128)"));
    for (const auto& row : FM::HDR_3DLUT_INFOS) {
        EXPECT_EQ(hdrIni(row.pKey), hdr ? configFolder + row.pPath : "<unset>") << row.pKey;
    }
    EXPECT_THAT(Journal::entriesStartingWith("IniUpdateHDRini"), testing::SizeIs(hdr ? 3 : 0));
}

INSTANTIATE_TEST_SUITE_P(Present, PanelSwitchHdr, testing::Bool());

TEST_F(PanelSwitch, TheWholePanelIsSwitchedInOrder) {
    enableHdr();
    // With no gamma files, rows 4 and 5 add no file name, so the expected value of each row is
    // simply the folder plus the row's path.
    fs::create_directories(gammaFolderOf(configFolder));
    const std::string ini = fsRoot + "/config/panel/P.ini";

    EXPECT_EQ(switchTo("P"), 1);
    std::vector<std::string> expected{remount, "IniUpdatePanelName(" + ini + ")"};
    for (const auto& row : FM::PANEL_FILE_INFOS) {
        expected.push_back("IniUpdateCustomerini(" + std::string(row.pKey) + "," + configFolder + row.pPath +
                           ")");
    }
    expected.push_back("IniReadValue(hdr:m_pIniFile,128)");
    for (const auto& row : FM::HDR_3DLUT_INFOS) {
        expected.push_back("IniUpdateHDRini(" + std::string(row.pKey) + "," + configFolder + row.pPath + ")");
    }
    EXPECT_THAT(Journal::entries(), testing::ElementsAreArray(expected));
    EXPECT_EQ(customer->GetPanelSetting(E_HXL_TIMING_PANEL), ini);
}

// With timing 0 the results of the ini updates do not reach the caller: the switch returns 1
// although the files cannot be written.
TEST_F(PanelSwitch, AFailedIniUpdateStillSucceeds) {
    fs::create_directories(gammaFolderOf(configFolder));
    hostsim::placeIniFilesUnder(dir / "missing-folder");
    EXPECT_EQ(switchTo("P"), 1);
}

// ---- the directory helpers ----

class DirectoryHelpers : public testing::Test {
protected:
    tavotest::TempFolder dir{"tavo-factory"};

    DirectoryHelpers() {
        writeFile(dir / "file", "x");
        fs::create_directory(dir / "folder");
        fs::create_symlink(dir / "file", dir / "link-to-file");
        fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
        // The target never exists, so following this link fails although the link itself is there.
        fs::create_symlink(dir / "nothing", dir / "dangling");
    }
};

TEST_F(DirectoryHelpers, IsFileAndIsDirFollowLinks) {
    struct Case {
        const char* name;
        int file;
        int folder;
    };
    // A link counts as what it points to. A dangling link and a missing name both give 0 from both
    // helpers, so 0 from one does not imply 1 from the other.
    for (const Case& c : {Case{"file", 1, 0}, Case{"folder", 0, 1}, Case{"link-to-file", 1, 0},
                          Case{"link-to-folder", 0, 1}, Case{"dangling", 0, 0}, Case{"missing", 0, 0}}) {
        EXPECT_EQ(IsFile((dir / c.name).c_str()), c.file) << c.name;
        EXPECT_EQ(IsDir((dir / c.name).c_str()), c.folder) << c.name;
    }
}

// The list is extended, not cleared, so a caller that reuses one keeps its old names. "." and ".."
// pass IsDir and are appended, and callers have to expect them.
TEST_F(DirectoryHelpers, BrowsePathAppendsWhatTheFilterAccepts) {
    std::vector<std::string> names{"kept"};
    EXPECT_EQ(BrowsePath(dir.path().c_str(), &names, IsDir), 1);
    EXPECT_THAT(names, testing::UnorderedElementsAre("kept", ".", "..", "folder", "link-to-folder"));
    EXPECT_EQ(names.front(), "kept");

    std::vector<std::string> files;
    EXPECT_EQ(BrowsePath(dir.path().c_str(), &files, IsFile), 1);
    EXPECT_THAT(files, testing::UnorderedElementsAre("file", "link-to-file"));
}

TEST_F(DirectoryHelpers, BrowsePathKeepsTheDirectorysOrder) {
    std::vector<std::string> names;
    // A filter that accepts everything lets the whole listing through, dot entries and dangling
    // link included, so it can be compared with readdir's order name by name.
    EXPECT_EQ(BrowsePath(dir.path().c_str(), &names, [](const char*) { return 1; }), 1);
    EXPECT_EQ(names, directoryOrder(dir.path()));
}

// A null filter is allowed: the folder is opened and the call succeeds, but nothing is accepted.
TEST_F(DirectoryHelpers, BrowsePathWithoutAFilterAppendsNothing) {
    std::vector<std::string> names;
    EXPECT_EQ(BrowsePath(dir.path().c_str(), &names, nullptr), 1);
    EXPECT_THAT(names, IsEmpty());
}

TEST_F(DirectoryHelpers, BrowsePathReportsAFolderItCannotOpen) {
    std::vector<std::string> names;
    // A regular file fails just like a missing path, because neither can be opened as a directory.
    // The result is 0 and the list stays as it was.
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(BrowsePath(path.c_str(), &names, IsDir), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error] Failed to open dir \"" + path + "\"\n");
    }
    EXPECT_THAT(names, IsEmpty());
}

}  // namespace
