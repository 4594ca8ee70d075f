#include "Tavo_Picture_Customer.h"

#include <cstdint>
#include <cstring>

#include "FrameHeader.h"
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

constexpr unsigned char frameSum = 0xFF;
constexpr unsigned char unlockCommand = 11;

constexpr unsigned char noChange = 128;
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

void loadWords(Tavo_Picture::COLOR_TEMPERATURE colorTemp, HXL_PQL_COLOR_TEMPEX_DATA& words,
               HXL_INPUT_SOURCE_TYPE from) {
    Tavo_Control::GetTavoFactoryMode()->GetWBGainOffsetEx(colorTemp, &words.u16RedGain, &words.u16GreenGain,
                                                          &words.u16BlueGain, &words.u16RedOffset,
                                                          &words.u16GreenOffset, &words.u16BlueOffset, from);
}

void storeWords(Tavo_Picture::COLOR_TEMPERATURE colorTemp, const HXL_PQL_COLOR_TEMPEX_DATA& words,
                HXL_INPUT_SOURCE_TYPE to) {
    Tavo_Control::GetTavoFactoryMode()->SetWBGainOffsetEx(colorTemp, words.u16RedGain, words.u16GreenGain,
                                                          words.u16BlueGain, words.u16RedOffset,
                                                          words.u16GreenOffset, words.u16BlueOffset, to);
}

Tavo_Picture::COLOR_TEMPERATURE currentModeColorTemperature(const ST_PICTURE_MODE_SETTING& record) {
    return colorTemperature(static_cast<int>(record.astMode[record.u32CurrentMode].eColorTemp));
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
        console()->uart_printf("ACK\n");
    } else if (result == 0) {
        console()->uart_printf("NAK\n");
    }
}

void reportWhiteBalance() {
    Tavo_Control* control = Tavo_Control::GetInstance();
    HXL_INPUT_SOURCE_TYPE current = control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    Tavo_Control::GetTavoSystemDatabase()->GetPictureModeRecord(&record, &current);
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    loadWords(currentModeColorTemperature(record), words, current);
    for (unsigned i = 0; i < 5; ++i) console()->uart_printf("%d ", word(words, i));
    console()->uart_printf("%d \n", word(words, 5));
    console()->uart_printf("ACK\n");
}

void selectInputSource(unsigned char choice) {
    static constexpr int targets[4] = {2, 16, 0, 23};
    Tavo_Control* control = Tavo_Control::GetInstance();
    const HXL_INPUT_SOURCE_TYPE current = control->GetCurrentInputSource();
    if (choice > 3) {
        console()->uart_printf("NAK\n");
        return;
    }
    const HXL_INPUT_SOURCE_TYPE target = source(targets[choice]);
    if (current != target) control->SetInputSource(target, 1, 0, 0, 0, 0);
    console()->uart_printf("ACK\n");
}

void runCustomerDatabaseAction() {
    auto* database = dynamic_cast<Tavo_System_Database_DVB_Customer*>(Tavo_Control::GetTavoSystemDatabase());
    // Without the DVB customer database the action cannot run; acknowledging it would
    // tell the station that it did.
    if (database == nullptr) {
        console()->uart_printf("NAK\n");
        return;
    }
    database->CustomerDatabaseAction();
    console()->uart_printf("ACK\n");
}

void setColorTemperature(unsigned char choice) {
    static constexpr int temperatures[3] = {1, 2, 0};
    static constexpr const char* replies[3] = {"ACK 0\n", "ACK 1\n", "ACK 2\n"};
    Tavo_Control* control = Tavo_Control::GetInstance();
    Tavo_System_Database* database = Tavo_Control::GetTavoSystemDatabase();
    HXL_INPUT_SOURCE_TYPE current = control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    database->ReadPictureModeRecord(&record, &current);
    if (choice < 3) {
        record.astMode[record.u32CurrentMode].eColorTemp = static_cast<std::uint32_t>(temperatures[choice]);
        database->WritePictureModeRecord(&record, &current);
        console()->uart_printf("%s", replies[choice]);
    } else {
        console()->uart_printf("NAK\n");
    }
    // Re-applied also after a refusal, so the panel always shows what is stored.
    Tavo_Picture::COLOR_TEMPERATURE colorTemp = currentModeColorTemperature(record);
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    database->GetColorTempExRecord(&words, &colorTemp, current);
    Tavo_Control::GetTavoPicture()->SetColorTemperatureEx(&words);
}

