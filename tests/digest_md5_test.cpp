// The keyed digest routines. With RFC 1321's initial words they must give plain MD5,
// so RFC 1321's own test suite and known digests at the padding boundaries apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "HexText.h"
#include "Tavo_Picture_Customer.h"

namespace {

using Picture = Tavo_Picture_Customer;
using ::testing::Each;
using ::testing::ElementsAre;

// MD5's usual start words. Only with these do the routines give digests that can be compared with
// published ones.
constexpr TAVO_UINT32 standard[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
// 80 digits, enough to cross a 64-byte block; the boundary cases below use prefixes of it.
const std::string rfcDigits =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// Takes a reference to the array, so that sizeof gives 16 and not the size of a pointer.
std::string hex(const unsigned char (&digest)[16]) { return tavotest::hexText(digest, sizeof digest); }

void init(MD5_CTX& context) {
    Picture::cusAPI_AUTH_MD5Init(&context, standard[0], standard[1], standard[2], standard[3]);
}

// The routine takes its length as an unsigned short, so count must not exceed 65535; 65536 would
// turn into 0.
void update(MD5_CTX& context, std::vector<unsigned char>& bytes, std::size_t from, std::size_t count) {
    Picture::cusAPI_AUTH_MD5Update(&context, bytes.data() + from, static_cast<unsigned short>(count));
}

// The digest of the bytes given in updates of the listed sizes (all at once when none).
std::string digestInPieces(std::vector<unsigned char> bytes, std::vector<std::size_t> pieces = {}) {
    MD5_CTX context;
    init(context);
    std::size_t at = 0;
    for (auto size : pieces) {
        update(context, bytes, at, size);
        at += size;
    }
    // Whatever the listed sizes leave over goes in last: 80 bytes with {7, 50} are fed as 7, 50
    // and 23. The sizes must not add up to more than the text, or this subtraction would wrap
    // around.
    update(context, bytes, at, bytes.size() - at);
    unsigned char digest[16];
    Picture::cusAPI_AUTH_MD5Final(digest, &context);
    return hex(digest);
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

struct KnownDigest {
    std::string text;
    // Lower-case hex, since it is compared as text with what hex() returns.
    const char* digest;
};
// GoogleTest finds this by its name and argument type and uses it to describe a parameter, which
// keeps long texts out of the output.
void PrintTo(const KnownDigest& c, std::ostream* os) { *os << "length " << c.text.size(); }

class PlainMd5 : public ::testing::TestWithParam<KnownDigest> {};

TEST_P(PlainMd5, MatchesTheKnownDigest) {
    EXPECT_EQ(digestInPieces(bytesOf(GetParam().text)), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    RfcSuite, PlainMd5,
    ::testing::Values(KnownDigest{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      KnownDigest{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      KnownDigest{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      KnownDigest{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      KnownDigest{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      KnownDigest{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  "d174ab98d277d9f5a5611c2c9f419d9f"},
                      KnownDigest{rfcDigits, "57edf4a22be3c955ac49da2e2107b67a"}));

// Around the padding boundary: 55 bytes still take their length in the same block,
// 56 need a second one; 63, 64 and 65 cross the first block.
INSTANTIATE_TEST_SUITE_P(
    PaddingBoundary, PlainMd5,
    ::testing::Values(KnownDigest{rfcDigits.substr(0, 55), "c9ccf168914a1bcfc3229f1948e67da0"},
                      KnownDigest{rfcDigits.substr(0, 56), "49f193adce178490e34d1b3a4ec0064c"},
                      KnownDigest{rfcDigits.substr(0, 63), "c3eb67ece68488bb394241d4f6a54244"},
                      KnownDigest{rfcDigits.substr(0, 64), "eb6c4179c0a7c82cc2828c1e6338e165"},
                      KnownDigest{rfcDigits.substr(0, 65), "823cc889fc7318dd33dde0654a80b70a"}));

TEST(Md5Update, PiecesGiveTheSameDigestAsOneUpdate) {
    const std::string whole = "57edf4a22be3c955ac49da2e2107b67a";
    // The cuts fall just before, on and just after the 64-byte block end. {63, 1} and {20, 44, 15}
    // fill a block exactly with their second piece, and {0, 0, 80} checks that empty updates, at
    // the start and at the end, change nothing.
    const std::vector<std::vector<std::size_t>> splits = {{1, 1, 1}, {7, 50}, {63},       {64},
                                                          {65},      {63, 1}, {0, 0, 80}, {20, 44, 15}};
    for (const auto& split : splits) {
        EXPECT_EQ(digestInPieces(bytesOf(rfcDigits), split), whole) << ::testing::PrintToString(split);
    }
}

TEST(Md5Update, LongestUpdate) {
    // 65535 is the largest length an unsigned short can carry.
    std::vector<unsigned char> bytes(65535);
    // 251 is prime, so the pattern does not repeat in step with the 64-byte blocks and
    // neighbouring blocks differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    EXPECT_EQ(digestInPieces(bytes), "89378be93d51bbd3a9aa65e920103692");

    std::vector<unsigned char> thrice;
    for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), bytes.begin(), bytes.end());
    // Three full-length updates, the third being the remainder. The 196605 bytes are more than one
    // length argument could express.
    EXPECT_EQ(digestInPieces(thrice, {65535, 65535}), "6ab7409536b4afc2a26ad221b0195ad2");
}

TEST(Md5Update, CountsBitsAndCarriesIntoTheHighWord) {
    MD5_CTX context;
    init(context);
    unsigned char byte = 'x';
    Picture::cusAPI_AUTH_MD5Update(&context, &byte, 1);
    // The count is kept in bits, low word first: one byte adds 8.
    EXPECT_THAT(context.count, ElementsAre(8u, 0u));

    // Sets the low word to 8 below its overflow, which spares the test from feeding about 512 MB.
    // The next byte brings it to 0 and carries 1 into the high word; the one after that counts on
    // from there.
    context.count[0] = 0xFFFFFFF8u;
    Picture::cusAPI_AUTH_MD5Update(&context, &byte, 1);
    EXPECT_THAT(context.count, ElementsAre(0u, 1u));
    Picture::cusAPI_AUTH_MD5Update(&context, &byte, 1);
    EXPECT_THAT(context.count, ElementsAre(8u, 1u));
}

TEST(Md5Init, TakesTheCallersWordsAsTheState) {
    MD5_CTX context;
    // Filling the context with a pattern first proves that Init sets the counters itself and does
    // not depend on zeroed memory.
    std::memset(&context, 0xAA, sizeof context);
    Picture::cusAPI_AUTH_MD5Init(&context, 0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    EXPECT_THAT(context.state, ElementsAre(0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u));
    EXPECT_THAT(context.count, ElementsAre(0u, 0u));
}

TEST(Md5Final, WipesTheWholeContext) {
    MD5_CTX context;
    Picture::cusAPI_AUTH_MD5Init(&context, 0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    auto bytes = bytesOf(rfcDigits);
    // 70 bytes are one full block and 6 left over, so the state, the count and the buffer have all
    // been used before Final has to clear them.
    update(context, bytes, 0, 70);
    unsigned char digest[16];
    Picture::cusAPI_AUTH_MD5Final(digest, &context);
    unsigned char raw[sizeof context];
    std::memcpy(raw, &context, sizeof context);
    // 16 bytes of state, 8 of count and a 64-byte buffer add up to 88, so there is no padding
    // whose content would be left to chance.
    EXPECT_EQ(sizeof raw, 88u);
    EXPECT_THAT(raw, Each(0));
}

TEST(Md5Final, OtherInitialWordsGiveAnotherDigest) {
    unsigned char text[] = "07";
    unsigned char plain[16];
    unsigned char keyed[16];
    MD5_CTX context;
    init(context);
    // The array holds three bytes with its closing NUL; only the two digits are digested.
    Picture::cusAPI_AUTH_MD5Update(&context, text, 2);
    Picture::cusAPI_AUTH_MD5Final(plain, &context);
    // Only the lowest bit of the fourth word differs from the plain run, and Init also starts the
    // wiped context afresh.
    Picture::cusAPI_AUTH_MD5Init(&context, standard[0], standard[1], standard[2], standard[3] ^ 1u);
    Picture::cusAPI_AUTH_MD5Update(&context, text, 2);
    Picture::cusAPI_AUTH_MD5Final(keyed, &context);
    EXPECT_NE(hex(plain), hex(keyed));
}

TEST(Md5Words, EncodeWritesLittleEndianWholeWordsOnly) {
    TAVO_UINT32 words[2] = {0x04030201, 0x08070605};
    unsigned char bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    // Six bytes hold one whole word, so the second word is not begun and its four bytes keep the
    // 0xEE filling. The low byte comes first: 0x04030201 becomes 1, 2, 3, 4.
    Picture::cusAPI_AUTH_Encode(bytes, words, 6);
    EXPECT_THAT(bytes, ElementsAre(1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE));
    Picture::cusAPI_AUTH_Encode(bytes, words, 8);
    EXPECT_THAT(bytes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST(Md5Words, DecodeReadsLittleEndianWholeWordsOnly) {
    // The last byte of each word has its top bit set, to show that such a byte arrives unchanged
    // at the high end of the word.
    unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x84, 0x05, 0x06, 0x07, 0xF8};
    TAVO_UINT32 words[2] = {0, 0xEEEEEEEE};
    // Seven bytes again make just one whole word; the second keeps its old value until all eight
    // are given.
    Picture::cusAPI_AUTH_Decode(words, bytes, 7);
    EXPECT_THAT(words, ElementsAre(0x84030201u, 0xEEEEEEEEu));
    Picture::cusAPI_AUTH_Decode(words, bytes, 8);
    EXPECT_THAT(words, ElementsAre(0x84030201u, 0xF8070605u));
}

}  // namespace
