#include "CommandTable.h"

#include <array>
#include <charconv>

#include "FactoryProtocol.h"
#include "StationError.h"

namespace {

namespace protocol = factoryprotocol;
using protocol::Command;

// The byte that means a change of zero; signed changes are sent as this plus the change.
constexpr int noChange = protocol::noChange;
// The set multiplies white-balance steps by 16 and keeps only the low byte, so only
// 0 to 15 steps do what they say.
constexpr int maxWhiteBalanceSteps = 15;
// Kept as int so that arithmetic with parsed values stays signed. The help texts give the unit as
// 8, which makes the highest word value 255 * 8 = 2040.
constexpr int directSetUnit = static_cast<int>(protocol::directSetUnit);
// The direct set carries a word's value divided by the unit, in one byte.
constexpr int highestWordValue = 255 * directSetUnit;
// The highest choice of each numbered setting.
constexpr int lastWord = static_cast<int>(protocol::whiteBalanceWords) - 1;
// Taken from the table's size, so a choice that passes the range check is also an index into that
// table: four sources give 3.
constexpr int lastSource = static_cast<int>(protocol::inputSourceOfChoice.size()) - 1;
constexpr int lastTemperature = static_cast<int>(protocol::colourTemperatureOfChoice.size()) - 1;

// Throws and never returns, so the code after a failed check can count on the check having held.
[[noreturn]] void usage(const std::string& message) { throw StationError(ExitStatus::Usage, message); }

// Must run before a parse function indexes its arguments. The synopsis is read only when count is
// not zero, so subcommands without arguments pass an empty one.
void expectCount(const std::vector<std::string>& arguments, std::size_t count, std::string_view synopsis) {
    if (arguments.size() != count) {
        usage(count == 0 ? std::string("takes no arguments")
                         : "expects " + std::string(synopsis) + " (" + std::to_string(count) + " arguments)");
    }
}

[[noreturn]] void outOfRange(const std::string& text, std::string_view name, int lowest, int highest) {
    usage(std::string(name) + " must be a whole number from " + std::to_string(lowest) + " to " +
          std::to_string(highest) + ", not \"" + text + "\"");
}

// A decimal whole number, with an optional sign, from lowest to highest.
int number(const std::string& text, std::string_view name, int lowest, int highest) {
    // from_chars takes a leading minus but no plus, so one plus is dropped first: "+5" reads as 5.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // All the text must be used: "12x" gives 12 but leaves end at the x, and is refused. The error
    // needs its own test, because a number too large for int leaves value at 0, which the range
    // would often let through.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < lowest ||
        value > highest) {
        outOfRange(text, name, lowest, highest);
    }
    return value;
}

// A value given as a number, checked as number() checks a written one.
unsigned atMost(unsigned value, std::string_view name, int highest) {
    // An unsigned value needs no lower test. highest must not be negative, or the cast would turn
    // it into a huge limit.
    if (value > static_cast<unsigned>(highest)) outOfRange(std::to_string(value), name, 0, highest);
    return value;
}

[[noreturn]] void notMultiple(const std::string& text) {
    usage("VALUE must be a multiple of " + std::to_string(directSetUnit) + ", not \"" + text + "\"");
}

// Keeps the low byte only, so callers check the range first: 256 would become 0.
std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// Copied with its length because arguments may be zero, and a plain C string would end at the
// first zero byte.
std::string frame(Command command, std::initializer_list<std::uint8_t> arguments = {}) {
    const protocol::Frame encoded = protocol::encode(command, arguments);
    return {reinterpret_cast<const char*>(encoded.data()), encoded.size()};
}

// Leaves the request's command text empty; the caller, a builder or CommandTable::parse, fills it
// in.
Request ack(Command command, std::initializer_list<std::uint8_t> arguments = {}) {
    return Request{frame(command, arguments), ReplyShape::Ack};
}

// The secrets are unused here, but the table holds all parse functions by one pointer type, so
// each takes them.
Request ping(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 0, "");
    return ack(Command::Ping);
}

Request readWhiteBalance(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 0, "");
    return CommandTable::readWords();
}

