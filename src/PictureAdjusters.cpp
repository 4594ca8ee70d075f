// The white-balance and backlight adjusters of the customer picture service, and the
// step-and-clamp they share.
#include <cstdint>

#include "FactoryProtocol.h"
#include "PictureServices.h"
#include "PictureState.h"
#include "Tavo_Picture_Customer.h"
#include "WhiteBalanceWords.h"

namespace {

namespace protocol = factoryprotocol;
using protocol::noChange;

// Relative steps are held within these two bounds. The direct-set path does not use them: its
// words are level * 8, from 0 to 2040.
constexpr unsigned short wordLower = 30;
constexpr unsigned short wordUpper = 2017;
constexpr unsigned char wordStepUnit = 16;
constexpr unsigned short backlightLower = 1;
constexpr unsigned short backlightUpper = 100;

// The working words are always loaded for this source, whatever is shown.
constexpr HXL_INPUT_SOURCE_TYPE whiteBalanceLoadSource = inputSource(23);

// A relative code: 128 is no change, above it an increase by code - 128, below it a
// decrease by 128 - code.
struct SignedCode {
    // 1 raises the value and 0 lowers it, the two directions that Lumo_Func_DecIncValue acts on.
    unsigned char direction;
    unsigned char count;
};

// Code 131 gives direction 1 with count 3, and code 125 gives direction 0 with count 3. Both
// adjusters return on the no-change code before they get here.
SignedCode decode(unsigned char code) {
    if (code > noChange) return {1, static_cast<unsigned char>(code - noChange)};
    return {0, static_cast<unsigned char>(noChange - code)};
}

// Takes the source bits still in their place in the nibble, so the steps are 0, 4, 8 and 12; 12
// goes to the default.
HXL_INPUT_SOURCE_TYPE directSetSource(unsigned char sourceIndex) {
    switch (sourceIndex) {
        case 0:
            return inputSource(2);
        case 4:
            return inputSource(16);
        case 8:
            return inputSource(0);
        default:
            return inputSource(23);
    }
}

}  // namespace

// Applies one relative step to a word of the colour temperature that the current source's picture
// mode uses, then saves the word set. The result is 1 when done and 0 when refused.
unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value(unsigned char selector, unsigned char code) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .factoryMode = true});
    if (!host) return 0;
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    host->database->GetPictureModeRecord(&record, &current);
    const ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    if (mode == nullptr) return 0;
    const Tavo_Picture::COLOR_TEMPERATURE colorTemp = colorTemperatureOf(*mode);
    // Tested after the services and the mode index, so even a no-change code is refused when the
    // record is unusable. Nothing is loaded or stored for it.
    if (code == noChange) return 1;
    const SignedCode change = decode(code);
    // This call also fills the shared working words, so it has to come before the store below.
    const unsigned char result =
        WhiteBalance_Adjust_Channel(change.direction, selector, change.count, colorTemp);
    // Stored also after a refusal: the words just read go back for the current source.
    whitebalancewords::store(*host->factoryMode, colorTemp, picturestate::workingWords, current);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Channel(unsigned char direction,
                                                                 unsigned char selector, unsigned char steps,
                                                                 Tavo_Picture::COLOR_TEMPERATURE colorTemp) {
    const auto host = PictureServices::fetch({.factoryMode = true});
    if (!host) return 0;
    // Loading comes before the step, so the step starts from the words of this colour temperature
    // and not from those an earlier command left behind.
    whitebalancewords::load(*host->factoryMode, colorTemp, picturestate::workingWords,
                            whiteBalanceLoadSource);
    return WhiteBalance_Adjust_DecIncValue(direction, selector, steps);
}

// Changes one word of the shared set in memory only; saving it is left to
// WhiteBalance_Adjust_Value.
unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_DecIncValue(unsigned char direction,
                                                                     unsigned char selector,
                                                                     unsigned char steps) {
    // Selectors 0 to 5 name the six words. The check stands before the lookup, so no other
    // position reaches it.
    if (selector > 5) return 0;
    // The step is one byte: only the low four bits of the count move the word.
    const auto stepSize = static_cast<unsigned char>(steps * wordStepUnit);
    std::uint16_t& target = whitebalancewords::word(picturestate::workingWords, selector);
    // A count of 3 moves the word by 48. A count of 17 makes 272, which one byte cuts to 16, and a
    // count of 16 makes a step of 0.
    target = Lumo_Func_DecIncValue(direction, target, wordLower, wordUpper, stepSize);
    return 1;
}

