/*
 * Checks that the customer subclasses hand construction, destruction and calls on to the host's
 * base classes. Each test sets up a HostSim, drives an object mainly through a base pointer or
 * reference, and then compares what the Journal recorded, in order, with the entries it expects.
 * The lifecycle and player tests are tables, with a row for each class and a new HostSim for each
 * row, so no row sees another's entries. The two tests on MW_PVRFileSystem_Customer look at
 * returned values and at the object's own fields instead of the journal.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MW_DTV_AVMonitor_Customer.h"
#include "MW_PVRFileSystem_Customer.h"
#include "Tavo_AV_Player_Customer.h"
#include "Tavo_BacklightControl_Customer.h"
#include "Tavo_COMP_Player_Customer.h"
#include "Tavo_HDMI_Player_Customer.h"
#include "Tavo_MWE_Customer.h"
#include "Tavo_PC_Player_Customer.h"
#include "Tavo_SCART_Player_Customer.h"
#include "Tavo_SSSound_Customer.h"
#include "Tavo_SV_Player_Customer.h"
#include "Tavo_Timer_Customer.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"
#include "hostsim/TavoSim.h"

namespace {

using hostsim::Journal;
using ::testing::ElementsAre;

// The host owns each customer object as its base class and deletes it that way.
template <typename Customer, typename Base>
void createThenDeleteAsBase() {
    // The implicit conversion compiles only while Customer derives publicly from Base. Deleting
    // through Base reaches the customer's destructor only if Base's destructor is virtual.
    Base* object = new Customer();
    delete object;
}

// A row of the lifecycle table. The template instance in createThenDelete fixes both types, so
// rows with unrelated bases fit in one vector.
struct Lifecycle {
    const char* customer;
    std::function<void()> createThenDelete;
    std::vector<std::string> journal;  // the host's constructors, then its destructors
    int tavoObjects;                   // Tavo constructed and destroyed on the way
};

// The journal is compared as a whole, so an extra, missing or reordered entry fails the row.
// Destructor entries are not always the mirror of the constructors: the AV, SCART and SV players
// expect only ~Tavo_Player(), while COMP, HDMI and PC expect their own source base's destructor
// before it.
TEST(SubclassFamily, ConstructionAndDestructionRunTheHostBasesAndNothingElse) {
    const std::vector<Lifecycle> family = {
        {"Tavo_AV_Player_Customer",
         createThenDeleteAsBase<Tavo_AV_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_AV_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_COMP_Player_Customer",
         createThenDeleteAsBase<Tavo_COMP_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_COMP_Player()", "~Tavo_COMP_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_HDMI_Player_Customer",
         createThenDeleteAsBase<Tavo_HDMI_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_HDMI_Player()", "~Tavo_HDMI_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_PC_Player_Customer",
         createThenDeleteAsBase<Tavo_PC_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_PC_Player()", "~Tavo_PC_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_SCART_Player_Customer",
         createThenDeleteAsBase<Tavo_SCART_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_SCART_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_SV_Player_Customer",
         createThenDeleteAsBase<Tavo_SV_Player_Customer, Tavo_Player>,
         {"Tavo_Player()", "Tavo_SV_Player()", "~Tavo_Player()"},
         1},
        {"Tavo_BacklightControl_Customer",
         createThenDeleteAsBase<Tavo_BacklightControl_Customer, Tavo>,
         {"Tavo_BacklightControl()", "~Tavo_BacklightControl()"},
         1},
        {"Tavo_SSSound_Customer",
         createThenDeleteAsBase<Tavo_SSSound_Customer, Tavo>,
         {"Tavo_SSSound()", "~Tavo_SSSound()"},
         1},
        {"Tavo_Timer_Customer",
         createThenDeleteAsBase<Tavo_Timer_Customer, Tavo>,
         {"Tavo_Timer()", "~Tavo_Timer()"},
         1},
        // Tavo_MWE is wholly inline in the host's headers: only Tavo's own code runs.
        {"Tavo_MWE_Customer", createThenDeleteAsBase<Tavo_MWE_Customer, Tavo>, {}, 1},
        {"MW_PVRFileSystem_Customer",
         createThenDeleteAsBase<MW_PVRFileSystem_Customer, MW_PVRFileSystem>,
         {"MW_PVRFileSystem()", "~MW_PVRFileSystem()"},
         0},
    };
    for (const auto& member : family) {
        SCOPED_TRACE(member.customer);
        // Must be made anew inside the loop: the expected journal and the Tavo counts are for one
        // object, not running totals over the rows.
        hostsim::HostSim sim;
        member.createThenDelete();
        EXPECT_EQ(Journal::entries(), member.journal);
        EXPECT_EQ(hostsim::tavo().constructed, member.tavoObjects);
        EXPECT_EQ(hostsim::tavo().destroyed, member.tavoObjects);
    }
}

// The values 3 and 7 differ, so swapping the first two arguments would change the journal's text.
TEST(SubclassFamily, AVMonitorPassesItsThreeArgumentsOnUnchangedAndInOrder) {
    hostsim::HostSim sim;
    char demuxStorage = 0;
    // Only the address matters here: it is non-null and belongs to this test, and no real demux
    // stands behind it.
    auto* demux = reinterpret_cast<hxl_demux*>(&demuxStorage);
    // The text of a pointer depends on the standard library, so it is produced at run time rather
    // than written into the expected entry.
    std::ostringstream demuxText;
    demuxText << static_cast<const void*>(demux);

    MW_DTV_AVMonitor* monitor = new MW_DTV_AVMonitor_Customer(static_cast<HXL_SCALER_WIN>(3),
                                                              static_cast<HXL_DECODER_PATH>(7), demux);
    // Deleted before the journal is read, because the destructor's entry is part of what is
    // expected.
    delete monitor;

    EXPECT_THAT(Journal::entries(),
                ElementsAre("MW_DTV_AVMonitor(3,7," + demuxText.str() + ")", "~MW_DTV_AVMonitor()"));
}

// A player and the class names its journal entries must carry. FinetuneOverscan has its own owner
// because the PC player leaves that one to Tavo_Player, unlike the other five.
struct PlayerCase {
    const char* base;
    std::function<std::unique_ptr<Tavo_Player>()> create;
    const char* finetuneOverscanOwner;
};

// The video-path operations that a source player takes over, called in slot order,
// framed by two that stay with Tavo_Player.
void callVideoPath(Tavo_Player& player) {
    // Both structures are zeroed, so the calls never receive indeterminate values.
    hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO arc{};
    ST_VIDEO_INFO info{};
    const auto source = static_cast<HXL_INPUT_SOURCE_TYPE>(0);
    player.Init(source, HXL_SCALER_MAIN_WINDOW);
    player.InitVideoOut(source, HXL_SCALER_MAIN_WINDOW);
    player.FinalizeVideoOut();
    player.SetAspectRatio(arc);
    player.GetAspectRatio(arc);
    player.FinetuneOverscan(arc);
    player.IsSignalStable();
    player.GetVideoInfo(&info);
    player.RefreshWindow();
    player.DoVideoInit(source, HXL_SCALER_MAIN_WINDOW);
    player._Finalize();
    player.Suspend();
}

// The twelve calls of callVideoPath must give twelve entries in the same order. For the PC row,
// GetAspectRatio is expected as Tavo_PC_Player::GetAspectRatio(), the next entry as
// Tavo_Player::FinetuneOverscan(), and the one after it as Tavo_PC_Player::IsSignalStable().
TEST(SubclassFamily, EachPlayerReachesItsSourceBaseForTheVideoPathAndTavoPlayerForTheRest) {
    const std::vector<PlayerCase> players = {
        {"Tavo_AV_Player", [] { return std::make_unique<Tavo_AV_Player_Customer>(); }, "Tavo_AV_Player"},
        {"Tavo_COMP_Player", [] { return std::make_unique<Tavo_COMP_Player_Customer>(); },
         "Tavo_COMP_Player"},
        {"Tavo_HDMI_Player", [] { return std::make_unique<Tavo_HDMI_Player_Customer>(); },
         "Tavo_HDMI_Player"},
        {"Tavo_PC_Player", [] { return std::make_unique<Tavo_PC_Player_Customer>(); }, "Tavo_Player"},
        {"Tavo_SCART_Player", [] { return std::make_unique<Tavo_SCART_Player_Customer>(); },
         "Tavo_SCART_Player"},
        {"Tavo_SV_Player", [] { return std::make_unique<Tavo_SV_Player_Customer>(); }, "Tavo_SV_Player"},
    };
    for (const auto& player : players) {
        SCOPED_TRACE(player.base);
        hostsim::HostSim sim;
        // Declared after sim, so it is destroyed first and its destructors still run while the
        // HostSim exists.
        const auto object = player.create();
        // Drops the constructors' entries, which would otherwise stand before Init in the exact
        // comparison below.
        Journal::clear();

        callVideoPath(*object);

        const std::string base = player.base;
        EXPECT_THAT(
            Journal::entries(),
            ElementsAre("Tavo_Player::Init()", base + "::InitVideoOut()", base + "::FinalizeVideoOut()",
                        base + "::SetAspectRatio()", base + "::GetAspectRatio()",
                        std::string(player.finetuneOverscanOwner) + "::FinetuneOverscan()",
                        base + "::IsSignalStable()", base + "::GetVideoInfo()", base + "::RefreshWindow()",
                        base + "::DoVideoInit()", base + "::_Finalize()", "Tavo_Player::Suspend()"));
    }
}

// The base's inline operations are built into the library and reached through the
// customer's table there, as the host calls them. A call on an object whose type the
// compiler can see would run the test's own inlined copy of the host's header instead;
// a pointer read from a volatile hides the type.
MW_PVRFileSystem& throughTheLibrarysTable(MW_PVRFileSystem_Customer& customer) {
    // The volatile belongs to the pointer, not to the object it points to, so the reference
    // returned is an ordinary one.
    MW_PVRFileSystem* volatile opaque = &customer;
    return *opaque;
}

TEST(SubclassFamily, PVRSortDirectionReadsTheBasesValue) {
    hostsim::HostSim sim;
    MW_PVRFileSystem_Customer customer;
    MW_PVRFileSystem& fileSystem = throughTheLibrarysTable(customer);

    EXPECT_EQ(fileSystem.IsMetadataSortAscending(), 1) << "the base starts ascending";
    // Written past the setter, so that only the library's read can show it.
    for (const unsigned char ascending : {0, 7, 1}) {
        // Starting from 1, each value differs from the one before, so a stale read shows. The 7
        // shows that the byte comes back as it is, not reduced to 0 or 1, and ending on 1 makes
        // the setter's 0 below a visible change.
        customer.m_u8SortAscending = ascending;
        EXPECT_EQ(fileSystem.IsMetadataSortAscending(), ascending);
    }
    fileSystem.SetMetadataSortAscending(0);
    EXPECT_EQ(fileSystem.IsMetadataSortAscending(), 0);
}

TEST(SubclassFamily, PVRSkipTableClearEmptiesTheTableAndKeepsItsStorage) {
    hostsim::HostSim sim;
    MW_PVRFileSystem_Customer customer;
    MW_PVRFileSystem& fileSystem = throughTheLibrarysTable(customer);
    for (std::uint32_t entry = 0; entry < 5; ++entry) fileSystem.SkipTableAdd({entry * 1000, entry * 10});
    // Taken after the five additions, since growing the table may move its storage, and before the
    // clear, so that the two can be compared.
    const auto* storage = customer.m_skipTable.data();
    const auto capacity = customer.m_skipTable.capacity();

    fileSystem.SkipTableClear();

    EXPECT_EQ(fileSystem.SkipTableGetCount(), 0u);
    // The same address and capacity mean that the clear neither released nor reallocated the
    // buffer; a table swapped for an empty one would fail here.
    EXPECT_EQ(customer.m_skipTable.data(), storage);
    EXPECT_EQ(customer.m_skipTable.capacity(), capacity);
    // A count of 1, not 6, shows that the table is filled again from its start after a clear.
    fileSystem.SkipTableAdd({7, 8});
    EXPECT_EQ(fileSystem.SkipTableGetCount(), 1u);
}

}  // namespace
