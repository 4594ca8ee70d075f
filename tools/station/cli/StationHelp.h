#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <string_view>

// tavo-station's help texts, written from its command line as CLI11 holds it: the
// options with their descriptions (so that each option's help says what its check
// accepts), each subcommand's description as its summary and its footer as its details.
// The overview lists the global options, then the subcommands in the order they were
// added, then the program's footer.
class StationHelp : public CLI::Formatter {
public:
    // Adds a subcommand to app with its help: the argument synopsis shown after its name
    // ("WORD STEPS"), its summary and its details.
    CLI::App* subcommand(CLI::App& app, std::string_view name, std::string_view arguments,
                         std::string_view summary, std::string_view details);

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

private:
    std::string overview(const CLI::App& app) const;
    std::string subcommandHelp(const CLI::App& subcommand) const;
    std::string synopsis(const CLI::App& subcommand) const;

    std::map<std::string, std::string> arguments_;
};
