#include "LinePage.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "FailureKind.h"
#include "SetVerdict.h"

// Each made from its file under page/ at build time (cmake/TavoEmbedFiles.cmake).
namespace LinePageFiles {
extern const std::string_view index_html;
extern const std::string_view page_css;
extern const std::string_view page_js;
extern const std::string_view plots_js;
extern const std::string_view board_js;
extern const std::string_view set_js;
}  // namespace LinePageFiles

namespace {

constexpr std::string_view scriptType = "text/javascript; charset=utf-8";

// Each word as a key to itself, so that a script names it as words.pass.
template <std::size_t Count>
nlohmann::json byName(const std::array<std::string_view, Count>& words) {
    nlohmann::json object = nlohmann::json::object();
    for (const std::string_view word : words) object[std::string(word)] = word;
    return object;
}

// The words the scripts compare the API's verdicts and failure kinds with, made from the
// station's own lists rather than spelt again in JavaScript.
const std::string& wordsScript() {
    static const std::string script =
        "\"use strict\";\n"
        "// Made by the station from its own lists of words.\n"
        "const verdicts = Object.freeze(" +
        byName(SetVerdict::words).dump() +
        ");\n"
        "const failureKinds = Object.freeze(" +
        byName(FailureKind::words).dump() + ");\n";
    return script;
}

}  // namespace

const LinePage::File& LinePage::html() {
    static const File page{"/", "text/html; charset=utf-8", LinePageFiles::index_html};
    return page;
}

std::span<const LinePage::File> LinePage::parts() {
    static const std::array<File, 6> files{{
        {"/page.css", "text/css; charset=utf-8", LinePageFiles::page_css},
        {"/words.js", scriptType, wordsScript()},
        {"/page.js", scriptType, LinePageFiles::page_js},
        {"/plots.js", scriptType, LinePageFiles::plots_js},
        {"/board.js", scriptType, LinePageFiles::board_js},
        {"/set.js", scriptType, LinePageFiles::set_js},
    }};
    return files;
}
