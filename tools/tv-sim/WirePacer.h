#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// One direction of a serial wire: bytes put on it come off one byte time apart, as a
// UART's receiver hands them over, each once its stop bit has passed. A byte starts
// when the one before it has ended; on an idle wire it starts at once. With a byte
// time of zero every byte comes off the moment it is put on. The caller says what the
// time is, so that the arithmetic does not depend on a clock.
class WirePacer {
public:
    using Clock = std::chrono::steady_clock;

    // The time one byte takes at the factory line's rate, never shorter than on a real
    // wire.
    static const Clock::duration lineByteTime;
    // What a sender may have on the wire ahead of the receiver, as a UART's transmit
    // buffer: beyond it the relay stops taking bytes and the sender waits.
    static constexpr std::size_t capacity = 4096;

    explicit WirePacer(Clock::duration byteTime);

    // Puts the bytes on the wire behind those still on it, and takes off every byte
    // that has ended by now, oldest first.
    std::string carry(std::string_view bytes, Clock::time_point now);
    // When the oldest byte on the wire ends; nothing when the wire is idle.
    std::optional<Clock::time_point> nextEnd() const;
    bool hasRoom() const;
    // Takes every byte off the wire at once, ended or not: its cable is being pulled,
    // and what was sent before goes out ahead of it.
    std::string takeAll() { return std::exchange(onWire_, {}); }

private:
    std::string takeEnded(Clock::time_point now);

    Clock::duration byteTime_;
    // The bytes on the wire, back to back: the newest ends at wireEnd_.
    std::string onWire_;
    Clock::time_point wireEnd_{};
};
