/*
 * Lays out the program's help as plain text from the option and subcommand objects that CLI11
 * holds. Registering a subcommand stores its argument synopsis in arguments_ beside the CLI11
 * object, and the help pages look it up again by name. make_help() chooses between the overview
 * and a subcommand's page; the free functions above it name the options, align the two columns and
 * wrap lines. Widths are counted in bytes, so a non-ASCII character counts for more than one
 * column.
 */
#include "StationHelp.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t width = 80;
constexpr std::size_t optionColumn = 20;
constexpr std::size_t subcommandColumn = 31;

// "--port PATH"; with every name, "-v, --verbose".
std::string optionName(const CLI::Option& option, bool everyName = true) {
    std::string name = option.get_name(false, everyName);
    // The search resumes two places on, past the blank just inserted: in "-v,--verbose" the comma
    // is at 2, the blank goes in at 3 and the search goes on from 4.
    for (auto comma = name.find(','); comma != std::string::npos; comma = name.find(',', comma + 2)) {
        name.insert(comma + 1, " ");
    }
    // CLI11 appends each check's description after a colon; the help gives it in words.
    const std::string type = option.get_type_name().substr(0, option.get_type_name().find(':'));
    // A flag takes no value, which CLI11 shows as a maximum type size of 0, so no type follows its
    // name.
    if (!type.empty() && option.get_type_size_max() != 0) name += " " + type;
    return name;
}

// The entry's name, then its text from the column on, each of the text's lines
// wrapped at the page's width and continued under the column.
std::string entry(const std::string& name, const std::string& text, std::size_t column) {
    std::string result = "  " + name;
    // The text starts after the two-blank margin plus the column, but at least one blank after the
    // name. With column 20, "--port PATH" is padded to 22 characters, while a name of 25 pushes
    // its first line's text to 28; continuation lines still start at 22.
    result.resize(std::max(result.size() + 1, column + 2), ' ');
    const std::string indent(column + 2, ' ');
    std::size_t lineLength = result.size();
    std::istringstream lines(text);
    bool firstLine = true;
    for (std::string line; std::getline(lines, line); firstLine = false) {
        if (!firstLine) {
            result += "\n" + indent;
            lineLength = indent.size();
        }
        std::istringstream words(line);
        bool firstWord = true;
        for (std::string word; words >> word; firstWord = false) {
            // A line's first word is never moved down, so a word too long for the page overruns it
            // instead of leaving an empty line above. Exactly 80 characters still fit: after 74, a
            // word of 5 stays and one of 6 wraps. Reading by words also shrinks runs of blanks to
            // one.
            if (!firstWord && lineLength + 1 + word.size() > width) {
                result += "\n" + indent;
                lineLength = indent.size();
            } else if (!firstWord) {
                result += " ";
                ++lineLength;
            }
            result += word;
            lineLength += word.size();
        }
    }
    return result + "\n";
}

bool isHelpOrVersion(const CLI::App& app, const CLI::Option* option) {
    return option == app.get_help_ptr() || option == app.get_version_ptr();
}

// "usage: tavo-station [--port PATH] ... SUBCOMMAND [ARGS...]", wrapped under its start.
std::string usageLine(const CLI::App& app) {
    std::vector<std::string> pieces;
    for (const CLI::Option* option : app.get_options()) {
        if (!isHelpOrVersion(app, option)) pieces.push_back("[" + optionName(*option, false) + "]");
    }
    pieces.emplace_back("SUBCOMMAND [ARGS...]");
    const std::string start = "usage: " + app.get_name();
    std::string text = start;
    std::size_t lineLength = text.size();
    for (const auto& piece : pieces) {
        // Pieces are wrapped whole, so "[--port PATH]" is never split at its blank. The
        // continuation indent is as long as the start (19 for "usage: tavo-station"), and the
        // blank before each piece then lines them up.
        if (lineLength + 1 + piece.size() > width) {
            text += "\n" + std::string(start.size(), ' ');
            lineLength = start.size();
        }
        text += " " + piece;
        lineLength += 1 + piece.size();
    }
    return text + "\n";
}

}  // namespace

// The details travel as the CLI11 footer, which subcommandHelp() prints last. The synopsis is
// keyed by the bare name without its parents, so a later subcommand of the same name replaces the
// earlier one's synopsis.
CLI::App* StationHelp::subcommand(CLI::App& app, std::string_view name, std::string_view arguments,
                                  std::string_view summary, std::string_view details) {
    CLI::App* subcommand = app.add_subcommand(std::string(name), std::string(summary));
    subcommand->footer(std::string(details));
    arguments_[std::string(name)] = std::string(arguments);
    return subcommand;
}

// An app without a parent is the program itself; subcommandHelp() relies on this test, since it
// follows the parent without checking it for null.
std::string StationHelp::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    return app->get_parent() == nullptr ? overview(*app) : subcommandHelp(*app);
}

std::string StationHelp::overview(const CLI::App& app) const {
    std::string text = usageLine(app) + "\n" + app.get_description() + "\nOptions (before the subcommand):\n";
    std::vector<const CLI::Option*> options = app.get_options();
    // The options that act on the session first, then --help and --version.
    std::stable_partition(options.begin(), options.end(),
                          [&](const CLI::Option* option) { return !isHelpOrVersion(app, option); });
    for (const CLI::Option* option : options) {
        text += entry(optionName(*option), option->get_description(), optionColumn);
    }
    text += "\nSubcommands:\n";
    // The filter that accepts everything is needed: called without one, CLI11 returns the
    // subcommands parsed from this command line, not those defined.
    for (const CLI::App* subcommand : app.get_subcommands([](const CLI::App*) { return true; })) {
        text += entry(synopsis(*subcommand), subcommand->get_description(), subcommandColumn);
    }
    return text + "\n" + app.get_footer();
}

std::string StationHelp::subcommandHelp(const CLI::App& subcommand) const {
    // A subcommand's own subcommand ("results summary") is shown after its parents.
    std::string path = synopsis(subcommand);
    const CLI::App* root = subcommand.get_parent();
    // Climbs to the program, putting each parent in front: for "results summary" the path starts
    // as "summary", gains "results " and the loop stops at the root, whose name is written
    // separately. The full stop is added below, so summaries are registered without one.
    for (; root->get_parent() != nullptr; root = root->get_parent()) path.insert(0, root->get_name() + " ");
    return "usage: " + root->get_name() + " [OPTIONS] " + path + "\n\n" + subcommand.get_description() +
           ".\n\n" + subcommand.get_footer() + "\n";
}

std::string StationHelp::synopsis(const CLI::App& subcommand) const {
    auto found = arguments_.find(subcommand.get_name());
    // An unregistered name and an empty synopsis both give the bare name, with no trailing blank.
    if (found == arguments_.end() || found->second.empty()) return subcommand.get_name();
    return subcommand.get_name() + " " + found->second;
}
