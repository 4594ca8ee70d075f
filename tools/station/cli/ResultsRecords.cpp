#include "ResultsRecords.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "Counted.h"
#include "RunIdentity.h"
#include "SetJsonLine.h"

namespace {

nlohmann::json setJson(const SetRow& set) {
    return {{"name", set.name},       {"id", set.idOrName()},   {"serial", set.serial},
            {"verdict", set.verdict}, {"started", set.started}, {"ended", set.ended},
            {"line", set.line},       {"run", set.runUuid},     {"port", set.port},
            {"failure", set.failure}};
}

// The records the key names, newest first, and what it named them by.
std::pair<std::vector<SetRow>, std::string> recordsOf(ResultsStore& store, const std::string& key) {
    const std::size_t slash = key.find('/');
    const bool runAndName = slash != std::string::npos && RunIdentity::isUuid(key.substr(0, slash));
    if (!runAndName) {
        SetQuery bySerial;
        bySerial.serial = key;
        std::vector<SetRow> found = store.sets(bySerial);
        if (!found.empty()) return {found, "serial " + key};
    }
    // A name is matched exactly, whatever pattern characters it holds; so is a run.
    std::vector<SetRow> found;
    std::string named = "name " + key;
    for (SetRow& set : store.sets(SetQuery{})) {
        if (runAndName && set.runUuid == key.substr(0, slash) &&
            (set.name == key.substr(slash + 1) || set.idOrName() == key.substr(slash + 1))) {
            found.push_back(std::move(set));
        } else if (!runAndName && (set.name == key || set.runUuid == key)) {
            if (set.runUuid == key) named = "run " + key;
            found.push_back(std::move(set));
        }
    }
    return {found, named};
}

}  // namespace

int ResultsRecords::list(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = arguments.query();
    const auto store = arguments.open();
    const bool json = arguments.wantsJson(call);
    std::string out;
    std::size_t count = 0;
    store->eachSet(filter, [&](const SetRow& set) {
        ++count;
        if (out.size() > 65536) {
            call.out << ResultsArguments::shown(out);
            out.clear();
        }
        if (json) {
            writeSetLine(out, set);
            return;
        }
        out.append(set.started).append("  ").append(set.ended.empty() ? std::string(24, ' ') : set.ended);
        out.append("  ").append(set.verdict);
        out.append(set.verdict.size() < 10 ? 10 - set.verdict.size() : 1, ' ').append(set.name);
        if (!set.serial.empty()) out.append(" (").append(set.serial).append(")");
        if (!set.line.empty()) out.append(" line ").append(set.line);
        out.append(" run ").append(set.runUuid);
        if (!set.failure.empty()) out.append(": ").append(set.failure);
        out += '\n';
    });
    if (!json) out.append(Counted::of(count, "set", "sets")).append("\n");
    call.out << ResultsArguments::shown(out);
    return 0;
}

int ResultsRecords::show(const ResultsArguments& arguments, const Invocation& call) {
    const auto store = arguments.open();
    const auto [records, named] = recordsOf(*store, arguments.key);
    if (records.empty()) ResultsArguments::failed("results show: no set record is " + arguments.key);
    const SetRow& newest = records.front();
    const std::size_t others = records.size() - 1;
    const std::optional<nlohmann::json> report = store->report(newest.runUuid, newest.idOrName());
    if (arguments.wantsJson(call)) {
        call.out << ResultsArguments::shown(
                        nlohmann::json{{"others", others},
                                       {"set", setJson(newest)},
                                       {"report", report ? *report : nlohmann::json(nullptr)}}
                            .dump())
                 << "\n";
        return 0;
    }
    std::ostringstream text;
    text << "set " << newest.name << (newest.serial.empty() ? "" : " (serial " + newest.serial + ")")
         << " of run " << newest.runUuid << (newest.line.empty() ? "" : ", line " + newest.line) << ": "
         << newest.verdict << ", started " << newest.started
         << (newest.ended.empty() ? "" : ", ended " + newest.ended) << "\n";
    if (others > 0)
        text << "the newest of " << records.size() << " records of " << named << "; " << others << " other"
             << (others == 1 ? "" : "s") << " not shown (results sets lists them)\n";
    if (report) {
        text << report->dump(2) << "\n";
    } else {
        text << "no report: the set has not ended\n";
    }
    call.out << ResultsArguments::shown(text.str());
    return 0;
}
