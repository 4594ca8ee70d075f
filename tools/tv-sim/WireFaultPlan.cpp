/*
 * Reads fault texts from the command line into the entries of a plan, and answers questions about
 * that plan. Each text is split at its colons, and the first field picks the parser: one for
 * faults struck at a rate, one for faults placed at a given byte. A parser fills a local entry and
 * appends it only once every field has passed, so a refused text leaves the plan as it was. Errors
 * travel as returned text, ready to show to the user, and an empty string means the fault was
 * taken.
 */
#include "WireFaultPlan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "FactoryProtocol.h"

namespace {

using Command = factoryprotocol::Command;
using Action = WireFaultPlan::Action;
using Direction = WireFaultPlan::Direction;

// The station's names of the commands. Unlock and challenge frames are both command
// 11, so they count together.
constexpr std::array<std::pair<std::string_view, Command>, 11> commandNames{{
    {"ping", Command::Ping},
    {"wb-read", Command::WhiteBalanceRead},
    {"wb-step", Command::WhiteBalanceStep},
    {"source", Command::InputSource},
    {"db-action", Command::DatabaseAction},
    {"colour-temp", Command::ColourTemperature},
    {"picture-mode", Command::PictureMode},
    {"nop", Command::Nop},
    {"wb-set", Command::WhiteBalanceSet},
    {"unlock", Command::Unlock},
    {"backlight", Command::Backlight},
}};

constexpr std::array<std::pair<std::string_view, Action>, 6> actionNames{{
    {"flip", Action::flip},
    {"drop", Action::drop},
    {"dup", Action::dup},
    {"garbage", Action::garbage},
    {"stall", Action::stall},
    {"unplug", Action::unplug},
}};

constexpr unsigned longestPause = WireFaultPlan::longestPause;

// The whole text must be digits: from_chars skips no blanks and takes no sign here, and a number
// followed by anything else, such as "12x", ends short of the text and is refused. A number too
// large for the type comes back as an error, not wrapped. Callers pass as highest a bound that
// fits the type they cast to.
std::optional<unsigned long long> wholeNumber(const std::string& text, unsigned long long highest) {
    unsigned long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > highest)
        return std::nullopt;
    return number;
}

// Takes exponents too, so "1e-3" is 0.001. from_chars also accepts "nan", which would slip through
// both range comparisons, hence the isfinite test.
std::optional<double> probability(const std::string& text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
        number < 0 || number > 1)
        return std::nullopt;
    return number;
}

std::optional<Action> actionNamed(const std::string& name) {
    for (const auto& [text, action] : actionNames)
        if (text == name) return action;
    return std::nullopt;
}

// Tells the actions whose number is a time in milliseconds. In a rate they need the fourth field;
// in a placed fault their number goes into lasting instead of value.
bool takesPause(Action action) { return action == Action::stall || action == Action::unplug; }

// "DIRECTION:KIND:RATE[:MS]".
std::string addRate(const std::vector<std::string>& fields, WireFaultPlan& plan) {
    WireFaultPlan::Rate rate{fields[0] == "to-set" ? Direction::toSet : Direction::fromSet, Action::flip, 0};
    // A bare "to-set" has one field only. The empty kind then fails the lookup below, so fields[1]
    // is not read before it is known to exist.
    std::string kind = fields.size() > 1 ? fields[1] : "";
    // Each direction knows only its own name for a stall per message: "to-set:reply-stall:0.1:50"
    // is refused as an unknown kind.
    const std::string messageStall = rate.direction == Direction::toSet ? "frame-stall" : "reply-stall";
    if (kind == messageStall) {
        // A stall per message is an ordinary stall with this flag set; renaming the kind lets it
        // pass through the same lookup and the same field count.
        rate.perMessage = true;
        kind = "stall";
    }
    const auto action = actionNamed(kind);
    if (!action)
        return "no fault kind \"" + kind + "\" (flip, drop, dup, garbage, stall, unplug, " + messageStall +
               ")";
    rate.action = *action;
    // "to-set:flip:0.01" has three fields, "to-set:stall:0.01:200" four. The count is settled
    // before fields[2] and fields[3] are read, and its message quotes fields[1], so a frame-stall
    // is named as the user typed it.
    const std::size_t expected = takesPause(rate.action) ? 4 : 3;
    if (fields.size() != expected)
        return std::string("expects ") + fields[0] + ":" + fields[1] + ":RATE" + (expected == 4 ? ":MS" : "");
    const auto chance = probability(fields[2]);
    if (!chance) return "RATE must be a number from 0 to 1, not \"" + fields[2] + "\"";
    rate.probability = *chance;
    if (expected == 4) {
        const auto pause = wholeNumber(fields[3], longestPause);
        if (!pause)
            return "MS must be a whole number from 0 to " + std::to_string(longestPause) + ", not \"" +
                   fields[3] + "\"";
        rate.lasting = std::chrono::milliseconds(*pause);
    }
    plan.rates.push_back(rate);
    return "";
}

