// Hands arbitrary text to the reader of a set's report, as `db import` reads a folder's
// files: JSON, then the rows every store engine writes, then the rules of what the
// station writes. Any input ends in rows, "not a report", a StoreError naming the field
// or a rule's problem; any other exception is a finding, and so are rows that leave out
// what every set has, and a report taken that holds what the station never writes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "JsonText.h"
#include "LineFile.h"
#include "PlainText.h"
#include "ReportRows.h"
#include "ReportRules.h"
#include "RunIdentity.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;

void check(const ReportRows& rows) {
    require(rows.set.verdict == "pass" || rows.set.verdict == "fail" || rows.set.verdict == "incomplete",
            "a set's verdict that is none of pass, fail, incomplete: " + rows.set.verdict);
    require(rows.reportText == nlohmann::json::parse(rows.reportText).dump(),
            "the kept report does not read back");
}

// What a report `db import` takes may not hold, checked apart from the rules' own code.
void checkTaken(const nlohmann::json& report, const ReportRows& rows) {
    for (const std::string* text : {&rows.run.uuid, &rows.run.line, &rows.set.name, &rows.set.serial,
                                    &rows.set.port, &rows.set.failure, &rows.run.meterKind})
        require(!PlainText::holdsControl(*text), "a control character taken: " + PlainText::visible(*text));
    require(RunIdentity::isUuid(rows.run.uuid), "a run that is no UUID taken: " + rows.run.uuid);
    require(rows.set.name == rows.set.port || LineFile::nameProblem(rows.set.name).empty(),
            "a line's set name the line file refuses taken: " + PlainText::visible(rows.set.name));
    require(rows.set.serial.empty() || LineFile::labelProblem(rows.set.serial).empty(),
            "a serial the line file refuses taken: " + PlainText::visible(rows.set.serial));
    const bool allPassed = !rows.temperatures.empty() &&
                           std::all_of(rows.temperatures.begin(), rows.temperatures.end(),
                                       [](const TemperatureRows& t) { return t.row.verdict == "pass"; }) &&
                           std::all_of(rows.copies.begin(), rows.copies.end(),
                                       [](const CopyCheckRow& c) { return c.verdict == "pass"; });
    const bool passed = allPassed && !report.contains("failure");
    require(rows.set.verdict == (passed ? "pass" : "fail"),
            "a verdict its colour temperatures contradict taken: " + rows.set.verdict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    try {
        document = JsonText::parse(text);
    } catch (const JsonTextError&) {
        return 0;
    }
    if (!ReportRows::isReport(document)) return 0;
    try {
        const ReportRows rows(document);
        check(rows);
        if (ReportRules::problem(document, rows).empty()) checkTaken(document, rows);
    } catch (const StoreError&) {
    } catch (const std::exception& error) {
        fuzzfinding::fail(std::string("reading a report threw another exception than StoreError: ") +
                          error.what());
    }
    return 0;
}
