/*
 * Turns a JSON calibration recipe into a checked Recipe. Loading reads the whole file and hands
 * its text to the parser, which fills one Recipe section by section and stops at the first problem
 * with a RecipeError. The readers pass a key path such as "colour_temperatures[1].target" down
 * with each value, so a message names the exact place that is wrong. Small helpers check presence,
 * type and range before a value is stored.
 */
#include "Recipe.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "Colour.h"

namespace {

using nlohmann::json;

// The classic locale keeps a decimal point and no digit grouping whatever the global C++ locale
// is. Default stream precision gives six significant digits, so 6500.0 reads "6500".
std::string number(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

[[noreturn]] void fail(const std::string& key, const std::string& problem) {
    throw RecipeError(key + ": " + problem);
}

// The path is put straight in front of the key, so it must be empty or end in a dot. The result
// refers into the object and is valid only while that JSON lives.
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
    if (!value.is_number()) fail(key, "must be a number, not " + value.dump());
    return value.get<double>();
}

unsigned wholeNumber(const json& value, const std::string& key, unsigned lowest, unsigned highest) {
    // The JSON type decides, not the value: 3 passes, but 3.0 is stored as a floating-point number
    // and is refused.
    if (!value.is_number_integer()) fail(key, "must be a whole number, not " + value.dump());
    const auto whole = value.get<long long>();
    // Compared as signed 64-bit, before narrowing, so -1 is refused instead of wrapping to a large
    // unsigned value.
    if (whole < static_cast<long long>(lowest) || whole > static_cast<long long>(highest))
        fail(key, value.dump() + " is outside " + std::to_string(lowest) + ".." + std::to_string(highest));
    return static_cast<unsigned>(whole);
}

// The "gain" and "offset" members of an object: pattern levels or tolerances.
struct GainAndOffset {
    double gain;
    double offset;
};

GainAndOffset gainAndOffset(const json& object, const std::string& key) {
    objectAt(object, key);
    return {numberIn(member(object, key + ".", "gain"), key + ".gain"),
            numberIn(member(object, key + ".", "offset"), key + ".offset")};
}

void readLevels(const json& root, Recipe& recipe) {
    const auto levels = gainAndOffset(member(root, "", "pattern_levels"), "pattern_levels");
    for (const auto& [name, level] : {std::pair{"gain", levels.gain}, std::pair{"offset", levels.offset}})
        if (level <= 0 || level > 100)
            fail(std::string("pattern_levels.") + name, number(level) + " is outside 0 < level <= 100");
    // Equal levels are refused too: gain 80 with offset 20 passes, 20 with 20 does not.
    if (levels.offset >= levels.gain)
        fail("pattern_levels.offset",
             number(levels.offset) + " must be below the gain level " + number(levels.gain));
    recipe.gainLevel = levels.gain;
    recipe.offsetLevel = levels.offset;
}

void readSources(const json& root, Recipe& recipe) {
    recipe.referenceSource = wholeNumber(member(root, "", "reference_source"), "reference_source", 0, 3);
    const json& copies = member(root, "", "copy_to_sources");
    if (!copies.is_array()) fail("copy_to_sources", "must be a list of sources");
    std::set<unsigned> seen;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::string key = "copy_to_sources[" + std::to_string(i) + "]";
        const unsigned source = wholeNumber(copies[i], key, 0, 3);
        // insert reports false in second when the source is already in the set, so the error
        // points at the repeat, not at the first mention.
        if (!seen.insert(source).second) fail(key, "source " + std::to_string(source) + " is listed twice");
        recipe.copyToSources.push_back(source);
    }
}

// Accepts a target either as kelvin or as an x and y pair, and stores both the chromaticity and a
// text form of what the recipe asked for.
void readTarget(const json& target, const std::string& key, Recipe::ColourTemperature& temperature) {
    objectAt(target, key);
    if (target.contains("kelvin")) {
        if (target.contains("x") || target.contains("y"))
            fail(key, "give either kelvin or x and y, not both");
        // The contains test above must come first: the target is const here, and operator[] on a
        // const JSON object requires the key to exist.
        const double kelvin = numberIn(target["kelvin"], key + ".kelvin");
        // The range check is the conversion itself: an empty result means Little CMS has no
        // daylight white for that temperature.
        const auto white = colour::daylightWhite(kelvin);
        if (!white) fail(key + ".kelvin", number(kelvin) + " is outside 4000..25000 K");
        temperature.target = *white;
        temperature.targetText = number(kelvin) + " K";
        return;
    }
    // Only a target with neither coordinate gets this message. With just one of them, the lookups
    // below name the one that is missing.
    if (!target.contains("x") && !target.contains("y")) fail(key, "give kelvin, or x and y");
    const double x = numberIn(member(target, key + ".", "x"), key + ".x");
    const double y = numberIn(member(target, key + ".", "y"), key + ".y");
    for (const auto& [name, value] : {std::pair{".x", x}, std::pair{".y", y}})
        if (value <= 0 || value >= 1) fail(key + name, number(value) + " is outside 0 < value < 1");
    // z is 1 - x - y, so this keeps it positive. For example, x 0.6 and y 0.5 each pass the range
    // check but would give z = -0.1.
    if (x + y >= 1) fail(key, "x + y must be below 1");
    temperature.target = {x, y};
    char text[64];
    std::snprintf(text, sizeof text, "x %.4f y %.4f", x, y);
    temperature.targetText = text;
}

