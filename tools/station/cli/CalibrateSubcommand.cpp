#include <cstdio>
#include <filesystem>
#include <optional>

#include "CalibrateDetails.h"
#include "CalibrationJob.h"
#include "CalibrationReport.h"
#include "CalibrationTable.h"
#include "Equipment.h"
#include "IsoTime.h"
#include "LineFile.h"
#include "MeterCorrection.h"
#include "OutputRoom.h"
#include "RunIdentity.h"
#include "SetReturn.h"
#include "StationLearning.h"
#include "StopSignal.h"
#include "StoreOption.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

// What `calibrate` was given.
struct CalibrateArguments {
    std::string recipe;
    std::string meter;
    std::string pattern;
    std::string report;
    std::string plot;
    std::string learn;
    bool verify = false;
    bool measureRepeatability = false;
    unsigned reconnectWait = SetReturn::defaultWait.count();
    MeterCorrection::Options correction;
    std::string serial;
    std::string line;
    StoreOption store;
};

// The folder that holds the report, as the store's warning names it.
std::string folderOf(const std::string& report) {
    if (report.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(report).parent_path();
    return folder.empty() ? "." : folder.string();
}

// The files calibrate writes, checked before anything is sent (WholeFile::check), so
// that a whole calibration never runs only to lose its result.
void checkOutputFiles(const CalibrateArguments& arguments) {
    std::vector<WholeFile::Output> outputs;
    for (const auto& [option, path] :
         {std::pair{"--report", &arguments.report}, std::pair{"--plot", &arguments.plot},
          std::pair{"--learn", &arguments.learn}}) {
        if (!path->empty()) outputs.push_back({option, *path});
    }
    try {
        WholeFile::check(outputs);
    } catch (const WholeFileError& error) {
        Invocation::usage(error.what());
    }
}

// Room for what the set's run writes (its report, its plot, its rows in a SQLite
// store), checked before anything is sent: a disk that fills after the calibration
// would lose its result.
void checkRoom(const CalibrateArguments& arguments, const Recipe& recipe) {
    OutputRoom room;
    if (!arguments.report.empty())
        room.need("--report", folderOf(arguments.report), OutputRoom::reportBytes(recipe));
    if (!arguments.plot.empty()) room.need("--plot", folderOf(arguments.plot), OutputRoom::plotBytes(recipe));
    room.needStore(arguments.store.sqlitePath(), recipe, 1);
    room.check();
}

// Specs that name no equipment are a usage error, found before anything is opened.
void checkEquipment(const CalibrateArguments& arguments) {
    const Equipment::Check checked = Equipment::check(arguments.meter, arguments.pattern);
    if (checked.fault != Equipment::Check::None) Invocation::usage(checked.problem);
}

// The learning of --learn FILE; a file that is not a learn file is a usage error.
void openLearning(std::optional<StationLearning>& learning, const Recipe& recipe, const std::string& path,
                  bool verify) {
    if (path.empty()) return;
    if (verify) Invocation::usage("--learn: --verify sets no words, so it neither learns nor teaches");
    try {
        learning.emplace(recipe, path);
    } catch (const LearnFileError& error) {
        Invocation::usage(std::string("--learn ") + error.what());
    }
}

// The correction the readings went through, traceable to its matrix and golden set.
void tellCorrection(const nlohmann::json& correction, std::ostream& out) {
    if (correction.is_null()) return;
    if (correction.contains("self_correcting")) {
        out << "meter: corrects itself; read as it reads\n";
        return;
    }
    const nlohmann::json& golden = correction["golden_set"];
    char age[32];
    std::snprintf(age, sizeof age, "%.1f h", correction["age_hours"].get<double>());
    out << "meter matrix " << correction["matrix"].get<int>() << " of "
        << correction["file"].get<std::string>() << ": made " << correction["made"].get<std::string>() << " ("
        << age << " old) on golden set " << golden["name"].get<std::string>() << " "
        << golden["serial"].get<std::string>() << "\n";
}

// Prints how a calibration ended, and gives its exit status.
int reportCalibration(const SetCalibration::Ending& ending, const SetCalibration::Outputs& outputs,
                      std::ostream& out, std::ostream& err) {
    CalibrationTable::print(ending.result, out);
    if (!ending.result.failure.empty())
        err << Invocation::programName << ": calibration failed: " << ending.result.failure << "\n";
    for (const std::string& problem : ending.problems)
        err << Invocation::programName << ": " << problem << "\n";
    const auto told = [&](const std::string& what, const std::string& path) {
        if (path.empty()) return;
        bool written = true;
        for (const std::string& problem : ending.problems)
            written = written && problem.find(path) == std::string::npos;
        if (written) out << what << ": " << path << "\n";
    };
    told("report", outputs.report);
    told("plot", outputs.plot);
    return ending.exitStatus();
}

int calibrate(const CalibrateArguments& arguments, const Invocation& call) {
    const StationSecrets secrets = call.secrets();
    const Recipe recipe = Invocation::recipe(arguments.recipe);
    checkOutputFiles(arguments);
    checkRoom(arguments, recipe);
    checkEquipment(arguments);
    std::optional<StationLearning> learning;
    openLearning(learning, recipe, arguments.learn, arguments.verify);
    const RunIdentity run(recipe, arguments.line, TAVO_STATION_VERSION);
    const std::unique_ptr<ResultsRecorder> recorder =
        arguments.store.recorder(call, folderOf(arguments.report));
    const RunIdentity::Meter meter = RunIdentity::meterOf(arguments.meter, recipe);
    SetRecord record(run, *recorder, {call.setName(), arguments.serial, call.options.port, meter});
    const SetCalibration::Outputs outputs{arguments.report, arguments.plot, &record};
    recorder->beginRun(run.record(meter));
    if (!learning && !arguments.verify && !recorder->off()) learning.emplace(recipe, *recorder, run.uuid());
    std::ostream& people = call.people();
    CalibrationJob job({call.setName(), call.options.port, call.options.baud, call.session(), arguments.meter,
                        arguments.pattern, outputs, std::chrono::seconds(arguments.reconnectWait)},
                       recipe, secrets, call.log);
    if (arguments.verify) job.setMode(CalibrationMode::Verify);
    RepeatabilityPool repeatability;
    if (arguments.measureRepeatability) job.measureRepeatability(repeatability);
    if (learning) job.learnFrom(learning->now());
    job.correctMeter(arguments.correction);
    job.onReading([&](const CalibrationReading& reading) { people << describeReading(reading) << "\n"; });
    // Each command's own result line would bury the readings; --verbose shows them.
    if (call.options.verbose) job.showSession(people);
    SetCalibration::Ending ending = job.run();
    tellCorrection(ending.result.meterCorrection, people);
    if (learning) learning->teach(ending, call.setName());
    const int status = reportCalibration(ending, outputs, people, call.err);
    // One set: its end waits for the store no longer than its result's word did, so that
    // a station calibrating set after set is not held by a store that does not answer.
    recorder->endRun(run.uuid(), IsoTime::now(), ResultsRecorder::answerWait);
    // A stop that came while the store was waited for is a stop all the same.
    return StopSignal::received() != 0 ? ExitStatuses::process(ExitStatus::Interrupted) : status;
}

const CLI::Validator& label() {
    static const CLI::Validator check([](const std::string& value) { return LineFile::labelProblem(value); },
                                      "");
    return check;
}

}  // namespace

