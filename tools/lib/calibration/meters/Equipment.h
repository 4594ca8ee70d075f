#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CheckedMeter.h"
#include "Meter.h"

// The station's meter and pattern generator, from the --meter and --pattern specs:
//   --meter sim:PATH            the simulator's socket, which also shows the patterns
//   --meter spotread[:ARGS]     ArgyllCMS spotread; ARGS split on spaces or commas
//   --meter command:CMD         a program that prints "X Y Z" for one reading
//   --pattern command:CMD       a program run with the level appended ("CMD 80")
//   --pattern prompt            a person asked on the terminal (the default with a real meter)
struct Equipment {
    std::shared_ptr<Meter> meter;
    std::shared_ptr<PatternGenerator> pattern;

    // The meter specs there are, for messages.
    static constexpr std::string_view meterKinds = "sim:PATH, spotread[:ARGS] or command:CMD";

    // What open would make of the specs, found without opening anything: which spec
    // it would refuse (the meter's, or the pattern's) and why, as EquipmentError's
    // message; and whether the meter is the sim, which shows its own patterns.
    struct Check {
        enum Fault { None, Meter, Pattern } fault = None;
        bool sim = false;
        std::string problem;
    };
    static Check check(const std::string& meterSpec, const std::string& patternSpec = {});

    // patternSpec empty: the meter's own patterns (sim) or the prompt. The meter is
    // checked and retried (CheckedMeter); onRetry gets each retry's line, standard
    // error when none is given. Throws EquipmentError for a spec it does not know,
    // MeterError when the meter cannot be opened.
    static Equipment open(const std::string& meterSpec, const std::string& patternSpec = {},
                          CheckedMeter::RetryNotice onRetry = {});
};

// A --meter or --pattern spec that names no equipment: a usage error.
class EquipmentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
