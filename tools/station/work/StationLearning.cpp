#include "StationLearning.h"

StationLearning::StationLearning(const Recipe& recipe, const std::string& learnFile)
    : digest_(recipe.digest), file_(learnFile), learning_(file_.read(digest_)) {}

PanelLearning StationLearning::now() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return learning_;
}

void StationLearning::teach(SetCalibration::Ending& ending) {
    if (!ending.taught) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        learning_.teach(*ending.taught);
    }
    try {
        file_.teach(digest_, {*ending.taught});
    } catch (const LearnFileError& error) {
        ending.problems.push_back(std::string("--learn: ") + error.what());
        if (ending.status == ExitStatus::Done) ending.status = ExitStatus::Refused;
    }
}
