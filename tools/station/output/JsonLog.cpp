/*
 * Turns events into single-line JSON records on a shared stream. The observer from commands()
 * builds its record on ending() and passes it to write(), where the records are completed and the
 * mutex guards the stream.
 */
#include "JsonLog.h"

#include <utility>

#include "ExitStatuses.h"

namespace {

std::string withoutLastLineEnd(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// A "set" or "step" already in fields is overwritten.
void JsonLog::write(const std::string& set, std::string_view step, nlohmann::json fields) {
    fields["set"] = set;
    fields["step"] = step;
    // Bytes from the wire need not be UTF-8; they are written escaped, never refused.
    const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The line is composed before locking, so threads wait for each other's output alone, not for
    // the formatting.
    const std::lock_guard<std::mutex> lock(mutex_);
    out_ << line << std::flush;
}

Station::Observer JsonLog::commands(std::string set) {
    // The observer keeps a pointer to this log, which must outlive it; the set's name is its own
    // copy.
    return [this, set = std::move(set)](const Exchange& exchange) {
        nlohmann::json record = ending(exchange.status, exchange.problem);
        record["command"] = exchange.command;
        record["frame"] = exchange.frame;
        record["reply"] = exchange.reply;
        record["result"] = withoutLastLineEnd(exchange.result);
        record["duration_us"] = exchange.duration.count();
        write(set, "command", std::move(record));
    };
}

nlohmann::json JsonLog::ending(ExitStatus status, const std::string& problem) {
    nlohmann::json fields = {{"status", ExitStatuses::name(status)},
                             {"exit_status", ExitStatuses::process(status)}};
    if (!problem.empty()) fields["problem"] = withoutLastLineEnd(problem);
    return fields;
}
