/*
 * Turns the store's values and statements into what libpq takes, and its results back into C++
 * values. Parameters go out as text and cells come back as text, so paramOf and the Row readers
 * are counterparts. The session borrows its connection, which must outlive it. A cursor read with
 * each needs an open transaction around it.
 */
#include "PostgresSession.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>

#include "SetWrites.h"

namespace {

// "$n", appended rather than added ("$" + text trips GCC 12's -Wrestrict at -O3).
std::string placeholder(std::size_t n) {
    std::string text(1, '$');
    text.append(std::to_string(n));
    return text;
}

// A shell pattern as an anchored regular expression: * any text, ? one character,
// [...] a class ([!...] its complement), everything else itself.
std::string globRegex(const std::string& glob) {
    std::string regex = "^";
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        if (c == '*') {
            regex += ".*";
        } else if (c == '?') {
            regex += '.';
        } else if (c == '[' && glob.find(']', i + 1) != std::string::npos) {
            const std::size_t close = glob.find(']', i + 2);
            std::string members = glob.substr(i + 1, close - i - 1);
            if (!members.empty() && members[0] == '!') members[0] = '^';
            regex += '[' + members + ']';
            i = close;
        } else if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c))) {
            // Punctuation is escaped so that it stands for itself. Letters and digits are not, as
            // a backslash before them can carry a meaning of its own, nor are bytes from 0x80 up,
            // which belong to UTF-8 characters. TV-4* becomes ^TV\-4.*$.
            regex += '\\';
            regex += c;
        } else {
            regex += c;
        }
    }
    return regex + '$';
}

std::string asSelected(const std::string& columns) { return columns; }

}  // namespace

const SqlDialect PostgresSession::dialect{placeholder, " ~ ", globRegex, asSelected};

std::string_view PostgresSession::Row::view(int column) const {
    // PQgetvalue points into the result, so the view dies with it. NULL reads as an empty view;
    // isNull tells the two apart.
    return {PQgetvalue(result_.get(), row_, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
}

long long PostgresSession::Row::integer(int column) const {
    return isNull(column) ? 0 : std::strtoll(PQgetvalue(result_.get(), row_, column), nullptr, 10);
}

double PostgresSession::Row::number(int column) const {
    return isNull(column) ? std::numeric_limits<double>::quiet_NaN()
                          : std::strtod(PQgetvalue(result_.get(), row_, column), nullptr);
}

bool PostgresSession::Row::isNull(int column) const { return PQgetisnull(result_.get(), row_, column) == 1; }

PostgresConnection::Param PostgresSession::paramOf(const StoreValue& value) {
    return std::visit(
        [](const auto& given) -> PostgresConnection::Param {
            using Given = std::decay_t<decltype(given)>;
            if constexpr (std::is_same_v<Given, std::nullptr_t>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<Given, std::string>) {
                return given;
            } else {
                // 32 characters hold the longest 64-bit integer (20) and the longest double in
                // shortest form (24). to_chars writes the fewest digits that read back the same:
                // 0.1 goes out as 0.1.
                char text[32];
                const auto end = std::to_chars(std::begin(text), std::end(text), given).ptr;
                return std::string(text, end);
            }
        },
        value);
}

PostgresSession::Params PostgresSession::paramsOf(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

int PostgresSession::rowsOf(const Result& result) { return PQntuples(result.get()); }

bool PostgresSession::changedAny(const Result& result) {
    // PQcmdTuples gives the count as text. PostgreSQL counts a row the WHERE matched even when its
    // new values equal the old.
    return std::string_view(PQcmdTuples(result.get())) != "0";
}

void PostgresSession::rollback() {
    if (!connection_.live()) return;
    try {
        connection_.run("ROLLBACK");
    } catch (const StoreError&) {
        // The first failure is the one the caller hears of.
    }
}

PostgresSession::Result PostgresSession::insert(const StoreInsert& rows, const std::string& tail) {
    // Flattened row by row, the order the statement's $n must follow: with two rows of three
    // values, the second row starts at $4.
    Params params;
    for (const StoreValues& row : rows.rows)
        for (const StoreValue& value : row) params.push_back(paramOf(value));
    return run(rows.sql(rows.rows.size(), dialect) + tail, params);
}

void PostgresSession::each(const std::string& sql, const std::vector<std::string>& params,
                           const std::function<void(const Row&)>& row) {
    // The cursor's name is fixed, so row must not start another each on this connection.
    run("DECLARE tavo_rows NO SCROLL CURSOR FOR " + sql, paramsOf(params));
    for (;;) {
        // 25000 rows take four fetches: 10000, 10000, 5000 and an empty one that ends the loop.
        const Result batch = run("FETCH 10000 FROM tavo_rows");
        const int rows = rowsOf(batch);
        if (rows == 0) break;
        for (int i = 0; i < rows; ++i) row(Row(batch, i));
    }
    // Frees the name for the next each in the same transaction; after a throw the rollback closes
    // the cursor.
    run("CLOSE tavo_rows");
}
