// The host calls the customer objects through virtual tables compiled into its own
// library, so every listed virtual operation must sit in the slot the host expects,
// and no table may hold a slot more. The expected tables below are the documented
// slot orders; slots 0 and 1 are always the complete and the deleting destructor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ExportedObject.h"
#include "MW_DTV_AVMonitor_Customer.h"
#include "MW_PVRFileSystem_Customer.h"
#include "Tavo_AV_Player_Customer.h"
#include "Tavo_BacklightControl_Customer.h"
#include "Tavo_CEC_Customer.h"
#include "Tavo_COMP_Player_Customer.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "Tavo_HDMI_Player_Customer.h"
#include "Tavo_MWE_Customer.h"
#include "Tavo_PC_Player_Customer.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_SCART_Player_Customer.h"
#include "Tavo_SSSound_Customer.h"
#include "Tavo_SV_Player_Customer.h"
#include "Tavo_Timer_Customer.h"
#include "Tavo_UartDebug_Customer.h"
#include "hostsim/HostSim.h"

namespace {

// Cannot equal an expected slot, as the lowest one compared is 2, so a non-virtual operation fails
// the comparison.
constexpr std::ptrdiff_t notVirtual = -1;
// Listed operations are therefore counted from slot 2.
constexpr std::ptrdiff_t destructorSlots = 2;

// The slot a pointer to a virtual member function designates. Under the Itanium C++
// ABI such a pointer holds 1 + the operation's byte offset in the virtual table; the
// ARM variant keeps the virtual flag in the adjustment word instead (code addresses
// use bit 0 there) and the plain byte offset in the pointer word.
template <typename Member>
std::ptrdiff_t slotOf(Member member) {
    // Rejects data members and plain function pointers at compile time, since their representation
    // has no slot to decode.
    static_assert(std::is_member_function_pointer_v<Member>);
    struct Representation {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    };
    // Guards the copy below: the decoding holds only where a member pointer is exactly two words,
    // the pointer and the adjustment.
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation value{};
    // Copies the bytes because the language offers no conversion from a member function pointer to
    // integers.
    std::memcpy(&value, &member, sizeof value);
    // Table entries are pointer-sized, so dividing a byte offset by this gives a slot number on
    // both 32-bit and 64-bit builds.
    constexpr auto word = static_cast<std::ptrdiff_t>(sizeof(void*));
#if defined(__arm__) || defined(__aarch64__)
    // On 64-bit ARM, slot 2 is stored as ptr 16 with bit 0 of adj set, and 16 / 8 gives 2. For a
    // non-virtual operation that bit is clear and ptr is a code address, which must not be
    // divided.
    return (value.adj & 1) != 0 ? value.ptr / word : notVirtual;
#else
    // On a 64-bit build, slot 2 is stored as 17, and (17 - 1) / 8 gives 2; on a 32-bit build it is
    // 9, and (9 - 1) / 4 gives 2 as well. An even value is the address of a non-virtual function.
    return (value.ptr & 1) != 0 ? (value.ptr - 1) / word : notVirtual;
#endif
}

// Picks one overload by its function type.
template <typename Signature, typename Class>
Signature Class::*member(Signature Class::*pointer) {
    // Nothing is computed here: the explicit template arguments fix the parameter type, and the
    // compiler then selects the overload that matches it.
    return pointer;
}

// Pairs an operation's printed name with the slot the compiler gave it. The name serves only
// failure messages, while the position in the list sets the expected slot.
struct Slot {
    std::string operation;
    std::ptrdiff_t slot;
};

// Turns one operation name into both the label and the member pointer, so the two cannot drift
// apart. It works only for names with a single overload, because slotOf cannot deduce its template
// argument from an overloaded name.
#define SLOT(Class, operation) \
    Slot { #operation, slotOf(&Class::operation) }
// Needed where a name has several overloads. The last argument is the function type, return type
// first, such as std::uint16_t(std::uint16_t); form is only a label that tells the overloads apart
// in a failure message. A signature that no overload has does not compile.
#define OVERLOAD(Class, operation, form, ...) \
    Slot { #operation " (" form ")", slotOf(member <__VA_ARGS__, Class>(&Class::operation)) }

// The class's virtual table, as its exported symbol declares it: the offset-to-top
// and type-record words, then exactly the destructors and the listed operations. An
// object built by the library, when given, must use that very table.
void expectVirtualTable(const std::string& className, const std::vector<Slot>& operations,
                        const void* object = nullptr) {
    // Compares each operation's compiled slot with its place in the list: the entry at index 0
    // must be in slot 2, the entry at index 20 in slot 22. Adding, removing or swapping a virtual
    // function therefore shows up from the first place where the orders differ.
    for (std::size_t index = 0; index < operations.size(); ++index) {
        // EXPECT rather than ASSERT, so that one run reports every displaced operation and not
        // just the first. The message counts operations from 1, while the slots compared count
        // from 0 and include the destructors.
        EXPECT_EQ(operations[index].slot, destructorSlots + static_cast<std::ptrdiff_t>(index))
            << "operation " << index + 1 << ": " << operations[index].operation;
    }
    // Builds the Itanium C++ ABI's mangled name for a virtual table: "_ZTV", the length of the
    // class name, then the name. "Tavo_CEC_Customer" has 17 characters and gives
    // "_ZTV17Tavo_CEC_Customer". This form suits classes in the global namespace only, as nested
    // names are mangled differently.
    const std::string symbol = "_ZTV" + std::to_string(className.size()) + className;
    const auto table = tavotest::exportedObject(symbol);
    // Stops here when the symbol is not found, because the checks below read through the optional.
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(table.has_value());
    // The loop above cannot see a slot after the last listed one, but the symbol's size can. With
    // three operations the table has 2 + 2 + 3 = 7 words, which is 56 bytes on a 64-bit build; one
    // more virtual function would make it 64.
    EXPECT_EQ(table->size, (2 + destructorSlots + operations.size()) * sizeof(void*))
        << "the virtual table of " << className << " holds slots that are not listed";
    // Callers that cannot build an object leave the argument null and still get the slot and size
    // checks.
    if (object != nullptr) {
        const void* virtualTablePointer = nullptr;
        // Reads the object's first word, where this ABI keeps the virtual table pointer of a
        // polymorphic class. The argument must therefore be the address of the whole object, not
        // of some later base or member.
        std::memcpy(&virtualTablePointer, object, sizeof virtualTablePointer);
        // An object does not point at the start of the table symbol but at its first function
        // slot, past the offset-to-top and type-record words: 16 bytes in on a 64-bit build. A
        // different address means the object was given some other table, such as a second copy.
        EXPECT_EQ(virtualTablePointer, static_cast<const char*>(table->address) + 2 * sizeof(void*))
            << "a " << className << " built by the library uses another virtual table";
    }
}

// The operations shared by the player classes, in slot order. As a template it takes each member
// pointer through the player class under test, so a class whose own declarations move or hide an
// operation is caught, which a list built once from a common base would miss.
template <typename Player>
std::vector<Slot> playerInterface() {
    // The list has 41 operations, so they fill slots 2 to 42 and the table takes 45 words, or 360
    // bytes on a 64-bit build. The order is the check itself: entries must not be sorted or
    // grouped, and a new operation belongs where the host's table has it.
    return {
        SLOT(Player, Suspend),
        SLOT(Player, Init),
        SLOT(Player, Finalize),
        SLOT(Player, InitVideoOut),
        SLOT(Player, FinalizeVideoOut),
        SLOT(Player, SetUserOverScanMode),
        SLOT(Player, GetUserOverScanMode),
        SLOT(Player, isSupportedZoom),
        SLOT(Player, SetAspectRatio),
        SLOT(Player, GetAspectRatio),
        SLOT(Player, FinetuneOverscan),
        SLOT(Player, IsSignalStable),
        SLOT(Player, GetVideoInfo),
        SLOT(Player, GetVideoStandard),
        SLOT(Player, GetVideoStandardDetectionState),
        SLOT(Player, GetVideoSignalType),
        SLOT(Player, MonitorTTXClockMode),
        SLOT(Player, OpenTTX),
        SLOT(Player, CloseTTX),
        SLOT(Player, SendTTXCommand),
        SLOT(Player, OpenPAT),
        SLOT(Player, IsTTXMode),
        SLOT(Player, IsTTXChannel),
        SLOT(Player, IsTTXClockEnabled),
        SLOT(Player, IsTTXSubtitleChannel),
        SLOT(Player, SendMHEG5Command),
        SLOT(Player, SendMHEG5ICSCommand),
        SLOT(Player, GetMHEG5PFGContent),
        SLOT(Player, SetupTimezoneEnvVar),
        SLOT(Player, SetupLocaleEnvVar),
        SLOT(Player, noSignalCheck_Handler),
        SLOT(Player, isActive),
        SLOT(Player, ResetSignalCount),
        SLOT(Player, SetSwitchSourceLockWinFlag),
        SLOT(Player, GetSwitchSourceLockWinFlag),
        SLOT(Player, RefreshWindow),
        SLOT(Player, DoOpenTTX),
        SLOT(Player, DoVideoInit),
        SLOT(Player, GetCustomerAspectRatio),
        SLOT(Player, _PostVideoInit),
        SLOT(Player, _Finalize),
    };
}

// Checks the assumption behind destructorSlots. Were a class's destructor not virtual, its table
// would lack the two leading entries and the first operation would be in slot 0 instead of 2. The
// trait looks only at the type and needs no object, so the factory-mode class can take part
// without its thread being started, and no simulated host is set up.
TEST(VirtualSlotsOfDestructors, EveryCustomerClassHasAVirtualDestructor) {
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_UartDebug_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_Picture_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_Factory_Mode_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_CEC_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_AV_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_COMP_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_HDMI_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_PC_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_SCART_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_SV_Player_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_BacklightControl_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_SSSound_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_Timer_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Tavo_MWE_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<MW_DTV_AVMonitor_Customer>);
    EXPECT_TRUE(std::has_virtual_destructor_v<MW_PVRFileSystem_Customer>);
}

// Objects are built in a fresh stand-in host; the factory-mode customer is not,
// since building it starts the MAC check thread.
class VirtualSlots : public ::testing::Test {
protected:
    // As a fixture member it is built before each test body and destroyed after the body's local
    // objects, so the customer objects have a host for their whole life. GoogleTest makes a new
    // fixture for each test, so no host state passes between tests through it.
    hostsim::HostSim sim_;
};

// Three operations fill slots 2 to 4. The receive loop is never started: the operations are only
// named here, not called.
TEST_F(VirtualSlots, UartDebugCustomer) {
    using Console = Tavo_UartDebug_Customer;
    // The constructor is defined in the class's source file, not in its header, so the table
    // pointer stored in this object is the one that source file was built with.
    const Console console;
    // GetInstance is missing from the list because it is a static function and takes no slot.
    expectVirtualTable("Tavo_UartDebug_Customer",
                       {
                           SLOT(Console, CusUartDebug_Start),
                           SLOT(Console, uart_printf),
                           SLOT(Console, uart_putbuf),
                       },
                       &console);
}

// Covers the longest table among the Tavo services that are not players: 21 operations in slots 2
// to 22, which makes 25 words or 200 bytes on a 64-bit build.
TEST_F(VirtualSlots, PictureCustomer) {
    using Picture = Tavo_Picture_Customer;
    const Picture picture;
    // The _Debug variants do not follow their plain counterparts directly, and they come in the
    // order DecIncValue, Channel, Value, while the plain ones run Value, Channel, DecIncValue.
    // Tidying the list into pairs would make the test expect the wrong slots.
    expectVirtualTable("Tavo_Picture_Customer",
                       {
                           SLOT(Picture, SetPictureMode),
                           SLOT(Picture, SetCustomer),
                           SLOT(Picture, SetGammaParameter),
                           SLOT(Picture, CalGammaTable),
                           SLOT(Picture, SetScalerGammaTable),
                           SLOT(Picture, GetScalerMotion),
                           SLOT(Picture, PanelInitial),
                           SLOT(Picture, DynamicBacklightControlHandler),
                           SLOT(Picture, GetInput2FivePoint),
                           SLOT(Picture, HEX2Char),
                           SLOT(Picture, WhiteBalance_PassWord),
                           SLOT(Picture, WhiteBalance_Debug),
                           SLOT(Picture, WhiteBalance_Adjust_Value),
                           SLOT(Picture, WhiteBalance_Adjust_Channel),
                           SLOT(Picture, WhiteBalance_Adjust_DecIncValue),
                           SLOT(Picture, Lumo_Func_DecIncValue),
                           SLOT(Picture, WhiteBalance_Adjust_DecIncValue_Debug),
                           SLOT(Picture, WhiteBalance_Adjust_Channel_Debug),
                           SLOT(Picture, WhiteBalance_Adjust_Value_Debug),
                           SLOT(Picture, BackLight_Adjust_Value),
                           SLOT(Picture, Tavo_AUTH_MDString),
                       },
                       &picture);
}

// UpgradeByKey is the one operation expected, in slot 2, for a table of 5 words. The class's other
// methods, such as SetPanelSetting, must stay non-virtual: making one of them virtual adds a slot
// and fails the size check.
TEST_F(VirtualSlots, FactoryModeCustomer) {
    using Factory = Tavo_Factory_Mode_Customer;
    // No object is passed, so the table pointer comparison is skipped for this class.
    expectVirtualTable("Tavo_Factory_Mode_Customer", {SLOT(Factory, UpgradeByKey)});
}

// Takes its object from GetInstance, the way the class is normally reached, instead of building
// one on the stack. The instance is kept in a static pointer and so outlives this test's simulated
// host.
TEST_F(VirtualSlots, CecCustomer) {
    using Cec = Tavo_CEC_Customer;
    expectVirtualTable("Tavo_CEC_Customer",
                       {
                           SLOT(Cec, processRxCmdCustomer),
                           SLOT(Cec, GetCustomerByPassCECCmdStatus),
                       },
                       Cec::GetInstance());
}

// Builds one player and checks it against the shared list. The class name is passed as text as
// well, because the symbol name is made from it; it must be the name of the same type, or the size
// and table pointer checks look at another class.
template <typename Player>
void expectPlayer(const std::string& className) {
    // Adds the class name to each failure below, as several players are checked within one test
    // and share the same operation names.
    SCOPED_TRACE(className);
    const Player player;
    expectVirtualTable(className, playerInterface<Player>(), &player);
}

// These five add no operation of their own, so the shared list must account for their whole table;
// a class that gained a virtual function would fail on size.
TEST_F(VirtualSlots, PlayersHoldThePlayerInterface) {
    expectPlayer<Tavo_AV_Player_Customer>("Tavo_AV_Player_Customer");
    expectPlayer<Tavo_COMP_Player_Customer>("Tavo_COMP_Player_Customer");
    expectPlayer<Tavo_PC_Player_Customer>("Tavo_PC_Player_Customer");
    expectPlayer<Tavo_SCART_Player_Customer>("Tavo_SCART_Player_Customer");
    expectPlayer<Tavo_SV_Player_Customer>("Tavo_SV_Player_Customer");
}

// Kept apart from the other players because this table is one slot longer: 46 words instead of 45.
TEST_F(VirtualSlots, HdmiPlayerHoldsThePlayerInterfaceThenGetAudioSource) {
    using Hdmi = Tavo_HDMI_Player_Customer;
    const Hdmi player;
    std::vector<Slot> operations = playerInterface<Hdmi>();
    // Appended last, which puts it at index 41 and so in slot 43. The interface's own slots keep
    // their numbers, and code that knows only the shared interface is not affected by the
    // addition.
    operations.push_back(SLOT(Hdmi, GetAudioSource));
    expectVirtualTable("Tavo_HDMI_Player_Customer", operations, &player);
}

// With an empty list no slot is compared, so the size check carries the test: just the two header
// words and the two destructors, 4 words or 32 bytes on a 64-bit build. Any virtual function added
// to one of these classes makes its table larger and fails here.
TEST_F(VirtualSlots, ServicesWithoutOperationsOfTheirOwn) {
    const Tavo_BacklightControl_Customer backlight;
    const Tavo_SSSound_Customer sound;
    const Tavo_MWE_Customer mwe;
    expectVirtualTable("Tavo_BacklightControl_Customer", {}, &backlight);
    expectVirtualTable("Tavo_SSSound_Customer", {}, &sound);
    expectVirtualTable("Tavo_MWE_Customer", {}, &mwe);
}

// A single operation, Init, is expected in slot 2, directly after the destructors.
TEST_F(VirtualSlots, TimerCustomer) {
    const Tavo_Timer_Customer timer;
    expectVirtualTable("Tavo_Timer_Customer", {SLOT(Tavo_Timer_Customer, Init)}, &timer);
}

// Checks a table whose one listed operation, GetAvSyncTimeout, is in slot 2.
TEST_F(VirtualSlots, AVMonitorCustomer) {
    // This class is built with arguments, unlike the others here. After construction the test
    // reads only the table pointer and calls none of the object's operations.
    const MW_DTV_AVMonitor_Customer monitor(HXL_SCALER_MAIN_WINDOW, HXL_DECODER_PATH_MAIN, nullptr);
    expectVirtualTable("MW_DTV_AVMonitor_Customer", {SLOT(MW_DTV_AVMonitor_Customer, GetAvSyncTimeout)},
                       &monitor);
}

// The longest list of the file, and the one where overloads matter most: many operations come in a
// "name" form and an "index" form, each with its own slot, and some have a further "record" form.
// Labels in the output tell which form has moved.
TEST_F(VirtualSlots, PVRFileSystemCustomerHoldsTheFileSystemInterface) {
    using PVR = MW_PVRFileSystem_Customer;
    const PVR fileSystem;
    // The order follows the slots, not a pattern. The "position" form of GetPVRFileInfo is at
    // index 20, so in slot 22, while its "name" and "index" forms come much later, after
    // InstallCallback. The "name" form usually precedes the "index" form, but for
    // GetFileCustomizeMeta it is the other way round. Swapping two overloads in the class still
    // compiles for callers that go by name, yet a host using fixed slots would call the wrong one;
    // here it fails at both places.
    expectVirtualTable(
        "MW_PVRFileSystem_Customer",
        {
            SLOT(PVR, Init),
            SLOT(PVR, DeInit),
            SLOT(PVR, setPVRParas),
            SLOT(PVR, checkUSB),
            SLOT(PVR, IsFileExist),
            SLOT(PVR, GetMountPath),
            SLOT(PVR, GetFileStoredPath),
            SLOT(PVR, ProcessEvent),
            SLOT(PVR, GetPVRFileNumber),
            SLOT(PVR, GetUSBPartitionNumber),
            SLOT(PVR, GetUSBDeviceNumber),
            SLOT(PVR, GetUSBDeviceIndex),
            SLOT(PVR, GetUSBDeviceLabel),
            SLOT(PVR, GetFSType),
            SLOT(PVR, SetFileExtension),
            SLOT(PVR, GetFSMountMode),
            SLOT(PVR, SetMetadataSortKey),
            SLOT(PVR, GetMetadataSortKey),
            SLOT(PVR, SetMetadataSortAscending),
            SLOT(PVR, IsMetadataSortAscending),
            OVERLOAD(
                PVR, GetPVRFileInfo, "position",
                unsigned char(std::uint16_t, MW_PVRFileSystem::EN_SORT_KEY, MW_PVRFileSystem::PVRFileInfo&)),
            SLOT(PVR, IsValidPVRFileName),
            OVERLOAD(PVR, GetFileDurationTime, "name", std::uint32_t(const std::string&)),
            OVERLOAD(PVR, GetFileDurationTime, "index", std::uint32_t(std::uint16_t)),
            SLOT(PVR, SetFileDurationTime),
            OVERLOAD(PVR, GetFileRecordStartTime, "name", std::uint32_t(const std::string&)),
            OVERLOAD(PVR, GetFileRecordStartTime, "index", std::uint32_t(std::uint16_t)),
            OVERLOAD(PVR, GetFileLCN, "name", std::uint16_t(const std::string&)),
            OVERLOAD(PVR, GetFileLCN, "index", std::uint16_t(std::uint16_t)),
            OVERLOAD(PVR, GetFileServiceName, "name", std::string(const std::string&)),
            OVERLOAD(PVR, GetFileServiceName, "index", std::string(std::uint16_t)),
            OVERLOAD(PVR, GetFileEventName, "name", std::string(const std::string&)),
            OVERLOAD(PVR, GetFileEventName, "index", std::string(std::uint16_t)),
            SLOT(PVR, GetFileEventDesc),
            SLOT(PVR, FindSplitRecording),
            SLOT(PVR, CreateMetaData),
            SLOT(PVR, ClearMetaData),
            SLOT(PVR, AddPVRFileInfo),
            OVERLOAD(PVR, DeletePVRFileInfo, "name", unsigned char(const std::string&)),
            OVERLOAD(PVR, DeletePVRFileInfo, "index", unsigned char(std::uint16_t)),
            SLOT(PVR, DeleteFile),
            SLOT(PVR, GetRecordStartTime),
            SLOT(PVR, GetCIPlusURI),
            SLOT(PVR, GetMetaData),
            SLOT(PVR, GetDurationTime),
            SLOT(PVR, GetPlaybackAvInfo),
            SLOT(PVR, GetMetaDataWithFullPath),
            SLOT(PVR, IsNativeRecordFile),
            SLOT(PVR, AESDMAEncryptDecrypt),
            SLOT(PVR, IsNativeRecordFileEx),
            SLOT(PVR, GetFilePacketSize),
            SLOT(PVR, GetDiskSpace),
            SLOT(PVR, GetLastPlaybackFile),
            SLOT(PVR, SetLastPlaybackFile),
            SLOT(PVR, GetLastRecordFile),
            SLOT(PVR, SetLastRecordFile),
            SLOT(PVR, ChangePartition),
            SLOT(PVR, ChangeDevice),
            SLOT(PVR, GetUSBPartitionIndexOfCurDevice),
            SLOT(PVR, Linux_Format),
            SLOT(PVR, ClearMetaDataAfterFormat),
            OVERLOAD(PVR, GetThumbnailNumber, "name", std::uint16_t(const std::string&)),
            OVERLOAD(PVR, GetThumbnailNumber, "index", std::uint16_t(std::uint16_t)),
            OVERLOAD(PVR, AddThumbnail, "name", unsigned char(const std::string&, std::uint32_t)),
            OVERLOAD(PVR, AddThumbnail, "index", unsigned char(std::uint16_t, std::uint32_t)),
            OVERLOAD(PVR, RemoveThumbnail, "name", unsigned char(const std::string&, std::uint16_t)),
            OVERLOAD(PVR, RemoveThumbnail, "index", unsigned char(std::uint16_t, std::uint16_t)),
            OVERLOAD(PVR, RemoveAllThumbnail, "name", unsigned char(const std::string&)),
            OVERLOAD(PVR, RemoveAllThumbnail, "index", unsigned char(std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailTimeStamp, "name", std::uint32_t(const std::string&, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailTimeStamp, "index", std::uint32_t(std::uint16_t, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailPath, "name", std::string(const std::string&, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailPath, "index", std::string(std::uint16_t, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailDisplay, "name", unsigned char(const std::string&, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailDisplay, "index", unsigned char(std::uint16_t, std::uint16_t)),
            SLOT(PVR, CheckThumbnailValid),
            SLOT(PVR, WriteThumbnailFile),
            SLOT(PVR, SkipTableAdd),
            SLOT(PVR, SkipTableRemove),
            SLOT(PVR, SkipTableGetEntry),
            SLOT(PVR, SkipTableGetNearestEntry),
            SLOT(PVR, SkipTableGetCount),
            SLOT(PVR, SkipTableCheckJumpTime),
            SLOT(PVR, SetCicamCheckLevel),
            SLOT(PVR, GetCicamCheckLevel),
            OVERLOAD(PVR, GetFileCustomizeMeta, "index",
                     unsigned char(std::uint16_t, unsigned char*, std::uint32_t)),
            OVERLOAD(PVR, GetFileCustomizeMeta, "name",
                     unsigned char(const std::string&, unsigned char*, std::uint32_t)),
            SLOT(PVR, UpdateFileCustomizeMeta),
            SLOT(PVR, OpenEitProxy),
            SLOT(PVR, CloseEitProxy),
            SLOT(PVR, SkipTableLoad),
            SLOT(PVR, SkipTableClear),
            SLOT(PVR, GetEitFilePath),
            SLOT(PVR, InstallCallback),
            OVERLOAD(PVR, GetPVRFileInfo, "name",
                     unsigned char(const std::string&, MW_PVRFileSystem::PVRFileInfo&)),
            OVERLOAD(PVR, GetPVRFileInfo, "index",
                     unsigned char(std::uint16_t, MW_PVRFileSystem::PVRFileInfo&)),
            OVERLOAD(PVR, GetThumbnailNumber, "record", std::uint16_t(const MW_PVRFileSystem::PVRFileInfo&)),
            OVERLOAD(PVR, AddThumbnail, "record",
                     unsigned char(const MW_PVRFileSystem::PVRFileInfo&, std::uint32_t)),
            SLOT(PVR, CreateThumbnailFolder),
            OVERLOAD(PVR, RemoveThumbnail, "record",
                     unsigned char(const MW_PVRFileSystem::PVRFileInfo&, std::uint16_t)),
            OVERLOAD(PVR, RemoveAllThumbnail, "record", unsigned char(const MW_PVRFileSystem::PVRFileInfo&)),
            SLOT(PVR, RemoveThumbnailFolder),
            OVERLOAD(PVR, GetThumbnailTimeStamp, "record",
                     std::uint32_t(const MW_PVRFileSystem::PVRFileInfo&, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailPath, "record",
                     std::string(const MW_PVRFileSystem::PVRFileInfo&, std::uint16_t)),
            OVERLOAD(PVR, GetThumbnailDisplay, "record",
                     unsigned char(const MW_PVRFileSystem::PVRFileInfo&, std::uint16_t)),
            SLOT(PVR, RemoveThumbnailCache),
            SLOT(PVR, SortMetadata),
            SLOT(PVR, DeleteAssociateFile),
            SLOT(PVR, SkipTableMerge),
            SLOT(PVR, SkipTableSave),
            SLOT(PVR, _GetUSBDeviceLabel),
            SLOT(PVR, _UpdateFileStoredPath),
        },
        &fileSystem);
}

}  // namespace
