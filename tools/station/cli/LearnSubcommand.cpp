/*
 * Runs the `learn` subcommand, which prints what a learn file holds for each recipe or clears it.
 * addLearnSubcommand binds the command line to a shared LearnArguments and returns a runner that
 * calls learn(). That function makes sure the file exists, then either lets show() read and print
 * it or resets it. Errors from the LearnFile are sorted in learn() alone, into usage errors and
 * refusals, and it also writes the closing "result" record.
 */
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>

#include "Counted.h"
#include "ExitStatuses.h"
#include "LearnFile.h"
#include "Subcommands.h"

namespace {

// The 200 is typed out in this text while show() prints learning.keep(), so a change of that limit
// means editing here too.
constexpr std::string_view learnDetails =
    "Shows or clears a learn file: what the sets that passed `calibrate --learn` or\n"
    "`line --learn` taught, for each recipe by its digest (\"sha256:\" and the hex\n"
    "SHA-256 of the recipe's JSON in canonical form, so that a recipe reformatted is\n"
    "the same recipe). A set that passed teaches its panel's shape (each channel's\n"
    "gamma and the black level, as the model fitted them) and its final words per\n"
    "colour temperature; the next set starts its first colour temperature at the\n"
    "median words and predicts the white from one reading of the grey by the median\n"
    "shape, and the loop checks that guess as it checks any step. Each recipe keeps\n"
    "its most recent 200 sets. Stations may share the file: every change is made\n"
    "under a lock (FILE.lock beside it) on what the file holds then, and written\n"
    "whole to a temporary file beside it (FILE.tavo-XXXXXX) renamed over it; a\n"
    "temporary that a station killed mid-write left is removed at the next write.\n"
    "\n"
    "Actions:\n"
    "  show   per recipe digest, its sets, and per colour temperature the first\n"
    "         guess the next set starts from (the words, the gammas)\n"
    "  reset  forgets every recipe's sets, under the lock\n"
    "FILE must exist for both: neither makes it.\n"
    "\n"
    "With --json, a \"learn\" record per recipe (digest, sets, and per colour\n"
    "temperature choice, sets, words and gamma), then the \"result\".\n"
    "\n"
    "Exit status:\n"
    "  0  shown, or cleared\n"
    "  1  the file could not be locked or written\n"
    "  2  usage: the command line, a FILE that does not exist or is not a learn file";

// Filled when the command line is parsed and only read by the runner afterwards.
struct LearnArguments {
    std::string action;
    std::string file;
};

// The separator is added only once the text holds something, so nothing leads or trails: 512, 498
// and 530 give "512 498 530".
std::string wordsText(const whitebalance::Words& words) {
    std::string text;
    for (std::uint16_t word : words) {
        if (!text.empty()) text += ' ';
        text += std::to_string(word);
    }
    return text;
}

// For people only, at three decimals: 2.2, 2.1987 and 2.25 give "2.200 2.199 2.250". The JSON
// record takes the unrounded numbers.
std::string gammaText(const std::array<double, 3>& gamma) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << gamma[0] << " " << gamma[1] << " " << gamma[2];
    return text.str();
}

// The colour temperatures any set of the recipe calibrated, in the order first seen.
std::vector<unsigned> choicesOf(const PanelLearning& learning) {
    std::vector<unsigned> choices;
    for (const PanelLearning::Set& set : learning.sets()) {
        for (const PanelLearning::Temperature& t : set.temperatures) {
            // A linear search in place of a sorted set, which would lose the order: sets with the
            // choices 1, 2 and then 2, 0 give 1, 2, 0.
            if (std::find(choices.begin(), choices.end(), t.choice) == choices.end())
                choices.push_back(t.choice);
        }
    }
    return choices;
}

