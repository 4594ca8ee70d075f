/*
 * Alters chosen bytes on their way between station and set, so that a test can repeat the same
 * fault. toSet gathers whole frames and passFrame counts them per command; the command and count
 * it stores then tell toStation which reply the set's bytes belong to.
 */
#include "WireDamage.h"

namespace stationtest {

using Kind = Damage::Kind;

bool WireDamage::matches(const Damage& damage, std::uint8_t command, unsigned nth, std::size_t byte) const {
    return static_cast<std::uint8_t>(damage.command) == command && (damage.nth == 0 || damage.nth == nth) &&
           damage.byte == byte;
}

std::string WireDamage::toSet(std::string_view bytes) {
    pending_ += bytes;
    std::string passed;
    while (!pending_.empty()) {
        const std::size_t length = factoryprotocol::announcedLength(static_cast<std::uint8_t>(pending_[0]));
        // A byte that announces no frame length passes alone and is not counted as a frame.
        if (length == 0) {
            passed += pending_[0];
            pending_.erase(0, 1);
            continue;
        }
        // The incomplete frame stays in pending_ until a later call brings the rest.
        if (pending_.size() < length) break;
        std::string frame = pending_.substr(0, length);
        pending_.erase(0, length);
        passFrame(frame);
        passed += frame;
    }
    return passed;
}

void WireDamage::passFrame(std::string& frame) {
    replyTo_ = static_cast<std::uint8_t>(frame[2]);
    replyNth_ = ++frames_[replyTo_];
    replyAt_ = 0;
    for (const Damage& damage : damage_) {
        if (damage.byte >= frame.size() || !matches(damage, replyTo_, replyNth_, damage.byte)) continue;
        if (damage.kind == Kind::FlipFrameBit)
            frame[damage.byte] = static_cast<char>(frame[damage.byte] ^ (1 << damage.bit));
        if (damage.kind != Kind::RaiseFrameByte || damage.byte + 1 >= frame.size()) continue;
        // Raising one byte and lowering the last keeps the frame's byte sum: 0x10 and 0xA0 become
        // 0x11 and 0x9F. The last byte itself is therefore never the one raised.
        frame[damage.byte] = static_cast<char>(frame[damage.byte] + 1);
        frame.back() = static_cast<char>(frame.back() - 1);
    }
}

std::string WireDamage::toStation(std::string_view bytes) {
    std::string passed;
    for (char byte : bytes) {
        std::string out(1, byte);
        for (const Damage& damage : damage_) {
            if (!matches(damage, replyTo_, replyNth_, replyAt_)) continue;
            if (damage.kind == Kind::FlipBit) out[0] = static_cast<char>(out[0] ^ (1 << damage.bit));
            if (damage.kind == Kind::DoubleByte) out += out;
            if (damage.kind == Kind::DropByte) out.clear();
        }
        // Counts bytes as the set sent them, so dropping or doubling byte 2 still leaves the next
        // one at place 3.
        ++replyAt_;
        passed += out;
    }
    return passed;
}

}  // namespace stationtest
