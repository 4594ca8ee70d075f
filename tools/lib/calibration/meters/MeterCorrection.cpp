/*
 * Decides which correction matrix, if any, applies to a meter, and describes that decision as
 * JSON. identityOf settles the kind and serial under which the matrix is looked up, choose fetches
 * the latest one and refuses it when it is missing, too old or drifted, and describe reports the
 * outcome. describe should get the same options as choose, since it repeats the self-correcting
 * test and records the file and the override from them. Refusals are thrown as
 * MeterCorrectionError, and those about the matrix itself end with the command to run.
 */
#include "MeterCorrection.h"

#include <cstdio>
#include <limits>

#include "IsoTime.h"
#include "MeterMatrixFile.h"

namespace {

std::string named(const MeterIdentity& meter) {
    return meter.kind + (meter.serial.empty() ? " (no serial)" : " " + meter.serial);
}

std::string hours(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f h", value);
    return text;
}

// The matrix's age at now; a time that cannot be read counts as older than any limit.
double ageHours(const MeterMatrix& matrix, std::chrono::system_clock::time_point now) {
    // Fractional hours: a matrix made 90 minutes before now gives 1.5.
    const auto made = IsoTime::parse(matrix.made);
    if (!made) return std::numeric_limits<double>::infinity();
    return std::chrono::duration<double, std::ratio<3600>>(now - *made).count();
}

std::string whatToRun(const std::string& matrices) {
    return "run tavo-station meter correlate GOLDEN --meter SPEC --matrices " +
           (matrices.empty() ? std::string("FILE") : matrices);
}

}  // namespace

MeterIdentity MeterCorrection::identityOf(const Meter& meter, const std::string& spec,
                                          const std::string& meterId) {
    // A serial the meter tells itself wins: a given id may fill an empty serial or repeat the same
    // one, but a different one is refused, so that one instrument's matrix is not applied to
    // another. For a meter of the default kind, "command:x" yields "command", and a spec without a
    // colon is taken whole.
    MeterIdentity told = meter.identity();
    // A meter that tells nothing of itself is known by its spec's kind.
    if (told.kind == "meter") told.kind = spec.substr(0, spec.find(':'));
    if (meterId.empty()) return told;
    if (!told.serial.empty() && told.serial != meterId)
        throw MeterCorrectionError("meter id " + meterId + ": the meter tells its own serial, " +
                                   told.serial);
    told.serial = meterId;
    return told;
}

std::optional<MeterMatrix> MeterCorrection::choose(const MeterIdentity& meter, const Options& options,
                                                   std::optional<double> maxAgeHours,
                                                   std::chrono::system_clock::time_point now) {
    if (options.selfCorrecting) return std::nullopt;
    // Without a file, readings go uncorrected unless an age limit is set; the limit itself makes a
    // matrix compulsory.
    if (options.matrices.empty()) {
        if (!maxAgeHours) return std::nullopt;
        throw MeterCorrectionError("meter " + named(meter) + ": the recipe asks for a matrix at most " +
                                   hours(*maxAgeHours) +
                                   " old, and no matrix file was given: " + whatToRun(options.matrices));
    }
    std::optional<MeterMatrix> matrix;
    try {
        // Failures to read the file are rethrown as this module's own error, so callers see them
        // like the other refusals.
        matrix = MeterMatrixFile(options.matrices).latest(meter);
    } catch (const std::runtime_error& error) {
        throw MeterCorrectionError(error.what());
    }
    if (!matrix)
        throw MeterCorrectionError("meter " + named(meter) + " has no matrix in " + options.matrices + ": " +
                                   whatToRun(options.matrices));
    const double age = ageHours(*matrix, now);
    // An unreadable time gives an infinite age, which fails any finite limit. With no limit set,
    // age is not considered. An age equal to the limit still passes: 24.0 against 24.0.
    if (maxAgeHours && !(age <= *maxAgeHours))
        throw MeterCorrectionError("meter " + named(meter) + ": its matrix " + std::to_string(matrix->id) +
                                   " (" + matrix->made + ") is " + hours(age) + " old, the recipe allows " +
                                   hours(*maxAgeHours) + ": " + whatToRun(options.matrices));
    // Tested after the age, so the override lifts the drift refusal alone and never the age limit.
    // Reading the last check relies on a drifted matrix having at least one.
    if (matrix->drifted() && !options.overrideDrift)
        throw MeterCorrectionError("meter " + named(meter) + " drifted at its check of " +
                                   matrix->checks.back().time + " (matrix " + std::to_string(matrix->id) +
                                   "): " + whatToRun(options.matrices) +
                                   " again, or give --override-drift on a supervisor's word");
    return matrix;
}

nlohmann::json MeterCorrection::describe(const std::optional<MeterMatrix>& matrix, const Options& options,
                                         std::chrono::system_clock::time_point now) {
    // Three shapes tell the cases apart: an object with one flag for a self-correcting meter, null
    // for uncorrected readings, and the full record otherwise.
    if (options.selfCorrecting) return {{"self_correcting", true}};
    if (!matrix) return nullptr;
    // An infinite age becomes null when the JSON library writes it out, as does last_check for a
    // matrix not yet checked.
    nlohmann::json told = {
        {"matrix", matrix->id},
        {"file", options.matrices},
        {"made", matrix->made},
        {"age_hours", ageHours(*matrix, now)},
        {"golden_set",
         {{"name", matrix->goldenName},
          {"serial", matrix->goldenSerial},
          {"measured", matrix->goldenMeasured}}},
        {"residual_xy", matrix->residualXy()},
        {"uncertainty_xy", matrix->uncertainty},
        {"last_check",
         matrix->checks.empty() ? nlohmann::json() : nlohmann::json(matrix->checks.back().time)}};
    // Both keys are absent for a matrix that has not drifted, so a reader must not expect a false
    // there.
    if (matrix->drifted()) {
        told["drifted"] = true;
        told["drift_override"] = options.overrideDrift;
    }
    return told;
}