void setCustomerPictureMode() {
    Tavo_System_Database* database = Tavo_Control::GetTavoSystemDatabase();
    HXL_INPUT_SOURCE_TYPE target = customerModeSource;
    ST_PICTURE_MODE_SETTING record{};
    database->ReadPictureModeRecord(&record, &target);
    record.u32CurrentMode = 1;
    database->WritePictureModeRecord(&record, &target);
    Tavo_Control::GetTavoPicture()->SetCustomer();
    console()->uart_printf("ACK\n");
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

// RFC 1321 padding: 0x80, then zeros.
const unsigned char padding[64] = {0x80};

TAVO_UINT32 rotateLeft(TAVO_UINT32 x, unsigned n) { return (x << n) | (x >> (32 - n)); }

TAVO_UINT32 F(TAVO_UINT32 x, TAVO_UINT32 y, TAVO_UINT32 z) { return (x & y) | (~x & z); }
TAVO_UINT32 G(TAVO_UINT32 x, TAVO_UINT32 y, TAVO_UINT32 z) { return (x & z) | (y & ~z); }
TAVO_UINT32 H(TAVO_UINT32 x, TAVO_UINT32 y, TAVO_UINT32 z) { return x ^ y ^ z; }
TAVO_UINT32 I(TAVO_UINT32 x, TAVO_UINT32 y, TAVO_UINT32 z) { return y ^ (x | ~z); }

using RoundFunction = TAVO_UINT32 (*)(TAVO_UINT32, TAVO_UINT32, TAVO_UINT32);

void step(RoundFunction f, TAVO_UINT32& a, TAVO_UINT32 b, TAVO_UINT32 c, TAVO_UINT32 d, TAVO_UINT32 x,
          unsigned shift, TAVO_UINT32 constant) {
    a = b + rotateLeft(a + f(b, c, d) + x + constant, shift);
}

}  // namespace

Tavo_Picture_Customer::Tavo_Picture_Customer() = default;
Tavo_Picture_Customer::~Tavo_Picture_Customer() = default;

