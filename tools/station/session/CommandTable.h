#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Request.h"
#include "StationSecrets.h"

// The subcommands that send one command to the set, with their help texts and whether
// the calibration may send the command again after it failed (a subcommand a person
// types is sent once).
struct CommandSpec {
    std::string_view name;
    std::string_view arguments;
    std::string_view summary;
    std::string_view details;
    Repetition repetition;
    Request (*parse)(const std::vector<std::string>& arguments, const StationSecrets& secrets);
};

class CommandTable {
public:
    static std::span<const CommandSpec> all();
    // Null when there is no such subcommand.
    static const CommandSpec* find(std::string_view name);
    // The command's repetition rule; Never for a name that is no command.
    static Repetition repetition(std::string_view name);
    // words[0] is the subcommand. Throws StationError (Usage) naming the subcommand and
    // the argument at fault.
    static Request parse(const std::vector<std::string>& words, const StationSecrets& secrets);

    // The requests the calibration sends, built from their values as the subcommands
    // would send them, each named as written with those values ("wb-set 3 2 5 2040").
    // A value the subcommand would refuse throws StationError (Usage) as parse does.
    static Request unlock(const StationSecrets& secrets);
    static Request selectSource(unsigned choice);
    static Request colourTemperature(unsigned choice);
    static Request readWords();
    // value: 0..2040, a multiple of factoryprotocol::directSetUnit.
    static Request setWord(unsigned source, unsigned temperature, unsigned word, unsigned value);
};