// "frame|reply:CMD:N:byte:K:ACTION[:VALUE]".
std::string addPlaced(const std::vector<std::string>& fields, WireFaultPlan& plan) {
    // Six fields are the least any action needs. Whether a seventh must follow is known only after
    // the action has been read.
    if (fields.size() < 6 || fields[3] != "byte")
        return "expects " + fields[0] +
               ":CMD:N:byte:K:ACTION (ACTION flip:BIT, drop, dup, garbage:BYTE, stall:MS or unplug:MS)";
    WireFaultPlan::Placed placed{fields[0] == "frame" ? Direction::toSet : Direction::fromSet, 0, 0, 0,
                                 Action::flip};
    const int command = WireFaultPlan::commandNamed(fields[1]);
    if (command < 0) return "no command \"" + fields[1] + "\" (a station command's name or a number 0..255)";
    placed.command = static_cast<std::uint8_t>(command);
    // Frames are counted from 1 but bytes from 0: "reply:ping:2:byte:0:drop" drops the first byte
    // of the second reply to a ping. The bound is the target type's own maximum, so the cast below
    // loses nothing.
    const auto nth = wholeNumber(fields[2], std::numeric_limits<unsigned>::max());
    if (!nth || *nth == 0) return "N must be a whole number from 1, not \"" + fields[2] + "\"";
    placed.nth = static_cast<unsigned>(*nth);
    const auto byte = wholeNumber(fields[4], std::numeric_limits<std::uint32_t>::max());
    if (!byte) return "K must be a whole number from 0, not \"" + fields[4] + "\"";
    placed.byte = static_cast<std::size_t>(*byte);
    const auto action = actionNamed(fields[5]);
    if (!action) return "no fault \"" + fields[5] + "\" (flip, drop, dup, garbage, stall, unplug)";
    placed.action = *action;
    // "frame:ping:1:byte:0:flip" is refused for lacking its bit, and the same text ending in
    // "drop:3" for having a value.
    const bool takesValue = placed.action != Action::drop && placed.action != Action::dup;
    if (fields.size() != (takesValue ? 7U : 6U))
        return fields[5] + (takesValue ? " takes one value" : " takes no value");
    if (!takesValue) {
        plan.placed.push_back(placed);
        return "";
    }
    // A flip's value is a bit's index within one byte, a garbage value is the byte itself, and
    // what remains, stall and unplug, are pauses.
    const unsigned long long highest = placed.action == Action::flip      ? 7
                                       : placed.action == Action::garbage ? 255
                                                                          : longestPause;
    const auto value = wholeNumber(fields[6], highest);
    if (!value)
        return "the value of " + fields[5] + " must be a whole number from 0 to " + std::to_string(highest) +
               ", not \"" + fields[6] + "\"";
    if (takesPause(placed.action)) {
        placed.lasting = std::chrono::milliseconds(*value);
    } else {
        placed.value = static_cast<unsigned>(*value);
    }
    plan.placed.push_back(placed);
    return "";
}

}  // namespace

// fieldsOf gives at least one field even for an empty text, so fields[0] can be read; an empty
// text ends at the last return.
std::string WireFaultPlan::add(const std::string& fault) {
    const auto fields = fieldsOf(fault);
    if (fields[0] == "to-set" || fields[0] == "from-set") return addRate(fields, *this);
    if (fields[0] == "frame" || fields[0] == "reply") return addPlaced(fields, *this);
    return "a fault starts with to-set, from-set, frame or reply, not \"" + fields[0] + "\"";
}

// Both lists and both directions count, since an unplug takes the station's end away whichever
// side's byte strikes it. VirtualLine asks this to refuse such a plan without a station link.
bool WireFaultPlan::unplugs() const {
    return std::any_of(rates.begin(), rates.end(),
                       [](const Rate& rate) { return rate.action == Action::unplug; }) ||
           std::any_of(placed.begin(), placed.end(),
                       [](const Placed& fault) { return fault.action == Action::unplug; });
}

