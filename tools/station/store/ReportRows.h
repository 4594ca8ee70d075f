#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ResultsStore.h"

// One reading as the tables keep it: a step of a colour temperature's loop, or the
// reading of a copy check.
struct ReadingRow {
    unsigned choice = 0;
    std::string level;  // "gain" or "offset"
    double levelPercent = 0;
    unsigned words[6] = {};  // R, G, B gain then R, G, B offset
    double X = 0, Y = 0, Z = 0;
    double x = 0, y = 0, duv = 0;
    bool copyCheck = false;
};

// One colour temperature of a report: its row, what the row type leaves out, and its
// path of readings in order.
struct TemperatureRows {
    TemperatureRow row;
    double targetX = 0, targetY = 0;
    std::string reason;  // empty when it passed
    unsigned copyChecks = 0;
    std::vector<ReadingRow> path;
};

struct CopyCheckRow {
    unsigned source = 0;
    unsigned choice = 0;
    std::string verdict;
    std::string reason;                 // empty when it passed
    std::optional<ReadingRow> reading;  // none when the copy did not finish
};

// An ended set's report taken apart into the rows every engine writes in one
// transaction: its run, its set, its colour temperatures with their readings, its copy
// checks, and the report's own text, kept so that it reads back as it was recorded.
class ReportRows {
public:
    // Throws StoreError naming the field that is missing or of the wrong kind.
    explicit ReportRows(const nlohmann::json& report);

    // Whether a JSON document is a set's report (it has "run" and "set" objects), so
    // that a folder's other files are told apart from broken reports.
    static bool isReport(const nlohmann::json& document);

    RunRecord run;
    SetRow set;  // ended, with the report's verdict and failure
    std::string mode;
    std::vector<TemperatureRows> temperatures;
    std::vector<CopyCheckRow> copies;
    std::string reportText;

    // The set's totals over its colour temperatures.
    SetTotals totals() const;
    // What the set's row shows of its result in place of its last progress: every loop
    // reading, and the final Δu′v′ furthest out of its tolerance (none when no level was
    // read) with its colour temperature.
    SetProgress outcome() const;
};
