/*
 * Routes GET requests to handlers that read the line's sets from the source and answer in JSON, or
 * with the page's files. A handler that takes a query first has ApiQuery check it and answers 400
 * on a fault, then takes a Turn, reads the source, and builds its reply. Turn lets one request at
 * a time at the source; whatever a handler throws, a Turn that ran out of time included, ends in
 * the exception handler as a 503.
 */
#include "StationApi.h"

#include <map>
#include <set>

#include "ApiQuery.h"
#include "IsoTime.h"
#include "LineFigures.h"
#include "LinePage.h"
#include "LocalTime.h"
#include "TemperatureTrend.h"

namespace {

using nlohmann::json;

constexpr const char* jsonType = "application/json; charset=utf-8";

void reply(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // Text that is not UTF-8 (a line file's name, say) is replaced, never a broken reply.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", jsonType);
}

void problem(httplib::Response& response, int status, const std::string& message) {
    reply(response, status, {{"error", message}});
}

void page(httplib::Response& response, const LinePage::File& file) {
    response.set_content(file.bytes.data(), file.bytes.size(), std::string(file.type));
}

}  // namespace

// The handlers keep this, so the StationApi must outlive the server's use of them.
void StationApi::install(httplib::Server& server) {
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Cache-Control", "no-store"},
                                {"Content-Security-Policy", "default-src 'self'"},
                                {"Referrer-Policy", "no-referrer"}});
    // Runs before any route is matched: Unhandled lets the routing go on, Handled ends the request
    // with the 405 set here.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        response.set_header("Allow", "GET, HEAD");
        problem(response, 405, "read-only: GET and HEAD only");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            // Stays as the reason when what was thrown is not a std::exception.
            std::string why = "unknown failure";
            try {
                std::rethrow_exception(std::move(failure));
            } catch (const std::exception& error) {
                why = error.what();
            } catch (...) {
            }
            problem(response, 503, "the results cannot be read: " + why);
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The server calls this for the error replies made by the handlers too; a body already
        // there is kept, so "no such set" is not overwritten by "no such path".
        if (!response.body.empty()) return;
        problem(response, response.status, response.status == 404 ? "no such path" : "bad request");
    });
    server.Get("/api/health",
               [this](const httplib::Request&, httplib::Response& response) { health(response); });
    server.Get("/api/line", [this](const httplib::Request&, httplib::Response& response) { line(response); });
    server.Get("/api/sets", [this](const httplib::Request& request, httplib::Response& response) {
        sets(request, response);
    });
    // Any character, a line's end too (which "." leaves out): a name holding one is
    // refused as a name, not taken for another path.
    const std::string anyName = "([\\s\\S]+)";
    server.Get("/api/sets/" + anyName, [this](const httplib::Request& request, httplib::Response& response) {
        set(request.matches[1], response);
    });
    server.Get("/api/summary",
               [this](const httplib::Request&, httplib::Response& response) { summary(response); });
    server.Get("/api/trend", [this](const httplib::Request& request, httplib::Response& response) {
        trend(request, response);
    });
    const auto html = [](const httplib::Request&, httplib::Response& response) {
        page(response, LinePage::html());
    };
    server.Get("/", html);
    server.Get("/sets/" + anyName, [html](const httplib::Request& request, httplib::Response& response) {
        // Only the form of the name is checked here, without a look at the source: a name that no
        // set bears still gets the page.
        if (!ApiQuery::plainName(request.matches[1])) return problem(response, 400, "not a set's name");
        html(request, response);
    });
    // Each handler keeps a reference to its part, so the parts must live as long as the server
    // does.
    for (const LinePage::File& part : LinePage::parts()) {
        server.Get(std::string(part.path),
                   [&part](const httplib::Request&, httplib::Response& response) { page(response, part); });
    }
}

void StationApi::line(httplib::Response& response) {
    // Read once, so that the day's start, the recent sets, the shift and the figures all refer to
    // the same moment.
    const auto now = IsoTime::Clock::now();
    const auto dayStart = LocalTime::startOfDay(now);
    SetQuery recent;
    recent.since = IsoTime::format(LineFigures::recentSince(now, dayStart));
    std::vector<SetRow> running;
    std::vector<SetRow> sets;
    std::map<std::string, Recipe> recipes;
    std::optional<ShiftFigures::View> shift;
    {
        // The source only: the figures and their text are each request's own work, so
        // that clients are not served one at a time.
        const Turn turn(*this);
        running = source_.line(dayStart);
        sets = source_.sets(recent);
        // Gathered into a set so that each run's recipe is asked for once, however many of its
        // sets are on the line. A run without a known recipe gets no entry in recipes.
        std::set<std::string> runs;
        for (const SetRow& set : running) runs.insert(set.runUuid);
        for (const std::string& run : runs) {
            if (std::optional<Recipe> recipe = source_.recipe(run)) recipes.emplace(run, *recipe);
        }
        shift = source_.shift(now);
    }
    json figures = LineFigures::line(running, sets, recipes, now, dayStart);
    if (shift) figures["shift"] = LineFigures::shift(*shift);
    reply(response, 200, figures);
}

