#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace tavotest {

// Every line of out as JSON, as the station's --json writes its records; a line that is
// not one fails the test.
inline std::vector<nlohmann::json> jsonRecords(const std::string& out) {
    std::vector<nlohmann::json> parsed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        try {
            parsed.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& error) {
            ADD_FAILURE() << "not a JSON record: " << line << " (" << error.what() << ")";
        }
    }
    return parsed;
}

// A JSON file, such as a calibration report; throws when it is not one.
inline nlohmann::json readJsonFile(const std::string& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

}  // namespace tavotest
