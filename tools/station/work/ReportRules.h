#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "ReportRows.h"

// Whether a set's report is one the station writes, for `db import`, which takes
// reports from folders anyone may fill: its run a UUID, a line's set named and
// serialled by the line file's rules and a calibrate's named after its port, no text
// holding a control character (a terminal that lists the sets would act on it), and
// its verdict the one its colour temperatures, copies and failure give.
class ReportRules {
public:
    // What is wrong with the report that rows were read from; empty when nothing is.
    static std::string problem(const nlohmann::json& report, const ReportRows& rows);
};
