/*
 * Groups the rows by colour temperature and gives each group the list of its sets. The rows are
 * walked from the back, which turns the store's newest-first order into oldest first within each
 * list, while the groups themselves come out in the order of their key.
 */
#include "TemperatureTrend.h"

#include <cstddef>
#include <map>
#include <string>
#include <tuple>

#include "SetVerdict.h"

nlohmann::json TemperatureTrend::json(const std::vector<TemperatureRow>& rows) {
    using Key = std::tuple<unsigned, std::string, double, double>;
    // Ordered by choice, then target, then the two tolerances; these are compared exactly, so the
    // slightest change in one makes another entry.
    std::map<Key, nlohmann::json> temperatures;
    // Oldest first.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const TemperatureRow& row = rows[i];
        // The first row of a key creates a null value here, which is how the next step knows to
        // fill in the heading.
        nlohmann::json& temperature =
            temperatures[{row.choice, row.target, row.gainTolerance, row.offsetTolerance}];
        if (temperature.is_null()) {
            temperature = {{"choice", row.choice},
                           {"target", row.target},
                           {"tolerance_duv", {{"gain", row.gainTolerance}, {"offset", row.offsetTolerance}}},
                           {"sets", nlohmann::json::array()}};
        }
        // An incomplete colour temperature has no final reading.
        const nlohmann::json finalDuv =
            row.verdict == SetVerdict::incomplete
                ? nlohmann::json(nullptr)
                : nlohmann::json{{"gain", row.gain.duv}, {"offset", row.offset.duv}};
        temperature["sets"].push_back({{"run", row.runUuid},
                                       {"name", row.setName},
                                       {"serial", row.serial},
                                       {"started", row.setStarted},
                                       {"verdict", row.verdict},
                                       {"words", row.words},
                                       {"final_duv", finalDuv}});
    }
    nlohmann::json list = nlohmann::json::array();
    for (auto& [key, temperature] : temperatures) list.push_back(std::move(temperature));
    return {{"colour_temperatures", list}};
}
