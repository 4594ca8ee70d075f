// Hands an arbitrary line to the meters' readers: "X Y Z" as the simulated meter and a
// command: meter answer, and spotread's " Result is XYZ: X Y Z, Yxy: Y x y". Neither
// may throw; a reading they take must be three finite numbers, and spotread's only
// from a line with its result mark.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "Meter.h"
#include "SpotreadMeter.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;

void checkReading(const std::optional<whitebalance::Xyz>& light, const char* reader) {
    if (!light) return;
    require(std::isfinite(light->X) && std::isfinite(light->Y) && std::isfinite(light->Z),
            std::string(reader) + " took a reading that is not three finite numbers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        checkReading(parseXyz(line), "parseXyz");
        const auto result = SpotreadMeter::parseResultLine(line);
        checkReading(result, "SpotreadMeter::parseResultLine");
        require(!result || line.find(" Result is XYZ: ") != std::string_view::npos,
                "a spotread reading from a line without the result mark");
        (void)briefly(line);
    } catch (const std::exception& error) {
        fuzzfinding::fail(std::string("a meter reader threw: ") + error.what());
    }
    return 0;
}
