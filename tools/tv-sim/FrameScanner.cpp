#include "FrameScanner.h"

#include "FactoryProtocol.h"

namespace protocol = factoryprotocol;

FrameScanner::FrameScanner(bool holdStarts) : holdStarts_(holdStarts) {}

std::vector<FrameScanner::Piece> FrameScanner::scan(std::string_view bytes) {
    std::vector<Piece> pieces;
    for (const char byte : bytes) take(static_cast<std::uint8_t>(byte), pieces);
    return pieces;
}

void FrameScanner::take(std::uint8_t byte, std::vector<Piece>& pieces) {
    const char asChar = static_cast<char>(byte);
    if (rest_ > 0) {
        --rest_;
        append(pieces, Piece::Kind::frameRest, asChar);
        return;
    }
    if (start_.size() == 2) {
        const std::size_t first = holdStarts_ ? 0 : 2;
        pieces.push_back(
            {Piece::Kind::frameStart, byte, first, (holdStarts_ ? start_ : std::string()) + asChar});
        rest_ = frameLength_ - 3;
        start_.clear();
        return;
    }
    if (start_.size() == 1 && byte != protocol::marker) {
        // Not a frame after all: its header byte is loose, and this byte may start one.
        if (holdStarts_) append(pieces, Piece::Kind::loose, start_[0]);
        start_.clear();
    }
    const bool continues = start_.size() == 1 || protocol::announcedLength(byte) != 0;
    if (continues) {
        if (start_.empty()) frameLength_ = protocol::announcedLength(byte);
        start_ += asChar;
        if (holdStarts_) return;
    }
    append(pieces, Piece::Kind::loose, asChar);
}

// A byte joins the last piece when it is of the same kind (the rest of a frame joins
// its start).
void FrameScanner::append(std::vector<Piece>& pieces, Piece::Kind kind, char byte) {
    const bool joins = !pieces.empty() &&
                       (pieces.back().kind == kind ||
                        (kind == Piece::Kind::frameRest && pieces.back().kind == Piece::Kind::frameStart));
    if (joins) {
        pieces.back().bytes += byte;
        return;
    }
    pieces.push_back({kind, 0, 0, std::string(1, byte)});
}
