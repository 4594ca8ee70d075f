/*
 * Turns the two spec strings into a working meter and pattern generator. check sorts the specs by
 * prefix without touching a device, and open calls it first, so the code after it handles just the
 * accepted forms. A sim meter fills both roles with one object; otherwise the two are built
 * separately, and in either case the meter is wrapped for checking and retrying.
 */
#include "Equipment.h"

#include <iostream>
#include <string_view>
#include <utility>

#include "CommandMeter.h"
#include "CommandPattern.h"
#include "PromptPattern.h"
#include "SimMeter.h"
#include "SpotreadMeter.h"

namespace {

constexpr std::string_view patternKinds = "command:CMD or prompt";

// The text after "kind:" when spec is of that kind.
std::optional<std::string> after(const std::string& spec, std::string_view kind) {
    // A prefix with nothing behind it does not match: "command:" gives nothing, "command:x" gives
    // "x". A match is therefore never an empty string.
    if (spec.size() <= kind.size() || spec.compare(0, kind.size(), kind) != 0) return std::nullopt;
    return spec.substr(kind.size());
}

std::shared_ptr<PatternGenerator> openPattern(const std::string& spec) {
    if (const auto command = after(spec, "command:")) return std::make_shared<CommandPattern>(*command);
    // Reached for an empty spec or "prompt"; check has already refused other text.
    return std::make_shared<PromptPattern>();
}

}  // namespace

Equipment::Check Equipment::check(const std::string& meterSpec, const std::string& patternSpec) {
    if (after(meterSpec, "sim:")) {
        // Even a well-formed pattern spec is refused beside the sim, so the pattern must be left
        // empty.
        if (patternSpec.empty()) return {Check::None, true, {}};
        return {Check::Pattern, true,
                "--pattern '" + patternSpec + "': the sim meter shows its own patterns"};
    }
    if (!patternSpec.empty() && patternSpec != "prompt" && !after(patternSpec, "command:")) {
        return {Check::Pattern, false,
                "--pattern '" + patternSpec + "': not a pattern generator; use " + std::string(patternKinds)};
    }
    if (meterSpec == "spotread" || after(meterSpec, "spotread:") || after(meterSpec, "command:")) return {};
    return {Check::Meter, false, "--meter '" + meterSpec + "': not a meter; use " + std::string(meterKinds)};
}

Equipment Equipment::open(const std::string& meterSpec, const std::string& patternSpec,
                          CheckedMeter::RetryNotice onRetry) {
    const Check found = check(meterSpec, patternSpec);
    if (found.fault != Check::None) throw EquipmentError(found.problem);
    if (!onRetry) onRetry = [](const std::string& line) { std::cerr << line << std::endl; };
    // Moves onRetry out of the enclosing function, so this may be called once per open; each path
    // below does so.
    const auto checked = [&](std::shared_ptr<Meter> meter) {
        return std::make_shared<CheckedMeter>(std::move(meter), std::move(onRetry));
    };
    if (const auto path = after(meterSpec, "sim:")) {
        // The same object is returned as meter and as pattern, and both pointers share its
        // ownership.
        auto sim = std::make_shared<SimMeter>(*path);
        return {checked(sim), sim};
    }
    // The pattern first, so that a mistyped one never leaves a meter opened for nothing.
    auto pattern = openPattern(patternSpec);
    // Does not stay null: check let through just the three forms tested below.
    std::shared_ptr<Meter> meter;
    if (meterSpec == "spotread") {
        meter = std::make_shared<SpotreadMeter>(SpotreadMeter::Options{});
    } else if (const auto arguments = after(meterSpec, "spotread:")) {
        SpotreadMeter::Options options;
        options.arguments = SpotreadMeter::splitArguments(*arguments);
        meter = std::make_shared<SpotreadMeter>(options);
    } else if (const auto command = after(meterSpec, "command:")) {
        meter = std::make_shared<CommandMeter>(*command);
    }
    return {checked(std::move(meter)), pattern};
}
