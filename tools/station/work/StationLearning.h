#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "LearnFile.h"
#include "PanelLearning.h"
#include "Recipe.h"
#include "SetCalibration.h"

// What the sets of one run of the station learn for a recipe (`calibrate --learn`, each
// set of `line --learn`): it starts with what the learn file holds, gives each set that
// starts its first guess, and each set that passes teaches the sets that start after it
// and the file. The sets of a line call it from their threads.
class StationLearning {
public:
    // Throws LearnFileError for a file that is not a learn file.
    StationLearning(const Recipe& recipe, const std::string& learnFile);

    PanelLearning now() const;
    // Adds what the ending taught, if anything, to the run and to the file; a file that
    // cannot take it is one of the ending's problems, and a set that was done is then
    // refused, as for an output that could not be written.
    void teach(SetCalibration::Ending& ending);

private:
    const std::string digest_;
    const LearnFile file_;
    mutable std::mutex mutex_;
    PanelLearning learning_;
};
