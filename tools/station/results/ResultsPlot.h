#pragma once

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ResultsStore.h"

// A line's results drawn as SVG: the yield of each hour (the sets that ended in it), and
// per colour temperature a histogram of the final Δu′v′ at each level against its
// tolerance and the trend of each of the six final words over the sets in the order
// they started, so that a new panel lot shows as a step. Long trends are drawn as the
// means of runs of consecutive sets. Every text from the store is escaped.
//
// Rows are added one at a time, so that a whole history is drawn without holding it.
class ResultsPlot {
public:
    void add(const SetRow& set);
    void add(const TemperatureRow& row);

    std::string svg() const;
    // Written whole or not at all; throws std::runtime_error naming the file.
    void write(const std::string& path) const;

private:
    struct Hour {
        unsigned ended = 0, passed = 0;
    };
    struct Words {
        std::string started;
        std::array<unsigned, 6> words{};
    };
    struct Temperature {
        std::string target;
        double gainTolerance = 0, offsetTolerance = 0;
        std::vector<double> gain, offset;
        std::vector<Words> words;
    };

    std::string yieldPerHour(double top) const;
    std::string histogram(const std::string& title, const std::vector<double>& values, double tolerance,
                          double left, double top) const;
    std::string trend(const Temperature& temperature, double top) const;

    std::map<std::string, Hour> hours_;  // "2026-12-25T19"
    std::map<std::tuple<unsigned, std::string, double, double>, Temperature> temperatures_;
};
