#pragma once

#include <string>
#include <vector>

#include "LineBoard.h"
#include "LineSource.h"

// The running line in this process, from its board's snapshot: the server reads a copy
// and never holds up a set's thread. A set's report is the file the line wrote for it.
class BoardSource : public LineSource {
public:
    // ports: each set's, in the board's order.
    BoardSource(const LineBoard& board, std::vector<std::string> ports);

    std::vector<SetRow> line() override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    std::optional<nlohmann::json> report(const SetRow& set) override;

private:
    const LineBoard& board_;
    const std::vector<std::string> ports_;
};