// True when a fault depends on where frames to the set begin: one placed in a frame, or a stall at
// a rate per frame. Rates per byte and faults in replies do not count.
bool WireFaultPlan::placesFrames() const {
    return std::any_of(placed.begin(), placed.end(),
                       [](const Placed& fault) { return fault.direction == Direction::toSet; }) ||
           std::any_of(rates.begin(), rates.end(), [](const Rate& rate) {
               return rate.direction == Direction::toSet && rate.perMessage;
           });
}

// A listed name is tried first, in exactly its spelling, then a decimal id from 0 to 255. The
// result is -1 when the text is neither, which no id can be.
int WireFaultPlan::commandNamed(const std::string& name) {
    for (const auto& [text, command] : commandNames)
        if (text == name) return static_cast<int>(command);
    const auto number = wholeNumber(name, 255);
    return number ? static_cast<int>(*number) : -1;
}

// An id without a listed name is given as its number, so whatever this returns, commandNamed turns
// back into the same id.
std::string WireFaultPlan::nameOf(std::uint8_t command) {
    for (const auto& [text, id] : commandNames)
        if (static_cast<std::uint8_t>(id) == command) return std::string(text);
    return std::to_string(command);
}

// The names and ranges here are written out by hand. A change to commandNames, actionNames or a
// parser's limits has to be made in this text as well, and in the parsers' messages that list the
// kinds.
const char* WireFaultPlan::syntax() {
    return "--wire-fault FAULT (repeatable): a fault on the wire, one of\n"
           "  to-set:KIND:RATE, from-set:KIND:RATE   KIND flip, drop, dup or garbage:\n"
           "      each byte to the set (from the set) has its bit flipped (a bit drawn),\n"
           "      is lost, comes twice, or has a garbage byte (drawn) sent before it,\n"
           "      with probability RATE (0..1)\n"
           "  to-set:stall:RATE:MS, from-set:stall:RATE:MS   a pause of MS ms before a\n"
           "      byte, with RATE a byte\n"
           "  to-set:frame-stall:RATE:MS, from-set:reply-stall:RATE:MS   the same with\n"
           "      RATE a frame (a reply), before its first byte\n"
           "  to-set:unplug:RATE:MS, from-set:unplug:RATE:MS   the station's cable is\n"
           "      pulled at a byte with RATE a byte: that byte and all that would cross\n"
           "      meanwhile are lost, and the station's port goes away (its link is\n"
           "      removed and its terminal hangs up) for MS ms, then comes back at the\n"
           "      same path, a new terminal; it needs --station-link. The hang-up may\n"
           "      take with it bytes sent before the fault that were not read yet\n"
           "  frame:CMD:N:byte:K:ACTION, reply:CMD:N:byte:K:ACTION   byte K (0 the\n"
           "      first) of the Nth frame of command CMD (1 the first), or of the set's\n"
           "      Nth reply to it, gets ACTION: flip:BIT (0..7), drop, dup, garbage:BYTE\n"
           "      (0..255, sent before it), stall:MS or unplug:MS. CMD: ping, wb-read,\n"
           "      wb-step, source, db-action, colour-temp, picture-mode, nop, wb-set,\n"
           "      unlock (command 11: unlock and challenge frames count together),\n"
           "      backlight, or a command id 0..255. A reply is what the set sends after\n"
           "      the frame reached it until the next frame did; frames are counted as\n"
           "      the station sent them, damaged or not. A K past the end does nothing.\n"
           "At one byte an unplug comes first, then a stall, a garbage byte, and a drop\n"
           "or else a flip and a dup. Each fault struck is told on standard output in a\n"
           "line \"wire fault: ...\".\n"
           "--wire-seed N: the seed of the rates' draws (0 without it); each direction\n"
           "draws from its own generator, so a run with the same bytes, the same faults\n"
           "and the same seed strikes the same bytes.\n";
}

// Empty fields are kept, so "a::b" gives three fields and a trailing colon adds an empty last one;
// the parsers then refuse them by position instead of seeing later fields shifted.
std::vector<std::string> WireFaultPlan::fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        // In the last round colon is npos, and the huge count this gives makes substr stop at the
        // end of the text.
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) return fields;
        start = colon + 1;
    }
}
