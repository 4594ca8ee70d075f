// Building the factory-mode customer: the key table it registers, the order of its
// host calls, and the MAC check thread it starts last.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "FactoryCustomer.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "hostsim/FactoryModeSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace {

using factorytest::makeCustomer;
using hostsim::Journal;
using testing::ElementsAre;
using testing::ElementsAreArray;

using FM = Tavo_Factory_Mode;

struct KeyRow {
    const char* name;
    const std::string* destination;
    unsigned char flag;
    int list;
};

// Registration order.
const KeyRow keyTable[] = {
    {"HDCP", &FM::HDCP_DST_PATH, 0, 2},
    {"WIDI_HDCP", &FM::HDCP2_DST_PATH, 1, 1},
    {"CIPLUS", &FM::CI_PLUS_PROD_DST_PATH, 1, 5},
    {"WIDEVINE_KEYBOX", &FM::WIDEVINE_DST_PATH, 1, 3},
    {"ENS_ULPK_MAC", &FM::TMP_ESN_ULPK_MAC, 1, 0},
    {"PRODUCTION_ID", &FM::PRODUCTION_ID_DST_PATH, 1, 6},
};

class Construction : public testing::Test {
protected:
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};

    Construction() { hostsim::placeFactoryFilesUnder(dir.path()); }
};

TEST_F(Construction, EachListButFourHoldsItsOneRecord) {
    auto customer = makeCustomer();
    for (int list = 0; list < FM::EN_KEY_UPGRADE_NUM; ++list) {
        EXPECT_EQ(customer->m_vKeyInfo[list].size(), list == 4 ? 0u : 1u) << "list " << list;
    }
    for (const KeyRow& row : keyTable) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(customer->m_vKeyInfo[row.list].size(), 1u);
        const ST_KEY_EEPROM_INFO& record = customer->m_vKeyInfo[row.list].front();
        EXPECT_EQ(record.strName, row.name);
        EXPECT_EQ(record.strDstPath, *row.destination);
        EXPECT_EQ(record.u8ExportToTmp, row.flag);
    }
    EXPECT_TRUE(customer->m_strStorageRoot.empty());
}

TEST_F(Construction, RegistersTheRowsInTableOrderThenReadsTheKeyFileThenChecksTheMac) {
    auto customer = makeCustomer();
    std::vector<std::string> expected;
    for (const KeyRow& row : keyTable) {
        expected.push_back("CreateKeyInfoForEEPROM(" + std::string(row.name) + "," + *row.destination + "," +
                           std::to_string(row.flag) + ")");
    }
    expected.push_back("ReadKeyEEPROM_FILE()");
    // The stand-in's interface holds a good address: one read and the thread ends.
    expected.push_back("GetEthMacAddress()");
    EXPECT_THAT(Journal::entries(), ElementsAreArray(expected));
    // The key file is read against all six records, not fewer.
    EXPECT_EQ(hostsim::factoryMode().recordsAtEepromRead, 6u);
}

TEST_F(Construction, TheKeyFileIsReadAgainstTheRegisteredFlags) {
    // Every category's bytes are in the EEPROM key file; the host copies out those
    // registered with a nonzero flag.
    std::string eeprom(1024, '\0');
    for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<char>('A' + i % 26);
    factorytest::writeFile(hostsim::factoryMode().eepromKeyFile, eeprom);

    auto customer = makeCustomer();
    for (const KeyRow& row : keyTable) {
        SCOPED_TRACE(row.name);
        const ST_KEY_EEPROM_INFO& record = customer->m_vKeyInfo[row.list].front();
        const std::string copy = factorytest::readFile(
            FM::strTmpEEPROMFolder + "eeprom_" + std::filesystem::path(*row.destination).filename().string());
        if (row.flag == 0) {
            EXPECT_EQ(copy, "<missing>");
        } else {
            EXPECT_EQ(copy, eeprom.substr(record.u16Offset, record.u16Length));
        }
    }
}

TEST_F(Construction, WorksThroughTheBaseAsTheHostHoldsIt) {
    std::unique_ptr<FM> service = makeCustomer();
    FM::KeyUpgradeResult result;
    // Category 4 is the customer's: the base would have called the host.
    EXPECT_EQ(service->UpgradeByKey(FM::EN_KEY_UPGRADE_RESERVED, result, 0), 1);
    EXPECT_TRUE(Journal::entriesStartingWith("UpgradeByKey").empty());
    service.reset();  // through the base's virtual destructor
}

// Makes every new thread ask for three quarters of the address space as its stack, so
// that pthread_create fails with the process's default attributes, as it does when
// memory is exhausted.
void exhaustThreadStacks() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::numeric_limits<std::size_t>::max() / 4 * 3);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

TEST(ConstructionDeathTest, AbortsWithBothLinesWhenTheMacThreadCannotStart) {
    EXPECT_DEATH(
        {
            // The lines go to standard output; the death test reads standard error.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            exhaustThreadStacks();
            Tavo_Factory_Mode_Customer customer;
        },
        "\\[PTHREAD\\] \\./src/Tavo_Factory_Mode_Customer: [0-9]+: "
        "pthread_create\\(&tid,NULL, CheckMacAfterUpgrate,\\(void\\*\\)NULL\\): [^\n]+\n"
        "ASSERT FAIL: \\./src/Tavo_Factory_Mode_Customer "
        "void Tavo_Factory_Mode_Customer::RecoveryMacAfterUpgrate\\(\\) [0-9]+\n");
}

}  // namespace