Request stepWhiteBalance(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 2, "WORD STEPS");
    int word = number(arguments[0], "WORD", 0, lastWord);
    int steps = number(arguments[1], "STEPS", -maxWhiteBalanceSteps, maxWhiteBalanceSteps);
    // Steps are sent as a distance from noChange. With 128 as zero, as the backlight's -128..+127
    // implies, -3 is sent as 125 and +3 as 131.
    return ack(Command::WhiteBalanceStep, {byte(word), byte(noChange + steps)});
}

Request selectSource(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 1, "N");
    return CommandTable::selectSource(static_cast<unsigned>(number(arguments[0], "N", 0, lastSource)));
}

Request databaseAction(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 0, "");
    return ack(Command::DatabaseAction);
}

Request setColourTemperature(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 1, "N");
    return CommandTable::colourTemperature(
        static_cast<unsigned>(number(arguments[0], "N", 0, lastTemperature)));
}

Request setPictureMode(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 0, "");
    return ack(Command::PictureMode);
}

Request noOperation(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 0, "");
    return ack(Command::Nop);
}

Request setWhiteBalance(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 4, "SOURCE TEMP WORD VALUE");
    int source = number(arguments[0], "SOURCE", 0, lastSource);
    int temperature = number(arguments[1], "TEMP", 0, lastTemperature);
    int word = number(arguments[2], "WORD", 0, lastWord);
    int value = number(arguments[3], "VALUE", 0, highestWordValue);
    // Refused rather than rounded: the byte sent is VALUE / 8, so 1001 would reach the set as
    // 1000. setWord tests this too, but here the message can quote the text as typed.
    if (value % directSetUnit != 0) notMultiple(arguments[3]);
    return CommandTable::setWord(static_cast<unsigned>(source), static_cast<unsigned>(temperature),
                                 static_cast<unsigned>(word), static_cast<unsigned>(value));
}

Request adjustBacklight(const std::vector<std::string>& arguments, const StationSecrets&) {
    expectCount(arguments, 1, "DELTA");
    // These limits are the changes that fit one byte once noChange is added: -128 becomes 0 and
    // +127 becomes 255.
    int delta = number(arguments[0], "DELTA", -noChange, 255 - noChange);
    // The first argument is not used by the set.
    return ack(Command::Backlight, {0, byte(noChange + delta)});
}

Request unlock(const std::vector<std::string>& arguments, const StationSecrets& secrets) {
    expectCount(arguments, 0, "");
    return CommandTable::unlock(secrets);
}

Request challenge(const std::vector<std::string>& arguments, const StationSecrets& secrets) {
    expectCount(arguments, 1, "N");
    // The whole byte is sent, though the challenge text uses only its last two decimal digits, so
    // 7 and 107 both expect the digest of "07".
    auto n = byte(number(arguments[0], "N", 0, 255));
    // The set would take this number as the unlock value and answer no challenge.
    if (n == secrets.unlockValue()) usage("this N is the unlock value; choose another number");
    // The number is kept beside the frame because Station works out the expected reply from it.
    return Request{frame(Command::Unlock, {n}), ReplyShape::Challenge, n};
}

