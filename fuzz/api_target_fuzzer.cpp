// Hands arbitrary text (without a space or a line's end) to the station's server as a
// GET request's target, read by
// httplib and the API as a client's request is, against a few sets in memory. Any input
// ends in an answer of 200, 400, 404 or 414; anything else is a finding (a 503 is a
// handler that threw), and so is an /api/ answer of 200 that is not JSON, a query the
// API takes that its own reading refuses (or the other way round), a limit outside
// 1..largestLimit, a verdict the store does not know, and a set's name whose pattern
// matches another set's name.
#include <fnmatch.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ApiQuery.h"
#include "LineSource.h"
#include "StationApi.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;
using nlohmann::json;

// Names that a pattern's escapes must keep apart.
const std::vector<std::string> names = {"A1", "A*", "A?", "[A]", "A\\1", "A]", "a b", "A%2F1"};

bool matches(const std::string& pattern, const std::string& name) {
    // The stores' GLOB: no backslash escapes.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

class MemorySource : public LineSource {
public:
    MemorySource() {
        for (const std::string& name : names) {
            SetRow set;
            set.runUuid = "run";
            set.name = name;
            set.started = "2026-01-02T03:04:05Z";
            set.ended = "2026-01-02T03:05:05Z";
            set.verdict = name.size() % 2 == 0 ? "pass" : "fail";
            rows_.push_back(set);
        }
    }
    std::vector<SetRow> line(std::chrono::system_clock::time_point) override { return rows_; }
    std::vector<SetRow> sets(const SetQuery& query) override {
        std::vector<SetRow> chosen;
        for (const SetRow& set : rows_) {
            if (!query.verdict.empty() && set.verdict != query.verdict) continue;
            if (!query.nameGlob.empty() && !matches(query.nameGlob, set.name)) continue;
            chosen.push_back(set);
        }
        if (query.limit > 0 && chosen.size() > query.limit) chosen.resize(query.limit);
        return chosen;
    }
    std::optional<json> report(const SetRow& set) override { return json{{"name", set.name}}; }
    std::vector<TemperatureRow> temperatures(const SetQuery&) override { return {}; }
    std::optional<Recipe> recipe(const std::string&) override { return std::nullopt; }
    std::string storeHealth() override { return "ok"; }

private:
    std::vector<SetRow> rows_;
};

// One request in, its answer out: the connection as httplib reads and writes it.
class MemoryStream : public httplib::Stream {
public:
    explicit MemoryStream(std::string request) : request_(std::move(request)) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, request_.size() - at_);
        std::copy_n(request_.data() + at_, count, ptr);
        at_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        answer.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 1;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 2;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string answer;

private:
    std::string request_;
    std::size_t at_ = 0;
};

// httplib's reading of a request, reached without a socket.
class MemoryServer : public httplib::Server {
public:
    using httplib::Server::process_request;
};

// The error of a 400, or nothing.
std::string errorOf(const httplib::Response& response) {
    if (response.status != 400 || !json::accept(response.body)) return {};
    const json body = json::parse(response.body);
    return body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

// The API's answer to the request as its own reading of the query says it must be,
// unless httplib refused the target before (a second "?", say).
void checkQuery(const httplib::Request& request, const httplib::Response& response) {
    if (errorOf(response) == "bad request") return;
    const std::string& path = request.path;
    ApiQuery asked;
    if (path == "/api/sets") {
        asked = ApiQuery::sets(request.params);
    } else if (path == "/api/trend") {
        asked = ApiQuery::trend(request.params);
    } else if (path.starts_with("/api/sets/")) {
        const std::string name = path.substr(std::string("/api/sets/").size());
        asked = ApiQuery::named(name);
        if (asked.fault.empty()) {
            for (const std::string& other : names)
                require(matches(asked.query.nameGlob, other) == (other == name),
                        "the pattern " + asked.query.nameGlob + " of " + name + " against " + other);
        }
        const bool known = std::find(names.begin(), names.end(), name) != names.end();
        // "/api/sets/" names no set: it is no path of the API.
        const int expected = name.empty() ? 404 : !asked.fault.empty() ? 400 : known ? 200 : 404;
        require(response.status == expected,
                "status " + std::to_string(response.status) + " for the set " + name);
        return;
    } else {
        return;
    }
    require(response.status == (asked.fault.empty() ? 200 : 400) && errorOf(response) == asked.fault,
            "status " + std::to_string(response.status) + " against the query's reading: " + asked.fault);
    if (!asked.fault.empty()) return;
    require(asked.query.limit >= 1 && asked.query.limit <= ApiQuery::largestLimit,
            "a limit of " + std::to_string(asked.query.limit));
    const std::string& verdict = asked.query.verdict;
    require(verdict.empty() || verdict == "pass" || verdict == "fail" || verdict == "incomplete" ||
                verdict == "running" || verdict == "abandoned",
            "a verdict the store does not know: " + verdict);
}

void check(const httplib::Request& request, const httplib::Response& response) {
    const int status = response.status;
    require(status == 200 || status == 400 || status == 404 || status == 414,
            "status " + std::to_string(status) + " for " + request.target);
    if (status == 200 && request.path.starts_with("/api/"))
        require(json::accept(response.body), "an answer that is not JSON for " + request.target);
    checkQuery(request, response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemorySource source;
    static StationApi api(source);
    static MemoryServer* server = [] {
        auto* made = new MemoryServer;
        api.install(*made);
        made->set_logger(check);
        return made;
    }();
    const std::string target(reinterpret_cast<const char*>(data), size);
    // A space or a line's end would end the target and make the rest another part of
    // the request.
    if (target.find_first_of(" \r\n") != std::string::npos) return -1;
    MemoryStream stream("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    server->process_request(stream, true, closed, [](httplib::Request&) {});
    require(stream.answer.starts_with("HTTP/1.1 "), "no answer for " + target);
    return 0;
}
