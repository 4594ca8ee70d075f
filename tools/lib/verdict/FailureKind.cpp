/*
 * Looks a word up, by exact spelling, in the fixed failure kinds.
 */
#include "FailureKind.h"

#include <algorithm>

bool FailureKind::isWord(std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}
