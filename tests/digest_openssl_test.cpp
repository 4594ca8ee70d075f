// The keyed digest confirmed by a second, independent implementation: OpenSSL's MD5
// with its chaining words replaced by the key right after initialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ConsoleReplies.h"
#include "OpensslKeyedDigest.h"
#include "PtyLine.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"

namespace {

using digesttest::opensslKeyedDigest;
using picturetest::receiveBuffer;
using picturetest::repliesTo;

// Writes the high nibble of each byte first, in lower case, so 0x4F becomes "4f" and 16 bytes give
// 32 characters. The pointer must lead to at least 16 bytes.
std::string hex(const unsigned char* digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

// Runs the three steps on one context, with the key words taking the place of MD5's usual chaining
// values. The length is passed as an unsigned short, so inputs must stay below 65536 bytes.
std::string ownKeyedDigest(std::vector<unsigned char> bytes, const std::uint32_t (&key)[4]) {
    MD5_CTX context;
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(&context, key[0], key[1], key[2], key[3]);
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(&context, bytes.data(),
                                                 static_cast<unsigned short>(bytes.size()));
    unsigned char digest[16];
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(digest, &context);
    return hex(digest);
}

TEST(KeyedDigest, AgreesWithOpenSslForRandomKeysAndLengths) {
    // The fixed seed repeats the same keys and bytes on each run, so a failing length can be
    // reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::uniform_int_distribution<std::uint32_t> word;
    // The range crosses MD5's padding edges: 55 bytes still fit one 64-byte block with their
    // padding, while 56 need a second one.
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::uint32_t key[4] = {word(random), word(random), word(random), word(random)};
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(byte(random));
        ASSERT_EQ(ownKeyedDigest(bytes, key), opensslKeyedDigest(bytes, key)) << "length " << length;
    }
}

TEST(KeyedDigest, EveryChallengeReplyCarriesTheDigestOpenSslComputesWithTheBuildsKey) {
    tavotest::PtyLine line;
    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
    const std::uint32_t key[4] = {TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4};
    for (unsigned value = 0; value < 256; ++value) {
        if (value == TAVO_UNLOCK_VALUE) continue;  // unlocks instead of challenging
        auto buffer = receiveBuffer(tavotest::frame(11, {static_cast<std::uint8_t>(value)}));
        const auto reply = repliesTo(line, [&] { picture.WhiteBalance_PassWord(buffer.data()); });

        // The last two decimal digits, zero padded: 207 % 100 / 10 is 0 and 207 % 10 is 7, giving
        // "07".
        const std::string text = {static_cast<char>('0' + value % 100 / 10),
                                  static_cast<char>('0' + value % 10)};
        // Six characters of text and 32 of digest. The assertion stops the test before substr(6)
        // could throw on a shorter reply.
        ASSERT_EQ(reply.size(), 38u) << value;
        EXPECT_EQ(reply.substr(0, 6), text + '"' + text + '"') << value;
        // The digest covers the two digits once, not the six characters sent before it.
        EXPECT_EQ(reply.substr(6), opensslKeyedDigest({text.begin(), text.end()}, key)) << value;
    }
}

}  // namespace
