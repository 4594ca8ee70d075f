#include "JsonText.h"

#include <algorithm>
#include <vector>

namespace {

using nlohmann::json;

// Follows the keys down to the fault, by a second reading of the text: nlohmann-json's
// own exceptions say neither.
class FaultFinder final : public nlohmann::json_sax<json> {
public:
    bool null() override { return value(); }
    bool boolean(bool /*unused*/) override { return value(); }
    bool number_integer(number_integer_t /*unused*/) override { return value(); }
    bool number_unsigned(number_unsigned_t /*unused*/) override { return value(); }
    bool number_float(number_float_t /*unused*/, const string_t& /*unused*/) override { return value(); }
    bool string(string_t& /*unused*/) override { return value(); }
    bool binary(binary_t& /*unused*/) override { return value(); }
    bool start_object(std::size_t /*unused*/) override { return open(false); }
    bool key(string_t& name) override {
        levels_.back().key = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*unused*/) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        key_ = path();
        position_ = position >= token.size() ? position - token.size() : position;
        token_ = token;
        id_ = error.id;
        message_ = error.what();
        return false;
    }

    const std::string& key() const { return key_; }
    std::size_t position() const { return position_; }
    const std::string& token() const { return token_; }
    int id() const { return id_; }
    const std::string& message() const { return message_; }

private:
    struct Level {
        bool list;
        std::size_t items = 0;  // the values read so far: a list's next index
        std::string key;        // an object's latest key
    };

    bool value() {
        if (!levels_.empty()) ++levels_.back().items;
        return true;
    }
    bool open(bool list) {
        levels_.push_back({list, 0, {}});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return value();
    }

    // A key that is a plain word as it is, any other as JSON writes it, so that a key
    // holding a line end or an escape sequence cannot garble the message.
    static std::string shown(const std::string& key) {
        const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-';
        });
        return plain ? key : json(key).dump(-1, ' ', true);
    }

    // "sets[1].port": where the value being read goes. Appended piece by piece: g++ 12
    // at -O3 warns of an overlapping copy (a false -Wrestrict) in "[" + ... + "]".
    std::string path() const {
        std::string text;
        for (const Level& level : levels_) {
            if (level.list) {
                text += '[';
                text += std::to_string(level.items);
                text += ']';
            } else {
                if (!text.empty()) text += '.';
                text += shown(level.key);
            }
        }
        return text;
    }

    std::vector<Level> levels_;
    std::string key_;
    std::size_t position_ = 0;
    std::string token_;
    int id_ = 0;
    std::string message_;
};

// "line 3, column 17" of the byte at position.
std::string place(const std::string& text, std::size_t position) {
    const std::string before = text.substr(0, std::min(position, text.size()));
    const auto lineStart = before.rfind('\n');
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto column = 1 + before.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// "[json.exception.parse_error.101] parse error at line 2, ..." → "parse error at line 2, ...".
std::string withoutExceptionName(const std::string& text) {
    const auto end = text.find("] ");
    return text.starts_with("[json.exception") && end != std::string::npos ? text.substr(end + 2) : text;
}

// The message's bytes outside printable ASCII as \xHH: nlohmann-json quotes the text it
// last read as it is, the ill-formed byte that made it stop (or an escape sequence a
// terminal acts on) among them.
std::string printable(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xf];
        }
    }
    return shown;
}

constexpr int numberOverflow = 406;

}  // namespace

JsonTextError::JsonTextError(std::string key, std::string problem)
    : std::runtime_error(key.empty() ? problem : key + ": " + problem),
      key_(std::move(key)),
      problem_(std::move(problem)) {}

nlohmann::json JsonText::parse(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& error) {
        FaultFinder finder;
        json::sax_parse(text, &finder);
        if (finder.id() == numberOverflow) {
            throw JsonTextError(finder.key(), finder.token() + " is beyond the range of a number (" +
                                                  place(text, finder.position()) + ")");
        }
        // A syntax error: its message has its place already, and it is in no key's value.
        const std::string message =
            printable(withoutExceptionName(finder.id() != 0 ? finder.message() : error.what()));
        throw JsonTextError("", message.find(" at line ") == std::string::npos
                                    ? message + " (" + place(text, finder.position()) + ")"
                                    : message);
    }
}
