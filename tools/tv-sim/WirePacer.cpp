#include "WirePacer.h"

#include <cstdint>

#include "FactoryProtocol.h"

namespace {

constexpr std::chrono::nanoseconds byteTimeAt(std::int64_t baud, std::int64_t bitsPerByte) {
    // Rounded up: a paced line is never faster than the wire.
    return std::chrono::nanoseconds((1'000'000'000 * bitsPerByte + baud - 1) / baud);
}

}  // namespace

const WirePacer::Clock::duration WirePacer::lineByteTime =
    byteTimeAt(factoryprotocol::lineBaud, factoryprotocol::bitsPerByte);

WirePacer::WirePacer(Clock::duration byteTime) : byteTime_(byteTime) {}

std::string WirePacer::carry(std::string_view bytes, Clock::time_point now) {
    // What ended before these bytes came leaves first, so that they start at once
    // on a wire that has fallen idle.
    std::string ended = takeEnded(now);
    if (!bytes.empty()) {
        const Clock::time_point start = onWire_.empty() ? now : wireEnd_;
        onWire_.append(bytes);
        wireEnd_ = start + byteTime_ * static_cast<Clock::rep>(bytes.size());
        ended += takeEnded(now);
    }
    return ended;
}

std::optional<WirePacer::Clock::time_point> WirePacer::nextEnd() const {
    if (onWire_.empty()) return std::nullopt;
    return wireEnd_ - byteTime_ * static_cast<Clock::rep>(onWire_.size() - 1);
}

bool WirePacer::hasRoom() const { return onWire_.size() < capacity; }

// The k-th byte from the newest ends at wireEnd_ - k byte times; those ending after
// now stay.
std::string WirePacer::takeEnded(Clock::time_point now) {
    std::size_t staying = 0;
    if (now < wireEnd_ && byteTime_.count() > 0) {
        const auto left = wireEnd_ - now;
        staying = static_cast<std::size_t>((left + byteTime_ - Clock::duration(1)) / byteTime_);
    }
    const std::size_t ending = onWire_.size() - std::min(staying, onWire_.size());
    std::string ended = onWire_.substr(0, ending);
    onWire_.erase(0, ending);
    return ended;
}
