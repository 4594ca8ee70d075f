#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

// The words a verdict takes, as the reports, the store, the API and the page spell them,
// and the one rule that makes a set's verdict of its parts. A colour temperature, a copy
// check and an ended set take pass, fail or incomplete; a set's row in the store also
// says running until it ends, and reads back as abandoned when its station stopped
// (ResultsStore's abandoned rule).
class SetVerdict {
public:
    static constexpr std::string_view pass = "pass";
    static constexpr std::string_view fail = "fail";
    // The run ended (the meter, the set, the wire, a stop signal) before the panel was
    // judged: neither a pass nor the panel's fail.
    static constexpr std::string_view incomplete = "incomplete";
    static constexpr std::string_view running = "running";
    static constexpr std::string_view abandoned = "abandoned";

    // Every word, in the order the help lists them.
    static constexpr std::array<std::string_view, 5> words{pass, fail, incomplete, running, abandoned};

    static bool isWord(std::string_view word);
    // pass, fail or incomplete: what an ended set, colour temperature or copy says.
    static bool isEnded(std::string_view word);
    // pass or fail: the panel was judged.
    static bool isJudged(std::string_view word);
    // "pass, fail, incomplete, running or abandoned", for help texts and errors.
    static std::string listed();

    // A set's verdict is its panel's: pass when the run did not fail and every colour
    // temperature and copy it started passed, with at least one colour temperature;
    // fail when one of them failed; otherwise incomplete. A panel that failed stays
    // failed whatever ended the run afterwards. What the run could not write (a plot, a
    // report's copy) is no part of it: that is the run's status.
    static std::string_view of(std::span<const std::string_view> parts, bool temperaturesStarted,
                               bool runFailed);
};
