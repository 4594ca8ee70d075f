#include "LinePage.h"

#include <array>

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

}  // namespace

const LinePage::File& LinePage::html() {
    static const File page{"/", "text/html; charset=utf-8", LinePageFiles::index_html};
    return page;
}

std::span<const LinePage::File> LinePage::parts() {
    static const std::array<File, 5> files{{
        {"/page.css", "text/css; charset=utf-8", LinePageFiles::page_css},
        {"/page.js", scriptType, LinePageFiles::page_js},
        {"/plots.js", scriptType, LinePageFiles::plots_js},
        {"/board.js", scriptType, LinePageFiles::board_js},
        {"/set.js", scriptType, LinePageFiles::set_js},
    }};
    return files;
}
