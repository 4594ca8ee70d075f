#include "JsonLog.h"

#include <utility>

#include "StopSignal.h"

namespace {

std::string withoutLastLineEnd(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

void JsonLog::write(const std::string& set, std::string_view step, nlohmann::json fields) {
    fields["set"] = set;
    fields["step"] = step;
    // Bytes from the line need not be UTF-8; they are written escaped, never refused.
    const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    out_ << line << std::flush;
}

Station::Observer JsonLog::commands(std::string set) {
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

std::string_view JsonLog::statusName(ExitStatus status) {
    switch (status) {
        case ExitStatus::Done:
            return "done";
        case ExitStatus::Refused:
            return "refused";
        case ExitStatus::Usage:
            return "usage";
        case ExitStatus::NoReply:
            return "no-reply";
        case ExitStatus::PortFailure:
            return "port-failure";
        case ExitStatus::UnexpectedReply:
            return "unexpected-reply";
        case ExitStatus::Interrupted:
            return "interrupted";
    }
    return "unknown";
}

int JsonLog::exitStatus(ExitStatus status) {
    return status == ExitStatus::Interrupted ? 128 + StopSignal::received() : static_cast<int>(status);
}

nlohmann::json JsonLog::ending(ExitStatus status, const std::string& problem) {
    nlohmann::json fields = {{"status", statusName(status)}, {"exit_status", exitStatus(status)}};
    if (!problem.empty()) fields["problem"] = withoutLastLineEnd(problem);
    return fields;
}
