/*
 * Offers each entry of the command table as a CLI subcommand whose runner sends that one command
 * over the serial port. Registration pairs the subcommand with its runner; at run time the chosen
 * name and its leftover words go back through the table to become a request, which a station
 * session performs.
 */
#include "CommandTable.h"
#include "ExitStatuses.h"
#include "SerialPort.h"
#include "Station.h"
#include "Subcommands.h"

namespace {

// Sends one command: the subcommand's words as the command table takes them.
int sendOne(const CLI::App& chosen, const Invocation& call) {
    StationSecrets secrets = call.secrets();
    std::vector<std::string> words{chosen.get_name()};
    const std::vector<std::string> arguments = chosen.remaining();
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Parsing comes before the port is opened, so a throw here leaves the device untouched.
    Request request = CommandTable::parse(words, secrets);
    SerialPort port(call.options.port, call.options.baud);
    Station station(port, secrets, call.session(), call.people());
    if (call.log) station.observe(call.log->commands(call.setName()));
    Outcome outcome = station.perform(request);
    if (!outcome.problem.empty()) call.err << Invocation::programName << ": " << outcome.problem << "\n";
    call.recordEnding(outcome.status, outcome.problem);
    return ExitStatuses::process(outcome.status);
}

}  // namespace

std::vector<std::pair<CLI::App*, Runner>> addCommandSubcommands(CLI::App& app, StationHelp& help) {
    std::vector<std::pair<CLI::App*, Runner>> subcommands;
    for (const CommandSpec& command : CommandTable::all()) {
        // The command table checks the words; they are the subcommand's extras.
        CLI::App* subcommand =
            help.subcommand(app, command.name, command.arguments, command.summary, command.details);
        // The pointer is captured by value because the loop's local is gone when the runner is
        // called; the App owning the subcommand must still be alive then.
        subcommands.emplace_back(subcommand,
                                 [subcommand](const Invocation& call) { return sendOne(*subcommand, call); });
    }
    return subcommands;
}
