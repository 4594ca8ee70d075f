#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// MD5 as RFC 1321 publishes it, except that the caller gives the four initial chaining
// words: they are the key of the console's challenge handshake. With the standard
// words (md5InitialWords) the result is plain MD5. Lengths are 16-bit byte counts, as
// on the console. Every call works on the caller's context only; nothing is allocated.
namespace keyeddigest {

using Word = std::uint32_t;
using Key = std::array<Word, 4>;
using Digest = std::array<unsigned char, 16>;

inline constexpr Key md5InitialWords = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

struct Context {
    Word state[4];
    Word count[2];  // message bits, low word first
    unsigned char buffer[64];
};
static_assert(sizeof(Context) == 88);

void init(Context& context, const Key& key);
void update(Context& context, const unsigned char* input, std::uint16_t length);
// Writes the 16 digest bytes and wipes the context.
void finish(unsigned char* digest, Context& context);
// One compression of a 64-byte block into the four state words.
void transform(Word* state, const unsigned char* block);

// The digest of length bytes (at most 65535) under the key.
Digest of(const unsigned char* text, std::uint16_t length, const Key& key);

// length / 4 words as little-endian bytes, and back. The word type is any 32-bit
// unsigned type, so callers with their own spelling of it use the same code.
template <typename W>
void encode(unsigned char* output, const W* input, std::size_t length) {
    static_assert(sizeof(W) == 4);
    for (std::size_t i = 0, j = 0; j + 3 < length; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xFF);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xFF);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xFF);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xFF);
    }
}

template <typename W>
void decode(W* output, const unsigned char* input, std::size_t length) {
    static_assert(sizeof(W) == 4);
    for (std::size_t i = 0, j = 0; j + 3 < length; ++i, j += 4) {
        output[i] =
            static_cast<W>(static_cast<W>(input[j]) | (static_cast<W>(input[j + 1]) << 8) |
                           (static_cast<W>(input[j + 2]) << 16) | (static_cast<W>(input[j + 3]) << 24));
    }
}

}  // namespace keyeddigest
