// Hands an arbitrary line to the station's reader of the six white-balance words (the
// first line of the set's answer to wb-read). It must take exactly the lines of six
// decimal numbers a set can hold, written as the set writes them (no sign, no leading
// zero), each followed by one blank, then the line end, and give their values.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FactoryProtocol.h"
#include "Station.h"
#include "fuzz_finding.h"

namespace {

// The words of a well-formed line, read digit by digit; false for any other line.
bool wellFormed(const std::string& line, Station::Words& words) {
    std::size_t at = 0;
    for (auto& word : words) {
        const std::size_t start = at;
        unsigned long long value = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(line[at] - '0');
            if (value > factoryprotocol::highestHeldWord) return false;
            ++at;
        }
        if (at == start || at >= line.size() || line[at] != ' ') return false;
        if (line[start] == '0' && at - start > 1) return false;
        word = static_cast<unsigned>(value);
        ++at;
    }
    return at + 1 == line.size() && line[at] == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    Station::Words read{};
    Station::Words expected{};
    const bool taken = Station::parseWords(line, read);
    const bool shouldTake = wellFormed(line, expected);
    fuzzfinding::require(taken == shouldTake,
                         taken ? "a line taken for six words that is none" : "a line of six words refused");
    fuzzfinding::require(!taken || read == expected, "six words read with other values");
    return 0;
}
