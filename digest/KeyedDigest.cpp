/*
 * Absorbs a message in pieces, compresses each full 64-byte block into four state words that start
 * as the key, and writes those words out as the digest. A context goes through init, then update
 * as often as needed, then finish, and needs init again before another message. The bit count
 * serves twice: it is hashed at the end, and its low bits tell how many bytes wait in the buffer.
 */
#include "KeyedDigest.h"

namespace keyeddigest {

namespace {

// RFC 1321 padding: 0x80, then zeros.
const unsigned char padding[64] = {0x80};

// n must lie in 1 to 31, since a shift by 32 is undefined; the rounds use 4 to 23.
Word rotateLeft(Word x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Chooses bit by bit: y where x is 1, z where x is 0. G does the same with z choosing between x
// and y.
Word F(Word x, Word y, Word z) { return (x & y) | (~x & z); }
Word G(Word x, Word y, Word z) { return (x & z) | (y & ~z); }
Word H(Word x, Word y, Word z) { return x ^ y ^ z; }
Word I(Word x, Word y, Word z) { return y ^ (x | ~z); }

using RoundFunction = Word (*)(Word, Word, Word);

// Only a changes, as the other words come by value. The sums rely on unsigned arithmetic wrapping
// modulo 2^32.
void step(RoundFunction f, Word& a, Word b, Word c, Word d, Word x, unsigned shift, Word constant) {
    a = b + rotateLeft(a + f(b, c, d) + x + constant, shift);
}

void wipe(void* bytes, std::size_t count) {
    auto* p = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace

// The buffer needs no clearing: a zero count makes update fill it from byte 0.
void init(Context& context, const Key& key) {
    context.count[0] = 0;
    context.count[1] = 0;
    for (std::size_t i = 0; i < 4; ++i) context.state[i] = key[i];
}

void update(Context& context, const unsigned char* input, std::uint16_t length) {
    // Bytes already waiting in the buffer: a count of 800 bits is 100 bytes, so 100 mod 64 = 36
    // wait.
    unsigned index = (context.count[0] >> 3) & 0x3F;
    const Word bits = static_cast<Word>(length) << 3;
    context.count[0] += bits;
    // A sum smaller than what was added has wrapped, so the carry goes to the high word:
    // 0xFFFFFFF8 + 16 leaves 8, which is below 16.
    if (context.count[0] < bits) context.count[1]++;

    const unsigned part = 64 - index;
    unsigned offset = 0;
    // With 60 bytes waiting and 70 arriving, part is 4: those complete the buffer, the next 64 are
    // compressed straight from the input, and the last 2 wait at the buffer's start. A piece
    // shorter than part, an empty one included, skips this.
    if (length >= part) {
        for (unsigned i = 0; i < part; ++i) context.buffer[index + i] = input[i];
        transform(context.state, context.buffer);
        for (offset = part; offset + 63 < length; offset += 64) transform(context.state, &input[offset]);
        index = 0;
    }
    // The analyser cannot follow that finish's pad lengths keep these reads inside the
    // padding table.
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
    for (unsigned i = 0; offset + i < length; ++i) context.buffer[index + i] = input[offset + i];
}

void finish(unsigned char* digest, Context& context) {
    unsigned char bits[8] = {};
    // The count has to be saved before padding, because update adds the padding's own bits to it.
    encode(bits, context.count, 8);
    const unsigned index = (context.count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 count bytes. With 36 waiting it adds 20;
    // with 60 it adds 60, running into a second block. The length ranges from 1 to 64, so the
    // table is just long enough.
    const unsigned padLength = index < 56 ? 56 - index : 120 - index;
    update(context, padding, static_cast<std::uint16_t>(padLength));
    // These 8 bytes complete the block, so update compresses it and the state is final before it
    // is encoded.
    update(context, bits, 8);
    encode(digest, context.state, 16);
    // Nothing of the text or the key may stay behind in the caller's context.
    wipe(&context, sizeof context);
}

void transform(Word* state, const unsigned char* block) {
    Word a = state[0];
    Word b = state[1];
    Word c = state[2];
    Word d = state[3];
    Word x[16];
    // Assembling the words byte by byte lets block have any alignment and gives the same words on
    // any host byte order.
    decode(x, block, 64);

    // Round 1
    step(F, a, b, c, d, x[0], 7, 0xd76aa478);
    // The roles rotate: each step rewrites another word and takes the previous step's result as
    // its b. Four steps renew all four words, so the order of the calls matters.
    step(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    step(F, c, d, a, b, x[2], 17, 0x242070db);
    step(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    step(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    step(F, d, a, b, c, x[5], 12, 0x4787c62a);
    step(F, c, d, a, b, x[6], 17, 0xa8304613);
    step(F, b, c, d, a, x[7], 22, 0xfd469501);
    step(F, a, b, c, d, x[8], 7, 0x698098d8);
    step(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    step(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    step(F, b, c, d, a, x[11], 22, 0x895cd7be);
    step(F, a, b, c, d, x[12], 7, 0x6b901122);
    step(F, d, a, b, c, x[13], 12, 0xfd987193);
    step(F, c, d, a, b, x[14], 17, 0xa679438e);
    step(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    step(G, a, b, c, d, x[1], 5, 0xf61e2562);
    // The message index now advances by 5 modulo 16 from 1; round 3 advances by 3 from 5, and
    // round 4 by 7 from 0. Each round still uses every word once.
    step(G, d, a, b, c, x[6], 9, 0xc040b340);
    step(G, c, d, a, b, x[11], 14, 0x265e5a51);
    step(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    step(G, a, b, c, d, x[5], 5, 0xd62f105d);
    step(G, d, a, b, c, x[10], 9, 0x02441453);
    step(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    step(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    step(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    step(G, d, a, b, c, x[14], 9, 0xc33707d6);
    step(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    step(G, b, c, d, a, x[8], 20, 0x455a14ed);
    step(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    step(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    step(G, c, d, a, b, x[7], 14, 0x676f02d9);
    step(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    step(H, a, b, c, d, x[5], 4, 0xfffa3942);
    step(H, d, a, b, c, x[8], 11, 0x8771f681);
    step(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    step(H, b, c, d, a, x[14], 23, 0xfde5380c);
    step(H, a, b, c, d, x[1], 4, 0xa4beea44);
    step(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    step(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    step(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    step(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    step(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    step(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    step(H, b, c, d, a, x[6], 23, 0x04881d05);
    step(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    step(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    step(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    step(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    step(I, a, b, c, d, x[0], 6, 0xf4292244);
    step(I, d, a, b, c, x[7], 10, 0x432aff97);
    step(I, c, d, a, b, x[14], 15, 0xab9423a7);
    step(I, b, c, d, a, x[5], 21, 0xfc93a039);
    step(I, a, b, c, d, x[12], 6, 0x655b59c3);
    step(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    step(I, c, d, a, b, x[10], 15, 0xffeff47d);
    step(I, b, c, d, a, x[1], 21, 0x85845dd1);
    step(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    step(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step(I, c, d, a, b, x[6], 15, 0xa3014314);
    step(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    step(I, a, b, c, d, x[4], 6, 0xf7537e82);
    step(I, d, a, b, c, x[11], 10, 0xbd3af235);
    step(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    step(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding the old state back keeps the compression from being undone by running the steps in
    // reverse.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    wipe(x, sizeof x);
}

Digest of(const unsigned char* text, std::uint16_t length, const Key& key) {
    Context context{};
    init(context, key);
    update(context, text, length);
    Digest digest;
    finish(digest.data(), context);
    return digest;
}

}  // namespace keyeddigest
