#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "LearnFile.h"
#include "PanelLearning.h"
#include "Recipe.h"
#include "ResultsRecorder.h"
#include "SetCalibration.h"

// What the sets of one run of the station learn for a recipe: it starts with what its
// home holds (the learn file of `--learn`, or else the results store the run records
// into), gives each set that starts its first guess, and each set that passes teaches
// the sets that start after it and the home. The sets of a line call it from their
// threads.
class StationLearning {
public:
    // From the learn file. Throws LearnFileError for a file that is not a learn file.
    StationLearning(const Recipe& recipe, const std::string& learnFile);
    // From the store of the run's recorder, its sets named by runUuid. A store that fails
    // is the recorder's to warn of; the run then learns from its own sets alone. A row
    // the station cannot read is passed over.
    StationLearning(const Recipe& recipe, ResultsRecorder& store, std::string runUuid);

    PanelLearning now() const;
    // Adds what the ending of the set of setId (in the run) taught, if anything, to the run and
    // to the home. A learn file that cannot take it is one of the ending's problems, and
    // a set that was done is then refused, as for an output that could not be written;
    // the store's failure, as every other, changes no verdict.
    void teach(SetCalibration::Ending& ending, const std::string& setId);

private:
    const std::string digest_;
    const std::optional<LearnFile> file_;
    ResultsRecorder* const store_ = nullptr;
    const std::string runUuid_;
    mutable std::mutex mutex_;
    PanelLearning learning_;
};
