#pragma once

#include <array>
#include <string_view>

// The kinds a failure of a set is filed under beside its text, as the reports, the
// store, the API and the page spell them. A set without one failed by its panel's
// readings, or not at all.
class FailureKind {
public:
    // A command to the set still failed after its repetitions: the cable or the port,
    // not the panel.
    static constexpr std::string_view wire = "wire";
    // The set left its fixture (its port gone, or silent) before its result.
    static constexpr std::string_view setLeft = "set-left";

    static constexpr std::array<std::string_view, 2> words{wire, setLeft};

    static bool isWord(std::string_view word);
};
