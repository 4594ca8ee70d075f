#include "Tavo_Picture_Customer.h"

#include <cstdint>
#include <cstring>

#include "FactoryProtocol.h"
#include "KeyedDigest.h"
#include "PictureServices.h"
#include "TavoSecretConfig.h"
#include "Tavo_UartDebug_Customer.h"
#include "host/Tavo_Control.h"
#include "host/Tavo_Factory_Mode.h"
#include "host/Tavo_System_Database.h"

namespace {

// Set by the unlock handshake and never cleared while the process lives. Only the
// console's receive thread touches it.
unsigned char unlocked = 0;

// Words loaded for a relative white-balance step and stored back after it.
HXL_PQL_COLOR_TEMPEX_DATA workingWords{};
// Filled whole by the database's colour-temperature read on a direct set, so it must
// be exactly the host's record.
HXL_PQL_COLOR_TEMPEX_DATA directSetWords{};

namespace protocol = factoryprotocol;
using protocol::noChange;

constexpr unsigned short wordLower = 30;
constexpr unsigned short wordUpper = 2017;
constexpr unsigned char wordStepUnit = 16;
constexpr unsigned short backlightLower = 1;
constexpr unsigned short backlightUpper = 100;

constexpr HXL_INPUT_SOURCE_TYPE source(int value) { return static_cast<HXL_INPUT_SOURCE_TYPE>(value); }
constexpr Tavo_Picture::COLOR_TEMPERATURE colorTemperature(int value) {
    return static_cast<Tavo_Picture::COLOR_TEMPERATURE>(value);
}

// The working words are always loaded for this source, whatever is shown.
constexpr HXL_INPUT_SOURCE_TYPE whiteBalanceLoadSource = source(23);
constexpr HXL_INPUT_SOURCE_TYPE customerModeSource = source(23);

// The word positions of the host's record, in the order of the six word parameters
// of GetWBGainOffsetEx/SetWBGainOffsetEx.
constexpr std::uint16_t HXL_PQL_COLOR_TEMPEX_DATA::*wordFields[6] = {
    &HXL_PQL_COLOR_TEMPEX_DATA::u16RedGain,     &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenGain,
    &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueGain,    &HXL_PQL_COLOR_TEMPEX_DATA::u16RedOffset,
    &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenOffset, &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueOffset,
};

std::uint16_t& word(HXL_PQL_COLOR_TEMPEX_DATA& words, unsigned index) { return words.*wordFields[index]; }

Tavo_UartDebug_Customer* console() { return Tavo_UartDebug_Customer::GetInstance(); }

void loadWords(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
               HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE from) {
    factoryMode.GetWBGainOffsetEx(colorTemp, &words.u16RedGain, &words.u16GreenGain, &words.u16BlueGain,
                                  &words.u16RedOffset, &words.u16GreenOffset, &words.u16BlueOffset, from);
}

void storeWords(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
                const HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE to) {
    factoryMode.SetWBGainOffsetEx(colorTemp, words.u16RedGain, words.u16GreenGain, words.u16BlueGain,
                                  words.u16RedOffset, words.u16GreenOffset, words.u16BlueOffset, to);
}

Tavo_Picture::COLOR_TEMPERATURE colorTemperatureOf(const ST_PICTURE_MODE_ITEM& mode) {
    return colorTemperature(static_cast<int>(mode.eColorTemp));
}

// A relative code: 128 is no change, above it an increase by code - 128, below it a
// decrease by 128 - code.
struct SignedCode {
    unsigned char direction;
    unsigned char count;
};

SignedCode decode(unsigned char code) {
    if (code > noChange) return {1, static_cast<unsigned char>(code - noChange)};
    return {0, static_cast<unsigned char>(noChange - code)};
}

void replyByResult(unsigned char result) {
    if (result == 1) {
        console()->uart_printf(protocol::ack);
    } else if (result == 0) {
        console()->uart_printf(protocol::nak);
    }
}

void reportWhiteBalance() {
    const auto host = PictureServices::fetch({.control = true, .database = true, .factoryMode = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    host->database->GetPictureModeRecord(&record, &current);
    const ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    if (mode == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    loadWords(*host->factoryMode, colorTemperatureOf(*mode), words, current);
    for (unsigned i = 0; i + 1 < protocol::whiteBalanceWords; ++i)
        console()->uart_printf(protocol::wordFormat, word(words, i));
    console()->uart_printf(protocol::lastWordFormat, word(words, 5));
    console()->uart_printf(protocol::ack);
}

void selectInputSource(unsigned char choice) {
    const auto host = PictureServices::fetch({.control = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    Tavo_Control* control = host->control;
    const HXL_INPUT_SOURCE_TYPE current = control->GetCurrentInputSource();
    if (choice >= protocol::inputSourceOfChoice.size()) {
        console()->uart_printf(protocol::nak);
        return;
    }
    const HXL_INPUT_SOURCE_TYPE target = source(protocol::inputSourceOfChoice[choice]);
    if (current != target) control->SetInputSource(target, 1, 0, 0, 0, 0);
    console()->uart_printf(protocol::ack);
}

void runCustomerDatabaseAction() {
    auto* database = dynamic_cast<Tavo_System_Database_DVB_Customer*>(Tavo_Control::GetTavoSystemDatabase());
    // Without the DVB customer database the action cannot run; acknowledging it would
    // tell the station that it did.
    if (database == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    database->CustomerDatabaseAction();
    console()->uart_printf(protocol::ack);
}

void setColorTemperature(unsigned char choice) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .picture = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    Tavo_System_Database* database = host->database;
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    database->ReadPictureModeRecord(&record, &current);
    ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    if (mode == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    if (choice < protocol::colourTemperatureOfChoice.size()) {
        mode->eColorTemp = static_cast<std::uint32_t>(protocol::colourTemperatureOfChoice[choice]);
        database->WritePictureModeRecord(&record, &current);
        console()->uart_printf("%s", protocol::colourTemperatureAck[choice]);
    } else {
        console()->uart_printf(protocol::nak);
    }
    // Re-applied also after a refusal, so the panel always shows what is stored.
    Tavo_Picture::COLOR_TEMPERATURE colorTemp = colorTemperatureOf(*mode);
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    database->GetColorTempExRecord(&words, &colorTemp, current);
    host->picture->SetColorTemperatureEx(&words);
}

void setCustomerPictureMode() {
    const auto host = PictureServices::fetch({.database = true, .picture = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    HXL_INPUT_SOURCE_TYPE target = customerModeSource;
    ST_PICTURE_MODE_SETTING record{};
    host->database->ReadPictureModeRecord(&record, &target);
    record.u32CurrentMode = 1;
    host->database->WritePictureModeRecord(&record, &target);
    host->picture->SetCustomer();
    console()->uart_printf(protocol::ack);
}

HXL_INPUT_SOURCE_TYPE directSetSource(unsigned char sourceIndex) {
    switch (sourceIndex) {
        case 0:
            return source(2);
        case 4:
            return source(16);
        case 8:
            return source(0);
        default:
            return source(23);
    }
}

}  // namespace

Tavo_Picture_Customer::Tavo_Picture_Customer() = default;
Tavo_Picture_Customer::~Tavo_Picture_Customer() = default;

void Tavo_Picture_Customer::UART_ExecTestCommand(unsigned char* frame) {
    if (frame[1] != protocol::marker) return;
    const std::size_t length = protocol::announcedLength(frame[0]);
    if (length == 0 || !protocol::sumIsGood(frame, length)) {
        console()->uart_printf(protocol::nak);
        return;
    }
    WhiteBalance_PassWord(frame);
    // Read after the handshake, so the frame that unlocks goes on to the dispatcher.
    if (unlocked) WhiteBalance_Debug(frame);
}

char Tavo_Picture_Customer::HEX2Char(unsigned char value) {
    static constexpr char digits[] = "123456789ABCDEF";
    const auto position = static_cast<unsigned char>(value - 1);
    if (position > 14) return '0';
    return digits[position];
}

void Tavo_Picture_Customer::WhiteBalance_PassWord(unsigned char* frame) {
    if (frame[2] != static_cast<unsigned char>(protocol::Command::Unlock)) return;
    const unsigned char value = frame[3];
    if (value == TAVO_UNLOCK_VALUE) {
        unlocked = 1;
        return;
    }
    const unsigned char units = value % 10;
    unsigned char challenge[3] = {
        static_cast<unsigned char>(HEX2Char(static_cast<unsigned char>(value % 100 / 10))),
        static_cast<unsigned char>(units == 0 ? '0' : HEX2Char(units)),
        0,
    };
    unsigned char digest[16];
    console()->uart_printf("%s", reinterpret_cast<const char*>(challenge));
    Tavo_AUTH_MDString(challenge, digest, TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3,
                       TAVO_DIGEST_KEY_4);
}

void Tavo_Picture_Customer::WhiteBalance_Debug(unsigned char* frame) {
    const unsigned char command = frame[2];
    const unsigned char a = frame[3];
    const unsigned char b = frame[4];
    switch (command) {
        case 1:
        case 8:
            console()->uart_printf(protocol::ack);
            break;
        case 2:
            reportWhiteBalance();
            break;
        case 3:
            replyByResult(WhiteBalance_Adjust_Value(a, b));
            break;
        case 4:
            selectInputSource(a);
            break;
        case 5:
            runCustomerDatabaseAction();
            break;
        case 6:
            setColorTemperature(a);
            break;
        case 7:
            setCustomerPictureMode();
            break;
        case 10: {
            const auto high = static_cast<unsigned char>(a >> 4);
            replyByResult(WhiteBalance_Adjust_Value_Debug(high & 0x0C, high & 0x03, a & 0x0F, b));
            break;
        }
        case 12:
            replyByResult(BackLight_Adjust_Value(a, b));
            break;
        default:
            console()->uart_printf(protocol::nak);
            break;
    }
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value(unsigned char selector, unsigned char code) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .factoryMode = true});
    if (!host) return 0;
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    host->database->GetPictureModeRecord(&record, &current);
    const ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    if (mode == nullptr) return 0;
    const Tavo_Picture::COLOR_TEMPERATURE colorTemp = colorTemperatureOf(*mode);
    if (code == noChange) return 1;
    const SignedCode change = decode(code);
    const unsigned char result =
        WhiteBalance_Adjust_Channel(change.direction, selector, change.count, colorTemp);
    // Stored also after a refusal: the words just read go back for the current source.
    storeWords(*host->factoryMode, colorTemp, workingWords, current);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Channel(unsigned char direction,
                                                                 unsigned char selector, unsigned char steps,
                                                                 Tavo_Picture::COLOR_TEMPERATURE colorTemp) {
    const auto host = PictureServices::fetch({.factoryMode = true});
    if (!host) return 0;
    loadWords(*host->factoryMode, colorTemp, workingWords, whiteBalanceLoadSource);
    return WhiteBalance_Adjust_DecIncValue(direction, selector, steps);
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_DecIncValue(unsigned char direction,
                                                                     unsigned char selector,
                                                                     unsigned char steps) {
    if (selector > 5) return 0;
    // The step is one byte: only the low four bits of the count move the word.
    const auto stepSize = static_cast<unsigned char>(steps * wordStepUnit);
    std::uint16_t& target = word(workingWords, selector);
    target = Lumo_Func_DecIncValue(direction, target, wordLower, wordUpper, stepSize);
    return 1;
}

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
        const unsigned short difference = step > value ? 0 : static_cast<unsigned short>(value - step);
        return difference < lower ? lower : difference;
    }
    return value;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_DecIncValue_Debug(unsigned char selector,
                                                                           unsigned char level) {
    const unsigned char position = selector & 7;
    if (position > 5) return 0;
    word(directSetWords, position) = static_cast<std::uint16_t>(level * 8);
    return 1;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Channel_Debug(
    unsigned char sourceIndex, unsigned char selector, unsigned char level,
    Tavo_Picture::COLOR_TEMPERATURE colorTemp) {
    const auto host = PictureServices::fetch({.database = true, .factoryMode = true});
    if (!host) return 0;
    const HXL_INPUT_SOURCE_TYPE target = directSetSource(sourceIndex);
    host->database->GetColorTempExRecord(&directSetWords, &colorTemp, target);
    const unsigned char result = WhiteBalance_Adjust_DecIncValue_Debug(selector, level);
    storeWords(*host->factoryMode, colorTemp, directSetWords, target);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value_Debug(unsigned char sourceIndex,
                                                                     unsigned char type,
                                                                     unsigned char selector,
                                                                     unsigned char level) {
    if (type >= protocol::colourTemperatureOfChoice.size()) return 1;
    return WhiteBalance_Adjust_Channel_Debug(sourceIndex, selector, level,
                                             colorTemperature(protocol::colourTemperatureOfChoice[type]));
}

unsigned char Tavo_Picture_Customer::BackLight_Adjust_Value(unsigned char /*selector*/, unsigned char code) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .picture = true});
    if (!host) return 0;
    Tavo_Picture* picture = host->picture;
    const auto current = static_cast<unsigned short>(picture->GetBacklight());
    if (code == noChange) return 1;
    // Unlike the white-balance words, the count itself is the step.
    const SignedCode change = decode(code);
    const unsigned short level =
        Lumo_Func_DecIncValue(change.direction, current, backlightLower, backlightUpper, change.count);

    // Every picture mode of every source takes the level, so it holds whatever is chosen later.
    const ST_INPUT_SOURCE_INFO* sources = host->control->GetInputSourceTable();
    Tavo_System_Database* database = host->database;
    ST_PICTURE_MODE_SETTING record{};
    for (int i = 0; i < HXL_INPUT_SOURCE_NUM; ++i) {
        if (sources[i].u32Exist == 0) continue;
        HXL_INPUT_SOURCE_TYPE key = source(i);
        database->ReadPictureModeRecord(&record, &key);
        for (auto& mode : record.astMode) mode.u8Backlight = static_cast<std::uint8_t>(level);
        database->WritePictureModeRecord(&record, &key);
    }
    picture->SetBacklight(level);
    return 1;
}

void Tavo_Picture_Customer::Tavo_AUTH_MDString(unsigned char* text, unsigned char* digest, TAVO_UINT32 w1,
                                               TAVO_UINT32 w2, TAVO_UINT32 w3, TAVO_UINT32 w4) {
    const auto length = static_cast<unsigned short>(std::strlen(reinterpret_cast<const char*>(text)));
    MD5_CTX context;
    cusAPI_AUTH_MD5Init(&context, w1, w2, w3, w4);
    cusAPI_AUTH_MD5Update(&context, text, length);
    cusAPI_AUTH_MD5Final(digest, &context);

    console()->uart_printf("\"");
    console()->uart_putbuf(reinterpret_cast<const char*>(text), length);
    console()->uart_printf("\"");
    for (int i = 0; i < 16; ++i) console()->uart_printf("%02x", digest[i]);
}

// The digest routines are the keyed digest's; the host's context record has the same
// layout with its own spelling of the 32-bit word, so it is copied, never cast.
namespace {

keyeddigest::Context contextOf(const MD5_CTX& ctx) {
    keyeddigest::Context context;
    std::memcpy(&context, &ctx, sizeof context);
    return context;
}

void store(MD5_CTX& ctx, const keyeddigest::Context& context) { std::memcpy(&ctx, &context, sizeof ctx); }

}  // namespace

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(MD5_CTX* ctx, TAVO_UINT32 w1, TAVO_UINT32 w2, TAVO_UINT32 w3,
                                                TAVO_UINT32 w4) {
    keyeddigest::Context context;
    keyeddigest::init(context, {w1, w2, w3, w4});
    store(*ctx, context);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(MD5_CTX* ctx, unsigned char* input, unsigned short length) {
    keyeddigest::Context context = contextOf(*ctx);
    keyeddigest::update(context, input, length);
    store(*ctx, context);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(unsigned char* digest, MD5_CTX* ctx) {
    keyeddigest::Context context = contextOf(*ctx);
    keyeddigest::finish(digest, context);
    store(*ctx, context);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Transform(TAVO_UINT32* state, unsigned char* block) {
    keyeddigest::Word words[4] = {state[0], state[1], state[2], state[3]};
    keyeddigest::transform(words, block);
    for (int i = 0; i < 4; ++i) state[i] = words[i];
}

void Tavo_Picture_Customer::cusAPI_AUTH_Encode(unsigned char* output, TAVO_UINT32* input,
                                               unsigned short length) {
    keyeddigest::encode(output, input, length);
}

void Tavo_Picture_Customer::cusAPI_AUTH_Decode(TAVO_UINT32* output, unsigned char* input,
                                               unsigned short length) {
    keyeddigest::decode(output, input, length);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memcpy(unsigned char* output, unsigned char* input,
                                                   unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = input[i];
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memset(unsigned char* output, int value, unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = static_cast<unsigned char>(value);
}
