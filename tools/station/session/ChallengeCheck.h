#pragma once

#include <cstdint>
#include <string>

#include "StationSecrets.h"

// What a genuine set answers to a challenge number: the challenge text (the number's
// last two decimal digits), a double quote, the text again, a double quote, and the
// 32 lowercase hex digits of the text's digest under the key (MD5 started from the
// key words instead of the standard initial state). The digest comes from the keyed
// digest unit the set's library uses too, so the two can never disagree about it.
class ChallengeCheck {
public:
    static std::string challengeText(std::uint8_t number);
    static std::string expectedReply(std::uint8_t number, const StationSecrets::Key& key);
    // Whether a reply has the form of a set's answer to the number, whatever its digest:
    // the texts, the quotes and 32 lowercase hex digits. A reply of another form was
    // damaged on the wire; one of this form whose digest differs is a set with another key.
    static bool wellFormed(const std::string& reply, std::uint8_t number);
    // Whether the bytes received so far can begin such a reply.
    static bool mayBegin(const std::string& received, std::uint8_t number);
};
