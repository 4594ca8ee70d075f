/*
 * Pins down how recipe text becomes a Recipe and what a refusal says. The tests take one good
 * recipe as a json value, change a copy, write it back to text and hand that to Recipe::parse.
 * Accepted text is compared field by field; for refused text a helper turns the RecipeError into a
 * string to compare. Two tables, one of refusals and one of edges still accepted, pick colour
 * temperatures by position and so depend on their order in the good recipe. The last test goes
 * through Recipe::load with real files.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "FactoryCustomer.h"
#include "Recipe.h"

namespace {

using nlohmann::json;

// The first colour temperature gives its target as kelvin, the second as x and y, so changes below
// choose index 0 or 1 by the form they need. The settle time, false-pass chance and meter noise
// are left out, which lets another test see their defaults. Each call returns a value of its own,
// so one case's change cannot reach the next.
json goodRecipe() {
    return json::parse(R"({
        "reference_source": 3,
        "copy_to_sources": [0, 1, 2],
        "pattern_levels": {"gain": 80, "offset": 20},
        "max_reads": 12,
        "line_note": "keys the station does not know are left alone",
        "colour_temperatures": [
            {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}},
            {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}
        ]
    })");
}

// Gives "<accepted>" when the text parses, so a case that should have been refused shows up as a
// mismatch with the expected message. Only RecipeError is caught; another exception type leaves
// the helper and fails the test by itself.
std::string errorOf(const std::string& text) {
    try {
        Recipe::parse(text);
    } catch (const RecipeError& error) {
        return error.what();
    }
    return "<accepted>";
}

TEST(CalibrationRecipe, ReadsEveryFieldAndTakesKelvinFromTheDaylightLocus) {
    auto text = goodRecipe();
    text["settle_ms"] = 150;
    text["false_pass_chance"] = 0.01;
    text["meter_noise"] = 0.00025;
    const Recipe recipe = Recipe::parse(text.dump());
    EXPECT_EQ(recipe.referenceSource, 3u);
    EXPECT_EQ(recipe.copyToSources, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(recipe.gainLevel, 80);
    EXPECT_EQ(recipe.offsetLevel, 20);
    EXPECT_EQ(recipe.maxReads, 12u);
    EXPECT_EQ(recipe.settleMs, 150u);
    // Exact comparison works because dump() writes a double with enough digits to read the same
    // double back.
    EXPECT_EQ(recipe.falsePassChance, 0.01);
    EXPECT_EQ(recipe.meterNoise, MeterRepeatability::ofSigma(0.00025));
    EXPECT_TRUE(recipe.meterNoiseStated);
    ASSERT_EQ(recipe.colourTemperatures.size(), 2u);
    const auto& cool = recipe.colourTemperatures[0];
    EXPECT_EQ(cool.choice, 0u);
    // Computed from the kelvin figure, hence a tolerance instead of equality. On the daylight
    // locus 9300 K gives x of about 0.28315, and then y = -3x² + 2.87x - 0.275, about 0.29711.
    EXPECT_NEAR(cool.target.x, 0.28315, 0.0001);
    EXPECT_NEAR(cool.target.y, 0.29711, 0.0001);
    EXPECT_EQ(cool.targetText, "9300 K");
    EXPECT_EQ(cool.gainTolerance, 0.001);
    EXPECT_EQ(cool.offsetTolerance, 0.002);
    const auto& d65 = recipe.colourTemperatures[1];
    EXPECT_EQ(d65.choice, 1u);
    EXPECT_EQ(d65.target.x, 0.3127);
    EXPECT_EQ(d65.target.y, 0.3290);
    // A parsed number keeps no trailing zero, so 0.3290 here means the text is written with four
    // decimals.
    EXPECT_EQ(d65.targetText, "x 0.3127 y 0.3290");
    EXPECT_EQ(d65.gainTolerance, 0.0015);
    EXPECT_EQ(d65.offsetTolerance, 0.003);
}

TEST(CalibrationRecipe, TheDigestFollowsTheFiguresNotTheLayout) {
    const json text = goodRecipe();
    const Recipe recipe = Recipe::parse(text.dump());
    // json keeps object keys sorted and a plain dump() adds no spaces, so equal content gives
    // equal canonical text. The unused key line_note is part of it too: any edit to the good
    // recipe, even to that note, needs a new digest below.
    EXPECT_EQ(recipe.canonicalText, text.dump());
    // What `sha256sum` gives for the canonical text's bytes (checked apart).
    EXPECT_EQ(recipe.digest, "sha256:b558fc4311b4c81bad885f390bf25fcabd782cc446c12bf965ef9fa887110fbb");

    EXPECT_EQ(Recipe::parse(text.dump(4)).digest, recipe.digest) << "reformatted";
    json tighter = text;
    // 0.0009 is still inside the accepted 0.0001..0.05, so the parse succeeds and only the digest
    // can differ.
    tighter["colour_temperatures"][0]["tolerance_duv"]["gain"] = 0.0009;
    EXPECT_NE(Recipe::parse(tighter.dump()).digest, recipe.digest);
}

TEST(CalibrationRecipe, SettleTimeAndFalsePassChanceAreOptional) {
    const Recipe recipe = Recipe::parse(goodRecipe().dump());
    EXPECT_EQ(recipe.settleMs, 0u);
    EXPECT_EQ(recipe.falsePassChance, 5e-4);
    EXPECT_EQ(recipe.meterNoise, MeterRepeatability::colorimeter());
    // The flag tells a recipe that is silent about the meter from one that states a figure.
    EXPECT_FALSE(recipe.meterNoiseStated);
}

// The error is only the beginning the message must have: several rows stop after "is outside" and
// leave the range unchecked.
struct BadRecipe {
    const char* change;
    std::function<void(json&)> apply;
    const char* error;
};

// A row makes one change to an otherwise good recipe, so the refusal has one cause. The row with
// 4294967297, which is 2^32 + 1, needs the range check to come before any narrowing to 32 bits:
// after it, the message would speak of 1 and not of the figure in the recipe.
const BadRecipe badRecipes[] = {
    {"reference source missing", [](json& r) { r.erase("reference_source"); }, "reference_source: missing"},
    {"reference source out of range", [](json& r) { r["reference_source"] = 4; },
     "reference_source: 4 is outside 0..3"},
    {"reference source not whole", [](json& r) { r["reference_source"] = 1.5; },
     "reference_source: must be a whole number"},
    {"reference source a string", [](json& r) { r["reference_source"] = "3"; },
     "reference_source: must be a whole number"},
    {"copies not a list", [](json& r) { r["copy_to_sources"] = 1; }, "copy_to_sources: must be a list"},
    {"copy out of range", [](json& r) { r["copy_to_sources"][1] = -1; },
     "copy_to_sources[1]: -1 is outside 0..3"},
    {"copy twice",
     [](json& r) {
         // Braces holding plain numbers make a json list; they make an object only when each item
         // is a pair that starts with a string. The repeat is reported at position 1, where the
         // second 0 stands.
         r["copy_to_sources"] = {0, 0};
     },
     "copy_to_sources[1]: source 0 is listed twice"},
    {"levels missing", [](json& r) { r.erase("pattern_levels"); }, "pattern_levels: missing"},
    {"offset level missing", [](json& r) { r["pattern_levels"].erase("offset"); },
     "pattern_levels.offset: missing"},
    {"gain level zero", [](json& r) { r["pattern_levels"]["gain"] = 0; },
     "pattern_levels.gain: 0 is outside"},
    {"gain level above full", [](json& r) { r["pattern_levels"]["gain"] = 101; },
     "pattern_levels.gain: 101 is outside"},
    {"offset level above gain", [](json& r) { r["pattern_levels"]["offset"] = 80; },
     "pattern_levels.offset: 80 must be below the gain level 80"},
    {"max reads too few", [](json& r) { r["max_reads"] = 1; }, "max_reads: 1 is outside 2..100"},
    {"max reads too many", [](json& r) { r["max_reads"] = 101; }, "max_reads: 101 is outside 2..100"},
    {"settle time negative", [](json& r) { r["settle_ms"] = -5; }, "settle_ms: -5 is outside"},
    {"meter noise negative", [](json& r) { r["meter_noise"] = -0.001; }, "meter_noise: -0.001 is outside"},
    {"false-pass chance zero", [](json& r) { r["false_pass_chance"] = 0; },
     "false_pass_chance: 0 is outside"},
    {"false-pass chance a text", [](json& r) { r["false_pass_chance"] = "low"; },
     "false_pass_chance: must be a number"},
    {"no colour temperatures", [](json& r) { r["colour_temperatures"] = json::array(); },
     "colour_temperatures: must be a list of at least one"},
    {"colour temperature not an object", [](json& r) { r["colour_temperatures"][0] = 7; },
     "colour_temperatures[0]: must be an object"},
    {"choice out of range", [](json& r) { r["colour_temperatures"][1]["choice"] = 3; },
     "colour_temperatures[1].choice: 3 is outside 0..2"},
    {"choice twice", [](json& r) { r["colour_temperatures"][1]["choice"] = 0; },
     "colour_temperatures[1].choice: colour temperature 0 is listed twice"},
    {"kelvin below the locus",
     [](json& r) {
         // One pair that starts with a string makes the object {"kelvin": 3000}. Replacing the
         // whole target also removes x and y, which would otherwise bring the "not both" refusal.
         r["colour_temperatures"][1]["target"] = {{"kelvin", 3000}};
     },
     "colour_temperatures[1].target.kelvin: 3000 is outside 4000..25000 K"},
    {"kelvin above the locus", [](json& r) { r["colour_temperatures"][0]["target"]["kelvin"] = 30000; },
     "colour_temperatures[0].target.kelvin: 30000 is outside 4000..25000 K"},
    {"target empty", [](json& r) { r["colour_temperatures"][0]["target"] = json::object(); },
     "colour_temperatures[0].target: give kelvin, or x and y"},
    {"target both ways", [](json& r) { r["colour_temperatures"][0]["target"]["x"] = 0.3; },
     "colour_temperatures[0].target: give either kelvin or x and y, not both"},
    {"y missing", [](json& r) { r["colour_temperatures"][1]["target"].erase("y"); },
     "colour_temperatures[1].target.y: missing"},
    {"x at zero", [](json& r) { r["colour_temperatures"][1]["target"]["x"] = 0; },
     "colour_temperatures[1].target.x: 0 is outside 0.2..0.5"},
    {"y at one", [](json& r) { r["colour_temperatures"][1]["target"]["y"] = 1; },
     "colour_temperatures[1].target.y: 1 is outside 0.2..0.5"},
    {"tolerance missing", [](json& r) { r["colour_temperatures"][0].erase("tolerance_duv"); },
     "colour_temperatures[0].tolerance_duv: missing"},
    {"gain tolerance zero", [](json& r) { r["colour_temperatures"][0]["tolerance_duv"]["gain"] = 0; },
     "colour_temperatures[0].tolerance_duv.gain: 0 is outside 0.0001..0.05 Δu′v′"},
    {"offset tolerance negative",
     [](json& r) { r["colour_temperatures"][1]["tolerance_duv"]["offset"] = -0.001; },
     "colour_temperatures[1].tolerance_duv.offset: -0.001 is outside 0.0001..0.05 Δu′v′"},
    {"tolerance a string", [](json& r) { r["colour_temperatures"][1]["tolerance_duv"]["offset"] = "small"; },
     "colour_temperatures[1].tolerance_duv.offset: must be a number"},
    {"recipe a list", [](json& r) { r = json::array({1}); }, "the recipe must be a JSON object"},
    // Figures beyond what a line means: each a mistake that would pass or fail every set.
    {"gain tolerance of 1", [](json& r) { r["colour_temperatures"][0]["tolerance_duv"]["gain"] = 1; },
     "colour_temperatures[0].tolerance_duv.gain: 1 is outside 0.0001..0.05 Δu′v′"},
    {"offset tolerance of 1e308",
     [](json& r) { r["colour_temperatures"][1]["tolerance_duv"]["offset"] = 1e308; },
     "colour_temperatures[1].tolerance_duv.offset: 1e+308 is outside 0.0001..0.05 Δu′v′"},
    {"gain tolerance below a meter's resolution",
     [](json& r) { r["colour_temperatures"][0]["tolerance_duv"]["gain"] = 0.00005; },
     "colour_temperatures[0].tolerance_duv.gain: 5e-05 is outside 0.0001..0.05 Δu′v′"},
    {"offset level too dark to read", [](json& r) { r["pattern_levels"]["offset"] = 0.5; },
     "pattern_levels.offset: 0.5 is outside 1..100 %"},
    {"meter noise of a broken meter", [](json& r) { r["meter_noise"] = 0.05; },
     "meter_noise: 0.05 is outside 0.00001..0.01"},
    {"meter noise of none", [](json& r) { r["meter_noise"] = 1e-9; },
     "meter_noise: 1e-09 is outside 0.00001..0.01"},
    {"false-pass chance of never", [](json& r) { r["false_pass_chance"] = 1e-300; },
     "false_pass_chance: 1e-300 is outside 0.000001..0.5"},
    {"false-pass chance above even", [](json& r) { r["false_pass_chance"] = 0.6; },
     "false_pass_chance: 0.6 is outside 0.000001..0.5"},
    {"x of no white", [](json& r) { r["colour_temperatures"][1]["target"]["x"] = 0.9; },
     "colour_temperatures[1].target.x: 0.9 is outside 0.2..0.5"},
    {"y of no white", [](json& r) { r["colour_temperatures"][1]["target"]["y"] = 0.1; },
     "colour_temperatures[1].target.y: 0.1 is outside 0.2..0.5"},
    {"kelvin of 1e308", [](json& r) { r["colour_temperatures"][0]["target"]["kelvin"] = 1e308; },
     "colour_temperatures[0].target.kelvin: 1e+308 is outside 4000..25000 K"},
    {"settle time of days", [](json& r) { r["settle_ms"] = 1000000000; },
     "settle_ms: 1000000000 is outside 0..60000"},
    {"max reads that a cast would cut to 1", [](json& r) { r["max_reads"] = 4294967297LL; },
     "max_reads: 4294967297 is outside 2..100"},
};

TEST(CalibrationRecipe, ABadRecipeIsRefusedNamingTheKey) {
    for (const auto& bad : badRecipes) {
        SCOPED_TRACE(bad.change);
        auto recipe = goodRecipe();
        bad.apply(recipe);
        const std::string error = errorOf(recipe.dump());
        // Searching backwards from position 0 can match only at position 0, so this tests "begins
        // with". A mismatch, "<accepted>" included, gives npos.
        EXPECT_EQ(error.rfind(bad.error, 0), 0u) << error;
    }
}

// The edges of each plausible range are a line's to choose.
TEST(CalibrationRecipe, TakesEveryRangeToItsEdges) {
    // Here read tells whether the Recipe holds exactly the figures that apply set. Together with
    // the refusals this fixes that the ranges include their ends: a tolerance of 0.00005 is
    // refused, 0.0001 is taken.
    const struct {
        const char* edge;
        std::function<void(json&)> apply;
        std::function<bool(const Recipe&)> read;
    } edges[] = {
        {"tolerances 0.0001 and 0.05",
         [](json& r) {
             r["colour_temperatures"][0]["tolerance_duv"] = {{"gain", 0.0001}, {"offset", 0.05}};
         },
         [](const Recipe& r) {
             return r.colourTemperatures[0].gainTolerance == 0.0001 &&
                    r.colourTemperatures[0].offsetTolerance == 0.05;
         }},
        {"levels 1 and 100",
         [](json& r) {
             // The offset level must lie below the gain level, so 100 can be tried only on the
             // gain and 1 only on the offset.
             r["pattern_levels"] = {{"gain", 100}, {"offset", 1}};
         },
         [](const Recipe& r) { return r.gainLevel == 100 && r.offsetLevel == 1; }},
        {"meter noise 0.00001", [](json& r) { r["meter_noise"] = 0.00001; },
         [](const Recipe& r) { return r.meterNoise == MeterRepeatability::ofSigma(0.00001); }},
        {"meter noise 0.01", [](json& r) { r["meter_noise"] = 0.01; },
         [](const Recipe& r) { return r.meterNoise == MeterRepeatability::ofSigma(0.01); }},
        {"false-pass chance 0.000001", [](json& r) { r["false_pass_chance"] = 0.000001; },
         [](const Recipe& r) { return r.falsePassChance == 0.000001; }},
        {"false-pass chance 0.5", [](json& r) { r["false_pass_chance"] = 0.5; },
         [](const Recipe& r) { return r.falsePassChance == 0.5; }},
        {"x 0.2, y 0.5",
         [](json& r) {
             r["colour_temperatures"][1]["target"] = {{"x", 0.2}, {"y", 0.5}};
         },
         [](const Recipe& r) {
             return r.colourTemperatures[1].target.x == 0.2 && r.colourTemperatures[1].target.y == 0.5;
         }},
    };
    for (const auto& edge : edges) {
        auto text = goodRecipe();
        edge.apply(text);
        // Caught inside the loop so that a refused edge is reported with its label and the later
        // edges are still tried; uncaught, the first refusal would end the test.
        try {
            EXPECT_TRUE(edge.read(Recipe::parse(text.dump()))) << edge.edge;
        } catch (const RecipeError& error) {
            ADD_FAILURE() << edge.edge << ": " << error.what();
        }
    }
}

// Changes the first occurrence of part. The cases below edit text because a json number cannot
// hold 1e400, so dump() could not produce it. If part is not found, the check fails but the text
// is returned unchanged: a fatal ASSERT cannot be used in a function that returns a value.
std::string replaced(const std::string& text, const std::string& part, const std::string& by) {
    const auto at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return at == std::string::npos ? text : text.substr(0, at) + by + text.substr(at + part.size());
}

// A number beyond a double, in a key the recipe uses or one it ignores, aborted the
// station; a deep nesting crashed the message that showed it.
TEST(CalibrationRecipe, ANumberOrNestingNoValueCanHoldIsRefusedNamingTheKey) {
    // The brackets balance, so this is valid JSON and the refusal has to come from the kind of
    // value, not from the syntax.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Each part must be spelled as dump() writes it, with no space after the colon, unlike the raw
    // text in goodRecipe. The part "gain":0.0015 is found only in the second colour temperature,
    // as the first has 0.001.
    const struct {
        const char* what;
        std::string part;
        std::string by;
        std::string error;
    } cases[] = {
        {"a used key", "\"max_reads\":12", "\"max_reads\":1e400",
         "max_reads: 1e400 is beyond the range of a number (line 1, column "},
        {"a used key in a list", "\"gain\":0.0015", "\"gain\":1e400",
         "colour_temperatures[1].tolerance_duv.gain: 1e400 is beyond the range of a number"},
        {"an ignored key", "\"line_note\":\"keys the station does not know are left alone\"",
         "\"line_note\":1e400", "line_note: 1e400 is beyond the range of a number"},
        {"an ignored key in a list", "{\"kelvin\":9300}", "{\"kelvin\":9300,\"note\":-1e400}",
         "colour_temperatures[0].target.note: -1e400 is beyond the range of a number"},
        {"a deep list for a number", "\"max_reads\":12", "\"max_reads\":" + deep,
         "max_reads: must be a whole number, not a list"},
    };
    for (const auto& bad : cases) {
        const std::string error = errorOf(replaced(goodRecipe().dump(), bad.part, bad.by));
        // Cut to 200 characters, since a message that quoted the deep list could run to 400000.
        EXPECT_EQ(error.rfind(bad.error, 0), 0u) << bad.what << ": " << error.substr(0, 200);
    }
}

TEST(CalibrationRecipe, InvalidJsonIsRefusedWithItsPlace) {
    // The closing brace stands where the value of max_reads should be, on the third line of the
    // text, and the place in the message has to agree.
    const std::string error = errorOf("{\n  \"reference_source\": 3,\n  \"max_reads\": }\n");
    EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(CalibrationRecipe, LoadsAFileAndNamesTheFileInItsErrors) {
    tavotest::TempFolder folder;
    factorytest::writeFile(folder / "good.json", goodRecipe().dump(2));
    EXPECT_EQ(Recipe::load(folder / "good.json").colourTemperatures.size(), 2u);

    auto bad = goodRecipe();
    bad["max_reads"] = 0;
    factorytest::writeFile(folder / "bad.json", bad.dump(2));
    try {
        Recipe::load(folder / "bad.json");
        ADD_FAILURE() << "a bad recipe file was accepted";
    } catch (const RecipeError& error) {
        // The / binds tighter than the +, so the path is joined first. The whole message is
        // compared: the file's path, then what is wrong with the key.
        EXPECT_EQ(std::string(error.what()), folder / "bad.json" + ": max_reads: 0 is outside 2..100");
    }
    try {
        Recipe::load(folder / "missing.json");
        ADD_FAILURE() << "a missing recipe file was accepted";
    } catch (const RecipeError& error) {
        // An unreadable file must raise the same RecipeError as bad content, so one handler serves
        // both.
        EXPECT_NE(std::string(error.what()).find(folder / "missing.json" + ": cannot be read"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
