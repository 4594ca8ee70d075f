#pragma once

#include <chrono>
#include <cstddef>

// Completes factory frames that a UART delivers over several reads. The frame reader
// is handed only the buffer, never the count, so the loop must not hand it a frame
// before every byte it will check has arrived, nor let a byte left by an earlier
// read take part in a check.
//
// Only a start that can still become a good frame waits: a valid header byte, and the
// marker at offset 1 once it has arrived. The next read goes in after the bytes
// already held. A held start that sees no byte for the gap is given up.
class FrameCompletion {
public:
    using Clock = std::chrono::steady_clock;
    // A whole frame takes about 0.6 ms on the wire at 115200 baud.
    static constexpr Clock::duration gap = std::chrono::milliseconds(20);

    enum class Verdict {
        Examine,  // hand the buffer to the frame reader
        Wait,     // keep the bytes and read the rest after them
        Drop,     // nothing the reader could judge on delivered bytes alone
    };

    // Where the next read puts its bytes, and how many it may add to a buffer of the
    // given size.
    std::size_t held() const { return held_; }
    std::size_t room(std::size_t bufferSize) const { return bufferSize - held_; }

    // Judges the buffer after a read has put `added` bytes at buffer + held().
    Verdict afterRead(const unsigned char* buffer, std::size_t added, Clock::time_point now);

    // True, once, when a held start has seen no byte for the gap; it is then dropped
    // and the next read starts at the buffer's first byte.
    bool expire(Clock::time_point now);

private:
    std::size_t held_ = 0;
    Clock::time_point lastRead_{};
};