// Gives -1 for any other character, so callers must test the result before they shift it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Request raw(const std::vector<std::string>& arguments, const StationSecrets&) {
    std::string bytes;
    bool appendCheck = false;
    for (const auto& argument : arguments) {
        // --sum counts only before the first byte, and once. Later it falls through to the hex
        // check, where its five characters are refused as an odd length.
        if (argument == "--sum" && bytes.empty() && !appendCheck) {
            appendCheck = true;
            continue;
        }
        // Each argument must hold whole pairs: "89 fe" as two arguments and "89fe" as one give the
        // same bytes, but a pair cannot be split between arguments.
        if (argument.size() % 2 != 0) usage("HEX must be pairs of hex digits, not \"" + argument + "\"");
        for (std::size_t i = 0; i < argument.size(); i += 2) {
            int high = hexDigit(argument[i]);
            int low = hexDigit(argument[i + 1]);
            if (high < 0 || low < 0) usage("HEX must be pairs of hex digits, not \"" + argument + "\"");
            // The shift binds tighter than the or: '8' and '9' give 8 << 4 | 9, which is 0x89.
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
    }
    // Tested before the check byte is added, so --sum alone or an empty argument cannot pass as a
    // frame of one byte.
    if (bytes.empty()) usage("expects at least one byte");
    if (appendCheck) {
        // Worked out over all the bytes before it is appended itself. For 89 fe 01 the sum is
        // 0x188, its low byte 0x88, and 0x77 brings that to 0xFF.
        bytes.push_back(static_cast<char>(
            protocol::checkByte(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
    return Request{bytes, ReplyShape::Raw};
}

// The repetition column: a command is Safe to send again when sending it twice leaves
// the set as sending it once does: it reads (wb-read, a challenge), answers (ping, nop)
// or sets a choice or a word outright (source, colour-temp, picture-mode, wb-set).
// wb-step and backlight move from where the set is, so a step whose ACK was lost would
// be taken twice: the station reads where the set is and decides, and no read tells
// the backlight. Nothing reads whether db-action ran, nor what raw bytes do. The unlock
// is the handshake: sent again only after a damaged answer, while the set has not yet
// answered it as a locked set (a challenge) or an unlocked one (NAK) does.
constexpr std::array commands{
    CommandSpec{"ping", "", "command 1: the set answers ACK",
                "Answered ACK by an unlocked set; a locked set stays silent (status 3).", Repetition::Safe,
                ping},
    CommandSpec{"wb-read", "", "command 2: read the six white-balance words",
                "Reads the six white-balance words of the current picture's colour temperature.\n"
                "Prints them as six decimal numbers on one line, in the host's word order. A word\n"
                "above 2047, which no set holds, or any byte off the reply's form is status 5.",
                Repetition::Safe, readWhiteBalance},
    CommandSpec{"wb-step", "WORD STEPS", "command 3: step one white-balance word",
                "Steps white-balance word WORD (0..5, the host's word order) of the current\n"
                "picture's colour temperature by STEPS (-15..+15; one step is 16 units). The set\n"
                "keeps the word within 30..2017. A WORD the set does not have is not accepted here;\n"
                "use raw to send one.",
                Repetition::Never, stepWhiteBalance},
    CommandSpec{"source", "N", "command 4: switch to input source N (0..3)",
                "Switches the set to input source N (0..3); nothing changes when it is already shown.",
                Repetition::Safe, selectSource},
    CommandSpec{"db-action", "", "command 5: run the customer database action",
                "Runs the customer database action of the set's system database.", Repetition::Never,
                databaseAction},
    CommandSpec{"colour-temp", "N", "command 6: set colour temperature N (0..2)",
                "Sets the colour temperature of the current picture mode to N (0..2) and applies its\n"
                "white balance. The set answers \"ACK N\"; prints that line.",
                Repetition::Safe, setColourTemperature},
    CommandSpec{"picture-mode", "", "command 7: picture mode 1 on input source 23",
                "Selects picture mode 1 on input source 23 (whatever source is shown) and applies it.",
                Repetition::Safe, setPictureMode},
    CommandSpec{"nop", "", "command 8: the set answers ACK, does nothing",
                "Answered ACK by an unlocked set and does nothing else.", Repetition::Safe, noOperation},
    CommandSpec{"wb-set", "SOURCE TEMP WORD VALUE", "command 10: set one white-balance word",
                "Sets white-balance word WORD (0..5) of colour temperature TEMP (0..2, as for\n"
                "colour-temp) on input source SOURCE (0..3, as for source) to VALUE (0..2040, a\n"
                "multiple of 8; the set carries it divided by 8).",
                Repetition::Safe, setWhiteBalance},
    CommandSpec{"backlight", "DELTA", "command 12: change the backlight by DELTA",
                "Changes the backlight level by DELTA (-128..+127). The set keeps the level within\n"
                "1..100, writes it to every picture mode of every input source, then applies it.",
                Repetition::Never, adjustBacklight},
    CommandSpec{"unlock", "", "command 11 with the unlock value: open the command set",
                "Sends the unlock value (from --unlock-file, or the build's). Prints \"unlocked\"\n"
                "when the set answers NAK, its answer to command 11 once unlocked. Status 1 when the\n"
                "set answers with a challenge for the value instead: the value is not this set's.",
                Repetition::WhileLocked, unlock},
    CommandSpec{"challenge", "N", "command 11 with challenge N: check the set's digest",
                "Sends challenge number N (0..255, not the unlock value). Prints the set's 38-byte\n"
                "reply, then \"verified\" (status 0) when its digest matches the key (from\n"
                "--key-file, or the build's), else \"mismatch\" (status 1). A reply of another form\n"
                "than a set's to challenge N (its texts, quotes, 32 lowercase hex digits) is status 5.",
                Repetition::Safe, challenge},
    CommandSpec{"raw", "[--sum] HEX...", "send any bytes, show the reply as text and hex",
                "Sends the bytes given as pairs of hex digits (\"89 fe 01 77\" or \"89fe0177\"); --sum\n"
                "appends the check byte that makes the sum 0xFF. Reads the reply until the line has\n"
                "been quiet for 100 ms and prints it as \"text \\\"...\\\"\" and \"hex ..\" lines.\n"
                "Status 3 when nothing came, 1 when the reply ends with \"NAK\\n\", else 0.",
                Repetition::Never, raw},
};

}  // namespace

// The span looks into the constant table, so it stays valid for the whole run, as do the pointers
// find returns.
std::span<const CommandSpec> CommandTable::all() { return commands; }

const CommandSpec* CommandTable::find(std::string_view name) {
    for (const auto& command : commands) {
        // The name must match in full; shortened or differently cased names are not found.
        if (command.name == name) return &command;
    }
    return nullptr;
}

Repetition CommandTable::repetition(std::string_view name) {
    const CommandSpec* command = find(name);
    return command ? command->repetition : Repetition::Never;
}

Request CommandTable::unlock(const StationSecrets& secrets) {
    Request request{frame(Command::Unlock, {secrets.unlockValue()}), ReplyShape::Unlock, 0, true};
    request.command = "unlock";
    request.repetition = repetition("unlock");
    return request;
}

Request CommandTable::selectSource(unsigned choice) {
    Request request = ack(Command::InputSource, {static_cast<std::uint8_t>(atMost(choice, "N", lastSource))});
    request.command = "source " + std::to_string(choice);
    request.repetition = repetition("source");
    return request;
}

Request CommandTable::colourTemperature(unsigned choice) {
    const auto n = static_cast<std::uint8_t>(atMost(choice, "N", lastTemperature));
    Request request{frame(Command::ColourTemperature, {n}), ReplyShape::AckNumber, n};
    request.command = "colour-temp " + std::to_string(choice);
    request.repetition = repetition("colour-temp");
    return request;
}

Request CommandTable::readWords() {
    Request request{frame(Command::WhiteBalanceRead), ReplyShape::WhiteBalanceWords};
    request.command = "wb-read";
    request.repetition = repetition("wb-read");
    return request;
}

Request CommandTable::setWord(unsigned source, unsigned temperature, unsigned word, unsigned value) {
    atMost(source, "SOURCE", lastSource);
    atMost(temperature, "TEMP", lastTemperature);
    atMost(word, "WORD", lastWord);
    atMost(value, "VALUE", highestWordValue);
    if (value % directSetUnit != 0) notMultiple(std::to_string(value));
    Request request = ack(Command::WhiteBalanceSet, {protocol::directSetArgument(source, temperature, word),
                                                     byte(static_cast<int>(value) / directSetUnit)});
    request.command = "wb-set " + std::to_string(source) + " " + std::to_string(temperature) + " " +
                      std::to_string(word) + " " + std::to_string(value);
    request.repetition = repetition("wb-set");
    return request;
}

Request CommandTable::parse(const std::vector<std::string>& words, const StationSecrets& secrets) {
    const CommandSpec* command = words.empty() ? nullptr : find(words[0]);
    if (!command) usage(words.empty() ? "no subcommand given" : "unknown subcommand \"" + words[0] + "\"");
    try {
        Request request = command->parse({words.begin() + 1, words.end()}, secrets);
        request.command = words[0];
        for (std::size_t i = 1; i < words.size(); ++i) request.command += " " + words[i];
        request.repetition = command->repetition;
        return request;
    } catch (const StationError& error) {
        throw StationError(error.status(), std::string(command->name) + ": " + error.what());
    }
}
