#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The serial factory protocol between a calibration station and the TV's factory
// console, in one place for both sides: the frame layout, its check byte, the command
// ids and the reply texts.
//
// A frame: a header byte announcing the frame's total length L (4 to 7) in its top
// three bits with 0x09 below them, the marker 0xFE, the command id, up to three
// argument bytes, and a check byte that makes the sum of all L bytes 0xFF modulo 256.
namespace factoryprotocol {

inline constexpr std::uint8_t marker = 0xFE;
inline constexpr std::uint8_t frameSum = 0xFF;
inline constexpr std::size_t shortestFrame = 4;
inline constexpr std::size_t longestFrame = 7;
inline constexpr std::size_t maxArguments = longestFrame - shortestFrame;

// The frame length that a header byte announces, or 0 when the byte is not a header.
constexpr std::size_t announcedLength(std::uint8_t header) {
    switch (header) {
        case 0x89:
            return 4;
        case 0xA9:
            return 5;
        case 0xC9:
            return 6;
        case 0xE9:
            return 7;
        default:
            return 0;
    }
}

// The header byte of a frame of the given total length (4 to 7).
constexpr std::uint8_t headerFor(std::size_t length) {
    return static_cast<std::uint8_t>((length << 5) | 0x09);
}

// The sum of the bytes, modulo 256.
constexpr std::uint8_t byteSum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

// The check byte that completes the bytes given to a good frame.
constexpr std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t count) {
    return static_cast<std::uint8_t>(frameSum - byteSum(bytes, count));
}

// True when the first `length` bytes add up as a good frame's do.
constexpr bool sumIsGood(const std::uint8_t* frame, std::size_t length) {
    return byteSum(frame, length) == frameSum;
}

// The commands of the console; 11 is the unlock handshake's, the others the
// dispatcher's. Every other id is refused.
enum class Command : std::uint8_t {
    Ping = 1,
    WhiteBalanceRead = 2,
    WhiteBalanceStep = 3,
    InputSource = 4,
    DatabaseAction = 5,
    ColourTemperature = 6,
    PictureMode = 7,
    Nop = 8,
    WhiteBalanceSet = 10,
    Unlock = 11,
    Backlight = 12,
};

// One encoded frame.
struct Frame {
    std::array<std::uint8_t, longestFrame> bytes{};
    std::size_t length = 0;

    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return length; }
};

// The frame of a command id with up to three argument bytes; more arguments than
// that are not encoded (the frame's length is then 0).
constexpr Frame encode(std::uint8_t command, std::initializer_list<std::uint8_t> arguments = {}) {
    Frame frame;
    if (arguments.size() > maxArguments) return frame;
    frame.length = shortestFrame + arguments.size();
    frame.bytes[0] = headerFor(frame.length);
    frame.bytes[1] = marker;
    frame.bytes[2] = command;
    std::size_t at = 3;
    for (std::uint8_t argument : arguments) frame.bytes[at++] = argument;
    frame.bytes[at] = checkByte(frame.bytes.data(), at);
    return frame;
}

constexpr Frame encode(Command command, std::initializer_list<std::uint8_t> arguments = {}) {
    return encode(static_cast<std::uint8_t>(command), arguments);
}

// Relative adjustments (white-balance step, backlight) take a code byte: 128 is no
// change, above it an increase by code - 128, below it a decrease by 128 - code.
inline constexpr std::uint8_t noChange = 128;

// The direct white-balance set's first argument: the source choice in bits 7..6, the
// colour-temperature choice in bits 5..4 and the word in bits 3..0.
constexpr std::uint8_t directSetArgument(unsigned sourceChoice, unsigned temperatureChoice, unsigned word) {
    return static_cast<std::uint8_t>(((sourceChoice & 3) << 6) | ((temperatureChoice & 3) << 4) |
                                     (word & 0x0F));
}
// A direct set stores its level byte times this.
inline constexpr unsigned directSetUnit = 8;

// The input source that each choice 0..3 of the source command selects, and the colour
// temperature that each choice 0..2 of the colour-temperature command stores.
inline constexpr std::array<int, 4> inputSourceOfChoice = {2, 16, 0, 23};
inline constexpr std::array<int, 3> colourTemperatureOfChoice = {1, 2, 0};

// The console's replies.
inline constexpr char ack[] = "ACK\n";
inline constexpr char nak[] = "NAK\n";
inline constexpr std::array<const char*, 3> colourTemperatureAck = {"ACK 0\n", "ACK 1\n", "ACK 2\n"};
// The white-balance read sends six words: five with wordFormat, the last with
// lastWordFormat, then ack.
inline constexpr char wordFormat[] = "%d ";
inline constexpr char lastWordFormat[] = "%d \n";
inline constexpr std::size_t whiteBalanceWords = 6;
// No word a set holds is above this: the steps clamp to 30..2017 and a direct set
// reaches 0..2040, so a word read beyond it is a reply damaged on the wire.
inline constexpr unsigned highestHeldWord = 2047;

// The line the console writes when its receive loop starts.
inline constexpr char startLine[] = "cus uart debug test loop start\n";

// A challenge reply: the two challenge digits, '"', the digits again, '"', then the
// 16 digest bytes as 32 lowercase hexadecimal digits.
inline constexpr std::size_t challengeDigits = 2;
inline constexpr std::size_t digestBytes = 16;
inline constexpr std::size_t challengeReplyLength =
    challengeDigits + 1 + challengeDigits + 1 + 2 * digestBytes;

// The speed of the factory line and the bits each byte takes on it (8N1).
inline constexpr unsigned lineBaud = 115200;
inline constexpr unsigned bitsPerByte = 10;

}  // namespace factoryprotocol
