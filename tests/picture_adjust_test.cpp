// The white-balance and backlight adjusters and their shared step-and-clamp, on the
// stand-in host. None of them writes to the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"
#include "hostsim/PictureSim.h"
#include "hostsim/Scenario.h"

namespace {

using hostsim::Journal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Flattens the six words, gains before offsets and red, green, blue within each. The position in
// the vector equals the selector of WhiteBalance_Adjust_Value, so the step tests index it with the
// selector.
std::vector<std::uint16_t> wordsOf(const HXL_PQL_COLOR_TEMPEX_DATA& words) {
    return {words.u16RedGain,   words.u16GreenGain,   words.u16BlueGain,
            words.u16RedOffset, words.u16GreenOffset, words.u16BlueOffset};
}

// Builds the text the journal should hold for a store, with commas and no spaces: temperature 0,
// words 1 to 6 and source 16 give SetWBGainOffsetEx(0,1,2,3,4,5,6,16). Entries are compared as
// whole strings, so a change of the journal's format has to be followed here.
std::string storeCall(int colorTemp, const std::vector<std::uint16_t>& words, int to) {
    std::string call = "SetWBGainOffsetEx(" + std::to_string(colorTemp);
    for (auto word : words) call += "," + std::to_string(word);
    return call + "," + std::to_string(to) + ")";
}

// One call of Lumo_Func_DecIncValue, fields in argument order. Direction 1 raises and 0 lowers;
// the other codes tried, 2 and 255, return the value as it came, even outside the bounds.
struct StepCase {
    unsigned char direction;
    unsigned short value;
    unsigned short lower;
    unsigned short upper;
    unsigned char step;
    unsigned short expected;
};
// GoogleTest uses this to show a failing case. Without the casts to int an unsigned char would
// print as a character.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << int(c.direction) << " " << c.value << " [" << c.lower << "," << c.upper << "] step "
        << int(c.step);
}

class StepAndClamp : public ::testing::TestWithParam<StepCase> {
protected:
    Tavo_Picture_Customer picture;
};

TEST_P(StepAndClamp, GivesTheNewValue) {
    const auto& c = GetParam();
    EXPECT_EQ(picture.Lumo_Func_DecIncValue(c.direction, c.value, c.lower, c.upper, c.step), c.expected);
}

// Each direction tests one bound only, a raise the upper and a decrease the lower. So 10 + 16
// stays at 26 under a lower bound of 30, and 150 - 10 stays at 140 over an upper bound of 100. At
// the lower edge 46 - 16 = 30 lands on the bound and 47 - 16 = 31 just misses it. 65279 + 255 =
// 65534 still fits 16 bits before it is cut to 65280.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepAndClamp,
    ::testing::Values(
        // increase
        StepCase{1, 2000, 30, 2017, 16, 2016}, StepCase{1, 2000, 30, 2017, 32, 2017},
        StepCase{1, 2001, 30, 2017, 16, 2017},     // reaching the bound exactly
        StepCase{1, 2017, 30, 2017, 0, 2017},      // at the bound
        StepCase{1, 3000, 30, 2017, 0, 2017},      // above the bound: pulled down by any increase
        StepCase{1, 10, 30, 2017, 16, 26},         // below the lower bound it may stay below
        StepCase{1, 65279, 0, 65280, 255, 65280},  // the largest upper bound, no 16-bit overflow
        // decrease
        StepCase{0, 40, 30, 2017, 16, 30}, StepCase{0, 46, 30, 2017, 16, 30},
        StepCase{0, 47, 30, 2017, 16, 31}, StepCase{0, 40, 30, 2017, 0, 40},
        StepCase{0, 10, 30, 2017, 0, 30},   // below the bound: raised by any decrease
        StepCase{0, 50, 1, 100, 128, 1},    // step above the value: 0, then the bound
        StepCase{0, 50, 0, 100, 128, 0},    // ... which is 0 when the bound is 0
        StepCase{0, 150, 1, 100, 10, 140},  // above the upper bound a decrease just steps
        StepCase{0, 65535, 30, 2017, 255, 65280},
        // neither
        StepCase{2, 500, 30, 2017, 16, 500}, StepCase{255, 5, 30, 2017, 16, 5}));

// Source 16 shows picture mode 2 at colour temperature 0. The words for source 23
// (where a step loads from) and for source 16 (where it stores) differ.
class WhiteBalanceStep : public ::testing::Test {
protected:
    // Members are built before this body runs, so the clear drops whatever their construction
    // recorded and the tests can match the whole journal.
    WhiteBalanceStep() { Journal::clear(); }

