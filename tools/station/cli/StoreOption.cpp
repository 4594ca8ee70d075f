#include "StoreOption.h"

#include "DefaultStorePath.h"
#include "ResultsStore.h"

void StoreOption::add(CLI::App& subcommand) {
    CLI::Option* db =
        subcommand.add_option("--db", url_, "the results store: sqlite:PATH or postgresql://...")
            ->type_name("URL")
            ->check(CLI::Validator(
                [](const std::string& url) {
                    const bool known = (url.starts_with("sqlite:") && url.size() > 7) ||
                                       url.starts_with("postgresql://") || url.starts_with("postgres://");
                    return known ? std::string() : std::string("needs sqlite:PATH or postgresql://...");
                },
                ""));
    subcommand.add_flag("--no-db", off_, "keep the results in the reports alone")->excludes(db);
}

std::unique_ptr<ResultsRecorder> StoreOption::open(const Invocation& call,
                                                   const std::string& reportDir) const {
    if (off_) return std::make_unique<ResultsRecorder>();
    return std::make_unique<ResultsRecorder>(url_, call.err, reportDir);
}

std::string StoreOption::sqlitePath() const {
    if (off_) return {};
    if (url_.starts_with("sqlite:")) return url_.substr(7);
    if (!url_.empty()) return {};
    try {
        return defaultStorePath();
    } catch (const StoreError&) {
        return {};
    }
}
