#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ResultsStore.h"

struct pg_conn;
struct pg_result;

// How long the PostgreSQL engine waits for its server: a server that accepts and never
// answers (frozen, or behind a dead link) must not hold a station's line or its stop.
struct PostgresDeadlines {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds statement{10000};
};

// A connection the server or the network dropped: worth one new connection.
class PostgresConnectionLost : public StoreError {
public:
    using StoreError::StoreError;
};

// One libpq connection used only through its non-blocking calls, each wait on its socket
// bounded by a deadline and ended by a stop signal. A wait that passes its deadline or is
// stopped drops the connection, so that the next call connects anew, and throws
// StoreError. No cancel request is sent first: libpq's PQcancel waits on the very server
// that does not answer, with no deadline of its own, and the server rolls back an open
// transaction once it sees the connection gone.
class PostgresConnection {
public:
    using Param = std::optional<std::string>;  // none binds NULL
    using Params = std::vector<Param>;
    using Result = std::unique_ptr<pg_result, void (*)(pg_result*)>;

    // place names the store in every message; nothing is connected yet.
    PostgresConnection(std::string uri, std::string place, PostgresDeadlines deadlines);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // A new connection in place of any other. Throws StoreError.
    void open();
    bool live() const;
    void drop();

    // One statement, its values bound. Throws PostgresConnectionLost when the connection
    // went down under it, StoreError on any other failure, the server's reason included.
    Result run(const std::string& sql, const Params& params = {});
    // libpq's last message on the connection, without its line end.
    std::string reason() const;

private:
    using Clock = std::chrono::steady_clock;

    void send(const std::string& sql, const Params& params, Clock::time_point deadline);
    Result collect(Clock::time_point deadline);
    // Waits until the socket is ready for events; a stop or the deadline throws.
    void await(short events, Clock::time_point deadline, const std::string& late);
    [[noreturn]] void fail(const std::string& reason);
    // The connection's failure: lost when the connection is down.
    [[noreturn]] void failed();

    std::string uri_;
    std::string place_;
    PostgresDeadlines deadlines_;
    pg_conn* connection_ = nullptr;
};
