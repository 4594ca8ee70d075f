/*
 * Builds the answer expected for a challenge number and checks the form of received ones.
 * mayBegin() can judge an answer while it is still arriving, wellFormed() a whole one; neither
 * needs the key, as they leave the digest's value unchecked.
 */
#include "ChallengeCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "FactoryProtocol.h"
#include "KeyedDigest.h"

std::string ChallengeCheck::challengeText(std::uint8_t number) {
    char text[factoryprotocol::challengeDigits + 1];
    // Padded to two digits: 207 gives "07", and so does 7.
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(number % 100));
    return text;
}

std::string ChallengeCheck::expectedReply(std::uint8_t number, const StationSecrets::Key& key) {
    std::string text = challengeText(number);
    const keyeddigest::Digest digest =
        keyeddigest::of(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<std::uint16_t>(text.size()), {key[0], key[1], key[2], key[3]});

    std::string reply = text + '"' + text + '"';
    for (unsigned char byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        reply += hex;
    }
    return reply;
}

namespace {

// The reply's part before the digest.
std::string quotedTexts(std::uint8_t number) {
    const std::string text = ChallengeCheck::challengeText(number);
    return text + '"' + text + '"';
}

bool lowercaseHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool ChallengeCheck::wellFormed(const std::string& reply, std::uint8_t number) {
    const std::string texts = quotedTexts(number);
    // The texts are matched before the digits, so the search for hex digits starts inside the
    // reply.
    return reply.size() == factoryprotocol::challengeReplyLength && reply.starts_with(texts) &&
           std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(texts.size()), reply.end(), lowercaseHex);
}

bool ChallengeCheck::mayBegin(const std::string& received, std::uint8_t number) {
    const std::string texts = quotedTexts(number);
    // Only the length both have is compared: for 7, an empty string and 07"0 both pass, 08 does
    // not. Bytes after the second quote are not looked at.
    const std::size_t compared = std::min(received.size(), texts.size());
    return received.compare(0, compared, texts, 0, compared) == 0;
}
