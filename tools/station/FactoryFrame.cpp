/*
 * Assembles a factory frame byte by byte as a string, with the check byte computed last, over all
 * the bytes before it.
 */
#include "FactoryFrame.h"

#include <stdexcept>

std::string FactoryFrame::build(std::uint8_t command, std::initializer_list<std::uint8_t> arguments) {
    if (arguments.size() > 3) throw std::invalid_argument("a frame holds at most three argument bytes");
    const auto length = static_cast<unsigned>(4 + arguments.size());
    std::string bytes;
    // The length sits in the top three bits, so it cannot exceed 7: two arguments make a length of
    // 6 and a header of 0xC9.
    bytes.push_back(static_cast<char>((length << 5) | 0x09));
    bytes.push_back(static_cast<char>(marker));
    bytes.push_back(static_cast<char>(command));
    for (auto argument : arguments) bytes.push_back(static_cast<char>(argument));
    bytes.push_back(static_cast<char>(checkByte(bytes)));
    return bytes;
}

std::uint8_t FactoryFrame::checkByte(const std::string& bytes) {
    unsigned sum = 0;
    for (char byte : bytes) sum += static_cast<unsigned char>(byte);
    // The cast takes the difference modulo 256: 0x89, 0xFE and 0x10 sum to 0x197, which gives
    // 0x68.
    return static_cast<std::uint8_t>(0xFF - sum);
}
