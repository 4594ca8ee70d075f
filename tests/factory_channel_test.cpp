// The factory channel preset: which files of the medium feed which channel database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FactoryCustomer.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "hostsim/FactoryModeSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace {

using factorytest::readFile;
using factorytest::writeFile;
using hostsim::Journal;
using testing::ElementsAre;
using testing::IsEmpty;

using FM = Tavo_Factory_Mode;

// The order is air, cable, digital, and the tests pick files by index. Each name begins with a
// slash because it is appended directly to the storage root.
const char* const channelFiles[] = {"/Channel/atv_cmdb.bin", "/Channel/atv_cmdb_cable.bin",
                                    "/Channel/dtv_cmdb_0.bin"};

class ChannelPreset : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the customer goes before the folder and the host
    // simulation it was built on.
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};
    std::unique_ptr<Tavo_Factory_Mode_Customer> customer;
    std::string output;

    // Construction makes host calls of its own, so the journal is cleared last and a test sees
    // just what the preset adds. The storage root is empty after construction and has to be set
    // here.
    ChannelPreset() {
        hostsim::placeFactoryFilesUnder(dir / "set");
        customer = factorytest::makeCustomer();
        customer->m_strStorageRoot = dir / "medium";
        Journal::clear();
    }

    // Captures standard output around this one call and leaves the text in output. The language is
    // a plain int so that a case can pass -1.
    unsigned char preset(int language) {
        testing::internal::CaptureStdout();
        const unsigned char result =
            customer->SetFactoryChannelInit(static_cast<FM::EN_CHANNEL_LANGUAGE>(language));
        output = testing::internal::GetCapturedStdout();
        return result;
    }

    // The one copy request, air, cable, digital, as the host journal writes it.
    std::string copyRequest(const std::string& root, const std::string& suffix) const {
        return "SetFactoryChannelInit(" + root + channelFiles[0] + suffix + ">" + FM::ATV_CHANNEL_AIR_PATH +
               "," + root + channelFiles[1] + suffix + ">" + FM::ATV_CHANNEL_CABLE_PATH + "," + root +
               channelFiles[2] + suffix + ">" + FM::DTV_CHANNEL_PATH + ")";
    }

    // Each file holds its own name and suffix, for example "/Channel/atv_cmdb.bin.Brazil", so the
    // content of a copy tells which source it came from.
    void putOnMedium(const std::string& suffix) {
        for (const char* file : channelFiles)
            writeFile(customer->m_strStorageRoot + file + suffix, file + suffix);
    }
};

struct LanguageCase {
    int language;
    const char* suffix;
};

class ChannelPresetLanguage : public ChannelPreset, public testing::WithParamInterface<LanguageCase> {};

TEST_P(ChannelPresetLanguage, TheLanguageChoosesTheFilesTheHostCopies) {
    const LanguageCase c = GetParam();
    // Both sets are present, so choosing the wrong one shows up as wrong content instead of a
    // failed copy.
    putOnMedium("");
    putOnMedium(".Brazil");

    EXPECT_EQ(preset(c.language), 1);
    // With an empty suffix the colour reset follows directly after "language: ".
    EXPECT_EQ(output, std::string("\x1b[32m SetFactoryChannelInit language: ") + c.suffix + "\x1b[0m\n");
    EXPECT_THAT(Journal::entries(), ElementsAre(copyRequest(dir / "medium", c.suffix)));
    EXPECT_EQ(readFile(FM::ATV_CHANNEL_AIR_PATH), std::string(channelFiles[0]) + c.suffix);
    EXPECT_EQ(readFile(FM::ATV_CHANNEL_CABLE_PATH), std::string(channelFiles[1]) + c.suffix);
    EXPECT_EQ(readFile(FM::DTV_CHANNEL_PATH), std::string(channelFiles[2]) + c.suffix);
}

// Language 0 selects the .Brazil files; 1, 2 and the out-of-list value -1 all select the plain
// names.
INSTANTIATE_TEST_SUITE_P(Languages, ChannelPresetLanguage,
                         testing::Values(LanguageCase{0, ".Brazil"}, LanguageCase{1, ""}, LanguageCase{2, ""},
                                         LanguageCase{-1, ""}));

TEST_F(ChannelPreset, TheHostsResultIsPassedOn) {
    putOnMedium("");
    // One of the three sources is gone, yet the full request is still journalled below: the 0
    // comes from the host and not from a check made before the call.
    std::filesystem::remove(customer->m_strStorageRoot + channelFiles[1]);

    EXPECT_EQ(preset(1), 0);
    EXPECT_THAT(Journal::entries(), ElementsAre(copyRequest(dir / "medium", "")));
}

TEST_F(ChannelPreset, WithoutAStorageRootNothingHappens) {
    customer->m_strStorageRoot.clear();
    // The result, the output and the journal are checked for both the suffixed and the plain
    // choice, since the empty root must stop the call before the message is printed.
    for (int language : {0, 1}) {
        EXPECT_EQ(preset(language), 0);
        EXPECT_EQ(output, "");
        EXPECT_THAT(Journal::entries(), IsEmpty());
    }
}

TEST_F(ChannelPreset, SourcesAreCutAt255Characters) {
    // The slash and 249 letters make 250 characters, and "/Chan" fills the remaining five. The cut
    // also removes the .Brazil suffix that language 0 adds.
    const std::string root = "/" + std::string(249, 'r');
    customer->m_strStorageRoot = root;

    preset(0);
    // All three sources share their first 255 characters.
    const std::string cut = root + "/Chan";
    EXPECT_THAT(Journal::entries(),
                ElementsAre("SetFactoryChannelInit(" + cut + ">" + FM::ATV_CHANNEL_AIR_PATH + "," + cut +
                            ">" + FM::ATV_CHANNEL_CABLE_PATH + "," + cut + ">" + FM::DTV_CHANNEL_PATH + ")"));
}

}  // namespace
