#include "FaultyWire.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

using Action = WireFaultPlan::Action;
using Direction = WireFaultPlan::Direction;

// Each direction draws from a generator of its own, so that the faults of one do
// not shift with the bytes of the other.
std::uint64_t seedFor(Direction direction, std::uint64_t seed) {
    return direction == Direction::toSet ? seed : seed ^ 0xd1b54a32d192ed03U;
}

std::string hex(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte & 0xFFU);
    return text;
}

}  // namespace

FaultyWire::FaultyWire(Direction direction, const WireFaultPlan& plan)
    : direction_(direction), draws_(seedFor(direction, plan.seed)) {
    std::copy_if(plan.rates.begin(), plan.rates.end(), std::back_inserter(rates_),
                 [direction](const WireFaultPlan::Rate& rate) { return rate.direction == direction; });
    std::copy_if(plan.placed.begin(), plan.placed.end(), std::back_inserter(placed_),
                 [direction](const WireFaultPlan::Placed& fault) { return fault.direction == direction; });
}

void FaultyWire::beginMessage(std::uint8_t command, unsigned nth, std::size_t first) {
    message_ = Message{command, nth, first, false};
}

void FaultyWire::endMessage() { message_.reset(); }

std::string FaultyWire::carry(std::string_view bytes, Clock::time_point now) {
    std::string ready;
    releaseDue(now, ready);
    for (const char byte : bytes) {
        const Strikes strikes = strikesHere();
        if (strikes.unplug) {
            tell("unplug for " + std::to_string(strikes.unplug->count()) + " ms");
            unplug_ = strikes.unplug;
            return ready;
        }
        if (strikes.stall) {
            tell("stall of " + std::to_string(strikes.stall->count()) + " ms");
            pause(*strikes.stall, now);
        }
        if (strikes.garbage) {
            tell("garbage byte " + hex(*strikes.garbage) + " sent");
            put(static_cast<char>(*strikes.garbage), ready);
        }
        if (strikes.drop) {
            tell("drop");
        } else {
            char sent = byte;
            if (strikes.flipBit) {
                tell("flip of bit " + std::to_string(*strikes.flipBit));
                sent = static_cast<char>(static_cast<unsigned char>(sent) ^ (1U << *strikes.flipBit));
            }
            put(sent, ready);
            if (strikes.dup) {
                tell("dup");
                put(sent, ready);
            }
        }
        if (message_) {
            ++message_->next;
            message_->started = true;
        }
    }
    releaseDue(now, ready);
    return ready;
}

std::optional<FaultyWire::Clock::time_point> FaultyWire::nextRelease() const {
    if (held_.empty()) return std::nullopt;
    return held_.front().due;
}

std::optional<std::chrono::milliseconds> FaultyWire::takeUnplug() {
    return std::exchange(unplug_, std::nullopt);
}

void FaultyWire::discardHeld() { held_.clear(); }

FaultyWire::Strikes FaultyWire::strikesHere() {
    Strikes strikes;
    strikeRates(strikes);
    strikePlaced(strikes);
    return strikes;
}

void FaultyWire::Strikes::add(Action action, unsigned value, std::chrono::milliseconds lasting) {
    switch (action) {
        case Action::flip:
            flipBit = value;
            break;
        case Action::drop:
            drop = true;
            break;
        case Action::dup:
            dup = true;
            break;
        case Action::garbage:
            garbage = value;
            break;
        case Action::stall:
            stall = lasting;
            break;
        case Action::unplug:
            unplug = lasting;
            break;
    }
}

void FaultyWire::strikePlaced(Strikes& strikes) const {
    if (!message_) return;
    for (const auto& fault : placed_) {
        if (fault.command != message_->command || fault.nth != message_->nth || fault.byte != message_->next)
            continue;
        strikes.add(fault.action, fault.value, fault.lasting);
    }
}

// One draw for each rate at each byte (a frame's or reply's rate at its first byte
// only), in the order the faults were given, so that a seed strikes the same bytes
// of the same stream.
void FaultyWire::strikeRates(Strikes& strikes) {
    const bool messageStarts = message_ && !message_->started;
    for (const auto& rate : rates_) {
        if (rate.perMessage && !messageStarts) continue;
        if (draw() >= rate.probability) continue;
        unsigned value = 0;
        if (rate.action == Action::flip) value = static_cast<unsigned>(draws_() % 8);
        if (rate.action == Action::garbage) value = static_cast<unsigned>(draws_() % 256);
        strikes.add(rate.action, value, rate.lasting);
    }
}

// Uniform in [0, 1), from the generator's top 53 bits: the same on every platform,
// unlike the standard library's distributions.
double FaultyWire::draw() { return static_cast<double>(draws_() >> 11) * 0x1.0p-53; }

void FaultyWire::put(char byte, std::string& ready) {
    if (held_.empty()) {
        ready += byte;
    } else {
        held_.back().bytes += byte;
    }
}

// A stall behind another starts when that one ends.
void FaultyWire::pause(std::chrono::milliseconds lasting, Clock::time_point now) {
    const Clock::time_point start = held_.empty() ? now : held_.back().due;
    held_.push_back({start + lasting, {}});
}

void FaultyWire::releaseDue(Clock::time_point now, std::string& ready) {
    while (!held_.empty() && held_.front().due <= now) {
        ready += held_.front().bytes;
        held_.pop_front();
    }
}

void FaultyWire::tell(const std::string& what) const {
    std::printf("wire fault: %s %s at %s\n", direction_ == Direction::toSet ? "to-set" : "from-set",
                what.c_str(), where().c_str());
}

std::string FaultyWire::where() const {
    const bool toSet = direction_ == Direction::toSet;
    if (!message_) return toSet ? "a byte outside any frame" : "a byte outside any reply";
    const std::string command = WireFaultPlan::nameOf(message_->command);
    const std::string nth = std::to_string(message_->nth);
    return "byte " + std::to_string(message_->next) + " of " +
           (toSet ? "frame " + nth + " of " + command : "reply " + nth + " to " + command);
}
