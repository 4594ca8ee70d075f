/*
 * Prints a calibration result as text: a block for each colour temperature, then a line for each
 * copied source, then the overall verdict. The helpers build the pieces as strings, and print()
 * alone writes to the stream. The result's mode goes into every verdict, so that a verification
 * and a calibration share one layout with different wording.
 */
#include "CalibrationTable.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "Colour.h"

namespace {

std::string wordsText(const whitebalance::Words& words) {
    std::string text;
    // The blank goes before each word but the first, so 512 and 498 give "512 498" with none at
    // the end.
    for (const auto word : words) {
        if (!text.empty()) text += ' ';
        text += std::to_string(word);
    }
    return text;
}

// A carried final is the verdict's estimate, not a reading at these words: a person
// re-measuring the set should not expect it to the digit.
std::string finalText(const char* name, const CalibrationReading& reading, bool carried, double tolerance,
                      const whitebalance::Chromaticity& target) {
    char text[200];
    // Without a final reading there are no numbers to show, so the line says that instead of
    // printing zeros or stale values.
    if (!hasFinal(reading)) {
        std::snprintf(text, sizeof text, "    %-6s  not read at the final words\n", name);
    } else {
        // The name is padded to the six letters of "offset", which lines up the gain and offset
        // rows. ΔE2000 is worked out here against the target, while Δu′v′ comes with the reading.
        std::snprintf(text, sizeof text,
                      "    %-6s %3.0f %%  x %.4f y %.4f  Δu′v′ %.4f (tolerance %.4f)  ΔE2000 %.2f%s\n", name,
                      reading.levelPercent, reading.xy.x, reading.xy.y, reading.duv, tolerance,
                      colour::deltaE2000(reading.xy, target),
                      carried ? "  (estimated: not read at these words)" : "");
    }
    return text;
}

// A verification judged the words the set held: it says so, verdict by verdict. A
// verdict that judged nothing (incomplete) says so in either mode.
std::string verdict(std::string_view word, CalibrationMode mode) {
    if (mode != CalibrationMode::Verify || !SetVerdict::isJudged(word)) return std::string(word);
    // Any judged word other than pass becomes "not verified".
    return word == SetVerdict::pass ? "verified" : "not verified";
}

std::string readingsText(const TemperatureResult& temperature) {
    std::string text = std::to_string(temperature.reads) + " readings";
    // Copy checks are counted apart from the loop's readings: 12 reads and 3 checks give "12
    // readings (then 3 copy checks)", and with no checks the bracket is left out.
    if (temperature.copyChecks > 0)
        text += " (then " + std::to_string(temperature.copyChecks) + " copy checks)";
    return text;
}

}  // namespace

void CalibrationTable::print(const CalibrationResult& result, std::ostream& out) {
    for (const TemperatureResult& temperature : result.temperatures) {
        out << "colour-temp " << temperature.choice << " (" << temperature.targetText
            << "): " << verdict(verdictOf(temperature), result.mode) << " after " << readingsText(temperature)
            << ", words " << wordsText(temperature.words) << "\n"
            << finalText("gain", temperature.finalGain, temperature.finalGainCarried,
                         temperature.gainTolerance, temperature.target)
            << finalText("offset", temperature.finalOffset, temperature.finalOffsetCarried,
                         temperature.offsetTolerance, temperature.target);
        if (!temperature.passed) out << "    " << temperature.reason << "\n";
        // An incomplete run may leave the set holding other words than those printed above, so
        // both are shown.
        if (temperature.incomplete)
            out << "    words now in the set: " << wordsText(temperature.wordsInSet) << "\n";
    }
    for (const SourceCheck& copy : result.copies) {
        char text[160];
        if (copy.incomplete) {
            std::snprintf(text, sizeof text, "source %u, colour-temp %u: %s incomplete: ", copy.source,
                          copy.choice, result.mode == CalibrationMode::Verify ? "check" : "copy");
            // The reason goes to the stream directly, because its length is not bounded and
            // snprintf would cut it at the buffer's size. The line ends here, with no reading
            // printed for an incomplete copy.
            out << text << copy.reason << "\n";
            continue;
        }
        // A calibration prints "copied, pass" where a verification prints "verified". The
        // temporary string behind c_str() lives until the whole call ends, so the pointer stays
        // valid for snprintf.
        std::snprintf(text, sizeof text, "source %u, colour-temp %u: %s%s  x %.4f y %.4f  Δu′v′ %.4f\n",
                      copy.source, copy.choice, result.mode == CalibrationMode::Verify ? "" : "copied, ",
                      verdict(verdictOf(copy), result.mode).c_str(), copy.reading.xy.x, copy.reading.xy.y,
                      copy.reading.duv);
        out << text;
    }
    out << "verdict: " << verdict(verdictOf(result), result.mode) << "\n";
}