void show(const LearnFile& file, const Invocation& call) {
    // The file is read once, so the text and the records describe the same state. The map is
    // ordered by key, which makes the recipes come out in the order of their digests. A
    // LearnFileError is left to learn().
    const std::map<std::string, PanelLearning> recipes = file.readAll();
    std::ostream& people = call.people();
    people << file.path() << ": " << Counted::of(recipes.size(), "recipe", "recipes") << "\n";
    for (const auto& [digest, learning] : recipes) {
        people << digest << ": " << Counted::of(learning.sets().size(), "set", "sets") << " (the most recent "
               << learning.keep() << " kept)\n";
        // Made an array from the start, because a default json is null and a recipe without any
        // guess would then be recorded as null instead of [].
        nlohmann::json temperatures = nlohmann::json::array();
        for (unsigned choice : choicesOf(learning)) {
            // A choice without a first guess is left out of both the text and the record, so fewer
            // temperatures may appear than the sets calibrated.
            const auto guess = learning.firstGuess(choice);
            if (!guess) continue;
            people << "  colour-temp " << choice << ": " << Counted::of(guess->sets, "set", "sets")
                   << "; first guess words " << wordsText(guess->words) << ", gamma "
                   << gammaText(guess->shape.gamma) << "\n";
            temperatures.push_back({{"choice", choice},
                                    {"sets", guess->sets},
                                    {"words", guess->words},
                                    {"gamma", guess->shape.gamma}});
        }
        // Written after the loop, when the array is complete. With no recipes there is no such
        // record, only the "result" from learn().
        if (call.log)
            call.log->write(
                "", "learn",
                {{"digest", digest}, {"sets", learning.sets().size()}, {"temperatures", temperatures}});
    }
}

int learn(const LearnArguments& arguments, const Invocation& call) {
    const LearnFile file(arguments.file);
    // A mistyped name would otherwise show nothing learnt, or clear nothing and make
    // the file, and say all is well.
    std::error_code unused;
    // The overload with an error code returns false when the path cannot be examined, instead of
    // throwing, so that case ends in the same usage error as a missing file.
    if (!std::filesystem::exists(arguments.file, unused))
        Invocation::usage(arguments.file + ": no such learn file");
    try {
        if (arguments.action == "show") {
            show(file, call);
        } else {
            // Reached for "reset" alone, since CLI::IsMember admits no third action. The "cleared"
            // line follows it, so a reset that throws never claims success.
            file.reset();
            call.people() << file.path() << ": cleared\n";
        }
    } catch (const LearnFileError& error) {
        // A file that is not a learn file is the caller's; one that cannot be locked or
        // written is the station's failure.
        const std::string text = error.what();
        // usage() throws and does not return, so the lines below handle only the other kinds, and
        // a foreign file gets no "result" record here.
        if (error.kind() == LearnFileError::Kind::Foreign) Invocation::usage(text);
        call.err << Invocation::programName << ": " << text << "\n";
        // This path returns without throwing, so it has to write the closing record itself, with
        // the same text that went to the error stream.
        if (call.log) call.log->write("", "result", JsonLog::ending(ExitStatus::Refused, text));
        return ExitStatuses::process(ExitStatus::Refused);
    }
    // Both actions end here on success, with an empty problem, after any "learn" records.
    if (call.log) call.log->write("", "result", JsonLog::ending(ExitStatus::Done, {}));
    return 0;
}

}  // namespace

Runner addLearnSubcommand(CLI::App& app, StationHelp& help) {
    // Shared with the runner because CLI11 writes into these fields during parsing, when this
    // function has already returned; the runner must therefore outlive the parsing.
    auto arguments = std::make_shared<LearnArguments>();
    CLI::App* command = help.subcommand(app, "learn", "show|reset FILE",
                                        "show or clear what the sets taught (--learn)", learnDetails);
    command->allow_extras(false);
    command->add_option("ACTION", arguments->action, "show or reset")
        ->required()
        ->check(CLI::IsMember({"show", "reset"}));
    // Added after ACTION so that it takes the second positional: `learn show panel.json` gives the
    // action "show" and the file "panel.json".
    command->add_option("FILE", arguments->file, "the learn file")->required()->check(notEmpty());
    return [arguments](const Invocation& call) { return learn(*arguments, call); };
}
