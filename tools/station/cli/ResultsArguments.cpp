#include "ResultsArguments.h"

#include "IsoTime.h"
#include "PlainText.h"
#include "StationError.h"

namespace {

// A --since or --until bound in the store's text; one that names no time is a usage
// error naming the option.
std::string storeBound(const std::string& option, const std::string& text, IsoTime::Edge edge) {
    try {
        return IsoTime::format(IsoTime::bound(text, edge));
    } catch (const IsoTimeError& error) {
        Invocation::usage(option + " " + text + ": " + error.what());
    }
}

}  // namespace

SetQuery ResultsArguments::query() const {
    SetQuery query;
    if (!since.empty()) query.since = storeBound("--since", since, IsoTime::Edge::Start);
    if (!until.empty()) query.until = storeBound("--until", until, IsoTime::Edge::End);
    if (!query.since.empty() && !query.until.empty() && query.until <= query.since)
        Invocation::usage("--until " + until + " is before --since " + since);
    query.line = line;
    query.verdict = verdict;
    query.nameGlob = nameGlob;
    query.serial = serial;
    return query;
}

std::unique_ptr<ResultsStore> ResultsArguments::open() const {
    try {
        return store.open(StoreOpening::ExistingOnly);
    } catch (const StoreError& error) {
        failed("results store: " + std::string(error.what()));
    }
}

void ResultsArguments::failed(const std::string& message) {
    throw StationError(ExitStatus::Refused, message);
}

std::string ResultsArguments::shown(const std::string& text) { return PlainText::visible(text); }
