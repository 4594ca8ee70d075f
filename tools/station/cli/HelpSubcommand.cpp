/*
 * Prints the program's overview, or the help of the subcommand named by an optional topic, which
 * the parser fills in before the runner reads it.
 */
#include "Subcommands.h"

namespace {

constexpr std::string_view helpDetails =
    "Prints the overview of options and subcommands, or with SUBCOMMAND what\n"
    "\"SUBCOMMAND --help\" prints.";

int printHelp(const CLI::App& app, const std::string& topic, std::ostream& out) {
    if (topic.empty()) {
        // The program's overview, though a subcommand was chosen.
        out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return 0;
    }
    // The filter accepts everything on purpose: called without one, get_subcommands() gives only
    // the subcommands that were parsed, not all that are registered.
    for (const CLI::App* subcommand : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (subcommand->get_name() == topic) {
            out << subcommand->help();
            return 0;
        }
    }
    Invocation::usage("help: unknown subcommand \"" + topic + "\"");
}

}  // namespace

Runner addHelpSubcommand(CLI::App& app, StationHelp& help) {
    auto topic = std::make_shared<std::string>();
    CLI::App* command =
        help.subcommand(app, "help", "[SUBCOMMAND]", "this text, or one subcommand's", helpDetails);
    command->allow_extras(false);
    command->add_option("SUBCOMMAND", *topic, "the subcommand to explain");
    // The app is captured by reference and must outlive the runner.
    return [&app, topic](const Invocation& call) { return printHelp(app, *topic, call.out); };
}
