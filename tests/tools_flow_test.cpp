// tavo-tv-sim --factory-flow as a process, on a sample medium it writes itself: what
// each step does to the medium and to the set, and how a step that cannot do its work
// fails the flow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ChildProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"
#include "host/Tavo_Factory_Mode.h"
#include "hostsim/EnvSim.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// A file that cannot be opened gives a marker text instead of an empty string, so a missing file
// and an empty one look different in a failed comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The flow runs in a set folder of the test's, so that the test can look at the
// set's files after it; their paths are the stand-in host's, relative to that folder.
class FactoryFlow : public testing::Test {
protected:
    // Returns void because ASSERT_EQ can only be used in such a function.
    void makeMedium() {
        const auto made = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--make-sample-medium", medium});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Uses the same medium and set folder at each call, so a second run in one test finds what the
    // first one left.
    toolstest::RunResult runFlow() {
        return toolstest::run(TAVO_TV_SIM_PROGRAM, {"--set-dir", setDir, "--factory-flow", medium});
    }
    // Joined as text, because std::filesystem's / would drop setDir in front of an absolute path.
    std::string onSet(const std::string& path) const { return setDir + "/" + path; }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    const tavotest::TempFolder folder{"tavo-flow"};
    const std::string medium = folder / "medium";
    const std::string setDir = folder / "set";
};

TEST_F(FactoryFlow, RunsEveryStepOnTheMediumAndTheSet) {
    makeMedium();
    const std::string credential = medium + "/CIPLUS/ciplus_prod_0001.bin";
    // Read before the flow, which takes the file off the medium. The check below keeps the marker
    // for a missing file from passing as the expected bytes.
    const std::string credentialBytes = readFile(credential);
    ASSERT_NE(credentialBytes, "<missing>") << "the sample medium has no first CI+ credential";

    const auto flow = runFlow();
    EXPECT_EQ(flow.status, 0) << flow.out << flow.err;
    EXPECT_THAT(
        flow.out,
        AllOf(HasSubstr("CI+ key: CIPLUS/ciplus_prod_0001.bin installed at "),
              HasSubstr("(1 left in CIPLUS/)"),
              HasSubstr("MAC recovery: interface 00:00:00:00:00:01 -> 02:54:41:56:4F:01"),
              HasSubstr("panel switch to TV55_UHD_V2: panel INI /config/panel/TV55_UHD_V2.ini\n"),
              HasSubstr("customer INI Gamma:m_pGammaFolder = /Customer/PanelConfig/TV55_UHD/gamma/\n"),
              HasSubstr("HDR INI 3DLUT:m_pHlgLutFile = /Customer/PanelConfig/TV55_UHD/3dlut/HLG.bin\n"),
              HasSubstr("channel preset, default language: Channel/dtv_cmdb_0.bin copied to "),
              HasSubstr("factory flow: 4 of 4 steps done\n"), Not(HasSubstr("[Error]"))));

    // The credential has moved, not been copied: 0001 is gone from the medium and 0002 is the "1
    // left" of the output.
    EXPECT_FALSE(fs::exists(credential)) << "the installed credential is still on the medium";
    EXPECT_TRUE(fs::exists(medium + "/CIPLUS/ciplus_prod_0002.bin"));
    EXPECT_EQ(readFile(onSet(Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH)), credentialBytes);
    // The recovered address has to be stored under both names, not just printed.
    EXPECT_THAT(readFile(onSet(hostsim::envFile())),
                AllOf(HasSubstr("ethaddr=02:54:41:56:4F:01\n"), HasSubstr("macaddr=02:54:41:56:4F:01\n")));
    EXPECT_EQ(readFile(onSet(Tavo_Factory_Mode::DTV_CHANNEL_PATH)),
              readFile(medium + "/Channel/dtv_cmdb_0.bin"));
}

// The sample medium holds two credentials, so the first run takes 0001, the second 0002, and the
// third finds none.
TEST_F(FactoryFlow, EachRunConsumesTheNextCredentialAndFailsWhenNoneIsLeft) {
    makeMedium();
    ASSERT_EQ(runFlow().status, 0);

    const auto second = runFlow();
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_THAT(second.out, HasSubstr("CI+ key: CIPLUS/ciplus_prod_0002.bin installed at "));
    EXPECT_THAT(second.out, HasSubstr("(0 left in CIPLUS/)"));

    const auto third = runFlow();
    EXPECT_EQ(third.status, 1);
    EXPECT_THAT(third.out, HasSubstr("[Error] CI+ key upgrade: result 0, installed \"\", failed \"CI+ \""));
    // The failed step does not stop the flow: the other three are still done, and the exit status
    // reports the failure.
    EXPECT_THAT(third.out, HasSubstr("factory flow: 3 of 4 steps done\n"));
}

// Does not call makeMedium, and names a path that nothing has created. The flow's summary line
// must be absent, as no step was begun.
TEST_F(FactoryFlow, AMissingMediumFailsBeforeAnyStep) {
    const std::string missing = folder / "not-mounted";
    const auto flow = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--factory-flow", missing});
    EXPECT_EQ(flow.status, 1);
    EXPECT_THAT(flow.err, HasSubstr("no storage medium at " + missing));
    EXPECT_THAT(flow.out, Not(HasSubstr("factory flow")));
}

}  // namespace