void readTemperatures(const json& root, Recipe& recipe) {
    const json& list = member(root, "", "colour_temperatures");
    if (!list.is_array() || list.empty()) fail("colour_temperatures", "must be a list of at least one");
    std::set<unsigned> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string key = "colour_temperatures[" + std::to_string(i) + "]";
        const json& entry = objectAt(list[i], key);
        Recipe::ColourTemperature temperature;
        temperature.choice = wholeNumber(member(entry, key + ".", "choice"), key + ".choice", 0, 2);
        // Choices run from 0 to 2 and may not repeat, so a recipe holds at most three entries,
        // kept in file order.
        if (!seen.insert(temperature.choice).second)
            fail(key + ".choice",
                 "colour temperature " + std::to_string(temperature.choice) + " is listed twice");
        readTarget(member(entry, key + ".", "target"), key + ".target", temperature);
        const std::string toleranceKey = key + ".tolerance_duv";
        const auto tolerance = gainAndOffset(member(entry, key + ".", "tolerance_duv"), toleranceKey);
        if (tolerance.gain <= 0) fail(toleranceKey + ".gain", number(tolerance.gain) + " must be above 0");
        if (tolerance.offset <= 0)
            fail(toleranceKey + ".offset", number(tolerance.offset) + " must be above 0");
        temperature.gainTolerance = tolerance.gain;
        temperature.offsetTolerance = tolerance.offset;
        recipe.colourTemperatures.push_back(temperature);
    }
}

// "[json.exception.parse_error.101] parse error at line 2, column 3: ..." → "parse error at ...".
std::string withoutExceptionName(const std::string& text) {
    // The search includes the space after the bracket, and the +2 skips both characters. Text
    // without the library's prefix comes back unchanged.
    const auto end = text.find("] ");
    return text.rfind("[json.exception", 0) == 0 && end != std::string::npos ? text.substr(end + 2) : text;
}

}  // namespace

Recipe Recipe::parse(const std::string& text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        throw RecipeError("not valid JSON: " + withoutExceptionName(error.what()));
    }
    if (!root.is_object()) throw RecipeError("the recipe must be a JSON object");
    Recipe recipe;
    readSources(root, recipe);
    readLevels(root, recipe);
    recipe.maxReads = wholeNumber(member(root, "", "max_reads"), "max_reads", 2, 100);
    // Optional keys are tested with contains first, which leaves the Recipe's own default when the
    // key is absent. Plain operator[] on this non-const root would insert a null member instead.
    if (root.contains("settle_ms")) recipe.settleMs = wholeNumber(root["settle_ms"], "settle_ms", 0, 60000);
    if (root.contains("meter_noise")) {
        recipe.meterNoise = numberIn(root["meter_noise"], "meter_noise");
        // Zero is excluded and the upper bound is included: 0.05 passes, 0 and 0.051 do not.
        if (!(recipe.meterNoise > 0 && recipe.meterNoise <= 0.05)) {
            fail("meter_noise", root["meter_noise"].dump() + " is outside (0, 0.05]");
        }
    }
    if (root.contains("false_pass_chance")) {
        recipe.falsePassChance = numberIn(root["false_pass_chance"], "false_pass_chance");
        if (!(recipe.falsePassChance > 0 && recipe.falsePassChance <= 0.5)) {
            fail("false_pass_chance", root["false_pass_chance"].dump() + " is outside (0, 0.5]");
        }
    }
    readTemperatures(root, recipe);
    return recipe;
}

Recipe Recipe::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RecipeError(path + ": cannot read the recipe: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser then reports as invalid JSON.
    text << file.rdbuf();
    if (file.bad()) throw RecipeError(path + ": cannot read the recipe: " + std::strerror(errno));
    try {
        return parse(text.str());
    } catch (const RecipeError& error) {
        // Puts the file name in front of the key path, giving for instance "<path>: max_reads:
        // missing".
        throw RecipeError(path + ": " + error.what());
    }
}
