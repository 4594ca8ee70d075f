#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ResultsStore.h"
#include "SqlDialect.h"

// A statement and its parameters, in the order the statement names them.
struct BoundSql {
    std::string sql;
    std::vector<std::string> params;
};

// The reads of a query's sets and their colour temperatures, the same for every engine
// in its own dialect: their columns, their order (newest first, from the indexes'
// order, so that neither engine sorts a listing by verdict), and how a row of each is
// read back. A limit counts sets, each with all its colour temperatures. The engine runs
// the statements and hands their rows to the readers, a Row being anything that gives a
// column (from 0) as view(column) (text, empty for NULL), integer(column),
// number(column) (NaN for NULL) and isNull(column), as SqliteStatement does.
class SetQueries {
public:
    // The abandoned rule is taken as of now.
    SetQueries(SetQuery query, const SqlDialect& dialect);

    BoundSql sets() const;
    BoundSql temperatures() const;
    // The summary's two reads, in no order, the limit not taken: every set from its row
    // alone (its totals; an index holds every column it reads), then every colour
    // temperature.
    BoundSql summarySets() const;
    BoundSql summaryTemperatures() const;

    // A row of sets(): its text assigned into set's own strings, which keep their room
    // from one row to the next.
    template <typename Row>
    void readSet(const Row& row, SetRow& set) const;
    template <typename Row>
    static TemperatureRow readTemperature(const Row& row);
    // Rows of the summary's reads: the views hold while the row does.
    template <typename Row>
    SetBrief readSetBrief(const Row& row) const;
    template <typename Row>
    static TemperatureBrief readTemperatureBrief(const Row& row);

private:
    SetQuery query_;
    const SqlDialect& dialect_;
    std::string abandonedBefore_;
};

template <typename Row>
void SetQueries::readSet(const Row& row, SetRow& set) const {
    set.runUuid.assign(row.view(0));
    set.line.assign(row.view(1));
    set.name.assign(row.view(2));
    set.serial.assign(row.view(3));
    set.port.assign(row.view(4));
    set.started.assign(row.view(5));
    set.ended.assign(row.view(6));
    set.failure.assign(row.view(8));
    set.progress.state.assign(row.view(9));
    set.progress.temperature = static_cast<unsigned>(row.integer(10));
    set.progress.readings = static_cast<unsigned>(row.integer(11));
    set.progress.lastDuv.reset();
    if (!row.isNull(12)) set.progress.lastDuv = row.number(12);
    set.progress.at.assign(row.view(13));
    set.failureKind.assign(row.view(14));
    set.id.assign(row.view(15));
    set.verdict.assign(ResultsStore::storedVerdict(row.view(7), row.view(13), row.view(5), abandonedBefore_));
}

template <typename Row>
TemperatureRow SetQueries::readTemperature(const Row& row) {
    TemperatureRow temperature;
    temperature.runUuid = row.view(0);
    temperature.line = row.view(1);
    temperature.setName = row.view(2);
    temperature.serial = row.view(3);
    temperature.setStarted = row.view(4);
    temperature.setEnded = row.view(5);
    temperature.setVerdict = row.view(6);
    temperature.choice = static_cast<unsigned>(row.integer(7));
    temperature.target = row.view(8);
    temperature.gainTolerance = row.number(9);
    temperature.offsetTolerance = row.number(10);
    temperature.verdict = row.view(11);
    temperature.readings = static_cast<unsigned>(row.integer(12));
    for (int i = 0; i < 6; ++i) temperature.words[i] = static_cast<unsigned>(row.integer(13 + i));
    temperature.gain = {row.number(19), row.number(20), row.number(21), row.number(22)};
    temperature.offset = {row.number(23), row.number(24), row.number(25), row.number(26)};
    temperature.setId = row.view(27);
    return temperature;
}

template <typename Row>
SetBrief SetQueries::readSetBrief(const Row& row) const {
    const auto whole = [&](int column) { return static_cast<unsigned>(row.integer(column)); };
    return {row.view(0),
            row.view(1),
            ResultsStore::storedVerdict(row.view(2), row.view(3), row.view(1), abandonedBefore_),
            {whole(4), whole(5), whole(6)},
            row.view(7)};
}

template <typename Row>
TemperatureBrief SetQueries::readTemperatureBrief(const Row& row) {
    return {static_cast<unsigned>(row.integer(0)), row.view(1),   row.number(2), row.number(3), row.view(4),
            static_cast<unsigned>(row.integer(5)), row.number(6), row.number(7)};
}