// Moves the value by one step and stops at the bound it is heading for: with bounds 30 and 2017,
// 2010 raised by 48 gives 2017, and 40 lowered by 48 gives 30. Only that one bound is tested, so a
// value below the lower bound that is raised by a small step can stay below it.
unsigned short Tavo_Picture_Customer::Lumo_Func_DecIncValue(unsigned char direction, unsigned short value,
                                                            unsigned short lower, unsigned short upper,
                                                            unsigned char step) {
    if (direction == 1) {
        if (value >= upper) return upper;
        const unsigned sum = static_cast<unsigned>(value) + step;
        return sum < upper ? static_cast<unsigned short>(sum) : upper;
    }
    if (direction == 0) {
        if (value <= lower) return lower;
        // A step larger than the value would go negative and wrap to a large number when narrowed,
        // so 0 stands in and is then lifted to the lower bound.
        const unsigned short difference = step > value ? 0 : static_cast<unsigned short>(value - step);
        return difference < lower ? lower : difference;
    }
    // Other directions return the value as it came, without clamping.
    return value;
}

// Sets a word outright instead of stepping it: level 128 gives 1024 and level 255 gives 2040. Bit
// 3 of the selector is masked off, so 8 picks the same word as 0, while 6 and 7 are refused.
unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_DecIncValue_Debug(unsigned char selector,
                                                                           unsigned char level) {
    const unsigned char position = selector & 7;
    if (position > 5) return 0;
    whitebalancewords::word(picturestate::directSetWords, position) = static_cast<std::uint16_t>(level * 8);
    return 1;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Channel_Debug(
    unsigned char sourceIndex, unsigned char selector, unsigned char level,
    Tavo_Picture::COLOR_TEMPERATURE colorTemp) {
    const auto host = PictureServices::fetch({.database = true, .factoryMode = true});
    if (!host) return 0;
    const HXL_INPUT_SOURCE_TYPE target = directSetSource(sourceIndex);
    // The whole record is read before one word is replaced, so the set handed to the store carries
    // the other five words as the database gave them. The store runs after a refused selector too,
    // with the words unchanged.
    host->database->GetColorTempExRecord(&picturestate::directSetWords, &colorTemp, target);
    const unsigned char result = WhiteBalance_Adjust_DecIncValue_Debug(selector, level);
    whitebalancewords::store(*host->factoryMode, colorTemp, picturestate::directSetWords, target);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value_Debug(unsigned char sourceIndex,
                                                                     unsigned char type,
                                                                     unsigned char selector,
                                                                     unsigned char level) {
    // The type indexes the table below, so its range is checked first; one outside the table ends
    // the command with no word changed.
    if (type >= protocol::colourTemperatureOfChoice.size()) return 1;
    return WhiteBalance_Adjust_Channel_Debug(sourceIndex, selector, level,
                                             colorTemperature(protocol::colourTemperatureOfChoice[type]));
}

// Steps the backlight from the level the picture service reports, saves it in the stored records
// and then applies it.
unsigned char Tavo_Picture_Customer::BackLight_Adjust_Value(unsigned char /*selector*/, unsigned char code) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .picture = true});
    if (!host) return 0;
    Tavo_Picture* picture = host->picture;
    const auto current = static_cast<unsigned short>(picture->GetBacklight());
    if (code == noChange) return 1;
    // Unlike the white-balance words, the count itself is the step.
    const SignedCode change = decode(code);
    // From 95, code 138 adds 10 and stops at 100; from 5, code 118 takes off 10 and stops at 1.
    const unsigned short level =
        Lumo_Func_DecIncValue(change.direction, current, backlightLower, backlightUpper, change.count);

    // Every picture mode of every source takes the level, so it holds whatever is chosen later.
    const ST_INPUT_SOURCE_INFO* sources = host->control->GetInputSourceTable();
    Tavo_System_Database* database = host->database;
    ST_PICTURE_MODE_SETTING record{};
    for (int i = 0; i < HXL_INPUT_SOURCE_NUM; ++i) {
        // Sources that the host's table marks as not existing keep their records untouched.
        if (sources[i].u32Exist == 0) continue;
        HXL_INPUT_SOURCE_TYPE key = inputSource(i);
        database->ReadPictureModeRecord(&record, &key);
        // Only the backlight field changes between the read and the write, so the other settings
        // of each mode go back as they were read.
        for (auto& mode : record.astMode) mode.u8Backlight = static_cast<std::uint8_t>(level);
        database->WritePictureModeRecord(&record, &key);
    }
    // The loop changes stored records only; this call passes the level to the running picture
    // service.
    picture->SetBacklight(level);
    return 1;
}
