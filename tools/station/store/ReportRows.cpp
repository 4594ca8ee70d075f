#include "ReportRows.h"

#include <cmath>
#include <utility>

#include "FailureKind.h"
#include "SetVerdict.h"

namespace {

using nlohmann::json;

// Joins the path and the key with a dot only when there is a path: "run" and "uuid" give "report:
// run.uuid is missing or not text", while a top-level key stands alone. Because it never returns,
// the readers below may use the iterator straight after their check.
[[noreturn]] void missing(const std::string& where, const char* key, const char* kind) {
    throw StoreError("report: " + where + (where.empty() ? "" : ".") + key + " is missing or not " + kind);
}

// The result refers into parent and copies nothing, so parent must outlive it.
const json& object(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !found->is_object()) missing(where, key, "an object");
    return *found;
}

// An object, or null where the report has nothing to give.
const json& objectOrNull(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    // The key itself must be there: null is an answer, an absent key is an error.
    if (found == parent.end() || !(found->is_object() || found->is_null()))
        missing(where, key, "an object or null");
    return *found;
}

const json& array(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !found->is_array()) missing(where, key, "an array");
    return *found;
}

std::string text(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !found->is_string()) missing(where, key, "text");
    return found->get<std::string>();
}

// A field the report leaves out when it has nothing to say: empty then.
std::string optionalText(const json& parent, const std::string& where, const char* key) {
    // Only an absent key gives empty text. A key that is present with null or a number still
    // throws.
    return parent.contains(key) ? text(parent, where, key) : std::string();
}

double number(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    // A json value built in memory can hold NaN or infinity and still count as a number, so
    // finiteness is tested separately.
    if (found == parent.end() || !found->is_number() || !std::isfinite(found->get<double>()))
        missing(where, key, "a number");
    return found->get<double>();
}

bool isCount(const json& value) {
    // The largest value a 32-bit unsigned holds. Without this bound 4294967296 would pass and then
    // wrap to 0 in count() and words().
    constexpr long long most = 0xffffffffLL;
    // The library keeps signed and unsigned integers as different kinds, so a count may arrive as
    // either. The unsigned kind is tested first, since reading a huge one as signed could turn it
    // negative. A float such as 6.0 is neither, and is refused.
    if (value.is_number_unsigned()) return value.get<unsigned long long>() <= most;
    return value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= most;
}

unsigned count(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !isCount(*found)) missing(where, key, "a whole number");
    return found->get<unsigned>();
}

bool flag(const json& parent, const std::string& where, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !found->is_boolean()) missing(where, key, "true or false");
    return found->get<bool>();
}

void words(const json& parent, const std::string& where, const char* key, unsigned (&out)[6]) {
    const json& list = array(parent, where, key);
    // The size is checked before any element is read, so a short list is refused, not read past
    // its end, and a long one is not cut.
    if (list.size() != 6) missing(where, key, "six words");
    for (std::size_t i = 0; i < 6; ++i) {
        if (!isCount(list[i])) missing(where, key, "six words");
        out[i] = list[i].get<unsigned>();
    }
}

std::string verdict(const json& parent, const std::string& where) {
    std::string value = text(parent, where, "verdict");
    if (!SetVerdict::isEnded(value)) missing(where, "verdict", "a verdict");
    return value;
}

ReadingRow reading(const json& entry, const std::string& where) {
    ReadingRow row;
    row.choice = count(entry, where, "choice");
    row.level = text(entry, where, "level");
    if (row.level != "gain" && row.level != "offset") missing(where, "level", "gain or offset");
    row.levelPercent = number(entry, where, "level_percent");
    words(entry, where, "words", row.words);
    row.X = number(entry, where, "X");
    row.Y = number(entry, where, "Y");
    row.Z = number(entry, where, "Z");
    row.x = number(entry, where, "x");
    row.y = number(entry, where, "y");
    row.duv = number(entry, where, "duv");
    row.copyCheck = flag(entry, where, "copy_check");
    return row;
}

bool isZero(const json& parent, const char* key) {
    const auto found = parent.find(key);
    return found != parent.end() && found->is_number() && found->get<double>() == 0;
}

// How reports of earlier stations wrote a level left without a final reading: at x 0,
// y 0, with no ΔE2000 to give.
bool isOldNoFinal(const json& entry) {
    const auto de = entry.find("de2000");
    return entry.is_object() && de != entry.end() && de->is_null() && isZero(entry, "x") &&
           isZero(entry, "y");
}

// A level without a final reading (null) has NaN in every figure.
TemperatureRow::Level level(const json& entry, const std::string& where) {
    if (entry.is_null() || isOldNoFinal(entry))
        return {TemperatureRow::none, TemperatureRow::none, TemperatureRow::none, TemperatureRow::none};
    return {number(entry, where, "x"), number(entry, where, "y"), number(entry, where, "duv"),
            number(entry, where, "de2000")};
}

TemperatureRows temperature(const json& entry, const std::string& where, const SetRow& set) {
    TemperatureRows rows;
    TemperatureRow& row = rows.row;
    row.runUuid = set.runUuid;
    row.line = set.line;
    row.setId = set.id;
    row.setName = set.name;
    row.serial = set.serial;
    row.setStarted = set.started;
    row.setEnded = set.ended;
    row.setVerdict = set.verdict;
    row.choice = count(entry, where, "choice");
    const json& target = object(entry, where, "target");
    row.target = text(target, where + ".target", "text");
    rows.targetX = number(target, where + ".target", "x");
    rows.targetY = number(target, where + ".target", "y");
    const json& tolerance = object(entry, where, "tolerance_duv");
    row.gainTolerance = number(tolerance, where + ".tolerance_duv", "gain");
    row.offsetTolerance = number(tolerance, where + ".tolerance_duv", "offset");
    row.verdict = verdict(entry, where);
    row.readings = count(entry, where, "reads");
    words(entry, where, "words", row.words);
    row.gain = level(objectOrNull(entry, where, "final"), where + ".final");
    row.offset = level(objectOrNull(entry, where, "final_offset"), where + ".final_offset");
    rows.reason = optionalText(entry, where, "reason");
    rows.copyChecks = count(entry, where, "copy_checks");
    const json& path = array(entry, where, "path");
    for (std::size_t i = 0; i < path.size(); ++i)
        rows.path.push_back(reading(path[i], where + ".path[" + std::to_string(i) + "]"));
    return rows;
}