void StationApi::sets(const httplib::Request& request, httplib::Response& response) {
    const ApiQuery asked = ApiQuery::sets(request.params);
    if (!asked.fault.empty()) return problem(response, 400, asked.fault);
    const std::vector<SetRow> chosen = readSets(asked.query);
    json list = json::array();
    for (const SetRow& set : chosen) list.push_back(LineFigures::set(set));
    reply(response, 200, list);
}

void StationApi::set(const std::string& name, httplib::Response& response) {
    const ApiQuery asked = ApiQuery::named(name);
    if (!asked.fault.empty()) return problem(response, 400, asked.fault);
    // Held to the end, as the source is read twice: no other request's read comes between finding
    // the set and fetching its report.
    const Turn turn(*this);
    std::vector<SetRow> found = source_.sets(asked.query);
    // Keeps exact matches only. The order stays newest first, so front() is the newest set of that
    // name; with three matches, "others" is 2.
    std::erase_if(found, [&](const SetRow& set) { return set.name != name; });
    if (found.empty()) return problem(response, 404, "no such set");
    json record = LineFigures::set(found.front());
    record["others"] = found.size() - 1;
    const std::optional<json> report = source_.report(found.front());
    // Null tells the client that the set was found but has no report, as before it has ended.
    record["report"] = report ? *report : json(nullptr);
    reply(response, 200, record);
}

void StationApi::summary(httplib::Response& response) {
    json figures;
    {
        const Turn turn(*this);
        figures = source_.summary();
    }
    reply(response, 200, figures);
}

void StationApi::trend(const httplib::Request& request, httplib::Response& response) {
    const ApiQuery asked = ApiQuery::trend(request.params);
    if (!asked.fault.empty()) return problem(response, 400, asked.fault);
    std::vector<TemperatureRow> rows;
    {
        const Turn turn(*this);
        rows = source_.temperatures(asked.query);
    }
    reply(response, 200, TemperatureTrend::json(rows));
}

void StationApi::health(httplib::Response& response) {
    // The answer unless the source gives another: a Turn that times out and a store that throws
    // both leave it standing.
    std::string word = "unreachable";
    try {
        const Turn turn(*this);
        word = source_.storeHealth();
    } catch (const std::exception&) {
        // A store that fails, or does not answer in time, is unreachable.
    }
    json body = {{"ok", word != "unreachable"}, {"store", word}};
    // The seven characters of "behind " are cut off, so "behind 12" gives the number 12.
    if (word.starts_with("behind ")) body["behind"] = std::stoull(word.substr(7));
    try {
        if (const json meters = source_.meters(); !meters.is_null()) body["meters"] = meters;
    } catch (const std::runtime_error& error) {
        // The store's health stands on its own; the meters' file tells its own fault.
        body["meters_problem"] = error.what();
    }
    reply(response, word == "unreachable" ? 503 : 200, body);
}

StationApi::Turn::Turn(StationApi& api) : api_(api) {
    std::unique_lock<std::mutex> lock(api_.turnMutex_);
    // wait_for gives false if the turn is still taken after sourceWait. The throw then leaves the
    // flag to its holder: a constructor that throws has no destructor run, so a request that gave
    // up cannot free another's turn.
    if (!api_.turnFree_.wait_for(lock, sourceWait, [&] { return !api_.turnTaken_; }))
        throw StoreError("the results store does not answer");
    api_.turnTaken_ = true;
}

StationApi::Turn::~Turn() {
    {
        const std::lock_guard<std::mutex> lock(api_.turnMutex_);
        api_.turnTaken_ = false;
    }
    // Told after the lock is released, so the woken request need not wait for it; one is enough,
    // since only one can take the turn.
    api_.turnFree_.notify_one();
}

// The turn ends on return, so the caller builds its JSON while another request reads.
std::vector<SetRow> StationApi::readSets(const SetQuery& query) {
    const Turn turn(*this);
    return source_.sets(query);
}
