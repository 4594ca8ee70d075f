// Uses the installed headers and library as a host's service process does: fetches a
// customer singleton, lists a folder with the exported walk, and digests a text with
// the customer's digest routines under the standard MD5 start words.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BrowsePath.h"
#include "Tavo_CEC_Customer.h"
#include "Tavo_Picture_Customer.h"

namespace {

int check(bool holds, const char* what) {
    if (holds) return 0;
    std::printf("consumer: %s\n", what);
    return 1;
}

std::string md5Hex(const char* text) {
    MD5_CTX context;
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(&context, 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476);
    std::vector<unsigned char> bytes(text, text + std::strlen(text));
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(&context, bytes.data(),
                                                 static_cast<unsigned short>(bytes.size()));
    unsigned char digest[16];
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace

int main() {
    int failures = 0;
    Tavo_CEC_Customer* cec = Tavo_CEC_Customer::GetInstance();
    failures += check(cec != nullptr && cec == Tavo_CEC_Customer::GetInstance(), "no CEC singleton");
    failures +=
        check(cec != nullptr && cec->GetCustomerByPassCECCmdStatus() == 0, "the CEC customer bypasses");

    std::vector<std::string> names;
    failures += check(BrowsePath(".", &names, IsDir) == 1, "BrowsePath cannot read the current folder");
    failures +=
        check(std::find(names.begin(), names.end(), "..") != names.end(), "BrowsePath did not list \"..\"");

    failures +=
        check(md5Hex("abc") == "900150983cd24fb0d6963f7d28e17f72", "the digest of \"abc\" is not MD5's");
    if (failures == 0) std::puts("consumer: the installed customer layer works");
    return failures == 0 ? 0 : 1;
}
