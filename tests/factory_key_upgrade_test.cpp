// The customer's UpgradeByKey: category 4 switched off, the others passed to the
// base, and CI+ installed from the medium or the temporary EEPROM folder, one
// credential file consumed per call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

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

// Gives each test a customer whose medium is an empty folder apart from the factory set, and a
// journal without the construction calls. Tests then place credentials and compare the result
// pair, the journal and the files left behind.
class KeyUpgrade : public testing::Test {
protected:
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};
    std::unique_ptr<Tavo_Factory_Mode_Customer> customer;
    // Both strings start with text so that a test can tell appending from overwriting. A
    // successful category is added to the first, a failed one to the second.
    FM::KeyUpgradeResult result{"HDCP ", "WIDEVINE "};

    KeyUpgrade() {
        // The files are placed before the customer is made, because its construction registers
        // destination paths and reads the key file.
        hostsim::placeFactoryFilesUnder(dir / "set");
        customer = factorytest::makeCustomer();
        customer->m_strStorageRoot = dir / "medium";
        Journal::clear();
    }

    // The host sees the override through its base.
    unsigned char upgrade(int category, unsigned char fromEEPROM) {
        // Calling through a base reference reaches the override by virtual dispatch; the test
        // would notice if the signatures stopped matching.
        FM& service = *customer;
        return service.UpgradeByKey(static_cast<FM::EN_KEY_UPGRADE_CATEGORY>(category), result, fromEEPROM);
    }

    // The name fills the variable part of the file name: "a" gives /CIPLUS/ciplus_prod_a.bin below
    // the root.
    std::string credential(const std::string& root, const std::string& name) const {
        return root + "/CIPLUS/ciplus_prod_" + name + ".bin";
    }
    std::string onMedium(const std::string& name) const { return credential(dir / "medium", name); }
    // The temporary copy is named after the destination's file name with "eeprom_" in front.
    std::string eepromCopy() const { return FM::strTmpEEPROMFolder + "eeprom_ciplus_prod.bin"; }

    // Builds the journal line expected for one CI+ install: source, destination, category 5, an
    // empty field and the EEPROM flag. An empty source leaves nothing between the bracket and the
    // first comma.
    std::string installRequest(const std::string& source, int fromEEPROM) const {
        return "SetKeyUpgradeProc(" + source + "," + FM::CI_PLUS_PROD_DST_PATH + ",5,," +
               std::to_string(fromEEPROM) + ")";
    }
    // Filters out the other host calls, such as the file name lookup made on the EEPROM path.
    std::vector<std::string> installRequests() const {
        return Journal::entriesStartingWith("SetKeyUpgradeProc");
    }
};

TEST_F(KeyUpgrade, CategoryFourIsSwitchedOff) {
    writeFile(onMedium("a"), "credential a");
    // Both sources are tried: the call reports success, yet leaves the pair, the journal and the
    // waiting credential untouched.
    for (unsigned char fromEEPROM : {0, 1}) {
        EXPECT_EQ(upgrade(4, fromEEPROM), 1);
        EXPECT_EQ(result, FM::KeyUpgradeResult("HDCP ", "WIDEVINE "));
        EXPECT_THAT(Journal::entries(), IsEmpty());
    }
    EXPECT_EQ(readFile(onMedium("a")), "credential a");
}

struct BaseCase {
    int category;
    unsigned char fromEEPROM;
    // What the simulated base returns, not what the caller gets: the override answers 1 in either
    // case.
    unsigned char baseResult;
};

// GoogleTest prints the parameter with this when a case fails. The casts to int matter because an
// unsigned char would be written as a raw character.
std::ostream& operator<<(std::ostream& out, const BaseCase& c) {
    return out << "category " << c.category << ", fromEEPROM " << int(c.fromEEPROM) << ", base result "
               << int(c.baseResult);
}

class KeyUpgradeByBase : public KeyUpgrade, public testing::WithParamInterface<BaseCase> {};

TEST_P(KeyUpgradeByBase, GoesToTheBaseUnchangedAndSucceedsWhateverItReports) {
    const BaseCase c = GetParam();
    hostsim::factoryMode().baseUpgradeResult = c.baseResult;
    writeFile(onMedium("a"), "credential a");

    // A failure of the base is not visible in the return value; it shows just in the second string
    // of the pair.
    EXPECT_EQ(upgrade(c.category, c.fromEEPROM), 1);
    EXPECT_THAT(Journal::entries(), ElementsAre("UpgradeByKey(" + std::to_string(c.category) + "," +
                                                std::to_string(c.fromEEPROM) + ")"));
    // The base wrote into the caller's own pair.
    const std::string mark = "KEY" + std::to_string(c.category) + " ";
    // For category 6 with base result 0 the pair becomes "HDCP " and "WIDEVINE KEY6 "; with 1 the
    // mark moves to the first string.
    EXPECT_EQ(result.first, c.baseResult ? "HDCP " + mark : "HDCP ");
    EXPECT_EQ(result.second, c.baseResult ? "WIDEVINE " : "WIDEVINE " + mark);
    EXPECT_EQ(readFile(onMedium("a")), "credential a");
}

