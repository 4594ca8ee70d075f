/*
 * Turns a recipe's JSON text into a checked Recipe and gives it a digest. load reads the file and
 * hands its text to parse, which runs the section readers one after another on the same root and
 * fills a single Recipe. The small helpers check type and range and carry the member's path along,
 * so the first problem found ends the parse with a RecipeError naming the place. The digest is
 * taken from the parsed JSON after the readers have accepted it, not from the text as written.
 */
#include "Recipe.h"

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <sstream>

#include "Colour.h"
#include "InputFile.h"
#include "JsonText.h"

namespace {

using nlohmann::json;

// The classic locale keeps the decimal point and leaves out digit grouping whatever the program's
// locale is. The stream's default precision gives six significant digits: 6500 stays 6500, and
// 12345.67 becomes 12345.7.
std::string number(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// Being noreturn, it lets callers go on to use an iterator or optional right after their check
// without another branch.
[[noreturn]] void fail(const std::string& key, const std::string& problem) {
    throw RecipeError(key + ": " + problem);
}

// A value as a message shows it: a list or an object by its kind, as it may be nested
// deeper than writing it out can go.
std::string shown(const json& value) {
    if (value.is_object()) return "an object";
    if (value.is_array()) return "a list";
    return value.dump();
}

// A plausible range of a recipe's number: beyond it the figure is a mistake, not a
// line's choice. text is the range as the message gives it.
struct Range {
    double lowest;
    double highest;
    const char* text;
};

// Δu′v′ of 0.0001 is below what a meter resolves; 0.05 is a visibly different white.
constexpr Range toleranceRange{0.0001, 0.05, "0.0001..0.05 Δu′v′"};
// Below 1 % the field is too dark for a meter to read its colour.
constexpr Range levelRange{1, 100, "1..100 %"};
// σ of x and y: from a reference spectroradiometer's to a poor colorimeter's.
constexpr Range meterNoiseRange{0.00001, 0.01, "0.00001..0.01"};
// From about 4.8 σ of guard to none beyond the estimate itself.
constexpr Range falsePassRange{0.000001, 0.5, "0.000001..0.5"};
// x or y of every white a set is tuned to: the Planckian locus runs from x 0.46, y 0.41
// at 2700 K to x 0.24, y 0.23 at its far end.
constexpr Range whiteRange{0.2, 0.5, "0.2..0.5"};
// A year: a matrix older than that is no correction a line would trust.
constexpr Range matrixAgeRange{0.01, 8760, "0.01..8760 hours"};

// path is the prefix for the message only and brings its own trailing dot, or is empty at the
// root. The reference returned points into object, which must outlive it.
const json& member(const json& object, const std::string& path, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) fail(path + key, "missing");
    return *found;
}

const json& objectAt(const json& value, const std::string& key) {
    if (!value.is_object()) fail(key, "must be an object");
    return value;
}

double numberIn(const json& value, const std::string& key) {
    if (!value.is_number()) fail(key, "must be a number, not " + shown(value));
    return value.get<double>();
}

// Both ends of the range are allowed. The message quotes the JSON value itself, as in
// "pattern_levels.gain: 0.5 is outside 1..100 %".
double numberIn(const json& value, const std::string& key, const Range& range) {
    const double number = numberIn(value, key);
    if (number < range.lowest || number > range.highest)
        fail(key, value.dump() + " is outside " + range.text);
    return number;
}

// Only numbers written as integers pass, so 3.0 is refused although it is whole.
unsigned wholeNumber(const json& value, const std::string& key, unsigned lowest, unsigned highest) {
    if (!value.is_number_integer()) fail(key, "must be a whole number, not " + shown(value));
    // The comparison is made in a signed, wider type so that -1 is seen as below the range instead
    // of wrapping to a large unsigned. The narrowing cast comes only after the range check.
    const auto whole = value.get<long long>();
    if (whole < static_cast<long long>(lowest) || whole > static_cast<long long>(highest))
        fail(key, value.dump() + " is outside " + std::to_string(lowest) + ".." + std::to_string(highest));
    return static_cast<unsigned>(whole);
}

// The "gain" and "offset" members of an object: pattern levels or tolerances.
struct GainAndOffset {
    double gain;
    double offset;
};

GainAndOffset gainAndOffset(const json& object, const std::string& key, const Range& range) {
    // Checked first because find() on a value that is no object just finds nothing, and the
    // message would then call gain missing instead of naming the real mistake.
    objectAt(object, key);
    return {numberIn(member(object, key + ".", "gain"), key + ".gain", range),
            numberIn(member(object, key + ".", "offset"), key + ".offset", range)};
}

// Accepts either the name of a meter class or a sigma as a number. It is called only when the
// member is present, so meterNoiseStated tells a stated figure from the default.
void readMeterNoise(const json& value, Recipe& recipe) {
    recipe.meterNoiseStated = true;
    if (value.is_string()) {
        const auto named = MeterRepeatability::ofClass(value.get<std::string>());
        if (!named)
            fail("meter_noise",
                 value.dump() + " is not a meter class: " + std::string(MeterRepeatability::classNames));
        recipe.meterNoise = *named;
        return;
    }
    if (!value.is_number())
        fail("meter_noise", "must be a number or a meter class (" +
                                std::string(MeterRepeatability::classNames) + "), not " + shown(value));
    recipe.meterNoise = MeterRepeatability::ofSigma(numberIn(value, "meter_noise", meterNoiseRange));
}

void readLevels(const json& root, Recipe& recipe) {
    const auto levels = gainAndOffset(member(root, "", "pattern_levels"), "pattern_levels", levelRange);
    // Equal levels are refused as well: gain 80 with offset 80 fails, while 80 with 20 passes.
    // Each level has already passed its own range check by now.
    if (levels.offset >= levels.gain)
        fail("pattern_levels.offset",
             number(levels.offset) + " must be below the gain level " + number(levels.gain));
    recipe.gainLevel = levels.gain;
    recipe.offsetLevel = levels.offset;
}

void readSources(const json& root, Recipe& recipe) {
    recipe.referenceSource = wholeNumber(member(root, "", "reference_source"), "reference_source", 0, 3);
    const json& copies = member(root, "", "copy_to_sources");
    // An empty list is accepted, but the member itself must be there.
    if (!copies.is_array()) fail("copy_to_sources", "must be a list of sources");
    std::set<unsigned> seen;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::string key = "copy_to_sources[" + std::to_string(i) + "]";
        const unsigned source = wholeNumber(copies[i], key, 0, 3);
        // insert() reports false in second when the source is already in the set, so [1, 2, 1]
        // fails at copy_to_sources[2].
        if (!seen.insert(source).second) fail(key, "source " + std::to_string(source) + " is listed twice");
        recipe.copyToSources.push_back(source);
    }
}

