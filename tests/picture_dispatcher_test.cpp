// The factory command dispatcher: each command's reply as the station reads it from
// the line, and what it did to the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ConsoleReplies.h"
#include "PtyLine.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"
#include "hostsim/PictureSim.h"
#include "hostsim/Scenario.h"

namespace {

using hostsim::Journal;
using picturetest::receiveBuffer;
using picturetest::repliesTo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Return;

HXL_INPUT_SOURCE_TYPE source(int value) { return static_cast<HXL_INPUT_SOURCE_TYPE>(value); }

// A template so that one fixture can drive both the real object and one with replaced adjusters.
// The object is also registered as the host's picture service, which commands such as the
// backlight step need.
template <typename Picture>
class DispatcherWith : public ::testing::Test {
protected:
    DispatcherWith() { hostsim::control().picture = &picture; }

    // Dispatches the frame and returns the replies; the journal then holds only the
    // dispatcher's host calls.
    std::string dispatch(const std::string& frame) {
        auto buffer = receiveBuffer(frame);
        // Cleared after the buffer is made and right before the call. A test that dispatches twice
        // therefore sees only the entries of its last dispatch.
        Journal::clear();
        return repliesTo(line, [&] { picture.WhiteBalance_Debug(buffer.data()); });
    }

    tavotest::PtyLine line;
    hostsim::HostSim sim;
    Picture picture;
};

using Dispatcher = DispatcherWith<Tavo_Picture_Customer>;

struct CommandCase {
    std::uint8_t command;
    const char* reply;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << "command " << int(c.command); }

class PlainCommand : public Dispatcher, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PlainCommand, AnswersWithoutTouchingTheHost) {
    EXPECT_EQ(dispatch(tavotest::frame(GetParam().command)), GetParam().reply);
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

// Commands 1 and 8 are acknowledged with no host call. 9, 11 and 13 are the neighbours of commands
// 10 and 12, which do act on the host; like 0 and 255 they are refused.
INSTANTIATE_TEST_SUITE_P(Commands, PlainCommand,
                         ::testing::Values(CommandCase{1, "ACK\n"}, CommandCase{8, "ACK\n"},
                                           CommandCase{0, "NAK\n"}, CommandCase{9, "NAK\n"},
                                           CommandCase{11, "NAK\n"}, CommandCase{13, "NAK\n"},
                                           CommandCase{255, "NAK\n"}));

TEST_F(Dispatcher, ReportsTheWhiteBalanceOfTheCurrentPictureInSixNumbersThenAck) {
    hostsim::control().currentSource = source(16);
    auto& record = hostsim::database().pictureModes[16];
    record.u32CurrentMode = 3;
    record.astMode[3].eColorTemp = 2;
    // The report goes from the current source to its current mode, and by that mode's colour
    // temperature to the words: source 16, mode 3, temperature 2. The values 0 and 65535 show that
    // it prints the words unclamped, although a step keeps within 30 to 2017. A space follows each
    // number, the last one too.
    hostsim::whiteBalanceWords(2, 16) = {7, 30, 512, 2017, 0, 65535};
    hostsim::whiteBalanceWords(1, 16) = {1, 1, 1, 1, 1, 1};  // another mode's temperature

    EXPECT_EQ(dispatch(tavotest::frame(2)), "7 30 512 2017 0 65535 \nACK\n");
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", "GetPictureModeRecord(16)",
                                                "GetWBGainOffsetEx(2,16)"));
}

struct SourceCase {
    std::uint8_t choice;
    int target;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << "choice " << int(c.choice); }

class SourceSelection : public Dispatcher, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceSelection, SwitchesToTheChosenSource) {
    hostsim::control().currentSource = source(5);
    EXPECT_EQ(dispatch(tavotest::frame(4, {GetParam().choice})), "ACK\n");
    const std::string switchCall = "SetInputSource(" + std::to_string(GetParam().target) + ",1,0,0,0,0)";
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", switchCall));
    EXPECT_EQ(hostsim::control().currentSource, GetParam().target);
}

