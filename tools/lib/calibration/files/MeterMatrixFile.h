#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeterMatrix.h"

// The meters' matrices kept in a file rather than the results store: JSON,
// {"format": "tavo-station meter matrices", "version": 1, "matrices": [MeterMatrix,
// ...]}, the oldest first. A new matrix is added beside the old ones, never in their
// place, so that the file holds every correction a reading was ever made through; the
// file is written whole (WholeFile).
class MeterMatrixFile {
public:
    explicit MeterMatrixFile(std::string path) : path_(std::move(path)) {}

    // Every matrix; none for a missing file. Throws MeterMatrixFileError for a file
    // that cannot be read or is no matrix file.
    std::vector<MeterMatrix> all() const;
    // The meter's newest matrix, if it has one.
    std::optional<MeterMatrix> latest(const MeterIdentity& meter) const;
    // Keeps the matrix with the next id and returns it. Throws MeterMatrixFileError, or
    // WholeFileError when the file cannot be written.
    MeterMatrix add(MeterMatrix matrix) const;

    // Adds the check to the matrix of that id. Throws MeterMatrixFileError, or
    // WholeFileError when the file cannot be written.
    void addCheck(int id, const MeterMatrix::GoldenCheck& check) const;

    // Each meter's state, for the line's health: per meter with a matrix, its newest
    // matrix's id, time and age, its last check and the drift charts against their
    // limits, and "state" ("in control", "drifted" or "unchecked"). Throws
    // MeterMatrixFileError.
    nlohmann::json states(std::chrono::system_clock::time_point now) const;

    const std::string& path() const { return path_; }

private:
    void write(const std::vector<MeterMatrix>& matrices) const;

    std::string path_;
};

class MeterMatrixFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
