/*
 * Works out the reply that a numbered challenge should get: the number's text, the same text in
 * double quotes, and a keyed MD5 digest of the bare text in lower-case hex.
 */
#include "ChallengeCheck.h"

#include <cstdio>

#include "Tavo_Picture_Customer.h"

std::string ChallengeCheck::challengeText(std::uint8_t number) {
    char text[3];
    // The remainder keeps the text to two digits, which the buffer just holds: 7 and 107 both give
    // "07".
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(number % 100));
    return text;
}

std::string ChallengeCheck::expectedReply(std::uint8_t number, const StationSecrets::Key& key) {
    std::string text = challengeText(number);
    MD5_CTX context;
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(&context, key[0], key[1], key[2], key[3]);
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(&context, reinterpret_cast<unsigned char*>(text.data()),
                                                 static_cast<unsigned short>(text.size()));
    unsigned char digest[16];
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(digest, &context);

    // For "07" this starts the reply as 07"07", and 32 hex digits follow.
    std::string reply = text + '"' + text + '"';
    for (unsigned char byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        reply += hex;
    }
    return reply;
}
