/*
 * Holds the unlock value and digest key a station works with, starting from the build's own values
 * and letting a file replace either. A load reads the text through contentOf, cuts its blanks,
 * parses it strictly and assigns the member last. A file that cannot be read or parsed thus throws
 * StationError and leaves the earlier value in force.
 */
#include "StationSecrets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "InputFile.h"
#include "StationError.h"
#include "TavoSecretConfig.h"

namespace {

constexpr std::string_view blanks = " \t\r\n";

// Returns a view into text, so the string behind it has to outlive the result; both loaders keep
// content in a local for that. Text of nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The file's text, read only from a regular file of a sensible size (a FIFO or a
// device such as /dev/zero is refused, never waited on or read without end). A secret
// that others can read is still used (the line must not stop over it), but said so.
std::string contentOf(const std::string& path, const std::string& what, std::ostream& warnings) {
    const std::string named = what + " " + path;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        throw StationError(ExitStatus::Usage, named + ": cannot read: " + std::strerror(errno));
    }
    if (S_ISDIR(file.st_mode)) {
        throw StationError(ExitStatus::Usage, named + ": is a directory; give the " + what + " itself");
    }
    std::string content;
    try {
        content = InputFile::read(path);
    } catch (const InputFileError& error) {
        throw StationError(ExitStatus::Usage, what + " " + error.what());
    }
    // Looks at the read bits for group and others: mode 0644 warns, 0600 does not.
    if ((file.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        warnings << "tavo-station: warning: " << named
                 << " can be read by other users; keep it private (chmod 600 " << path << ")\n";
    }
    return content;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character isHexDigit accepts: anything outside the first two ranges is taken for A to
// F. byteValue uses it for decimal digits too.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// "0x" and exactly eight hex digits.
std::optional<std::uint32_t> keyWord(std::string_view text) {
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    std::uint32_t word = 0;
    for (char c : text.substr(2)) {
        if (!isHexDigit(c)) return std::nullopt;
        word = (word << 4) | hexValue(c);
    }
    return word;
}

std::optional<std::uint8_t> byteValue(std::string_view text) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    // Eight digits at most keep value from overflowing before the range check: 0xFFFFFFFF and
    // 99999999 both fit 32 bits. With its 0x cut, 0x1F gives 1 * 16 + 15 = 31; 300 passes here and
    // is refused by the check against 255.
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (hex ? !isHexDigit(c) : (c < '0' || c > '9')) return std::nullopt;
        value = value * (hex ? 16 : 10) + hexValue(c);
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

StationSecrets StationSecrets::fromBuild() {
    return StationSecrets(static_cast<std::uint8_t>(TAVO_UNLOCK_VALUE),
                          Key{TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4});
}

void StationSecrets::loadKeyFile(const std::string& path, std::ostream& warnings) {
    const std::string content = contentOf(path, "key file", warnings);
    std::string_view rest = trimmed(content);
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto comma = rest.find(',');
        bool last = i + 1 == key.size();
        // The first three words need a comma after them and the fourth must have none, so three
        // words, five words or a trailing comma all leave the loop for the throw below.
        if (last != (comma == std::string_view::npos)) break;
        auto word = keyWord(trimmed(rest.substr(0, comma)));
        if (!word) break;
        key[i] = *word;
        if (last) {
            key_ = key;
            return;
        }
        rest.remove_prefix(comma + 1);
    }
    throw StationError(
        ExitStatus::Usage,
        "key file " + path + ": not four key words written 0x........,0x........,0x........,0x........");
}

void StationSecrets::loadUnlockFile(const std::string& path, std::ostream& warnings) {
    const std::string content = contentOf(path, "unlock file", warnings);
    auto value = byteValue(trimmed(content));
    if (!value) {
        throw StationError(ExitStatus::Usage, "unlock file " + path + ": not a number from 0 to 255");
    }
    unlockValue_ = *value;
}