TEST_P(SourceSelection, LeavesTheChosenSourceAloneWhenItIsShown) {
    hostsim::control().currentSource = source(GetParam().target);
    EXPECT_EQ(dispatch(tavotest::frame(4, {GetParam().choice})), "ACK\n");
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()"));
}

// Choices 0 to 3 lead to 2, 16, 0 and 23, the same order as the top two bits of the direct-set
// command.
INSTANTIATE_TEST_SUITE_P(Choices, SourceSelection,
                         ::testing::Values(SourceCase{0, 2}, SourceCase{1, 16}, SourceCase{2, 0},
                                           SourceCase{3, 23}));

TEST_F(Dispatcher, RefusesASourceChoiceAboveThreeAndSwitchesNothing) {
    // The current source is read before the choice is judged, so a refusal leaves one read in the
    // journal. A fresh HostSim shows source 23, and it stays.
    for (std::uint8_t choice : {4, 128, 255}) {
        SCOPED_TRACE(static_cast<int>(choice));
        EXPECT_EQ(dispatch(tavotest::frame(4, {choice})), "NAK\n");
        EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()"));
        EXPECT_EQ(hostsim::control().currentSource, 23);
    }
}

TEST_F(Dispatcher, RunsTheCustomerDatabaseActionOfTheDvbDatabase) {
    EXPECT_EQ(dispatch(tavotest::frame(5)), "ACK\n");
    EXPECT_THAT(Journal::entries(), ElementsAre("CustomerDatabaseAction()"));
}

TEST_F(Dispatcher, RefusesTheDatabaseActionWhenThereIsNoDvbDatabase) {
    // A database that is not a DVB one is refused just like a null pointer: being present is not
    // enough for this command.
    hostsim::control().database = &hostsim::plainDatabase();
    EXPECT_EQ(dispatch(tavotest::frame(5)), "NAK\n");
    hostsim::control().database = nullptr;
    EXPECT_EQ(dispatch(tavotest::frame(5)), "NAK\n");
    EXPECT_THAT(Journal::entriesStartingWith("CustomerDatabaseAction"), IsEmpty());
}

// The current picture mode of source 16 is mode 4, at colour temperature 1; each
// colour temperature of that source has words of its own.
class ColorTemperatureCommand : public Dispatcher {
protected:
    // Runs after the base has set up the default host, so the scenario is applied on top of it
    // rather than built into a new one. The words tell their temperature by the tens digit: 110 to
    // 115 belong to temperature 1.
    ColorTemperatureCommand() {
        hostsim::Scenario()
            .currentSource(16)
            .pictureMode(16, 4)
            .colourTemperature(16, 4, 1)
            .words(0, 16, {100, 101, 102, 103, 104, 105})
            .words(1, 16, {110, 111, 112, 113, 114, 115})
            .words(2, 16, {120, 121, 122, 123, 124, 125})
            .words(1, 23, {9, 9, 9, 9, 9, 9})  // another source
            .apply();
    }

    std::uint32_t storedTemperature() { return hostsim::database().pictureModes[16].astMode[4].eColorTemp; }
    // value() throws when no colour temperature was applied, so the tests assert has_value()
    // before they call this.
    std::vector<std::uint16_t> applied() {
        const auto& words = hostsim::picture().appliedColorTemperature.value();
        return {words.u16RedGain,   words.u16GreenGain,   words.u16BlueGain,
                words.u16RedOffset, words.u16GreenOffset, words.u16BlueOffset};
    }
};

struct TemperatureCase {
    std::uint8_t choice;
    int temperature;
    const char* reply;
    std::vector<std::uint16_t> words;
};
void PrintTo(const TemperatureCase& c, std::ostream* os) { *os << "choice " << int(c.choice); }