    hostsim::HostSim sim = hostsim::Scenario()
                               .currentSource(16)
                               .pictureMode(16, 2)
                               .colourTemperature(16, 2, 0)
                               .words(0, 23, {500, 600, 700, 800, 900, 1000})
                               .words(0, 16, {1, 2, 3, 4, 5, 6})
                               .build();
    Tavo_Picture_Customer picture;
};

// The code is a signed step count around 128, so 128 means zero steps. The call then returns 1
// after finding the current source and its record, and neither loads nor stores the words.
TEST_F(WhiteBalanceStep, CodeWithoutChangeOnlyReadsTheCurrentPicture) {
    EXPECT_EQ(picture.WhiteBalance_Adjust_Value(0, 128), 1);
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", "GetPictureModeRecord(16)"));
    EXPECT_THAT(wordsOf(hostsim::whiteBalanceWords(0, 16)), ElementsAre(1, 2, 3, 4, 5, 6));
}

struct WordStepCase {
    unsigned char selector;
    unsigned char code;
    std::uint16_t start;
    std::uint16_t expected;
};
void PrintTo(const WordStepCase& c, std::ostream* os) {
    *os << "word " << int(c.selector) << " code " << int(c.code) << " from " << c.start;
}

class WhiteBalanceWordStep : public WhiteBalanceStep, public ::testing::WithParamInterface<WordStepCase> {};

TEST_P(WhiteBalanceWordStep, LoadsForSource23StepsOneWordAndStoresForTheCurrentSource) {
    const auto& c = GetParam();
    std::vector<std::uint16_t> words = {500, 600, 700, 800, 900, 1000};
    words[c.selector] = c.start;
    hostsim::whiteBalanceWords(0, 23) = {words[0], words[1], words[2], words[3], words[4], words[5]};

    EXPECT_EQ(picture.WhiteBalance_Adjust_Value(c.selector, c.code), 1);

    // The five other words are expected in source 16 as they were read from source 23: the store
    // replaces the whole set of six, not just the stepped word.
    words[c.selector] = c.expected;
    EXPECT_THAT(wordsOf(hostsim::whiteBalanceWords(0, 16)), ElementsAreArray(words));
    EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", "GetPictureModeRecord(16)",
                                                "GetWBGainOffsetEx(0,23)", storeCall(0, words, 16)));
}

// The count is the code minus 128, and count times 16 is kept in one byte. Code 143 gives 15 * 16
// = 240; code 145 gives 17 * 16 = 272, which wraps to 16; code 0 gives 128 * 16 = 2048, a multiple
// of 256, so the word stays. The clamp follows the step: 2000 + 32 = 2032 is cut to 2017.
INSTANTIATE_TEST_SUITE_P(Codes, WhiteBalanceWordStep,
                         ::testing::Values(WordStepCase{0, 129, 2000, 2016},  // one step of 16
                                           WordStepCase{1, 130, 2000, 2017},  // two steps, clamped
                                           WordStepCase{2, 127, 40,
                                                        30},  // down one step, clamped at 30 (not 24)
                                           WordStepCase{3, 0, 40, 40},  // 128 steps: the byte-wide step is 0
                                           WordStepCase{4, 144, 500, 500},    // 16 steps: step 0 as well
                                           WordStepCase{5, 145, 500, 516},    // 17 steps: one step again
                                           WordStepCase{5, 143, 500, 740},    // 15 steps: 240
                                           WordStepCase{0, 111, 500, 484}));  // down 17 steps: one step

// A result of 0 does not mean that nothing was written: the six words loaded from source 23
// replace 1 to 6 in source 16, none of them stepped. With a selector from 0 to 5, code 129 would
// have added 16 to one of them.
TEST_F(WhiteBalanceStep, SelectorAboveFiveIsRefusedButTheWordsReadAreStillStored) {
    EXPECT_EQ(picture.WhiteBalance_Adjust_Value(6, 129), 0);
    EXPECT_THAT(wordsOf(hostsim::whiteBalanceWords(0, 16)), ElementsAre(500, 600, 700, 800, 900, 1000));
    EXPECT_THAT(Journal::entriesStartingWith("SetWBGainOffsetEx"),
                ElementsAre(storeCall(0, {500, 600, 700, 800, 900, 1000}, 16)));
}

