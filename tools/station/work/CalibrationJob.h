#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "Calibrator.h"
#include "CheckedMeter.h"
#include "CommandRepeater.h"
#include "Equipment.h"
#include "JsonLog.h"
#include "MeterCorrection.h"
#include "Port.h"
#include "Recipe.h"
#include "SetCalibration.h"
#include "SetReturn.h"
#include "Station.h"
#include "StationSecrets.h"

// One set's calibration from the start, as `calibrate` runs it and each set of `line`:
// opens the meter and the pattern generator, then the port, calibrates over a session
// (SetCalibration) and writes the outputs asked for. Equipment or a port that cannot be
// opened ends it before the set is reached, with the outputs written all the same and
// its status as ExitStatuses gives it. It never throws.
//
// A set that goes away mid-run (silent, or its port gone) is waited for (SetReturn);
// once it is back, everything is opened anew, the meter too (one that went with the
// set is not blamed), and the calibration starts again from the words the set then
// holds: a colour temperature that it already holds within tolerance passes on its
// first readings, and no reading of the set before is trusted of the set after. The
// report counts the repetitions of every session and names each return.
class CalibrationJob {
public:
    struct Set {
        std::string name;  // in the records
        std::string port;
        unsigned baud;
        Station::Options session;
        std::string meter;    // as Equipment::open takes the specs
        std::string pattern;  // empty: the meter's own, or the prompt
        SetCalibration::Outputs outputs;
        // How long a set that goes away mid-run is waited for (SetReturn.h); zero ends
        // it at once.
        std::chrono::seconds reconnectWait = SetReturn::defaultWait;
    };

    // With a log, the set's records go there.
    CalibrationJob(Set set, const Recipe& recipe, const StationSecrets& secrets, JsonLog* log);

    // Called with each reading as it is taken.
    void onReading(Calibrator::ReadingCallback callback) { onReading_ = std::move(callback); }
    // Verify: judge the words the set holds and write none (SetCalibration::setMode).
    void setMode(CalibrationMode mode) { mode_ = mode; }
    // Measure the meter's repeatability into pool, pooled by the kind of meter: its class
    // when it tells one, else the kind of --meter spec (spotread, command).
    void measureRepeatability(RepeatabilityPool& pool) { repeatability_ = &pool; }
    // The line's luminance of each level, for the placement check.
    void shareLuminance(LevelLuminance& line) { lineLuminance_ = &line; }
    // What earlier sets taught (SetCalibration::learnFrom).
    void learnFrom(std::optional<PanelLearning> learnt) { learnt_ = std::move(learnt); }
    // How the meter's readings are corrected to the plant's reference
    // (MeterCorrection); without it, by no matrix unless the recipe asks for one.
    void correctMeter(MeterCorrection::Options options) { correction_ = std::move(options); }
    // Called with each retry of a failed reading; without it, they go to standard error.
    void onMeterRetry(CheckedMeter::RetryNotice notice) { onMeterRetry_ = std::move(notice); }
    // Called with each command sent again (StationLink.h); without it, they go to
    // standard error, as the meter's retries do.
    void onRepetition(CommandRepeater::Notice notice) { onRepetition_ = std::move(notice); }
    // Called when the set went away and when it came back; without it, they go to
    // standard error.
    void onReturn(CommandRepeater::Notice notice) { onReturn_ = std::move(notice); }
    // The meter and pattern generator already opened, instead of opening them anew.
    void useEquipment(Equipment equipment) { equipment_ = std::move(equipment); }
    // The set's port already open (a fixture's, kept across its sets), instead of
    // opening it anew.
    void usePort(Port& port) { port_ = &port; }
    // How the run ended, before anything is written (SetCalibration::checkEnd).
    void checkEnd(SetCalibration::EndCheck check) { checkEnd_ = std::move(check); }
    // Where the session's result lines go (and with --verbose its frames); nowhere
    // unless given.
    void showSession(std::ostream& out) { session_ = &out; }

    SetCalibration::Ending run();

private:
    // One session with the set, from opening the meter and the port: how it ended, or
    // none when the set went away and came back.
    std::optional<SetCalibration::Ending> calibrateOnce();
    std::string meterKind(const Meter& meter) const;
    // The meter the calibration reads: the equipment's, through its matrix when it has
    // one. Throws MeterCorrectionError for a meter the recipe or the matrices refuse.
    std::shared_ptr<Meter> correctedMeter(const std::shared_ptr<Meter>& meter, nlohmann::json& note) const;
    SetCalibration::Ending endBeforeTheSet(ExitStatus status, const std::string& failure,
                                           std::string_view kind) const;
    // Adds what the sessions before gave (their repetitions, the set's returns) to the
    // attempt's result.
    void carryOver(CalibrationResult& result);
    // Waits for the set; false when the attempt is to end as it is (the wait ran out, or
    // a stop signal came: its failure then says so).
    bool awaitReturn(SetCalibration::Attempt& attempt);
    void tell(const std::string& line) const;

    Set set_;
    const Recipe& recipe_;
    const StationSecrets& secrets_;
    JsonLog* log_;
    Calibrator::ReadingCallback onReading_;
    CheckedMeter::RetryNotice onMeterRetry_;
    CommandRepeater::Notice onRepetition_;
    CommandRepeater::Notice onReturn_;
    std::ostream* session_ = nullptr;
    CalibrationMode mode_ = CalibrationMode::Calibrate;
    RepeatabilityPool* repeatability_ = nullptr;
    LevelLuminance* lineLuminance_ = nullptr;
    std::optional<PanelLearning> learnt_;
    // What the sessions before the set's last return gave.
    struct Carried {
        unsigned repetitions = 0;
        std::array<unsigned, factoryprotocol::colourTemperatureOfChoice.size()> at{};
        std::vector<SetReconnection> reconnections;
    } carried_;
    std::optional<Equipment> equipment_;
    Port* port_ = nullptr;
    SetCalibration::EndCheck checkEnd_;
    MeterCorrection::Options correction_;
};