// Fills the target white and the text that describes it, from either a colour temperature or a
// pair of coordinates. The key passed in is the full path, such as colour_temperatures[0].target.
void readTarget(const json& target, const std::string& key, Recipe::ColourTemperature& temperature) {
    objectAt(target, key);
    if (target.contains("kelvin")) {
        // Even one coordinate beside kelvin is refused, as the two forms could name different
        // whites.
        if (target.contains("x") || target.contains("y"))
            fail(key, "give either kelvin or x and y, not both");
        const double kelvin = numberIn(target["kelvin"], key + ".kelvin");
        // The limits of kelvin are those of daylightWhite, which returns nothing outside them, so
        // the range in the message has to be kept in step with that function.
        const auto white = colour::daylightWhite(kelvin);
        if (!white) fail(key + ".kelvin", number(kelvin) + " is outside 4000..25000 K");
        temperature.target = *white;
        temperature.targetText = number(kelvin) + " K";
        return;
    }
    // This message is for a target with neither form. With only one of x and y, member() below
    // reports the other as missing.
    if (!target.contains("x") && !target.contains("y")) fail(key, "give kelvin, or x and y");
    const double x = numberIn(member(target, key + ".", "x"), key + ".x", whiteRange);
    const double y = numberIn(member(target, key + ".", "y"), key + ".y", whiteRange);
    temperature.target = {x, y};
    // whiteRange has already limited x and y, so the text, such as "x 0.3127 y 0.3290", stays far
    // below 64 characters.
    char text[64];
    std::snprintf(text, sizeof text, "x %.4f y %.4f", x, y);
    temperature.targetText = text;
}