class DirectSet : public ::testing::Test {
protected:
    DirectSet() {
        for (int temperature : {0, 1, 2}) {
            for (int to : {0, 2, 16, 23})
                hostsim::whiteBalanceWords(temperature, to) = {11, 12, 13, 14, 15, 16};
        }
        Journal::clear();
    }

    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
};

struct DirectSetCase {
    unsigned char selector;
    unsigned char level;
    std::vector<std::uint16_t> expected;
};
void PrintTo(const DirectSetCase& c, std::ostream* os) {
    *os << "selector " << int(c.selector) << " level " << int(c.level);
}

class DirectSetWord : public DirectSet, public ::testing::WithParamInterface<DirectSetCase> {};

TEST_P(DirectSetWord, ReadsTheRecordSetsOneWordAndStoresIt) {
    const auto& c = GetParam();
    // Source index 4 leads to source 16 and temperature type 0 to temperature 1, hence the record
    // (1,16). Unlike the step, the direct set takes both from its arguments and does not ask for
    // the current source.
    EXPECT_EQ(picture.WhiteBalance_Adjust_Value_Debug(4, 0, c.selector, c.level), 1);
    EXPECT_THAT(wordsOf(hostsim::whiteBalanceWords(1, 16)), ElementsAreArray(c.expected));
    EXPECT_THAT(Journal::entries(), ElementsAre("GetColorTempExRecord(1,16)", storeCall(1, c.expected, 16)));
}

// The level is multiplied by 8 and not held to the step's range of 30 to 2017: 255 * 8 = 2040 and
// 0 * 8 = 0 are both stored. Selectors act modulo 8, so 9 reaches word 1, where 100 * 8 = 800
// lands.
INSTANTIATE_TEST_SUITE_P(Words, DirectSetWord,
                         ::testing::Values(DirectSetCase{0, 255, {2040, 12, 13, 14, 15, 16}},
                                           DirectSetCase{5, 0, {11, 12, 13, 14, 15, 0}},
                                           DirectSetCase{2, 3, {11, 12, 24, 14, 15, 16}},
                                           DirectSetCase{9, 100, {11, 800, 13, 14, 15, 16}},  // 9 acts as 1
                                           DirectSetCase{13, 1, {11, 12, 13, 14, 15, 8}}));   // 13 acts as 5

TEST_F(DirectSet, SelectorsWithoutAWordAreRefusedButTheRecordIsStoredUnchanged) {
    // 6 and 7 have no word, and 14 and 15 come down to the same two. Index 0 and type 1 lead to
    // source 2 and temperature 2. The level would give 200 * 8 = 1600, which must not appear in
    // the store.
    for (unsigned char selector : {6, 7, 14, 15}) {
        SCOPED_TRACE(static_cast<int>(selector));
        Journal::clear();
        EXPECT_EQ(picture.WhiteBalance_Adjust_Value_Debug(0, 1, selector, 200), 0);
        EXPECT_THAT(Journal::entries(),
                    ElementsAre("GetColorTempExRecord(2,2)", storeCall(2, {11, 12, 13, 14, 15, 16}, 2)));
    }
}

