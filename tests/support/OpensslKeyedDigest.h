#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace digesttest {

// MD5 of the bytes as OpenSSL computes it, with its four chaining words set to key
// right after initialisation; lowercase hex. Kept in a source of its own because
// OpenSSL's MD5_CTX and the customer layer's digest context share their name.
std::string opensslKeyedDigest(const std::vector<unsigned char>& bytes, const std::uint32_t (&key)[4]);

}  // namespace digesttest
