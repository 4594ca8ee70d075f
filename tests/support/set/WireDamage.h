#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FactoryProtocol.h"

namespace stationtest {

// One deterministic fault of the wire between the station and the set. The reply to
// the nth frame of a command (counted from 1 since the set started; 0 for every one)
// has its byte k flipped at a bit, doubled or dropped; or the nth frame of a command
// reaches the set with byte k one higher and its check byte one lower, two faults the
// check byte cannot see; or with byte k flipped at a bit, which the check byte sees.
struct Damage {
    enum class Kind { FlipBit, DoubleByte, DropByte, RaiseFrameByte, FlipFrameBit };
    factoryprotocol::Command command;
    unsigned nth;
    std::size_t byte;
    Kind kind;
    unsigned bit = 0;
};

// Applies damage to the bytes a relay moves between the station and the set. Frames
// from the station are passed on whole (the station writes each at once), so that each
// reply is known to answer the frame before it.
class WireDamage {
public:
    explicit WireDamage(std::vector<Damage> damage) : damage_(std::move(damage)) {}

    // What reaches the set of bytes the station sent.
    std::string toSet(std::string_view bytes);
    // What reaches the station of bytes the set sent.
    std::string toStation(std::string_view bytes);

private:
    bool matches(const Damage& damage, std::uint8_t command, unsigned nth, std::size_t byte) const;
    void passFrame(std::string& frame);

    std::vector<Damage> damage_;
    std::string pending_;
    std::map<std::uint8_t, unsigned> frames_;
    // The reply on its way: to which command, its frame's count, the next byte's place.
    std::uint8_t replyTo_ = 0;
    unsigned replyNth_ = 0;
    std::size_t replyAt_ = 0;
};

}  // namespace stationtest
