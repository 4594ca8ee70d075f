#include "LineFaults.h"

#include <algorithm>

LineFaults::LineFaults(const WireFaultPlan& plan)
    : frames_(plan.placesFrames()),
      toSet_(WireFaultPlan::Direction::toSet, plan),
      fromSet_(WireFaultPlan::Direction::fromSet, plan) {}

std::string LineFaults::toSet(std::string_view bytes, Clock::time_point now) {
    std::string onward;
    for (const auto& piece : frames_.scan(bytes)) {
        using Kind = FrameScanner::Piece::Kind;
        if (piece.kind == Kind::frameStart) {
            const unsigned nth = ++framesOf_[piece.command];
            toSet_.beginMessage(piece.command, nth, piece.first);
            fromSet_.beginMessage(piece.command, nth, 0);
        } else if (piece.kind == Kind::loose) {
            toSet_.endMessage();
        }
        // Behind an unplug the rest is lost, though its frames still count.
        if (!toSet_.unplugStruck()) onward += toSet_.carry(piece.bytes, now);
    }
    // Due bytes held by a stall go on even when nothing new came.
    if (bytes.empty()) onward += toSet_.carry({}, now);
    return onward;
}

std::string LineFaults::fromSet(std::string_view bytes, Clock::time_point now) {
    return fromSet_.carry(bytes, now);
}

std::optional<LineFaults::Clock::time_point> LineFaults::nextRelease() const {
    const auto toSet = toSet_.nextRelease();
    const auto fromSet = fromSet_.nextRelease();
    if (!toSet || !fromSet) return toSet ? toSet : fromSet;
    return std::min(*toSet, *fromSet);
}

std::optional<std::chrono::milliseconds> LineFaults::takeUnplug() {
    const auto toSet = toSet_.takeUnplug();
    const auto fromSet = fromSet_.takeUnplug();
    if (!toSet && !fromSet) return std::nullopt;
    toSet_.discardHeld();
    fromSet_.discardHeld();
    return std::max(toSet.value_or(std::chrono::milliseconds(0)),
                    fromSet.value_or(std::chrono::milliseconds(0)));
}
