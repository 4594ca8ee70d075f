#pragma once

#include "Invocation.h"
#include "ResultsArguments.h"

// The results subcommands that read set records: `results sets`, a line a set (or one
// JSON object a set), and `results show`, one set's whole record.
class ResultsRecords {
public:
    static int list(const ResultsArguments& arguments, const Invocation& call);
    static int show(const ResultsArguments& arguments, const Invocation& call);
};
