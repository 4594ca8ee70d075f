#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CalibrationResult.h"

// The luminance Y each pattern level has shown, for the placement check: a set's own
// readings, each at its words, or a line's (each passed set's median of a level, at no
// words of its own), which the sets of a line share across their threads.
class LevelLuminance {
public:
    using Level = CalibrationReading::Level;
    using Words = whitebalance::Words;

    // A set's readings are compared only with those at comparable words: every word
    // within this of the reading's. A far move (a learnt first guess, a large first
    // step) changes a level's Y by more than any placement margin would allow.
    static constexpr unsigned comparableWords = 96;
    // What a level has shown is kept for this many readings, the newest: a line that runs
    // for weeks judges a set by the sets of late, in memory that does not grow with them.
    static constexpr std::size_t kept = 500;

    void add(Level level, double luminance, std::optional<Words> words = std::nullopt);
    // The median of what the level showed, at words comparable with near when given;
    // none before it was read there.
    std::optional<double> median(Level level, const std::optional<Words>& near = std::nullopt) const;
    std::size_t count(Level level, const std::optional<Words>& near = std::nullopt) const;
    void forget(Level level);

private:
    struct Seen {
        double luminance;
        std::optional<Words> words;
    };
    std::vector<double> comparable(Level level, const std::optional<Words>& near) const;

    mutable std::mutex mutex_;
    std::array<std::vector<Seen>, 2> seen_;
};

// A reading far off its level's luminance is no light of the screen: the probe is off
// it, or sees another field. Within a set the loop's words move a level's Y by up to
// 15 % (over 400 seeded panels, the tight and the line recipe, both meter classes:
// readings 0.85..1.14 of the set's earlier median); across a population of the
// simulator's panels the grey's Y spans 0.67..1.46 of the line's median, the white's
// 0.81..1.19. So a reading more than 1.3 times off the median of this set's earlier
// readings of its level, or, before the set read it twice, more than 2 times off the
// line's, is a placement fault; the set's own readings count at comparable words, and
// where it read the level only at other words, a reading more than 4 times off them. With one earlier reading
// and no line to judge by, either of the two may be off: both are then forgotten as the level's luminance.
// Why, or none when the reading is in line.
std::optional<std::string> placementFault(const CalibrationReading& reading, LevelLuminance& set,
                                          const LevelLuminance* line);

// A loop's reading was a placement fault: its colour temperature ends, not passed, with
// the fault as its reason; the run goes on.
class PlacementFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
