#pragma once

#include <httplib.h>

#include <mutex>

#include "LineSource.h"

// The line's page and its JSON API, read-only, over a source of sets:
//   /api/line         the running line's sets and the day's figures
//   /api/sets         recent sets, newest first (?verdict=, ?limit=)
//   /api/sets/NAME    one set: its row and, once it has ended, its report
//   /api/summary      the results summary, as `results summary --json` gives it
//   /api/trend        each colour temperature's final words and Δu′v′ over the newest
//                     sets (?limit=)
//   /api/health       {"ok": true}
//   /, /sets/NAME     the page (its script and style at /page.js and /page.css)
// GET and HEAD only (405 otherwise), 404 for any other path. A set's name is looked up
// among the sets, never used as a path.
class StationApi {
public:
    explicit StationApi(LineSource& source) : source_(source) {}

    void install(httplib::Server& server);

private:
    void line(httplib::Response& response);
    void sets(const httplib::Request& request, httplib::Response& response);
    void set(const std::string& name, httplib::Response& response);
    void summary(httplib::Response& response);
    void trend(const httplib::Request& request, httplib::Response& response);
    std::vector<SetRow> readSets(const SetQuery& query);

    LineSource& source_;
    // A store's connection serves one call at a time.
    std::mutex sourceMutex_;
};