Runner addCalibrateSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<CalibrateArguments>();
    CLI::App* calibrate = help.subcommand(app, "calibrate", "RECIPE --meter SPEC [OPTIONS]",
                                          "calibrate the white balance with a colour meter",
                                          StoreOption::withHelp(calibrateDetails()));
    calibrate->allow_extras(false);
    calibrate->add_option("RECIPE", arguments->recipe, "the recipe, JSON")->required();
    calibrate->add_option("--meter", arguments->meter, "the colour meter")->required();
    calibrate->add_option("--pattern", arguments->pattern, "the pattern generator");
    calibrate->add_option("--report", arguments->report, "the JSON report")->check(notEmpty());
    calibrate->add_option("--plot", arguments->plot, "the SVG plot")->check(notEmpty());
    calibrate->add_flag("--verify", arguments->verify, "judge the words the set holds; set none");
    calibrate->add_flag("--measure-repeatability", arguments->measureRepeatability,
                        "measure the meter's repeatability before the first loop");
    calibrate
        ->add_option("--reconnect-wait", arguments->reconnectWait,
                     "how long a set that goes away mid-run is waited for, in s (0: not at all)")
        ->type_name("S")
        ->check(CLI::Range(0U, 86400U));
    calibrate->add_option("--matrices", arguments->correction.matrices, "the meters' matrix file")
        ->check(notEmpty());
    calibrate
        ->add_option("--meter-id", arguments->correction.meterId, "the serial of a meter that tells none")
        ->check(label());
    calibrate
        ->add_flag("--meter-corrects-itself", arguments->correction.selfCorrecting,
                   "the meter applies its own matrix: the station applies none")
        ->excludes("--matrices");
    calibrate->add_flag("--override-drift", arguments->correction.overrideDrift,
                        "a supervisor's word: calibrate with a meter found drifted");
    calibrate->add_option("--serial", arguments->serial, "the set's serial number")->check(label());
    calibrate->add_option("--line", arguments->line, "the line's name")->check(label());
    arguments->store.addWithOff(*calibrate);
    calibrate->add_option("--learn", arguments->learn, "the learn file")->check(notEmpty());
    return [arguments](const Invocation& call) { return ::calibrate(*arguments, call); };
}
