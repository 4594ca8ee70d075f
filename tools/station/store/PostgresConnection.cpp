#include "PostgresConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "StopSignal.h"

namespace {

using namespace std::chrono_literals;

// A stop signal may be taken by another thread of the station (the line's board takes
// it while the sets run), which only sets the flag here: each wait looks at the flag at
// least this often, so that a stop ends it at once either way.
constexpr auto stopCheckEvery = 100ms;

timespec timespecOf(std::chrono::steady_clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
    return {static_cast<std::time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// "10 s", or "250 ms" for a deadline of no whole seconds.
std::string spanText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

bool succeeded(const PGresult* result) {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

PostgresConnection::PostgresConnection(std::string uri, std::string place, PostgresDeadlines deadlines)
    : uri_(std::move(uri)), place_(std::move(place)), deadlines_(deadlines) {}

PostgresConnection::~PostgresConnection() { drop(); }

void PostgresConnection::open() {
    drop();
    // Defaults the URI may override (placed before it), then what this engine needs. The
    // keepalives and the user timeout are the kernel's guard on a link that went dead
    // while no call waits; the deadlines below guard the calls.
    const std::string userTimeout = std::to_string(deadlines_.statement.count());
    const char* keywords[] = {"application_name",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              "client_encoding",
                              nullptr};
    const char* values[] = {"tavo-station",      "1",          "10",   "5",    "3",
                            userTimeout.c_str(), uri_.c_str(), "UTF8", nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    if (connection_ == nullptr) throw StoreError(place_ + ": out of memory");
    if (PQstatus(connection_) == CONNECTION_BAD) fail(reason());
    const auto deadline = Clock::now() + deadlines_.connect;
    const std::string late = "no connection within " + spanText(deadlines_.connect);
    // As libpq asks: wait to write first, then as each poll says.
    for (auto polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;
         polled = PQconnectPoll(connection_)) {
        if (polled == PGRES_POLLING_FAILED) fail(reason());
        await(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, late);
    }
    // Sending never blocks either: a long statement goes out as the socket takes it.
    if (PQsetnonblocking(connection_, 1) != 0) fail(reason());
}

bool PostgresConnection::live() const {
    return connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK;
}

void PostgresConnection::drop() {
    PQfinish(connection_);
    connection_ = nullptr;
}

PostgresConnection::Result PostgresConnection::run(const std::string& sql, const Params& params) {
    if (!live()) throw PostgresConnectionLost(place_ + ": the connection is gone");
    const auto deadline = Clock::now() + deadlines_.statement;
    send(sql, params, deadline);
    Result result = collect(deadline);
    if (succeeded(result.get())) return result;
    failed();
}

// libpq's last message on one line: it ends a warning's line, and a report's "store"
// keeps it, where a line end or a tab has no place.
std::string PostgresConnection::reason() const {
    const std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "not connected";
    std::string text;
    for (const char c : message) {
        const bool blank = c == '\n' || c == '\t' || c == '\r' || c == ' ';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void PostgresConnection::send(const std::string& sql, const Params& params, Clock::time_point deadline) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    if (PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0) == 0)
        failed();
    const std::string late = "no answer within " + spanText(deadlines_.statement);
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed == 0) return;
        if (flushed < 0) failed();
        // The server may be sending while it reads: take its answer in meanwhile.
        await(POLLIN | POLLOUT, deadline, late);
        if (PQconsumeInput(connection_) == 0) failed();
    }
}

// Every result of the statement, as PQexec keeps them: the last, or the first error.
PostgresConnection::Result PostgresConnection::collect(Clock::time_point deadline) {
    const std::string late = "no answer within " + spanText(deadlines_.statement);
    Result kept(nullptr, &PQclear);
    for (;;) {
        while (PQisBusy(connection_) != 0) {
            await(POLLIN, deadline, late);
            if (PQconsumeInput(connection_) == 0) failed();
        }
        Result next(PQgetResult(connection_), &PQclear);
        if (next == nullptr) break;
        if (kept == nullptr || succeeded(kept.get())) kept = std::move(next);
    }
    if (kept == nullptr) failed();
    return kept;
}

void PostgresConnection::await(short events, Clock::time_point deadline, const std::string& late) {
    for (;;) {
        if (StopSignal::received() != 0) fail("stopped by signal " + std::to_string(StopSignal::received()));
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) fail(late);
        pollfd wanted{PQsocket(connection_), events, 0};
        const timespec slice = timespecOf(std::min<Clock::duration>(left, stopCheckEvery));
        const int ready = ::ppoll(&wanted, 1, &slice, StopSignal::waitMask());
        // A failed poll (a socket gone bad) is left to the libpq call that follows.
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            if (StopSignal::received() == 0) return;
        }
    }
}

void PostgresConnection::fail(const std::string& reason) {
    drop();
    throw StoreError(place_ + ": " + reason);
}

void PostgresConnection::failed() {
    const std::string why = reason();
    if (PQstatus(connection_) == CONNECTION_BAD) throw PostgresConnectionLost(place_ + ": " + why);
    throw StoreError(place_ + ": " + why);
}
