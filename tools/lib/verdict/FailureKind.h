#pragma once

#include <array>
#include <string_view>

// The kinds a failure of a set is filed under beside its text, as the reports, the
// store, the API and the page spell them: what a line engineer sorts a shift's failures
// by. A set without one passed, or was stopped by a signal.
class FailureKind {
public:
    // The panel's readings ran out with a level inside its tolerance that the verdict
    // could not prove so, or not read at the final words.
    static constexpr std::string_view notProven = "not-proven";
    // The panel is outside its tolerance beyond doubt, or its words cannot reach the
    // target (beyond their range, a channel without light, a copy that missed).
    static constexpr std::string_view outOfTolerance = "out-of-tolerance";
    // A reading was no light of the screen: the meter's head is off the field.
    static constexpr std::string_view placement = "placement";
    // The meter scattered more than its stated repeatability allows.
    static constexpr std::string_view scatter = "scatter";
    // The meter failed: it could not be opened, or a reading or a pattern could not be had.
    static constexpr std::string_view meter = "meter";
    // A command to the set still failed after its repetitions: the cable or the port,
    // not the panel.
    static constexpr std::string_view wire = "wire";
    // The set's port could not be opened or failed, or the set stopped answering it.
    static constexpr std::string_view port = "port";
    // The set left its fixture (its port gone, or silent) before its result.
    static constexpr std::string_view setLeft = "set-left";
    // The set refused a command (a NAK, or an unlock it did not accept).
    static constexpr std::string_view refused = "refused";

    static constexpr std::array<std::string_view, 9> words{
        notProven, outOfTolerance, placement, scatter, meter, wire, port, setLeft, refused};

    static bool isWord(std::string_view word);
};
