#include "SetJsonLine.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

// Text as a JSON string, as nlohmann::json writes it: quotes, backslashes and control
// characters escaped, the rest (UTF-8 included) as it is.
void writeJsonText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: the first byte of "é", 0xC3, would be -61
                // and pass for a control character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

void writeSetLine(std::string& out, const SetRow& set) {
    const std::string id = set.idOrName();
    const std::pair<const char*, const std::string*> fields[] = {
        {"ended", &set.ended},     {"failure", &set.failure}, {"id", &id},           {"line", &set.line},
        {"name", &set.name},       {"port", &set.port},       {"run", &set.runUuid}, {"serial", &set.serial},
        {"started", &set.started}, {"verdict", &set.verdict}};
    char separator = '{';
    for (const auto& [key, value] : fields) {
        out += separator;
        out += '"';
        out += key;
        out += "\":";
        writeJsonText(out, *value);
        separator = ',';
    }
    out += "}\n";
}