class ColorTemperatureChoice : public ColorTemperatureCommand,
                               public ::testing::WithParamInterface<TemperatureCase> {};

// The new temperature is written to the record before its words are read and applied. The write
// also happens for choice 0, although temperature 1 is already stored.
TEST_P(ColorTemperatureChoice, StoresTheTemperatureAndAppliesItsWords) {
    const auto& expected = GetParam();
    EXPECT_EQ(dispatch(tavotest::frame(6, {expected.choice})), expected.reply);
    EXPECT_EQ(storedTemperature(), static_cast<std::uint32_t>(expected.temperature));
    ASSERT_TRUE(hostsim::picture().appliedColorTemperature.has_value());
    EXPECT_EQ(applied(), expected.words);
    const std::string wordRead = "GetColorTempExRecord(" + std::to_string(expected.temperature) + ",16)";
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", "ReadPictureModeRecord(16)",
                                                "WritePictureModeRecord(16)", wordRead,
                                                ::testing::StartsWith("SetColorTemperatureEx(")));
}

// The choice and the stored temperature differ: 0, 1, 2 become 1, 2, 0, as with the temperature
// types of the direct set. The reply repeats the choice, not the temperature.
INSTANTIATE_TEST_SUITE_P(Choices, ColorTemperatureChoice,
                         ::testing::Values(TemperatureCase{0, 1, "ACK 0\n", {110, 111, 112, 113, 114, 115}},
                                           TemperatureCase{1, 2, "ACK 1\n", {120, 121, 122, 123, 124, 125}},
                                           TemperatureCase{2, 0, "ACK 2\n", {100, 101, 102, 103, 104, 105}}));

// NAK still has an effect on the panel here: the record is read but not written, then the words of
// its temperature 1 are fetched and applied again.
TEST_F(ColorTemperatureCommand, RefusesAnotherChoiceButStillReappliesTheStoredTemperature) {
    EXPECT_EQ(dispatch(tavotest::frame(6, {3})), "NAK\n");
    EXPECT_EQ(storedTemperature(), 1u);
    ASSERT_TRUE(hostsim::picture().appliedColorTemperature.has_value());
    EXPECT_EQ(applied(), (std::vector<std::uint16_t>{110, 111, 112, 113, 114, 115}));
    EXPECT_THAT(Journal::entries(),
                ElementsAre("GetCurrentInputSource()", "ReadPictureModeRecord(16)",
                            "GetColorTempExRecord(1,16)", "SetColorTemperatureEx(110,111,112,113,114,115)"));
}

// Source 2 is shown, but the command does not ask for the current source. It reads record 23, sets
// its mode to 1, writes it back and then calls SetCustomer; record 2 keeps mode 0.
TEST_F(Dispatcher, SetsPictureModeOneOnSource23WhateverIsShown) {
    hostsim::control().currentSource = source(2);
    EXPECT_EQ(dispatch(tavotest::frame(7)), "ACK\n");
    EXPECT_EQ(hostsim::database().pictureModes[23].u32CurrentMode, 1u);
    EXPECT_EQ(hostsim::database().pictureModes[2].u32CurrentMode, 0u);
    EXPECT_THAT(Journal::entries(),
                ElementsAre("ReadPictureModeRecord(23)", "WritePictureModeRecord(23)", "SetCustomer()"));
}

// The data bytes are selector and code: 2 is the blue gain and 129 one step up, so 1000 + 16 =
// 1016. The words are loaded for source 23 and stored for the current source 2.
TEST_F(Dispatcher, AcknowledgesAWhiteBalanceStepAndRefusesABadSelector) {
    hostsim::control().currentSource = source(2);
    hostsim::whiteBalanceWords(1, 23) = {1000, 1000, 1000, 1000, 1000, 1000};

    EXPECT_EQ(dispatch(tavotest::frame(3, {2, 129})), "ACK\n");
    EXPECT_EQ(hostsim::whiteBalanceWords(1, 2).u16BlueGain, 1016);
    EXPECT_EQ(dispatch(tavotest::frame(3, {6, 129})), "NAK\n");
}

