#pragma once

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "PtyLine.h"
#include "Tavo_UartDebug_Customer.h"

namespace picturetest {

// The console's receive buffer, as the receive loop hands it to the frame reader:
// the bytes of one read at the start, whatever earlier reads left behind after them
// (zeros here).
using ReceiveBuffer = std::array<unsigned char, 350>;

inline ReceiveBuffer receiveBuffer(std::string_view bytes) {
    if (bytes.size() > ReceiveBuffer().size()) throw std::invalid_argument("more than the receive buffer");
    ReceiveBuffer buffer{};
    for (std::size_t i = 0; i < bytes.size(); ++i) buffer[i] = static_cast<unsigned char>(bytes[i]);
    return buffer;
}

// Everything the console sends while action runs. A marker written through the
// console after the action ends the capture, so "nothing was sent" is known once the
// marker arrives, without waiting for the line to stay quiet.
template <typename Action>
std::string repliesTo(tavotest::PtyLine& line, Action&& action) {
    static constexpr std::string_view marker = "\x7f<end of replies>\x7f";
    action();
    Tavo_UartDebug_Customer::GetInstance()->uart_printf("%s", marker.data());
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!received.ends_with(marker) && std::chrono::steady_clock::now() < deadline) {
        received += line.receive(1, std::chrono::milliseconds(100));
    }
    if (!received.ends_with(marker))
        throw std::runtime_error("the console's replies did not arrive: " + received);
    received.resize(received.size() - marker.size());
    return received;
}

}  // namespace picturetest
