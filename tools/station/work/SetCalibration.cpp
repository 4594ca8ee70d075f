#include "SetCalibration.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "CalibrationPlot.h"
#include "CalibrationReport.h"
#include "Colour.h"
#include "StationLink.h"
#include "StopSignal.h"

namespace {

std::string wordsText(const whitebalance::Words& words) {
    std::string text;
    for (const auto word : words) {
        if (!text.empty()) text += ' ';
        text += std::to_string(word);
    }
    return text;
}

// A final reading is taken at a level of the recipe, which is above 0; a level of 0
// is the reading never taken.
std::string finalText(const char* name, const CalibrationReading& reading, double tolerance,
                      const whitebalance::Chromaticity& target) {
    char text[160];
    if (reading.levelPercent <= 0) {
        std::snprintf(text, sizeof text, "    %-6s  not read at the final words\n", name);
    } else {
        std::snprintf(text, sizeof text,
                      "    %-6s %3.0f %%  x %.4f y %.4f  Δu′v′ %.4f (tolerance %.4f)  ΔE2000 %.2f\n", name,
                      reading.levelPercent, reading.xy.x, reading.xy.y, reading.duv, tolerance,
                      colour::deltaE2000(reading.xy, target));
    }
    return text;
}

const char* verdict(bool passed) { return passed ? "pass" : "fail"; }

std::string readingsText(const TemperatureResult& temperature) {
    std::string text = std::to_string(temperature.reads) + " readings";
    if (temperature.copyChecks > 0)
        text += " (then " + std::to_string(temperature.copyChecks) + " copy checks)";
    return text;
}

}  // namespace

SetCalibration::SetCalibration(Station& station, const StationSecrets& secrets, const Recipe& recipe,
                               Meter& meter, PatternGenerator& pattern)
    : station_(station), secrets_(secrets), recipe_(recipe), meter_(meter), pattern_(pattern) {}

void SetCalibration::record(JsonLog& log, std::string set) {
    station_.observe(log.commands(set));
    log_ = &log;
    set_ = std::move(set);
}

SetCalibration::Ending SetCalibration::run(const Outputs& outputs) {
    Ending ending;
    StationLink link(station_, secrets_);
    const auto onReading = [this](const CalibrationReading& reading) {
        if (log_) log_->write(set_, "reading", CalibrationReport::reading(reading));
        if (onReading_) onReading_(reading);
    };
    try {
        link.unlock();
        ending.result = Calibrator(recipe_, link, meter_, pattern_, onReading, {recipe_.meterNoise}).run();
    } catch (const LinkError& error) {
        ending.result.failure = error.what();
    }
    if (ending.result.passed) {
        ending.status = ExitStatus::Done;
    } else if (!ending.result.failure.empty() && StopSignal::received() != 0) {
        // Whichever wait it ended (the set's, the meter's), a run a stop signal ended is
        // stopped, not failed.
        ending.status = ExitStatus::Interrupted;
    } else if (!ending.result.failure.empty() && link.failure()) {
        ending.status = *link.failure();
    }
    ending.problems = write(ending.result, outputs);
    // A pass whose report is lost is no pass for the line.
    if (!ending.problems.empty() && ending.status == ExitStatus::Done) ending.status = ExitStatus::Refused;
    if (log_) recordResult(*log_, set_, ending, outputs);
    return ending;
}

std::vector<std::string> SetCalibration::write(const CalibrationResult& result, const Outputs& outputs) {
    std::vector<std::string> problems;
    try {
        if (!outputs.report.empty()) CalibrationReport(result).write(outputs.report);
    } catch (const std::runtime_error& error) {
        problems.emplace_back(error.what());
    }
    try {
        if (!outputs.plot.empty()) CalibrationPlot(result).write(outputs.plot);
    } catch (const std::runtime_error& error) {
        problems.emplace_back(error.what());
    }
    return problems;
}

void SetCalibration::printTable(const CalibrationResult& result, std::ostream& out) {
    for (const TemperatureResult& temperature : result.temperatures) {
        out << "colour-temp " << temperature.choice << " (" << temperature.targetText
            << "): " << verdictOf(temperature) << " after " << readingsText(temperature) << ", words "
            << wordsText(temperature.words) << "\n"
            << finalText("gain", temperature.finalGain, temperature.gainTolerance, temperature.target)
            << finalText("offset", temperature.finalOffset, temperature.offsetTolerance, temperature.target);
        if (!temperature.passed) out << "    " << temperature.reason << "\n";
        if (temperature.incomplete)
            out << "    words now in the set: " << wordsText(temperature.wordsInSet) << "\n";
    }
    for (const SourceCheck& copy : result.copies) {
        char text[160];
        if (copy.incomplete) {
            std::snprintf(text, sizeof text, "source %u, colour-temp %u: copy incomplete: ", copy.source,
                          copy.choice);
            out << text << copy.reason << "\n";
            continue;
        }
        std::snprintf(text, sizeof text, "source %u, colour-temp %u: copied, %s  x %.4f y %.4f  Δu′v′ %.4f\n",
                      copy.source, copy.choice, verdict(copy.passed), copy.reading.xy.x, copy.reading.xy.y,
                      copy.reading.duv);
        out << text;
    }
    out << "verdict: " << verdict(result.passed) << "\n";
}

void SetCalibration::recordResult(JsonLog& log, const std::string& set, const Ending& ending,
                                  const Outputs& outputs) {
    const nlohmann::json report = CalibrationReport(ending.result).json();
    for (nlohmann::json temperature : report["colour_temperatures"]) {
        // Its readings have had records of their own.
        temperature.erase("path");
        log.write(set, "temperature", std::move(temperature));
    }
    for (const nlohmann::json& copy : report["copies"]) log.write(set, "copy", copy);
    std::string problem = ending.result.failure;
    for (const std::string& more : ending.problems) problem += (problem.empty() ? "" : "; ") + more;
    nlohmann::json result = JsonLog::ending(ending.status, problem);
    result["verdict"] = report["verdict"];
    if (!outputs.report.empty()) result["report"] = outputs.report;
    if (!outputs.plot.empty()) result["plot"] = outputs.plot;
    log.write(set, "result", std::move(result));
}