// Categories 4 and 5 are absent because the override deals with them itself. Category 6 runs with
// both base results.
INSTANTIATE_TEST_SUITE_P(OtherCategories, KeyUpgradeByBase,
                         testing::Values(BaseCase{0, 0, 1}, BaseCase{1, 1, 1}, BaseCase{2, 0, 0},
                                         BaseCase{3, 1, 0}, BaseCase{6, 0, 1}, BaseCase{6, 1, 0}));

TEST_F(KeyUpgrade, CiPlusInstallsTheFirstCredentialInByteOrderAndDeletesOnlyIt) {
    // Byte order puts upper case first, whatever a locale's collation says.
    writeFile(onMedium("b"), "credential b");
    // The files are created in the order b, a, B, which differs from the byte order B (0x42), a
    // (0x61), b (0x62), so taking them as created would fail.
    writeFile(onMedium("a"), "credential a");
    writeFile(onMedium("B"), "credential B");

    EXPECT_EQ(upgrade(5, 0), 1);
    EXPECT_EQ(result, FM::KeyUpgradeResult("HDCP CI+ ", "WIDEVINE "));
    EXPECT_THAT(installRequests(), ElementsAre(installRequest(onMedium("B"), 0)));
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), "credential B");
    EXPECT_FALSE(std::filesystem::exists(onMedium("B")));
    EXPECT_EQ(readFile(onMedium("a")), "credential a");
    EXPECT_EQ(readFile(onMedium("b")), "credential b");
    EXPECT_TRUE(Journal::entriesStartingWith("UpgradeByKey").empty());
}

TEST_F(KeyUpgrade, EachSetConsumesTheNextCredential) {
    writeFile(onMedium("a"), "credential a");
    writeFile(onMedium("b"), "credential b");

    EXPECT_EQ(upgrade(5, 0), 1);
    // The first call deleted credential a, which makes b the first match now. The second install
    // replaces the first at the destination, and each call appends its own "CI+ " to the pair.
    EXPECT_EQ(upgrade(5, 0), 1);
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), "credential b");
    EXPECT_THAT(installRequests(),
                ElementsAre(installRequest(onMedium("a"), 0), installRequest(onMedium("b"), 0)));
    EXPECT_FALSE(std::filesystem::exists(onMedium("b")));
    EXPECT_EQ(result.first, "HDCP CI+ CI+ ");
}

TEST_F(KeyUpgrade, CiPlusWithoutACredentialAsksForAnEmptySourceAndFails) {
    // This file sits in the right folder but lacks the ciplus_prod_ prefix, so it must be neither
    // installed nor deleted.
    writeFile(dir / "medium/CIPLUS/other.bin", "not a credential");

    EXPECT_EQ(upgrade(5, 0), 0);
    // The host is still asked, with an empty source, and its failure becomes the result 0.
    EXPECT_THAT(installRequests(), ElementsAre(installRequest("", 0)));
    EXPECT_EQ(result, FM::KeyUpgradeResult("HDCP ", "WIDEVINE CI+ "));
    EXPECT_EQ(readFile(dir / "medium/CIPLUS/other.bin"), "not a credential");
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), "<missing>");
}

TEST_F(KeyUpgrade, CiPlusMatchesNoHiddenFile) {
    // The pattern is widened because the usual prefix would rule out a hidden file by itself.
    // Under the usual globbing rules a star does not match a leading dot, so even *.bin must pass
    // over .hidden.bin.
    FM::CI_PLUS_PROD_SRC_PATH = "/CIPLUS/*.bin";
    writeFile(dir / "medium/CIPLUS/.hidden.bin", "hidden");

    EXPECT_EQ(upgrade(5, 0), 0);
    EXPECT_THAT(installRequests(), ElementsAre(installRequest("", 0)));
    EXPECT_EQ(readFile(dir / "medium/CIPLUS/.hidden.bin"), "hidden");
}

class KeyUpgradeStatus : public KeyUpgrade, public testing::WithParamInterface<int> {};

TEST_P(KeyUpgradeStatus, TheStatusDecidesTheResultAndTheCredentialIsConsumedEitherWay) {
    const int status = GetParam();
    hostsim::factoryMode().keyUpgradeStatus = status;
    writeFile(onMedium("a"), "credential a");
    writeFile(onMedium("b"), "credential b");

    // Status 0 from the host means success and becomes 1; a nonzero status becomes 0 and moves the
    // "CI+ " mark to the second string.
    EXPECT_EQ(upgrade(5, 0), status == 0 ? 1 : 0);
    EXPECT_EQ(result.first, status == 0 ? "HDCP CI+ " : "HDCP ");
    EXPECT_EQ(result.second, status == 0 ? "WIDEVINE " : "WIDEVINE CI+ ");
    EXPECT_THAT(installRequests(), ElementsAre(installRequest(onMedium("a"), 0)));
    // The credential is gone even after a failed install, so a repeated call would go on to b and
    // not try a again.
    EXPECT_FALSE(std::filesystem::exists(onMedium("a")));
    EXPECT_EQ(readFile(onMedium("b")), "credential b");
}