void Tavo_Picture_Customer::UART_ExecTestCommand(unsigned char* frame) {
    if (frame[1] != frameheader::marker) return;
    const std::size_t length = frameheader::announcedLength(frame[0]);
    if (length == 0) {
        console()->uart_printf("NAK\n");
        return;
    }
    unsigned char sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<unsigned char>(sum + frame[i]);
    if (sum != frameSum) {
        console()->uart_printf("NAK\n");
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
    if (frame[2] != unlockCommand) return;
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
            console()->uart_printf("ACK\n");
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
            console()->uart_printf("NAK\n");
            break;
    }
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value(unsigned char selector, unsigned char code) {
    HXL_INPUT_SOURCE_TYPE current = Tavo_Control::GetInstance()->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    Tavo_Control::GetTavoSystemDatabase()->GetPictureModeRecord(&record, &current);
    const Tavo_Picture::COLOR_TEMPERATURE colorTemp = currentModeColorTemperature(record);
    if (code == noChange) return 1;
    const SignedCode change = decode(code);
    const unsigned char result =
        WhiteBalance_Adjust_Channel(change.direction, selector, change.count, colorTemp);
    // Stored also after a refusal: the words just read go back for the current source.
    storeWords(colorTemp, workingWords, current);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Channel(unsigned char direction,
                                                                 unsigned char selector, unsigned char steps,
                                                                 Tavo_Picture::COLOR_TEMPERATURE colorTemp) {
    loadWords(colorTemp, workingWords, whiteBalanceLoadSource);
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
    const HXL_INPUT_SOURCE_TYPE target = directSetSource(sourceIndex);
    Tavo_Control::GetTavoSystemDatabase()->GetColorTempExRecord(&directSetWords, &colorTemp, target);
    const unsigned char result = WhiteBalance_Adjust_DecIncValue_Debug(selector, level);
    storeWords(colorTemp, directSetWords, target);
    return result;
}

unsigned char Tavo_Picture_Customer::WhiteBalance_Adjust_Value_Debug(unsigned char sourceIndex,
                                                                     unsigned char type,
                                                                     unsigned char selector,
                                                                     unsigned char level) {
    static constexpr int temperatures[3] = {1, 2, 0};
    if (type > 2) return 1;
    return WhiteBalance_Adjust_Channel_Debug(sourceIndex, selector, level,
                                             colorTemperature(temperatures[type]));
}

unsigned char Tavo_Picture_Customer::BackLight_Adjust_Value(unsigned char /*selector*/, unsigned char code) {
    Tavo_Picture* picture = Tavo_Control::GetTavoPicture();
    const auto current = static_cast<unsigned short>(picture->GetBacklight());
    if (code == noChange) return 1;
    // Unlike the white-balance words, the count itself is the step.
    const SignedCode change = decode(code);
    const unsigned short level =
        Lumo_Func_DecIncValue(change.direction, current, backlightLower, backlightUpper, change.count);

    // Every picture mode of every source takes the level, so it holds whatever is chosen later.
    Tavo_System_Database* database = Tavo_Control::GetTavoSystemDatabase();
    const ST_INPUT_SOURCE_INFO* sources = Tavo_Control::GetInstance()->GetInputSourceTable();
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

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(MD5_CTX* ctx, TAVO_UINT32 w1, TAVO_UINT32 w2, TAVO_UINT32 w3,
                                                TAVO_UINT32 w4) {
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    ctx->state[0] = w1;
    ctx->state[1] = w2;
    ctx->state[2] = w3;
    ctx->state[3] = w4;
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(MD5_CTX* ctx, unsigned char* input, unsigned short length) {
    unsigned index = (ctx->count[0] >> 3) & 0x3F;
    const TAVO_UINT32 bits = static_cast<TAVO_UINT32>(length) << 3;
    ctx->count[0] += bits;
    if (ctx->count[0] < bits) ctx->count[1]++;

    const unsigned part = 64 - index;
    unsigned offset = 0;
    if (length >= part) {
        cusAPI_AUTH_MD5_memcpy(&ctx->buffer[index], input, static_cast<unsigned short>(part));
        cusAPI_AUTH_MD5Transform(ctx->state, ctx->buffer);
        for (offset = part; offset + 63 < length; offset += 64) {
            cusAPI_AUTH_MD5Transform(ctx->state, &input[offset]);
        }
        index = 0;
    }
    cusAPI_AUTH_MD5_memcpy(&ctx->buffer[index], &input[offset], static_cast<unsigned short>(length - offset));
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(unsigned char* digest, MD5_CTX* ctx) {
    unsigned char bits[8];
    cusAPI_AUTH_Encode(bits, ctx->count, 8);
    const unsigned index = (ctx->count[0] >> 3) & 0x3F;
    const unsigned padLength = index < 56 ? 56 - index : 120 - index;
    // Update only reads its input.
    cusAPI_AUTH_MD5Update(ctx, const_cast<unsigned char*>(padding), static_cast<unsigned short>(padLength));
    cusAPI_AUTH_MD5Update(ctx, bits, 8);
    cusAPI_AUTH_Encode(digest, ctx->state, 16);
    // Nothing of the text or the key may stay behind on the caller's stack.
    cusAPI_AUTH_MD5_memset(reinterpret_cast<unsigned char*>(ctx), 0, sizeof *ctx);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Transform(TAVO_UINT32* state, unsigned char* block) {
    TAVO_UINT32 a = state[0];
    TAVO_UINT32 b = state[1];
    TAVO_UINT32 c = state[2];
    TAVO_UINT32 d = state[3];
    TAVO_UINT32 x[16];
    cusAPI_AUTH_Decode(x, block, 64);

    // Round 1
    step(F, a, b, c, d, x[0], 7, 0xd76aa478);
    step(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    step(F, c, d, a, b, x[2], 17, 0x242070db);
    step(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    step(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    step(F, d, a, b, c, x[5], 12, 0x4787c62a);
    step(F, c, d, a, b, x[6], 17, 0xa8304613);
    step(F, b, c, d, a, x[7], 22, 0xfd469501);
    step(F, a, b, c, d, x[8], 7, 0x698098d8);
    step(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    step(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    step(F, b, c, d, a, x[11], 22, 0x895cd7be);
    step(F, a, b, c, d, x[12], 7, 0x6b901122);
    step(F, d, a, b, c, x[13], 12, 0xfd987193);
    step(F, c, d, a, b, x[14], 17, 0xa679438e);
    step(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    step(G, a, b, c, d, x[1], 5, 0xf61e2562);
    step(G, d, a, b, c, x[6], 9, 0xc040b340);
    step(G, c, d, a, b, x[11], 14, 0x265e5a51);
    step(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    step(G, a, b, c, d, x[5], 5, 0xd62f105d);
    step(G, d, a, b, c, x[10], 9, 0x02441453);
    step(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    step(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    step(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    step(G, d, a, b, c, x[14], 9, 0xc33707d6);
    step(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    step(G, b, c, d, a, x[8], 20, 0x455a14ed);
    step(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    step(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    step(G, c, d, a, b, x[7], 14, 0x676f02d9);
    step(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    step(H, a, b, c, d, x[5], 4, 0xfffa3942);
    step(H, d, a, b, c, x[8], 11, 0x8771f681);
    step(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    step(H, b, c, d, a, x[14], 23, 0xfde5380c);
    step(H, a, b, c, d, x[1], 4, 0xa4beea44);
    step(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    step(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    step(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    step(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    step(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    step(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    step(H, b, c, d, a, x[6], 23, 0x04881d05);
    step(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    step(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    step(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    step(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    step(I, a, b, c, d, x[0], 6, 0xf4292244);
    step(I, d, a, b, c, x[7], 10, 0x432aff97);
    step(I, c, d, a, b, x[14], 15, 0xab9423a7);
    step(I, b, c, d, a, x[5], 21, 0xfc93a039);
    step(I, a, b, c, d, x[12], 6, 0x655b59c3);
    step(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    step(I, c, d, a, b, x[10], 15, 0xffeff47d);
    step(I, b, c, d, a, x[1], 21, 0x85845dd1);
    step(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    step(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step(I, c, d, a, b, x[6], 15, 0xa3014314);
    step(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    step(I, a, b, c, d, x[4], 6, 0xf7537e82);
    step(I, d, a, b, c, x[11], 10, 0xbd3af235);
    step(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    step(I, b, c, d, a, x[9], 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    cusAPI_AUTH_MD5_memset(reinterpret_cast<unsigned char*>(x), 0, sizeof x);
}

void Tavo_Picture_Customer::cusAPI_AUTH_Encode(unsigned char* output, TAVO_UINT32* input,
                                               unsigned short length) {
    for (unsigned i = 0, j = 0; j + 3 < length; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xFF);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xFF);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xFF);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xFF);
    }
}

void Tavo_Picture_Customer::cusAPI_AUTH_Decode(TAVO_UINT32* output, unsigned char* input,
                                               unsigned short length) {
    for (unsigned i = 0, j = 0; j + 3 < length; ++i, j += 4) {
        output[i] = static_cast<TAVO_UINT32>(input[j]) | (static_cast<TAVO_UINT32>(input[j + 1]) << 8) |
                    (static_cast<TAVO_UINT32>(input[j + 2]) << 16) |
                    (static_cast<TAVO_UINT32>(input[j + 3]) << 24);
    }
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memcpy(unsigned char* output, unsigned char* input,
                                                   unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = input[i];
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memset(unsigned char* output, int value, unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = static_cast<unsigned char>(value);
}
