// The keyed-digest operations of the customer picture service. The digest itself is
// the keyed-digest unit's; these keep the signatures the host's ABI fixes.
#include <cstring>

#include "KeyedDigest.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_UartDebug_Customer.h"

// Computes the keyed digest of a text and prints both on the console: the text in quotes, then the
// digest in hex. The caller's digest buffer must hold 16 bytes.
void Tavo_Picture_Customer::Tavo_AUTH_MDString(unsigned char* text, unsigned char* digest, TAVO_UINT32 w1,
                                               TAVO_UINT32 w2, TAVO_UINT32 w3, TAVO_UINT32 w4) {
    // The text must end in a zero byte and be shorter than 65536 characters, because the length is
    // kept in 16 bits.
    const auto length = static_cast<unsigned short>(std::strlen(reinterpret_cast<const char*>(text)));
    MD5_CTX context;
    // The three calls share one context and must keep this order. The four key words enter only
    // here.
    cusAPI_AUTH_MD5Init(&context, w1, w2, w3, w4);
    cusAPI_AUTH_MD5Update(&context, text, length);
    cusAPI_AUTH_MD5Final(digest, &context);

    Tavo_UartDebug_Customer* console = Tavo_UartDebug_Customer::GetInstance();
    console->uart_printf("\"");
    // Sent by length and not as a format, so a percent sign in the text is printed as it stands.
    console->uart_putbuf(reinterpret_cast<const char*>(text), length);
    console->uart_printf("\"");
    // Two digits for each byte, with a leading zero (0x0A prints as 0a), so the digest is always
    // 32 characters.
    for (int i = 0; i < 16; ++i) console->uart_printf("%02x", digest[i]);
}

// The digest routines are the keyed digest's; the host's context record has the same
// layout with its own spelling of the 32-bit word, so it is copied, never cast.
namespace {

// The copy takes the size of the target record, so both records must keep the same size and field
// order.
keyeddigest::Context contextOf(const MD5_CTX& ctx) {
    keyeddigest::Context context;
    std::memcpy(&context, &ctx, sizeof context);
    return context;
}

// Without this copy back, the work done on the local context would be lost to the caller.
void store(MD5_CTX& ctx, const keyeddigest::Context& context) { std::memcpy(&ctx, &context, sizeof ctx); }

}  // namespace

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(MD5_CTX* ctx, TAVO_UINT32 w1, TAVO_UINT32 w2, TAVO_UINT32 w3,
                                                TAVO_UINT32 w4) {
    keyeddigest::Context context;
    keyeddigest::init(context, {w1, w2, w3, w4});
    store(*ctx, context);
}

// The caller's record carries the state from call to call, so data longer than 65535 bytes can be
// fed in several pieces.
void Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(MD5_CTX* ctx, unsigned char* input, unsigned short length) {
    keyeddigest::Context context = contextOf(*ctx);
    keyeddigest::update(context, input, length);
    store(*ctx, context);
}

void Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(unsigned char* digest, MD5_CTX* ctx) {
    keyeddigest::Context context = contextOf(*ctx);
    keyeddigest::finish(digest, context);
    store(*ctx, context);
}

// The words are copied one by one because the host's 32-bit word may be a different type; the
// caller's four state words are replaced by the result.
void Tavo_Picture_Customer::cusAPI_AUTH_MD5Transform(TAVO_UINT32* state, unsigned char* block) {
    keyeddigest::Word words[4] = {state[0], state[1], state[2], state[3]};
    keyeddigest::transform(words, block);
    for (int i = 0; i < 4; ++i) state[i] = words[i];
}

void Tavo_Picture_Customer::cusAPI_AUTH_Encode(unsigned char* output, TAVO_UINT32* input,
                                               unsigned short length) {
    keyeddigest::encode(output, input, length);
}

void Tavo_Picture_Customer::cusAPI_AUTH_Decode(TAVO_UINT32* output, unsigned char* input,
                                               unsigned short length) {
    keyeddigest::decode(output, input, length);
}

// Copies upward from the first byte, so overlapping regions come out right only when the output
// starts below the input.
void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memcpy(unsigned char* output, unsigned char* input,
                                                   unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = input[i];
}

// Only the low eight bits of the value are stored: 0x1FF fills with 0xFF.
void Tavo_Picture_Customer::cusAPI_AUTH_MD5_memset(unsigned char* output, int value, unsigned short length) {
    for (unsigned i = 0; i < length; ++i) output[i] = static_cast<unsigned char>(value);
}
