#include "ReportRules.h"

#include <string_view>
#include <vector>

#include "FailureKind.h"
#include "LineFile.h"
#include "PlainText.h"
#include "RunIdentity.h"
#include "SetVerdict.h"

namespace {

using nlohmann::json;

// The longest path Linux opens, as a calibrate's --port is one.
constexpr std::size_t longestPath = 4095;

// The first text of the document, key or value, that holds a control character, by where
// it is ("set.serial"); empty when none does.
std::string controlIn(const json& value, const std::string& where) {
    if (value.is_string()) return PlainText::holdsControl(value.get_ref<const std::string&>()) ? where : "";
    std::string found;
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size() && found.empty(); ++i)
            found = controlIn(value[i], where + "[" + std::to_string(i) + "]");
    }
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (PlainText::holdsControl(key)) return where.empty() ? std::string("a key") : where + ": a key";
            std::string place = where;
            if (!place.empty()) place += '.';
            place += key;
            found = controlIn(item, place);
            if (!found.empty()) break;
        }
    }
    return found;
}

// A label the station writes only when it was given one, never empty.
std::string labelProblem(const json& report, const char* object, const char* key) {
    const json& parent = report[object];
    if (!parent.contains(key)) return {};
    const std::string problem = LineFile::labelProblem(parent[key].get<std::string>());
    return problem.empty() ? problem : std::string(object) + "." + key + ": " + problem;
}

// A calibrate names its set after its port; a line, by its line file.
std::string nameProblem(const SetRow& set) {
    if (set.name == set.port)
        return set.name.size() > longestPath ? "set.name: a port of more than 4095 bytes" : "";
    const std::string problem = LineFile::nameProblem(set.name);
    return problem.empty() ? problem : "set.name: " + problem;
}

// The set's verdict is SetVerdict's rule over its colour temperatures, copies and the
// run's failure, or incomplete for a set that left before its result. A report written
// before a set could end incomplete says fail where the rule says incomplete, and still
// loads.
std::string verdictProblem(const json& report, const ReportRows& rows) {
    const std::string& stored = rows.set.verdict;
    if (rows.set.failureKind == FailureKind::setLeft) {
        if (stored == SetVerdict::incomplete && report.contains("failure")) return {};
        return "verdict: a set that left before its result is incomplete, with its failure";
    }
    std::vector<std::string_view> parts;
    for (const TemperatureRows& temperature : rows.temperatures) parts.emplace_back(temperature.row.verdict);
    for (const CopyCheckRow& copy : rows.copies) parts.emplace_back(copy.verdict);
    const std::string_view rule =
        SetVerdict::of(parts, !rows.temperatures.empty(), report.contains("failure"));
    const bool older = stored == SetVerdict::fail && rule == SetVerdict::incomplete;
    if (stored == rule || older) return {};
    return "verdict: " + stored + " disagrees with the colour temperatures, copies and failure";
}

}  // namespace

std::string ReportRules::problem(const json& report, const ReportRows& rows) {
    if (const std::string where = controlIn(report, ""); !where.empty())
        return where + " holds a control character";
    if (!RunIdentity::isUuid(rows.run.uuid)) return "run.uuid: not a UUID";
    if (rows.mode != "calibrate" && rows.mode != "verify") return "mode: not calibrate or verify";
    for (const std::string& problem :
         {labelProblem(report, "run", "line"), labelProblem(report, "set", "serial"),
          labelProblem(report, "set", "id"), nameProblem(rows.set), verdictProblem(report, rows)})
        if (!problem.empty()) return problem;
    return {};
}
