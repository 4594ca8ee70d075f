#include "OpensslKeyedDigest.h"

#include <openssl/md5.h>

#include "HexText.h"

namespace digesttest {

// The low-level MD5_* interface is deprecated in OpenSSL 3, but it is the one that
// lets the chaining words be set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string opensslKeyedDigest(const std::vector<unsigned char>& bytes, const std::uint32_t (&key)[4]) {
    MD5_CTX context;
    MD5_Init(&context);
    context.A = key[0];
    context.B = key[1];
    context.C = key[2];
    context.D = key[3];
    MD5_Update(&context, bytes.data(), bytes.size());
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &context);
    return tavotest::hexText(digest, sizeof digest);
}
#pragma GCC diagnostic pop

}  // namespace digesttest
