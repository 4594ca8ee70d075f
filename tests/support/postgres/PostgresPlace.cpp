/*
 * Gives each store under test its own PostgreSQL database and runs plain SQL against it. The
 * places share one server, created on first use, and differ only in the database name and the URI
 * that comes from it. Failures to connect or to run a statement surface as std::runtime_error with
 * libpq's message.
 */
#include "PostgresPlace.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "PostgresServer.h"

namespace storetest {
namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A function-local static is built on the first call and destroyed at process exit. Should its
// constructor throw, the next call tries again.
tavotest::PostgresServer& server() {
    static tavotest::PostgresServer shared;
    return shared;
}

// One connection for each call, closed at once, so that none is open while the store
// under test works, nor across a fork.
Result query(const std::string& uri, const std::string& sql) {
    const Connection connection(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error(std::string("postgresql: ") + PQerrorMessage(connection.get()));
    }
    // A PGresult stays valid after its connection is closed, so it can be returned.
    Result result(PQexec(connection.get(), sql.c_str()), &PQclear);
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("postgresql: " + sql + ": " + PQerrorMessage(connection.get()));
    }
    return result;
}

class PostgresPlace : public StorePlace {
public:
    PostgresPlace() {
        // Counted across the process, so places get engine_1, engine_2 and so on, and no two share
        // a database.
        static int databases = 0;
        uri_ = server().createDatabase("engine_" + std::to_string(++databases));
    }
    std::string url() const override { return uri_; }
    void execute(const std::string& sql) override { query(uri_, sql); }
    long long count(const std::string& sql) override {
        const Result result = query(uri_, sql);
        // Values arrive as text. No row gives 0, and so does an SQL NULL, which libpq returns as
        // an empty string.
        return PQntuples(result.get()) == 0 ? 0 : std::atoll(PQgetvalue(result.get(), 0, 0));
    }

private:
    std::string uri_;
};

}  // namespace

std::unique_ptr<StorePlace> postgresPlace() { return std::make_unique<PostgresPlace>(); }

}  // namespace storetest
