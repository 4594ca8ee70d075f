#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "LineSource.h"

// The line's page and its JSON API, read-only, over a source of sets:
//   /api/line         the running line's sets and the day's figures
//   /api/sets         recent sets, newest first (?verdict=, ?limit=)
//   /api/sets/NAME    one set: its row and, once it has ended, its report
//   /api/summary      the results summary, as `results summary --json` gives it
//   /api/trend        each colour temperature's final words and Δu′v′ over the newest
//                     sets (?limit=)
//   /api/health       the store: {"ok": true, "store": "ok"} (or "off" without one),
//                     {"ok": true, "store": "behind N", "behind": N} while a line's
//                     results are queued, {"ok": false, "store": "unreachable"} with 503
//                     while it fails or does not answer within sourceWait; and
//                     "meters", each meter's correlation and drift state, when the
//                     source keeps them
//   /, /sets/NAME     the page (its style and scripts each at its own path, as LinePage
//                     says)
// GET and HEAD only (405 otherwise), 404 for any other path. A set's name is looked up
// among the sets, never used as a path. A data path whose store fails, or that would
// wait behind another request's store call for more than sourceWait, answers 503.
class StationApi {
public:
    static constexpr auto sourceWait = std::chrono::seconds(2);

    explicit StationApi(LineSource& source) : source_(source) {}

    void install(httplib::Server& server);

private:
    void line(httplib::Response& response);
    void sets(const httplib::Request& request, httplib::Response& response);
    void set(const std::string& name, httplib::Response& response);
    void summary(httplib::Response& response);
    void health(httplib::Response& response);
    // A request's turn on the source, for as long as it lives. Taking it throws
    // StoreError once sourceWait has passed.
    class Turn {
    public:
        explicit Turn(StationApi& api);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        StationApi& api_;
    };
    void trend(const httplib::Request& request, httplib::Response& response);
    std::vector<SetRow> readSets(const SetQuery& query);

    LineSource& source_;
    // A store's connection serves one call at a time: a flag under a lock, rather than
    // the lock itself, so that a request can give up waiting for it.
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    bool turnTaken_ = false;
};