TEST_F(Dispatcher, AcknowledgesADirectSetAndRefusesABadSelector) {
    // Source bits 01 (index 4: source 16), temperature bits 01 (value 2), word 3.
    EXPECT_EQ(dispatch(tavotest::frame(10, {0x53, 100})), "ACK\n");
    // The level byte is multiplied by 8, here 100 * 8 = 800. The refused byte 0x56 differs from
    // 0x53 only in the word, 6 in place of 3, and there is no word 6.
    EXPECT_EQ(hostsim::whiteBalanceWords(2, 16).u16RedOffset, 800);
    EXPECT_EQ(dispatch(tavotest::frame(10, {0x56, 100})), "NAK\n");
}

TEST_F(Dispatcher, AcknowledgesABacklightStep) {
    hostsim::picture().backlight = 40;
    EXPECT_EQ(dispatch(tavotest::frame(12, {0, 133})), "ACK\n");
    EXPECT_EQ(hostsim::picture().backlight, 45u);
}

// Host data that a set's flash may hold corrupted, or services a host may lack: the
// command is refused and the host is left as it was.
std::vector<std::string> hostChanges() {
    std::vector<std::string> changes;
    for (const auto& entry : Journal::entries()) {
        // The reads these tests expect are journalled as Get or Read, so these prefixes pick out
        // the changes. They start with different letters, so an entry matches one at most and is
        // added once.
        for (const char* change : {"Write", "Set", "CustomerDatabaseAction"}) {
            if (entry.starts_with(change)) changes.push_back(entry);
        }
    }
    return changes;
}

// The stored white-balance words, flattened: colour temperature, source, six words each.
std::vector<int> storedWords() {
    std::vector<int> flat;
    for (const auto& [key, words] : hostsim::database().whiteBalance) {
        flat.insert(flat.end(),
                    {key.first, key.second, words.u16RedGain, words.u16GreenGain, words.u16BlueGain,
                     words.u16RedOffset, words.u16GreenOffset, words.u16BlueOffset});
    }
    return flat;
}

