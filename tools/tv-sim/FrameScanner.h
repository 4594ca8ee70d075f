#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tells the station's frames apart in the bytes it sends to the set, as the set's
// frame reader would find them: a header byte, the marker, the command id and the
// rest of the length the header announced. Bytes that start no frame are loose.
class FrameScanner {
public:
    struct Piece {
        enum class Kind { frameStart, frameRest, loose };
        Kind kind;
        // frameStart: the frame's command, and the offset in the frame of the
        // piece's first byte.
        std::uint8_t command = 0;
        std::size_t first = 0;
        std::string bytes;
    };

    // holdStarts: the header and the marker wait until the command id has come, so
    // that a frame is known from its first byte; otherwise they go on as they come and
    // the frame is known from its command id on.
    explicit FrameScanner(bool holdStarts);

    // The pieces of the bytes, in order.
    std::vector<Piece> scan(std::string_view bytes);

private:
    void take(std::uint8_t byte, std::vector<Piece>& pieces);
    static void append(std::vector<Piece>& pieces, Piece::Kind kind, char byte);

    bool holdStarts_;
    // The header and the marker seen so far of a frame whose command has not come.
    std::string start_;
    std::size_t frameLength_ = 0;
    // What is left of the current frame after its command id.
    std::size_t rest_ = 0;
};
