/*
 * Stores meter matrices as one JSON document that is read and rewritten in full for each change.
 * all parses and validates the file, and the lookups and both changes start from its list, while
 * write is the single way back to disk. File order carries meaning: later entries are newer, which
 * latest, states and the numbering in add depend on.
 */
#include "MeterMatrixFile.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "InputFile.h"
#include "IsoTime.h"
#include "JsonText.h"
#include "WholeFile.h"

namespace {

// all() compares both constants with the file and write() puts them there, so changing either one
// makes files written before unreadable to this code.
constexpr const char* format = "tavo-station meter matrices";
constexpr int version = 1;

}  // namespace

std::vector<MeterMatrix> MeterMatrixFile::all() const {
    std::error_code missing;
    // A missing file counts as an empty list, which lets the first add() create it.
    if (!std::filesystem::exists(path_, missing)) return {};
    std::vector<MeterMatrix> matrices;
    try {
        const nlohmann::json value = JsonText::parse(InputFile::read(path_));
        // A value that is no object, or a format or version of the wrong type, makes value()
        // itself throw. That ends in the last handler below, together with this mismatch and the
        // shape errors from MeterMatrix::fromJson.
        if (value.value("format", "") != format || value.value("version", 0) != version)
            throw std::invalid_argument("not a meter-matrix file of version " + std::to_string(version));
        for (const nlohmann::json& entry : value.at("matrices"))
            matrices.push_back(MeterMatrix::fromJson(entry));
    } catch (const InputFileError& error) {
        throw MeterMatrixFileError(error.what());
    } catch (const JsonTextError& error) {
        throw MeterMatrixFileError(path_ + ": damaged: " + error.problem());
    } catch (const std::exception& error) {
        throw MeterMatrixFileError(path_ + ": damaged: " + error.what());
    }
    return matrices;
}

std::optional<MeterMatrix> MeterMatrixFile::latest(const MeterIdentity& meter) const {
    std::optional<MeterMatrix> newest;
    // No early exit: each match replaces the one before, so the last in the file wins.
    for (MeterMatrix& matrix : all())
        if (matrix.meter == meter) newest = std::move(matrix);
    return newest;
}

MeterMatrix MeterMatrixFile::add(MeterMatrix matrix) const {
    std::vector<MeterMatrix> matrices = all();
    // Ids start at 1 and continue from the last entry, so a file ending in id 3 gives 4. This
    // keeps them unique as long as entries stay in ascending order. An id already set in the
    // argument is overwritten.
    matrix.id = matrices.empty() ? 1 : matrices.back().id + 1;
    matrices.push_back(matrix);
    write(matrices);
    return matrix;
}

void MeterMatrixFile::addCheck(int id, const MeterMatrix::GoldenCheck& check) const {
    std::vector<MeterMatrix> matrices = all();
    const auto found = std::find_if(matrices.begin(), matrices.end(),
                                    [id](const MeterMatrix& matrix) { return matrix.id == id; });
    // An unknown id throws before anything is written, so the file stays as it was.
    if (found == matrices.end()) throw MeterMatrixFileError(path_ + ": no matrix " + std::to_string(id));
    found->checks.push_back(check);
    write(matrices);
}

nlohmann::json MeterMatrixFile::states(std::chrono::system_clock::time_point now) const {
    std::vector<MeterMatrix> newest;
    for (MeterMatrix& matrix : all()) {
        const auto same = [&](const MeterMatrix& kept) { return kept.meter == matrix.meter; };
        const auto found = std::find_if(newest.begin(), newest.end(), same);
        // A meter keeps the place of its first matrix while a later one replaces the content.
        // Matrices 1 for A, 2 for B and 3 for A give A with 3, then B with 2.
        if (found == newest.end()) {
            newest.push_back(std::move(matrix));
        } else {
            *found = std::move(matrix);
        }
    }
    nlohmann::json meters = nlohmann::json::array();
    for (const MeterMatrix& matrix : newest) {
        // A time that cannot be parsed gives a null age_hours rather than failing the whole
        // report. Otherwise the age is in fractional hours, so 90 minutes gives 1.5.
        const auto made = IsoTime::parse(matrix.made);
        nlohmann::json meter = {
            {"kind", matrix.meter.kind},
            {"serial", matrix.meter.serial},
            {"matrix", matrix.id},
            {"made", matrix.made},
            {"age_hours",
             made ? nlohmann::json(std::chrono::duration<double, std::ratio<3600>>(now - *made).count())
                  : nlohmann::json()},
            {"state", matrix.checks.empty() ? "unchecked"
                      : matrix.drifted()    ? "drifted"
                                            : "in control"}};
        // An unchecked meter has no last_check, ewma or limit member, so readers must test for
        // them.
        if (!matrix.checks.empty()) {
            const MeterMatrix::GoldenCheck& last = matrix.checks.back();
            meter["last_check"] = last.time;
            meter["ewma"] = {{"x", last.chart.ewmaX}, {"y", last.chart.ewmaY}};
            meter["limit"] = {{"x", last.chart.limitX}, {"y", last.chart.limitY}};
        }
        meters.push_back(meter);
    }
    return meters;
}

void MeterMatrixFile::write(const std::vector<MeterMatrix>& matrices) const {
    nlohmann::json entries = nlohmann::json::array();
    for (const MeterMatrix& kept : matrices) entries.push_back(kept.toJson());
    const nlohmann::json value = {{"format", format}, {"version", version}, {"matrices", entries}};
    WholeFile::write(path_, value.dump(2) + "\n");
}
