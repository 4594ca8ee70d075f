#include "StationLearning.h"

#include <exception>
#include <utility>

// Relies on the declaration order of the members: digest_ and file_ are initialised before
// learning_, which is read through them.
StationLearning::StationLearning(const Recipe& recipe, const std::string& learnFile)
    : digest_(recipe.digest), file_(learnFile), learning_(file_->read(digest_)) {}

StationLearning::StationLearning(const Recipe& recipe, ResultsRecorder& store, std::string runUuid)
    : digest_(recipe.digest), store_(&store), runUuid_(std::move(runUuid)) {
    for (const nlohmann::json& set : store.learnt(digest_, learning_.keep())) {
        try {
            learning_.teach(LearnFile::setOf(set));
        } catch (const std::exception&) {
            // Only a station writes these rows; one of another shape teaches nothing.
        }
    }
}

// Returns a copy, so a set works from a steady snapshot while others go on teaching.
PanelLearning StationLearning::now() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return learning_;
}

void StationLearning::teach(SetCalibration::Ending& ending, const std::string& setId) {
    if (!ending.taught) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        learning_.teach(*ending.taught);
    }
    if (store_) {
        store_->teach(digest_, runUuid_, setId, LearnFile::setJson(*ending.taught));
        return;
    }
    try {
        file_->teach(digest_, {*ending.taught});
    } catch (const LearnFileError& error) {
        ending.problems.push_back(std::string("--learn: ") + error.what());
        if (ending.status == ExitStatus::Done) ending.status = ExitStatus::Refused;
    }
}