// The result is 1 although nothing is read or stored, so a caller can't tell this case from a real
// set by the result.
TEST_F(DirectSet, TemperatureTypeAboveTwoIsAcceptedWithoutAnyHostCall) {
    EXPECT_EQ(picture.WhiteBalance_Adjust_Value_Debug(0, 3, 0, 200), 1);
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(DirectSet, TemperatureTypesMapToTemperatures) {
    const std::pair<unsigned char, int> types[] = {{0, 1}, {1, 2}, {2, 0}};
    for (auto [type, temperature] : types) {
        Journal::clear();
        EXPECT_EQ(picture.WhiteBalance_Adjust_Value_Debug(12, type, 0, 1), 1);
        EXPECT_THAT(Journal::entriesStartingWith("GetColorTempExRecord"),
                    ElementsAre("GetColorTempExRecord(" + std::to_string(temperature) + ",23)"));
    }
}

TEST_F(DirectSet, SourceIndexesMapToInputSources) {
    // Only 0, 4 and 8 lead to sources of their own; the other indexes tried here fall back to 23.
    // The dispatcher sends 0, 4, 8 and 12, so 12 is its ordinary way to source 23.
    const std::pair<unsigned char, int> sources[] = {{0, 2},  {1, 23}, {2, 23}, {3, 23}, {4, 16},  {5, 23},
                                                     {6, 23}, {7, 23}, {8, 0},  {9, 23}, {12, 23}, {255, 23}};
    for (auto [index, expected] : sources) {
        SCOPED_TRACE(static_cast<int>(index));
        Journal::clear();
        EXPECT_EQ(picture.WhiteBalance_Adjust_Channel_Debug(index, 0, 1, Tavo_Picture::COLOR_TEMP_2), 1);
        const std::string to = std::to_string(expected);
        EXPECT_THAT(Journal::entries(), ElementsAre("GetColorTempExRecord(2," + to + ")",
                                                    storeCall(2, {8, 12, 13, 14, 15, 16}, expected)));
    }
}

// Sources 0, 3 and 44 exist; the panel shows level 50.
class Backlight : public ::testing::Test {
protected:
    Backlight() {
        hostsim::control().picture = &picture;
        // The sources are handed over unsorted, while the journal is expected to show them as 0,
        // 3, 44.
        hostsim::setExistingSources({44, 0, 3});
        hostsim::picture().backlight = 50;
        Journal::clear();
    }

    std::vector<int> backlightBytes(int of) {
        std::vector<int> bytes;
        for (const auto& mode : hostsim::database().pictureModes[of].astMode)
            bytes.push_back(mode.u8Backlight);
        return bytes;
    }

    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
};

TEST_F(Backlight, CodeWithoutChangeOnlyReadsTheLevel) {
    EXPECT_EQ(picture.BackLight_Adjust_Value(0, 128), 1);
    EXPECT_THAT(Journal::entries(), ElementsAre("GetBacklight()"));
    EXPECT_EQ(hostsim::picture().backlight, 50u);
}

// Code 138 is 10 levels up, so 50 becomes 60. Each record is read and written before the next one,
// and the panel gets the level last. The first argument is 77 here and 0 in the other backlight
// tests, with no effect on the outcome.
TEST_F(Backlight, WritesEveryModeOfEveryExistingSourceInOrderBeforeApplyingTheLevel) {
    EXPECT_EQ(picture.BackLight_Adjust_Value(77, 138), 1);
    EXPECT_THAT(
        Journal::entries(),
        ElementsAre("GetBacklight()", "GetInputSourceTable()", "ReadPictureModeRecord(0)",
                    "WritePictureModeRecord(0)", "ReadPictureModeRecord(3)", "WritePictureModeRecord(3)",
                    "ReadPictureModeRecord(44)", "WritePictureModeRecord(44)", "SetBacklight(60)"));
    for (int written : {0, 3, 44}) EXPECT_THAT(backlightBytes(written), ::testing::Each(60)) << written;
    for (int absent : {1, 2, 16, 23, 43}) EXPECT_THAT(backlightBytes(absent), ::testing::Each(50)) << absent;
    EXPECT_EQ(hostsim::picture().backlight, 60u);
}

TEST_F(Backlight, KeepsTheRestOfEachRecord) {
    // A reference into the database, so the checks after the call see what was written back. The
    // write covers the whole record, and its current mode and colour temperature must survive it.
    auto& record = hostsim::database().pictureModes[3];
    record.u32CurrentMode = 7;
    record.astMode[7].eColorTemp = 2;
    EXPECT_EQ(picture.BackLight_Adjust_Value(0, 129), 1);
    EXPECT_EQ(record.u32CurrentMode, 7u);
    EXPECT_EQ(record.astMode[7].eColorTemp, 2u);
    EXPECT_EQ(record.astMode[7].u8Backlight, 51);
}

struct LevelCase {
    unsigned long start;
    unsigned char code;
    unsigned long expected;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.start << " code " << int(c.code); }

class BacklightLevel : public Backlight, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(BacklightLevel, StepsByTheCountWithinOneToHundred) {
    hostsim::picture().backlight = GetParam().start;
    EXPECT_EQ(picture.BackLight_Adjust_Value(0, GetParam().code), 1);
    EXPECT_EQ(hostsim::picture().backlight, GetParam().expected);
    // The record holds the level in one byte, so the expected level is reduced to its low byte for
    // the comparison.
    EXPECT_THAT(backlightBytes(0), ::testing::Each(static_cast<int>(GetParam().expected & 0xFF)));
}

// One step is one level here, not 16. Code 255 is 127 up: 10 + 127 = 137 is cut to 100. Code 0 is
// 128 down: 50 ends at the lower limit 1, while 150 ends at 22. A decrease checks the lower limit
// only, so 150 with code 118 gives 140, still above 100.
INSTANTIATE_TEST_SUITE_P(Codes, BacklightLevel,
                         ::testing::Values(LevelCase{100, 129, 100}, LevelCase{10, 255, 100},
                                           LevelCase{1, 127, 1}, LevelCase{50, 0, 1}, LevelCase{50, 78, 1},
                                           LevelCase{50, 129, 51}, LevelCase{50, 120, 42},
                                           LevelCase{150, 129, 100},  // reported above 100
                                           LevelCase{150, 118, 140}, LevelCase{150, 0, 22}));

// The adjusters as the host may call them, without a service they use: refused before
// any host call. The picture service, where one is needed, is the adjusting object.
struct RefusalCase {
    const char* name;
    hostsim::Scenario missing;
    unsigned char (*adjust)(Tavo_Picture_Customer&);
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class AdjusterWithoutService : public ::testing::TestWithParam<RefusalCase> {
protected:
    AdjusterWithoutService() { hostsim::control().picture = &picture; }

    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
};

TEST_P(AdjusterWithoutService, IsRefusedBeforeAnyHostCall) {
    // Has to follow the constructor, which registers the picture: the other way round it would put
    // back the service that noPicture() takes away. The clear comes last so that the journal holds
    // the adjuster's calls only.
    GetParam().missing.apply();
    Journal::clear();
    EXPECT_EQ(GetParam().adjust(picture), 0);
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

// Two cases use code 128, which returns 1 without a change when the services are there. Here it
// returns 0, so the services are checked before the code can end the call early.
INSTANTIATE_TEST_SUITE_P(
    Adjusters, AdjusterWithoutService,
    ::testing::Values(
        RefusalCase{"step, no database", hostsim::Scenario().noDatabase(),
                    [](Tavo_Picture_Customer& p) { return p.WhiteBalance_Adjust_Value(0, 128); }},
        RefusalCase{"step, no factory mode", hostsim::Scenario().noFactoryMode(),
                    [](Tavo_Picture_Customer& p) { return p.WhiteBalance_Adjust_Value(0, 129); }},
        RefusalCase{"channel step, no factory mode", hostsim::Scenario().noFactoryMode(),
                    [](Tavo_Picture_Customer& p) {
                        return p.WhiteBalance_Adjust_Channel(1, 0, 1, Tavo_Picture::COLOR_TEMPERATURE{});
                    }},
        RefusalCase{"direct set, no database", hostsim::Scenario().noDatabase(),
                    [](Tavo_Picture_Customer& p) { return p.WhiteBalance_Adjust_Value_Debug(0, 0, 0, 1); }},
        RefusalCase{"direct set, no factory mode", hostsim::Scenario().noFactoryMode(),
                    [](Tavo_Picture_Customer& p) { return p.WhiteBalance_Adjust_Value_Debug(0, 0, 0, 1); }},
        RefusalCase{"backlight, no database", hostsim::Scenario().noDatabase(),
                    [](Tavo_Picture_Customer& p) { return p.BackLight_Adjust_Value(0, 129); }},
        RefusalCase{"backlight, no picture", hostsim::Scenario().noPicture(),
                    [](Tavo_Picture_Customer& p) { return p.BackLight_Adjust_Value(0, 128); }}));

class WhiteBalanceStepOnCorruptedRecord : public WhiteBalanceStep,
                                          public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(WhiteBalanceStepOnCorruptedRecord, IsRefusedAfterTheReadsAndStoresNothing) {
    hostsim::database().pictureModes[16].u32CurrentMode = GetParam();
    // Code 128 is refused as well, so the mode index is checked once the record is read, before
    // the shortcut for no change. The words are not loaded for either code.
    for (unsigned char code : {128, 129}) {
        SCOPED_TRACE(static_cast<int>(code));
        Journal::clear();
        EXPECT_EQ(picture.WhiteBalance_Adjust_Value(0, code), 0);
        EXPECT_THAT(Journal::entries(), ElementsAre("GetCurrentInputSource()", "GetPictureModeRecord(16)"));
        EXPECT_THAT(wordsOf(hostsim::whiteBalanceWords(0, 16)), ElementsAre(1, 2, 3, 4, 5, 6));
    }
}

INSTANTIATE_TEST_SUITE_P(Indexes, WhiteBalanceStepOnCorruptedRecord, ::testing::Values(10u, 12u, 255u));

}  // namespace
