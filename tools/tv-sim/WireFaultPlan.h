#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The faults the simulated line puts on its wire, as the command line asks for them
// (--wire-fault, --wire-seed). Each direction has its own: to the set (the station's
// frames) and from the set (the console's replies). A rate fault strikes each byte (or
// each frame or reply) with its probability, drawn from the seed; a placed fault
// strikes one byte of the nth frame of a command, or of the nth reply to it, and
// nothing else.
struct WireFaultPlan {
    enum class Direction { toSet, fromSet };
    // At the byte it strikes: flip one of its bits, lose it, send it twice, send a
    // garbage byte before it, pause before it, or pull the station's cable there (it
    // and all that follows are lost) for a while.
    enum class Action { flip, drop, dup, garbage, stall, unplug };

    struct Rate {
        Direction direction;
        Action action;
        double probability;
        // Per frame or reply (at its first byte) instead of per byte.
        bool perMessage = false;
        // How long a stall or an unplug lasts.
        std::chrono::milliseconds lasting{0};
    };

    struct Placed {
        Direction direction;
        std::uint8_t command;
        // The nth frame of the command, or the set's nth reply to it: 1 is the first.
        unsigned nth;
        // The byte's offset in that frame or reply: 0 is its first.
        std::size_t byte;
        Action action;
        // flip: the bit (0..7); garbage: the byte sent; otherwise unused.
        unsigned value = 0;
        std::chrono::milliseconds lasting{0};
    };

    std::vector<Rate> rates;
    std::vector<Placed> placed;
    std::uint64_t seed = 0;

    // Adds the fault one --wire-fault names; returns why it cannot be read, empty when
    // it was added.
    std::string add(const std::string& fault);
    bool empty() const { return rates.empty() && placed.empty(); }
    bool unplugs() const;
    // True when a fault to the set strikes by frame (placed, or a frame stall): frames
    // are then told apart before their first byte goes on.
    bool placesFrames() const;

    // The longest stall or unplug, in ms: a fault is a while, not a set that never answers.
    static constexpr unsigned longestPause = 3'600'000;

    // The syntax, for --help.
    static const char* syntax();
    // A fault's fields, as its colons part them.
    static std::vector<std::string> fieldsOf(const std::string& text);
    // The command a name (or a number 0..255) means, or -1.
    static int commandNamed(const std::string& name);
    // The name of a command id, or its number when it has none.
    static std::string nameOf(std::uint8_t command);
};
