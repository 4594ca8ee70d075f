// The keyed digest must not depend on how its input is cut into updates: any key,
// any message, any split into pieces (empty ones included) gives the digest of one
// whole update, and finishing leaves the context wiped.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KeyedDigest.h"

namespace {

using keyeddigest::Context;
using keyeddigest::Digest;
using keyeddigest::Key;

// Updates take a 16-bit length.
constexpr std::size_t maxMessage = 65535;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

Digest finish(Context& context) {
    Digest digest{};
    keyeddigest::finish(digest.data(), context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) {
        if (bytes[i] != 0) fail("the context is not wiped after finishing");
    }
    return digest;
}

void update(Context& context, const std::vector<unsigned char>& message, std::size_t offset,
            std::size_t length) {
    // A pointer into the message even for an empty piece at its end.
    static const unsigned char none = 0;
    const unsigned char* input = offset < message.size() ? message.data() + offset : &none;
    keyeddigest::update(context, input, static_cast<std::uint16_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Key key{};
    for (auto& word : key) word = input.ConsumeIntegral<std::uint32_t>();
    const auto messageLength = input.ConsumeIntegralInRange<std::size_t>(0, maxMessage);
    std::vector<unsigned char> message = input.ConsumeBytes<unsigned char>(messageLength);

    Context whole{};
    keyeddigest::init(whole, key);
    update(whole, message, 0, message.size());
    const Digest expected = finish(whole);

    // The rest of the input chooses the pieces; once it runs out, the last piece
    // takes what is left.
    Context pieces{};
    keyeddigest::init(pieces, key);
    std::size_t offset = 0;
    do {
        const std::size_t left = message.size() - offset;
        const std::size_t length =
            input.remaining_bytes() > 0 ? input.ConsumeIntegralInRange<std::size_t>(0, left) : left;
        update(pieces, message, offset, length);
        offset += length;
    } while (offset < message.size());
    if (finish(pieces) != expected) fail("a split update gives another digest than one whole update");
    return 0;
}
