// Hands arbitrary text to the reader of a set's report, as `db import` reads a folder's
// files: JSON, then the rows every store engine writes. Any input ends in rows, "not a
// report" or a StoreError naming the field; any other exception is a finding, and so
// are rows that leave out what every set has.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "ReportRows.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;

void check(const ReportRows& rows) {
    require(rows.set.verdict == "pass" || rows.set.verdict == "fail" || rows.set.verdict == "incomplete",
            "a set's verdict that is none of pass, fail, incomplete: " + rows.set.verdict);
    require(rows.reportText == nlohmann::json::parse(rows.reportText).dump(),
            "the kept report does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !ReportRows::isReport(document)) return 0;
    try {
        check(ReportRows(document));
    } catch (const StoreError&) {
    } catch (const std::exception& error) {
        fuzzfinding::fail(std::string("ReportRows threw another exception than StoreError: ") + error.what());
    }
    return 0;
}
