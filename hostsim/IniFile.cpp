/*
 * Reads and rewrites single values in INI text files, addressing each one as "section:key". Both
 * entry points split that address, load the file as a list of lines and track the current section
 * while scanning, so lines before the first header belong to the empty section. Writing changes or
 * adds an entry in that list and then rewrites the complete file.
 */
#include "hostsim/IniFile.h"

#include <cstddef>
#include <fstream>
#include <vector>

namespace hostsim {
namespace {

struct KeyName {
    std::string section;
    std::string key;
};

// The first colon separates, so "a:b:c" gives section "a" and key "b:c"; without a colon the
// section is empty.
KeyName splitKey(const std::string& sectionKey) {
    const auto colon = sectionKey.find(':');
    if (colon == std::string::npos) return {"", sectionKey};
    return {sectionKey.substr(0, colon), sectionKey.substr(colon + 1)};
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A file that cannot be opened yields no lines: reading then finds nothing and writing starts from
// an empty list.
std::vector<std::string> readLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isSection(const std::string& line) {
    const std::string text = trimmed(line);
    return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

std::string sectionName(const std::string& line) {
    const std::string text = trimmed(line);
    return trimmed(text.substr(1, text.size() - 2));
}

// The key of a "key = value" line, or empty for any other line.
std::string keyOf(const std::string& line) {
    const auto equals = line.find('=');
    return equals == std::string::npos ? std::string() : trimmed(line.substr(0, equals));
}

bool writeLines(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // Flushing first brings buffered write errors into the result; a failed open also ends up as
    // false.
    return static_cast<bool>(out.flush());
}

}  // namespace

std::optional<std::string> iniRead(const std::string& file, const std::string& sectionKey) {
    const KeyName name = splitKey(sectionKey);
    std::string section;
    for (const std::string& line : readLines(file)) {
        if (isSection(line)) {
            section = sectionName(line);
        } else if (section == name.section && keyOf(line) == name.key) {
            // Cutting at the first '=' keeps later ones in the value: "k = a=b" returns "a=b".
            return trimmed(line.substr(line.find('=') + 1));
        }
    }
    return std::nullopt;
}

bool iniWrite(const std::string& file, const std::string& sectionKey, const std::string& value) {
    const KeyName name = splitKey(sectionKey);
    std::vector<std::string> lines = readLines(file);
    const std::string entry = name.key + " = " + value;

    // A new key goes after the last non-blank line of its section.
    std::optional<std::size_t> insertAt;
    // Keys without a section must stay above the first header, so index 0 is the fallback.
    if (name.section.empty()) insertAt = 0;
    std::string section;
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        if (isSection(lines[i])) {
            section = sectionName(lines[i]);
            if (section == name.section) insertAt = i + 1;
        } else if (section == name.section && keyOf(lines[i]) == name.key) {
            lines[i] = entry;
            replaced = true;
        } else if (section == name.section && !trimmed(lines[i]).empty()) {
            // For "[a]", "x = 1", "", "[b]", a new key in "a" gets index 1, then 2, and lands
            // before the blank line.
            insertAt = i + 1;
        }
    }
    if (!replaced && insertAt) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), entry);
    if (!replaced && !insertAt) {
        lines.push_back("[" + name.section + "]");
        lines.push_back(entry);
    }
    return writeLines(file, lines);
}

}  // namespace hostsim