INSTANTIATE_TEST_SUITE_P(Statuses, KeyUpgradeStatus, testing::Values(0, 1, 2, 255));

TEST_F(KeyUpgrade, CiPlusFromTheEepromFolderLeavesTheMediumAlone) {
    writeFile(eepromCopy(), "credential from eeprom");
    writeFile(onMedium("a"), "credential a");

    EXPECT_EQ(upgrade(5, 1), 1);
    // The whole journal is compared, which also proves that the base's UpgradeByKey is not called.
    // The file name lookup has to come first, as the source path is built from it.
    EXPECT_THAT(Journal::entries(), ElementsAre("GetKeyFileName(" + FM::CI_PLUS_PROD_DST_PATH + ")",
                                                installRequest(eepromCopy(), 1)));
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), "credential from eeprom");
    // The temporary copy is consumed just like a credential on the medium, while the medium's own
    // file stays.
    EXPECT_FALSE(std::filesystem::exists(eepromCopy()));
    EXPECT_EQ(readFile(onMedium("a")), "credential a");
    EXPECT_EQ(result.first, "HDCP CI+ ");
}

TEST_F(KeyUpgrade, CiPlusFromTheEepromFolderFailsWhenTheHostFails) {
    // A nonzero status stands for a failed install, and the temporary copy is still expected to be
    // deleted below.
    hostsim::factoryMode().keyUpgradeStatus = 3;
    writeFile(eepromCopy(), "credential from eeprom");

    EXPECT_EQ(upgrade(5, 1), 0);
    EXPECT_EQ(result.second, "WIDEVINE CI+ ");
    EXPECT_FALSE(std::filesystem::exists(eepromCopy()));
}

// Follows a credential from the key file to its destination. It does without the fixture because
// the key file must be written before the customer is constructed, which is when it is read.
TEST(KeyUpgradeFromEeprom, TheCredentialTheKeyFileHeldIsInstalled) {
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};
    hostsim::placeFactoryFilesUnder(dir.path());
    std::string eeprom(1024, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so a slightly wrong
    // offset gives different content. Byte 37, for example, is 259, stored as 3.
    for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<char>(i * 7);
    writeFile(hostsim::factoryMode().eepromKeyFile, eeprom);

    auto customer = factorytest::makeCustomer();
    const ST_KEY_EEPROM_INFO& record = customer->m_vKeyInfo[FM::EN_KEY_UPGRADE_CIPLUS].front();
    FM::KeyUpgradeResult result;
    EXPECT_EQ(customer->UpgradeByKey(FM::EN_KEY_UPGRADE_CIPLUS, result, 1), 1);
    // Offset and length come from the registered record, so the check holds wherever the record
    // places the credential.
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), eeprom.substr(record.u16Offset, record.u16Length));
}

struct RootCase {
    const char* root;   // the medium's mount folder, taken literally
    const char* decoy;  // a folder the root would match as a pattern, sorting first
};

// Shows both folder names when a case fails, which a raw dump of the two pointers would not.
std::ostream& operator<<(std::ostream& out, const RootCase& c) {
    return out << "root " << c.root << ", decoy " << c.decoy;
}

class KeyUpgradeRoot : public KeyUpgrade, public testing::WithParamInterface<RootCase> {};

TEST_P(KeyUpgradeRoot, TheStorageRootIsTakenLiterally) {
    const std::string root = dir / GetParam().root;
    const std::string decoy = dir / GetParam().decoy;
    customer->m_strStorageRoot = root;
    // The decoy's credential is named a and the medium's b, so a search that took the root as a
    // pattern would find the wrong file. The decoy must also survive the call.
    writeFile(credential(root, "b"), "the medium's credential");
    writeFile(credential(decoy, "a"), "another folder's credential");

    EXPECT_EQ(upgrade(5, 0), 1);
    EXPECT_THAT(installRequests(), ElementsAre(installRequest(credential(root, "b"), 0)));
    EXPECT_EQ(readFile(FM::CI_PLUS_PROD_DST_PATH), "the medium's credential");
    EXPECT_EQ(readFile(credential(decoy, "a")), "another folder's credential");
}

// Unescaped, usb[12] and usb\x would not match their own folders at all: the brackets stand for
// one character and the backslash just quotes the x. The star and the question mark would match
// both folders, and "!" (0x21) sorts before either.
INSTANTIATE_TEST_SUITE_P(Metacharacters, KeyUpgradeRoot,
                         testing::Values(RootCase{"usb*", "usb!"}, RootCase{"usb[12]", "usb1"},
                                         RootCase{"usb?", "usb!"}, RootCase{"usb\\x", "usbx"}));

}  // namespace
