/*
 * Tells verdict words apart by exact spelling, lists them for people, and folds the verdicts of a
 * set's parts into one, without any state.
 */
#include "SetVerdict.h"

#include <algorithm>

bool SetVerdict::isWord(std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool SetVerdict::isEnded(std::string_view word) { return word == pass || word == fail || word == incomplete; }

bool SetVerdict::isJudged(std::string_view word) { return word == pass || word == fail; }

std::string SetVerdict::listed() {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string_view SetVerdict::of(std::span<const std::string_view> parts, bool temperaturesStarted,
                                bool runFailed) {
    // Looked for first: pass, incomplete and fail together give fail, even when runFailed is set.
    if (std::find(parts.begin(), parts.end(), fail) != parts.end()) return fail;
    // all_of also holds for no parts at all, so it is temperaturesStarted that keeps a set without
    // any from passing.
    const bool allPassed =
        std::all_of(parts.begin(), parts.end(), [](std::string_view part) { return part == pass; });
    return allPassed && temperaturesStarted && !runFailed ? pass : incomplete;
}
