#pragma once

#include <CLI/CLI.hpp>
#include <string>

// The checks of tavo-tv-sims's command line: each says plainly what a value must be.
namespace optionchecks {

// A whole number from least up.
CLI::Validator wholeNumber(unsigned least);
// "class", or what the validator takes.
CLI::Validator classOr(const CLI::Validator& number);
// A 64-bit seed.
CLI::Validator seedNumber();
// A finite number, 0 or above.
CLI::Validator numberZeroOrAbove();
// A time in seconds, a day at most: a conveyor's times are those of a line.
CLI::Validator secondsOfADay();

// The line file is written once every set runs: its folder must take it before any
// set starts. Throws CLI::ValidationError when it cannot.
void checkLineFile(const std::string& path);

}  // namespace optionchecks
