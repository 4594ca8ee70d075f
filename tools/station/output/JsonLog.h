#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "Station.h"
#include "StationError.h"

// The records of --json: one JSON object a line, for a line controller. Every record
// holds "set" (the port, or the set's name in a line run; empty for the line's own) and
// "step" (what it tells: "command", "line" for a script line, "reading", "temperature",
// "copy", "result", "line-result" for the production line); the rest depends on the
// step. Records from several threads (one a set) never interleave: each line is
// written whole under a lock, and flushed, so that a controller sees it at once.
class JsonLog {
public:
    explicit JsonLog(std::ostream& out) : out_(out) {}
    JsonLog(const JsonLog&) = delete;
    JsonLog& operator=(const JsonLog&) = delete;

    // Writes fields (an object) with "set" and "step" added.
    void write(const std::string& set, std::string_view step,
               nlohmann::json fields = nlohmann::json::object());

    // An observer for a set's session that writes a "command" record for every command.
    Station::Observer commands(std::string set);

    // "status" and "exit_status" of a status (as ExitStatuses names and numbers it), and
    // "problem" when there is one.
    static nlohmann::json ending(ExitStatus status, const std::string& problem);

private:
    std::ostream& out_;
    std::mutex mutex_;
};