void readTemperatures(const json& root, Recipe& recipe) {
    const json& list = member(root, "", "colour_temperatures");
    // Unlike the list of sources, this one may not be empty.
    if (!list.is_array() || list.empty()) fail("colour_temperatures", "must be a list of at least one");
    std::set<unsigned> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string key = "colour_temperatures[" + std::to_string(i) + "]";
        const json& entry = objectAt(list[i], key);
        Recipe::ColourTemperature temperature;
        // With choices limited to 0..2 and duplicates refused below, a recipe holds at most three
        // colour temperatures.
        temperature.choice = wholeNumber(member(entry, key + ".", "choice"), key + ".choice", 0, 2);
        if (!seen.insert(temperature.choice).second)
            fail(key + ".choice",
                 "colour temperature " + std::to_string(temperature.choice) + " is listed twice");
        readTarget(member(entry, key + ".", "target"), key + ".target", temperature);
        const std::string toleranceKey = key + ".tolerance_duv";
        const auto tolerance =
            gainAndOffset(member(entry, key + ".", "tolerance_duv"), toleranceKey, toleranceRange);
        temperature.gainTolerance = tolerance.gain;
        temperature.offsetTolerance = tolerance.offset;
        recipe.colourTemperatures.push_back(temperature);
    }
}

// Returns lowercase hex, two characters for each byte, so the 32 bytes of SHA-256 give 64.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        // The padding keeps a leading zero: byte 10 becomes "0a". Without it the text would vary
        // in length and different digests could read the same.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace

Recipe Recipe::parse(const std::string& text) {
    json root;
    try {
        root = JsonText::parse(text);
    } catch (const JsonTextError& error) {
        // An error without a key concerns the text as a whole and is introduced as invalid JSON;
        // one with a key keeps its own message.
        throw RecipeError(error.key().empty() ? "not valid JSON: " + error.problem() : error.what());
    }
    if (!root.is_object()) throw RecipeError("the recipe must be a JSON object");
    Recipe recipe;
    readSources(root, recipe);
    readLevels(root, recipe);
    recipe.maxReads = wholeNumber(member(root, "", "max_reads"), "max_reads", 2, 100);
    // Optional members are looked up with contains() first. On this non-const root, [] would
    // insert a null for an absent key, which would then also end up in the canonical text and
    // change the digest.
    if (root.contains("settle_ms")) recipe.settleMs = wholeNumber(root["settle_ms"], "settle_ms", 0, 60000);
    if (root.contains("meter_noise")) readMeterNoise(root["meter_noise"], recipe);
    if (root.contains("false_pass_chance"))
        recipe.falsePassChance = numberIn(root["false_pass_chance"], "false_pass_chance", falsePassRange);
    if (root.contains("matrix_max_age_hours"))
        recipe.matrixMaxAgeHours =
            numberIn(root["matrix_max_age_hours"], "matrix_max_age_hours", matrixAgeRange);
    readTemperatures(root, recipe);
    // dump() drops whitespace and writes object keys in sorted order, so layout and key order do
    // not affect the digest. The order of lists does, and so does 80 against 80.0. Members no
    // reader looks at are included, and defaults are not filled in, so stating a default
    // explicitly gives another digest than leaving it out.
    recipe.canonicalText = root.dump();
    recipe.digest = "sha256:" + sha256Hex(recipe.canonicalText);
    return recipe;
}

// Reading and parsing have separate handlers because only parse errors get the path put in front,
// as in "line.json: max_reads: missing". A read error keeps its own message, and both reach the
// caller as RecipeError.
Recipe Recipe::load(const std::string& path) {
    std::string text;
    try {
        text = InputFile::read(path);
    } catch (const InputFileError& error) {
        throw RecipeError(error.what());
    }
    try {
        return parse(text);
    } catch (const RecipeError& error) {
        throw RecipeError(path + ": " + error.what());
    }
}
