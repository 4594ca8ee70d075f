#pragma once

#include <optional>
#include <string>

namespace hostsim {

// The stand-in's INI files: "[section]" lines and "key = value" lines. Keys are
// addressed as "section:key" (a key without a colon lives in the unnamed section at
// the top).
std::optional<std::string> iniRead(const std::string& file, const std::string& sectionKey);
// Sets one key, keeping every other line; creates the file, the section or the key as
// needed. False when the file cannot be written.
bool iniWrite(const std::string& file, const std::string& sectionKey, const std::string& value);

}  // namespace hostsim
