// The stand-in host itself: a scenario is what the host's own operations then report,
// the world guard puts the start state back, idle bodies answer zero and are
// journalled, and the typed change log and state copies follow the host's changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "host/MW_PVRFileSystem.h"
#include "host/Tavo_Control.h"
#include "host/Tavo_Factory_Mode.h"
#include "host/Tavo_Picture.h"
#include "host/Tavo_System_Database.h"
#include "hostsim/ChangeLog.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/HostState.h"
#include "hostsim/Journal.h"
#include "hostsim/Scenario.h"

namespace {

using hostsim::HostChange;
using Kind = hostsim::HostChange::Kind;
using testing::ElementsAre;

HXL_INPUT_SOURCE_TYPE source(int number) { return static_cast<HXL_INPUT_SOURCE_TYPE>(number); }

// Reads through the host's own database service, so the scenario in force must have one: after
// noDatabase() the pointer is null. The service takes the source by address, hence the local copy.
ST_PICTURE_MODE_SETTING recordOf(int number) {
    ST_PICTURE_MODE_SETTING record{};
    HXL_INPUT_SOURCE_TYPE which = source(number);
    Tavo_Control_common::GetTavoSystemDatabase()->GetPictureModeRecord(&record, &which);
    return record;
}

TEST(HostSimScenario, TheHostsOwnOperationsReportWhatTheScenarioSet) {
    // The result has to be kept in a variable. It guards the scenario, and as an unnamed temporary
    // it would put the start state back before the first check.
    const auto world = hostsim::Scenario()
                           .currentSource(16)
                           .sources({2, 16})
                           .pictureMode(16, 12)
                           .colourTemperature(16, 3, 2)
                           .words(2, 16, {1, 2, 3, 4, 5, 6})
                           .modeBacklights(70)
                           .build();
    auto* control = Tavo_Control::GetInstance();
    EXPECT_EQ(control->GetCurrentInputSource(), source(16));
    const ST_INPUT_SOURCE_INFO* table = control->GetInputSourceTable();
    for (int number = 0; number < HXL_INPUT_SOURCE_NUM; ++number) {
        // The list given to sources() is the complete set: sources that are not named are reported
        // as absent.
        EXPECT_EQ(table[number].u32Exist, number == 2 || number == 16 ? 1u : 0u) << "source " << number;
    }
    const auto record = recordOf(16);
    EXPECT_EQ(record.u32CurrentMode, 12u) << "an index beyond the modes is a scenario too";
    EXPECT_EQ(record.astMode[3].eColorTemp, 2u);
    EXPECT_EQ(record.astMode[2].eColorTemp, 1u) << "the other modes keep the start state";
    EXPECT_EQ(record.astMode[9].u8Backlight, 70);
    // Six different values, so that a swapped gain, offset or colour shows. Temperature 2 and
    // source 16 are the place the scenario filled.
    std::uint16_t words[6] = {};
    Tavo_Factory_Mode factoryMode;
    factoryMode.GetWBGainOffsetEx(static_cast<Tavo_Picture::COLOR_TEMPERATURE>(2), &words[0], &words[1],
                                  &words[2], &words[3], &words[4], &words[5], source(16));
    EXPECT_THAT(words, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(hostsim::Journal::entriesStartingWith("GetWBGainOffsetEx(2,16)").size() == 1)
        << "the scenario's own settings are not in the journal";
}

// The inner blocks matter: the guard works when it is destroyed, so the checks after each closing
// brace see the start state again.
TEST(HostSimScenario, MissingServicesAreAbsentAndTheGuardPutsThemBack) {
    {
        const auto world = hostsim::Scenario()
                               .noDatabase()
                               .noFactoryMode()
                               .noNetwork()
                               .backlight(9)
                               .currentSource(0)
                               .build();
        EXPECT_EQ(Tavo_Control_common::GetTavoSystemDatabase(), nullptr);
        EXPECT_EQ(Tavo_Control_common::GetTavoFactoryMode(), nullptr);
        EXPECT_EQ(Tavo_Control_common::GetTavoNetwork(), nullptr);
        EXPECT_EQ(hostsim::hostState().backlight, 9u);
    }
    // Checks the type as well as the presence: the database put back must again be the customer
    // kind, not just some database.
    EXPECT_NE(dynamic_cast<Tavo_System_Database_DVB_Customer*>(Tavo_Control_common::GetTavoSystemDatabase()),
              nullptr);
    EXPECT_NE(Tavo_Control_common::GetTavoFactoryMode(), nullptr);
    EXPECT_NE(Tavo_Control_common::GetTavoNetwork(), nullptr);
    // Source 23 and backlight 50 belong to the start state; the scenario above had set 0 and 9.
    EXPECT_EQ(Tavo_Control::GetInstance()->GetCurrentInputSource(), source(23));
    EXPECT_EQ(hostsim::hostState().backlight, 50u);
    {
        // Here a database is installed that is not of the customer kind, so code that casts to
        // that kind gets null.
        const auto world = hostsim::Scenario().plainDatabase().build();
        EXPECT_EQ(
            dynamic_cast<Tavo_System_Database_DVB_Customer*>(Tavo_Control_common::GetTavoSystemDatabase()),
            nullptr);
    }
}

TEST(HostSimScenario, APlaceBeyondTheTablesThrowsAndLeavesTheStartState) {
    // currentSource(0) is valid and comes before the bad place, yet the last check still finds
    // source 23, so a scenario that throws leaves no part of itself behind. Mode 10 is refused as
    // a place in the table, whereas pictureMode takes 12, because there it is only a stored value.
    EXPECT_THROW(hostsim::Scenario().currentSource(0).colourTemperature(23, 10, 1).build(),
                 std::out_of_range);
    // The count of sources is one past the last valid number, and -1 below is one before the
    // first.
    EXPECT_THROW(hostsim::Scenario().pictureMode(HXL_INPUT_SOURCE_NUM, 0).build(), std::out_of_range);
    EXPECT_THROW(hostsim::Scenario().sources({-1}).build(), std::out_of_range);
    EXPECT_EQ(hostsim::hostState().currentSource, source(23));
}

TEST(HostSimIdleBody, AnIdleBodyIsJournalledAndAnswersZero) {
    // A plain world without a scenario: the journal starts empty, so the list below is everything
    // this test caused.
    const hostsim::HostSim world;
    MW_PVRFileSystem pvr;
    EXPECT_EQ(pvr.Init(), 0);
    EXPECT_EQ(pvr.GetMountPath(), "");
    // The constructor is journalled as well, which makes three entries for two calls. For a string
    // the zero answer is the empty string.
    EXPECT_THAT(hostsim::Journal::entries(), ElementsAre("MW_PVRFileSystem()", "MW_PVRFileSystem::Init()",
                                                         "MW_PVRFileSystem::GetMountPath()"));
}

TEST(HostSimChanges, EachChangeIsLoggedTypedInOrderWithItsValueInTheState) {
    const hostsim::HostSim world;
    Tavo_Picture picture;
    Tavo_Factory_Mode factoryMode;
    picture.SetBacklight(61);
    Tavo_Control::GetInstance()->SetInputSource(source(2), 0, 0, 0, 0, 0);
    factoryMode.SetWBGainOffsetEx(static_cast<Tavo_Picture::COLOR_TEMPERATURE>(0), 7, 7, 7, 7, 7, 7,
                                  source(2));
    // The record is read in full, changed in one field and written back, so its other fields keep
    // their values. The write is logged as one change for the whole record.
    auto record = recordOf(2);
    record.u32CurrentMode = 4;
    HXL_INPUT_SOURCE_TYPE which = source(2);
    Tavo_Control_common::GetTavoSystemDatabase()->WritePictureModeRecord(&record, &which);
    picture.GetBacklight();  // a read changes nothing

    // The numbers after the kind are the source and then, for the white balance words, the colour
    // temperature. The reads made by recordOf and GetBacklight leave no entry.
    EXPECT_THAT(
        hostsim::ChangeLog::take(),
        ElementsAre(HostChange{Kind::Backlight}, HostChange{Kind::InputSource, 2},
                    HostChange{Kind::WhiteBalanceWords, 2, 0}, HostChange{Kind::PictureModeRecord, 2}));
    EXPECT_TRUE(hostsim::ChangeLog::take().empty()) << "take empties the log";
    const auto state = hostsim::hostState();
    EXPECT_EQ(state.backlight, 61u);
    EXPECT_EQ(state.currentSource, source(2));
    // This key is temperature first, then source, the reverse of the order in the logged change.
    EXPECT_EQ(state.whiteBalance.at({0, 2}).u16BlueOffset, 7);
    EXPECT_EQ(state.pictureModes.at(2).u32CurrentMode, 4u);
}

// A meter reads the state on a thread of its own while the console changes it; each
// copy it takes holds a value the console wrote, in the order written.
TEST(HostSimChanges, AnotherThreadReadsTheStateWhileTheHostChangesIt) {
    // Starts at 1 and not at the usual 50: a meter that read 50 before the first write would then
    // see 1 and report the values as out of order.
    const auto world = hostsim::Scenario().backlight(1).build();
    Tavo_Picture picture;
    unsigned long lastSeen = 0;
    bool inOrder = true;
    {
        // lastSeen and inOrder are plain variables that only this thread touches while it runs.
        // The jthread's destructor at the end of the block requests the stop and joins, so the
        // checks below read them without a race.
        std::jthread meter([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const unsigned long seen = hostsim::hostState().backlight;
                inOrder = inOrder && seen >= lastSeen && seen >= 1 && seen <= 100;
                lastSeen = seen;
            }
        });
        for (unsigned long level = 1; level <= 100; ++level) picture.SetBacklight(level);
    }
    EXPECT_TRUE(inOrder);
    // Not an equality: the meter may be stopped before it sees the last level, or before it reads
    // at all, which leaves 0.
    EXPECT_LE(lastSeen, 100u);
}

}  // namespace
