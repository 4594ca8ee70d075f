#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "Invocation.h"
#include "StationHelp.h"

// The subcommands of tavo-station, a file each (the command table's in one): each
// function adds its subcommand, with its help and its arguments, to the program's
// command line and returns its runner, which gives the exit status.
using Runner = std::function<int(const Invocation&)>;

// Every subcommand of the command table, each with the same runner: one command.
std::vector<std::pair<CLI::App*, Runner>> addCommandSubcommands(CLI::App& app, StationHelp& help);
Runner addRunSubcommand(CLI::App& app, StationHelp& help);
Runner addCalibrateSubcommand(CLI::App& app, StationHelp& help);
Runner addLineSubcommand(CLI::App& app, StationHelp& help);
Runner addResultsSubcommand(CLI::App& app, StationHelp& help);
Runner addDbSubcommand(CLI::App& app, StationHelp& help);
Runner addLearnSubcommand(CLI::App& app, StationHelp& help);
Runner addMeterSubcommand(CLI::App& app, StationHelp& help);
Runner addServeSubcommand(CLI::App& app, StationHelp& help);
Runner addHelpSubcommand(CLI::App& app, StationHelp& help);

// The check of a path option: not empty.
const CLI::Validator& notEmpty();