CopyCheckRow copy(const json& entry, const std::string& where) {
    CopyCheckRow row;
    row.source = count(entry, where, "source");
    row.choice = count(entry, where, "choice");
    row.verdict = verdict(entry, where);
    row.reason = optionalText(entry, where, "reason");
    // Without the key the optional stays empty. Once the key is there it must be a whole reading,
    // and null is refused.
    if (entry.contains("reading")) row.reading = reading(object(entry, where, "reading"), where + ".reading");
    return row;
}

RunRecord runOf(const json& report) {
    const json& run = object(report, "", "run");
    const json& meter = object(run, "run", "meter");
    RunRecord record;
    record.uuid = text(run, "run", "uuid");
    // text() accepts an empty string, but a run needs a uuid because its set and temperature rows
    // carry it to say which run they belong to.
    if (record.uuid.empty()) missing("run", "uuid", "a UUID");
    record.line = optionalText(run, "run", "line");
    record.started = text(run, "run", "started");
    record.stationHost = text(run, "run", "station_host");
    record.toolVersion = text(run, "run", "tool_version");
    record.recipeDigest = text(run, "run", "recipe_digest");
    // The recipe is kept as compact JSON text written anew from the parsed object, so spacing in
    // the source is not preserved.
    record.recipeText = object(report, "", "recipe").dump();
    record.meterKind = text(meter, "run.meter", "kind");
    record.meterClass = optionalText(meter, "run.meter", "class");
    record.meterSerial = optionalText(meter, "run.meter", "serial");
    return record;
}

SetRow setOf(const json& report, const RunRecord& run) {
    const json& set = object(report, "", "set");
    SetRow row;
    row.runUuid = run.uuid;
    row.line = run.line;
    row.name = text(set, "set", "name");
    if (row.name.empty()) missing("set", "name", "a name");
    // A report of a station before set ids is keyed by its name.
    row.id = optionalText(set, "set", "id");
    if (row.id.empty()) row.id = row.name;
    row.serial = optionalText(set, "set", "serial");
    row.port = optionalText(set, "set", "port");
    row.started = text(set, "set", "started");
    row.ended = text(set, "set", "ended");
    row.verdict = verdict(report, "");
    row.failure = optionalText(report, "", "failure");
    row.failureKind = optionalText(report, "", "failure_kind");
    if (!row.failureKind.empty() && !FailureKind::isWord(row.failureKind))
        missing("", "failure_kind", "a failure kind");
    return row;
}

}  // namespace

ReportRows::ReportRows(const json& report) {
    if (!report.is_object()) throw StoreError("report: not a JSON object");
    run = runOf(report);
    set = setOf(report, run);
    mode = text(report, "", "mode");
    const json& list = array(report, "", "colour_temperatures");
    for (std::size_t i = 0; i < list.size(); ++i)
        temperatures.push_back(temperature(list[i], "colour_temperatures[" + std::to_string(i) + "]", set));
    const json& checks = array(report, "", "copies");
    for (std::size_t i = 0; i < checks.size(); ++i)
        copies.push_back(copy(checks[i], "copies[" + std::to_string(i) + "]"));
    // The set's failure is the run's, or else the first thing that did not pass; then
    // what the run could not write, beside any verdict (as the line's board says it).
    for (const auto& temperature : temperatures)
        if (set.failure.empty()) set.failure = temperature.reason;
    for (const auto& check : copies)
        if (set.failure.empty()) set.failure = check.reason;
    if (report.contains("problems")) {
        const json& problems = array(report, "", "problems");
        for (std::size_t i = 0; i < problems.size(); ++i) {
            if (!problems[i].is_string())
                missing("", ("problems[" + std::to_string(i) + "]").c_str(), "text");
            set.failure += (set.failure.empty() ? "" : "; ") + problems[i].get<std::string>();
        }
    }
    reportText = report.dump();
}

// Looks only at these two keys, so a document that passes can still make the constructor throw.
// The contains() tests must come first, because indexing a const json needs the key to exist.
bool ReportRows::isReport(const json& document) {
    return document.is_object() && document.contains("run") && document["run"].is_object() &&
           document.contains("set") && document["set"].is_object();
}

SetProgress ReportRows::outcome() const {
    SetProgress figures;
    figures.readings = totals().readings;
    double furthest = -1;
    for (const TemperatureRows& temperature : temperatures) {
        const TemperatureRow& row = temperature.row;
        for (const auto& [level, tolerance] :
             {std::pair{row.gain, row.gainTolerance}, std::pair{row.offset, row.offsetTolerance}}) {
            if (!level.read()) continue;
            const double share = tolerance > 0 ? level.duv / tolerance : level.duv;
            if (share <= furthest) continue;
            furthest = share;
            figures.temperature = row.choice;
            figures.lastDuv = level.duv;
        }
    }
    return figures;
}

// Worked out afresh from the temperatures at each call; copy checks add nothing to it.
SetTotals ReportRows::totals() const {
    SetTotals totals;
    for (const TemperatureRows& temperature : temperatures)
        totals.add(temperature.row.verdict, temperature.row.readings);
    return totals;
}
