#include "RedactedUrl.h"

namespace {

// scheme://user:password@host... : the user stays.
std::string withoutUserPassword(std::string url) {
    const std::size_t authority = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/?", authority);
    const std::size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = url.find(':', authority);
        if (colon < at) url.erase(colon, at - colon);
    }
    return url;
}

// ...?password=...&... : the parameter goes.
std::string withoutPasswordParameter(const std::string& url) {
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return url;
    std::string kept;
    std::size_t start = query + 1;
    while (start <= url.size()) {
        std::size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const std::string parameter = url.substr(start, end - start);
        if (parameter.rfind("password=", 0) != 0 && !parameter.empty())
            kept += (kept.empty() ? "" : "&") + parameter;
        start = end + 1;
    }
    return url.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

}  // namespace

std::string redactedUrl(const std::string& url) {
    // A file's path (sqlite:PATH) is shown as it is, whatever its characters.
    if (url.find("://") == std::string::npos) return url;
    return withoutPasswordParameter(withoutUserPassword(url));
}
