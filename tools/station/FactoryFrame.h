#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// A frame of the serial factory protocol: a header byte giving the total length (4 to
// 7 bytes), the marker 0xFE, the command id, up to three argument bytes, and a check
// byte that makes the sum of all bytes 0xFF modulo 256.
class FactoryFrame {
public:
    static constexpr std::uint8_t marker = 0xFE;

    // Throws std::invalid_argument for more than three arguments.
    static std::string build(std::uint8_t command, std::initializer_list<std::uint8_t> arguments = {});
    // The check byte for the bytes given: 0xFF minus their sum, modulo 256.
    static std::uint8_t checkByte(const std::string& bytes);
};
