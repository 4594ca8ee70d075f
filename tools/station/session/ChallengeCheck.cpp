/*
 * Builds the text a set should send back for a challenge, for comparison with its whole reply.
 */
#include "ChallengeCheck.h"

#include <cstdio>

#include "FactoryProtocol.h"
#include "KeyedDigest.h"

std::string ChallengeCheck::challengeText(std::uint8_t number) {
    char text[factoryprotocol::challengeDigits + 1];
    // Padded to two digits: 7 gives "07", 255 gives "55".
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(number % 100));
    return text;
}

std::string ChallengeCheck::expectedReply(std::uint8_t number, const StationSecrets::Key& key) {
    std::string text = challengeText(number);
    const keyeddigest::Digest digest =
        keyeddigest::of(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<std::uint16_t>(text.size()), {key[0], key[1], key[2], key[3]});

    // For 7 this is 07"07", six characters; the digest's 32 make 38.
    std::string reply = text + '"' + text + '"';
    for (unsigned char byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        reply += hex;
    }
    return reply;
}