struct FrameCase {
    const char* name;
    std::string frame;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// Commands that read the current picture mode of a record.
const FrameCase readsTheCurrentMode[] = {
    {"report", tavotest::frame(2)},
    {"step", tavotest::frame(3, {2, 129})},
    {"step without change", tavotest::frame(3, {2, 128})},
    {"colour temperature", tavotest::frame(6, {0})},
    {"refused colour temperature", tavotest::frame(6, {3})},
};

class CorruptedModeIndex : public Dispatcher,
                           public ::testing::WithParamInterface<std::tuple<FrameCase, std::uint32_t>> {};

TEST_P(CorruptedModeIndex, IsRefusedAndChangesNothing) {
    const auto& [command, index] = GetParam();
    // Source 23 is the one a fresh HostSim shows, so this is the record the commands will read.
    hostsim::database().pictureModes[23].u32CurrentMode = index;
    // The copy is taken after the index was changed, so the comparison also fails if a command
    // puts the index right.
    const hostsim::DatabaseState before = hostsim::database();
    const std::vector<int> wordsBefore = storedWords();

    EXPECT_EQ(dispatch(command.frame), "NAK\n");
    EXPECT_THAT(hostChanges(), IsEmpty());
    EXPECT_EQ(std::memcmp(hostsim::database().pictureModes, before.pictureModes, sizeof before.pictureModes),
              0);
    EXPECT_EQ(storedWords(), wordsBefore);
    // With a good index, choice 3 would reapply the stored temperature. With a bad one there is no
    // mode to take it from, so nothing may reach the panel.
    EXPECT_FALSE(hostsim::picture().appliedColorTemperature.has_value());
}

// Five frames times three indexes give 15 tests. Mode 9 is the last good index, so 10 is the first
// one out of range.
INSTANTIATE_TEST_SUITE_P(Indexes, CorruptedModeIndex,
                         ::testing::Combine(::testing::ValuesIn(readsTheCurrentMode),
                                            ::testing::Values(10u, 12u, 255u)));

TEST_F(Dispatcher, LastPictureModeIsStillAGoodIndex) {
    auto& record = hostsim::database().pictureModes[23];
    record.u32CurrentMode = 9;
    record.astMode[9].eColorTemp = 2;
    EXPECT_EQ(dispatch(tavotest::frame(6, {0})), "ACK 0\n");
    EXPECT_EQ(record.astMode[9].eColorTemp, 1u);
}

struct MissingServiceCase {
    const char* service;
    hostsim::Scenario missing;
    FrameCase command;
};
void PrintTo(const MissingServiceCase& c, std::ostream* os) {
    *os << "no " << c.service << ", " << c.command.name;
}

class MissingService : public Dispatcher, public ::testing::WithParamInterface<MissingServiceCase> {};

TEST_P(MissingService, RefusesTheCommandBeforeAnyHostCall) {
    GetParam().missing.apply();
    EXPECT_EQ(dispatch(GetParam().command.frame), "NAK\n");
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

// Report, step and direct set are listed without the database and without factory mode; colour
// temperature, customer mode and backlight without the database and without the picture service.
// The scenario is applied in the test body, after the fixture has registered its picture.
INSTANTIATE_TEST_SUITE_P(
    Services, MissingService,
    ::testing::Values(
        MissingServiceCase{"database", hostsim::Scenario().noDatabase(), {"report", tavotest::frame(2)}},
        MissingServiceCase{
            "database", hostsim::Scenario().noDatabase(), {"step", tavotest::frame(3, {2, 129})}},
        MissingServiceCase{
            "database", hostsim::Scenario().noDatabase(), {"colour temperature", tavotest::frame(6, {0})}},
        MissingServiceCase{
            "database", hostsim::Scenario().noDatabase(), {"customer mode", tavotest::frame(7)}},
        MissingServiceCase{
            "database", hostsim::Scenario().noDatabase(), {"direct set", tavotest::frame(10, {0x53, 100})}},
        MissingServiceCase{
            "database", hostsim::Scenario().noDatabase(), {"backlight", tavotest::frame(12, {0, 133})}},
        MissingServiceCase{
            "factory mode", hostsim::Scenario().noFactoryMode(), {"report", tavotest::frame(2)}},
        MissingServiceCase{
            "factory mode", hostsim::Scenario().noFactoryMode(), {"step", tavotest::frame(3, {2, 129})}},
        MissingServiceCase{"factory mode",
                           hostsim::Scenario().noFactoryMode(),
                           {"direct set", tavotest::frame(10, {0x53, 100})}},
        MissingServiceCase{
            "picture", hostsim::Scenario().noPicture(), {"colour temperature", tavotest::frame(6, {0})}},
        MissingServiceCase{"picture", hostsim::Scenario().noPicture(), {"customer mode", tavotest::frame(7)}},
        MissingServiceCase{
            "picture", hostsim::Scenario().noPicture(), {"backlight", tavotest::frame(12, {0, 133})}}));

// The three adjusters, replaced so that a test chooses their result and sees their
// arguments; the dispatcher must reach them through the object.
class ScriptedAdjusters : public Tavo_Picture_Customer {
public:
    // The override ties each mock to a virtual method of the same signature in the base. If that
    // signature changed, this would stop compiling instead of leaving a mock that is not called.
    MOCK_METHOD(unsigned char, WhiteBalance_Adjust_Value, (unsigned char, unsigned char), (override));
    MOCK_METHOD(unsigned char, WhiteBalance_Adjust_Value_Debug,
                (unsigned char, unsigned char, unsigned char, unsigned char), (override));
    MOCK_METHOD(unsigned char, BackLight_Adjust_Value, (unsigned char, unsigned char), (override));
};

using ScriptedDispatcher = DispatcherWith<::testing::StrictMock<ScriptedAdjusters>>;

struct ResultCase {
    unsigned char result;
    const char* reply;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << "result " << int(c.result); }

class ReplyByResult : public ScriptedDispatcher, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ReplyByResult, WhiteBalanceStep) {
    // The expectation has to be in place before the frame is dispatched. StrictMock makes an
    // unexpected call to one of the mocked adjusters a failure, so the test also shows that
    // command 3 reaches neither of the other two.
    EXPECT_CALL(picture, WhiteBalance_Adjust_Value(4, 200)).WillOnce(Return(GetParam().result));
    EXPECT_EQ(dispatch(tavotest::frame(3, {4, 200})), GetParam().reply);
}

TEST_P(ReplyByResult, DirectSetWithItsArgumentsTakenFromTheFirstByte) {
    // 0xB7: source bits 10 (index 8), temperature bits 11 (3), word 7.
    EXPECT_CALL(picture, WhiteBalance_Adjust_Value_Debug(8, 3, 7, 66)).WillOnce(Return(GetParam().result));
    // Type 3 and word 7 are passed on as they come: the dispatcher only splits the byte, 0xB7 = 10
    // 11 0111, and leaves the range to the adjuster.
    EXPECT_EQ(dispatch(tavotest::frame(10, {0xB7, 66})), GetParam().reply);
}

TEST_P(ReplyByResult, BacklightStep) {
    EXPECT_CALL(picture, BackLight_Adjust_Value(9, 140)).WillOnce(Return(GetParam().result));
    EXPECT_EQ(dispatch(tavotest::frame(12, {9, 140})), GetParam().reply);
}

// 1 becomes ACK and 0 becomes NAK. The other values tried, 2 and 255, send nothing, so an adjuster
// has to return 0 or 1 for the station to get an answer.
INSTANTIATE_TEST_SUITE_P(Results, ReplyByResult,
                         ::testing::Values(ResultCase{1, "ACK\n"}, ResultCase{0, "NAK\n"}, ResultCase{2, ""},
                                           ResultCase{255, ""}));

TEST_F(ScriptedDispatcher, DirectSetSourceIndexIsTheTopTwoBitsTimesFour) {
    for (unsigned bits = 0; bits < 4; ++bits) {
        // With bits at 2 the byte is 0x80 | 0x12 = 0x92 and the index 2 * 4 = 8. Bits at 3 give
        // 12, which the direct set maps to source 23.
        const auto first = static_cast<std::uint8_t>(bits << 6 | 0x12);  // temperature 1, word 2
        EXPECT_CALL(picture, WhiteBalance_Adjust_Value_Debug(bits * 4, 1, 2, 5)).WillOnce(Return(1));
        EXPECT_EQ(dispatch(tavotest::frame(10, {first, 5})), "ACK\n");
    }
}

TEST_F(ScriptedDispatcher, FourByteStepFrameTakesTheCheckByteAsFirstAndTheNextByteAsSecondArgument) {
    // A frame without data is four bytes long and ends with the check byte, at the place where the
    // first data byte would otherwise be. The arguments come from positions 3 and 4 all the same,
    // so the check byte becomes the selector and the added 0x85 the code.
    std::string bytes = tavotest::frame(3);
    ASSERT_EQ(bytes.size(), 4u);
    const auto checkByte = static_cast<unsigned char>(bytes[3]);
    bytes.push_back(static_cast<char>(0x85));
    EXPECT_CALL(picture, WhiteBalance_Adjust_Value(checkByte, 0x85)).WillOnce(Return(1));
    EXPECT_EQ(dispatch(bytes), "ACK\n");
}

}  // namespace
