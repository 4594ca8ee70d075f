/*
 * Ties a fixture's meter to a reference meter by way of a golden set, in three actions that build
 * on one another. golden measures four fields with the reference and saves them, correlate
 * measures the same fields with the fixture's meter and adds a matrix made from both, and check
 * measures the white through the newest matrix and keeps the result with it. golden and correlate
 * share measure(), while check opens the equipment itself, because it puts a CorrectedMeter in
 * front of the meter. Faults in what the user gave end in Invocation::usage; failures during the
 * work end in failed(), which like done() closes the JSON log with a result record.
 */
#include <cstdio>
#include <memory>
#include <ostream>

#include "CorrectedMeter.h"
#include "Equipment.h"
#include "ExitStatuses.h"
#include "GoldenSet.h"
#include "IsoTime.h"
#include "LineFile.h"
#include "MeterCorrection.h"
#include "MeterMatrixFile.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

// The figures here are written by hand: the range and defaults of --readings repeat
// addMeterSubcommand and readingsFor, and L = 3.3 is stated apart from DriftChart::limitSigmas,
// which chartText prints. Change them together.
constexpr std::string_view meterDetails =
    "Correlates a fixture's meter to the plant's reference on a golden set: a set\n"
    "kept for the purpose, whose fields the reference has measured.\n"
    "\n"
    "Actions:\n"
    "  golden FILE     with the reference meter at the golden set, measures its\n"
    "                  full white, red, green and blue (x, y, Y, the mean of\n"
    "                  --readings readings each) into the golden-set file FILE\n"
    "                  (JSON, written whole), with the set's name and serial, the\n"
    "                  reference's kind and serial and the time. Of the simulator's\n"
    "                  meters only the reference class is taken.\n"
    "  correlate FILE  with the golden set of the golden-set file FILE at the\n"
    "                  fixture, measures the same four fields with the fixture's\n"
    "                  meter and makes its matrix by the four-colour method (from the\n"
    "                  chromaticities of the white and the primaries, so that no\n"
    "                  luminance scatter enters, then scaled so that the reference\n"
    "                  white's Y is kept). The matrix is added to --matrices FILE\n"
    "                  with the meter's kind and serial, the golden set, the time,\n"
    "                  its residual on the four fields and its uncertainty; a new\n"
    "                  matrix never replaces the record of an old one.\n"
    "  check FILE      measures the golden set's white through the meter's newest\n"
    "                  matrix in --matrices (made on this golden set) against its\n"
    "                  reference, keeps the difference with the matrix, and updates\n"
    "                  the meter's EWMA charts of the signed differences in x and y\n"
    "                  (λ 0.25, limits L = 3.3 σ of the EWMA, σ the checks' own\n"
    "                  scatter of the mean with the matrix's uncertainty). A chart\n"
    "                  past its limit marks the meter drifted: calibrate refuses it\n"
    "                  until it is correlated again (or --override-drift).\n"
    "\n"
    "Options:\n"
    "  --meter SPEC      the meter (required), as calibrate takes it\n"
    "  --pattern SPEC    the pattern generator, with a meter other than sim: it\n"
    "                    must show full red, green and blue fields\n"
    "  --readings N      readings a field (2..100; default 10, 5 for check)\n"
    "  --meter-id ID     the serial of a meter that tells none (a command: meter)\n"
    "  --name NAME       golden: the golden set's name (required)\n"
    "  --serial S        golden: the golden set's serial number\n"
    "  --matrices FILE   correlate, check: the meters' matrix file (required)\n"
    "\n"
    "With --json, a \"golden\" or \"matrix\" record, then the \"result\".\n"
    "\n"
    "Exit status:\n"
    "  0  measured and kept (check: the meter not drifted)\n"
    "  1  the meter or the pattern generator failed, the fields make no matrix,\n"
    "     or a file could not be written; check: the meter is drifted\n"
    "  2  usage: the command line, a meter or pattern spec, a golden-set file that\n"
    "     is damaged or was not measured with a reference, a matrix file that is\n"
    "     none, a --meter-id against the meter's own serial; check: a meter with\n"
    "     no matrix, or one made on another golden set";

// One struct serves all three actions, and a field that an action does not use is simply left
// alone. What only some actions need is checked at their start, not by the parser: --name in
// golden, --matrices in correlate and check.
struct MeterArguments {
    std::string action;
    // Written by golden, read by correlate and check.
    std::string file;
    std::string meter;
    std::string pattern;
    // The Runner replaces the 0 through readingsFor before an action starts, so the actions
    // themselves find a count of at least 2.
    int readings = 0;  // 0: the action's own default
    // For a meter that tells no serial of its own; one that contradicts the meter's serial is a
    // usage error.
    std::string meterId;
    std::string name;
    std::string serial;
    std::string matrices;
};

// Works out the identity from the open meter, its spec and --meter-id. Only "--" is put before the
// error's text, so that text has to begin with the name of an option: "meter-id: ..." becomes
// "--meter-id: ...". Nothing is returned after the catch, which relies on usage() not coming back.
MeterIdentity identityOf(const Meter& meter, const MeterArguments& arguments) {
    try {
        return MeterCorrection::identityOf(meter, arguments.meter, arguments.meterId);
    } catch (const MeterCorrectionError& error) {
        Invocation::usage(std::string("--") + error.what());
    }
}

// The format must take exactly one double. 0.3127 gives "0.31270" by default and "+0.31270" with
// "%+.5f"; snprintf cuts a longer text at 31 characters instead of writing past the buffer.
std::string number(double value, const char* format = "%.5f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Names and fields are paired by index, so FourFields must keep both in the same order. at()
// throws if there are fewer fields than names, where [] would read past the end.
void printFields(const FourFields& fields, std::ostream& out) {
    for (std::size_t i = 0; i < FourFields::names.size(); ++i) {
        const FourFields::Field& field = fields.fields.at(i);
        out << FourFields::names.at(i) << ": x " << number(field.xy.x) << " y " << number(field.xy.y) << " Y "
            << number(field.Y, "%.3f") << " (σ x " << number(field.spread.x) << " y "
            << number(field.spread.y) << ", " << fields.readings << " readings)\n";
    }
}

// The fields as the meter reads them; a meter that fails ends the run with status 1.
std::optional<FourFields> measure(const MeterArguments& arguments, const Invocation& call,
                                  MeterIdentity& identity) {
    // The identity is handed back through the parameter, beside the fields. The equipment belongs
    // to this block and is given up before the caller prints or saves anything.
    try {
        // What the equipment has to say goes to the error stream, apart from the results on the
        // output.
        Equipment equipment = Equipment::open(arguments.meter, arguments.pattern,
                                              [&](const std::string& line) { call.err << line << "\n"; });
        // Has to come after the opening, since the meter itself is asked, and before the test
        // below, which needs its kind.
        identity = identityOf(*equipment.meter, arguments);
        // Found before a field is shown, for a golden set's worth is its reference's.
        if (arguments.action == "golden" && !GoldenSet::referenceKind(identity.kind))
            Invocation::usage("--meter: a " + identity.kind + " meter is no reference");
        return FourFields::measure(*equipment.meter, *equipment.pattern, arguments.readings);
    } catch (const EquipmentError& error) {
        // This is laid to the specs on the command line, unlike the meter failure below.
        Invocation::usage(error.what());
    } catch (const MeterError& error) {
        call.err << Invocation::programName << ": " << error.what() << "\n";
        // The cause has just been printed; the empty result lets the caller add what was not
        // achieved and end through failed(). Standard error thus gets two lines, first the cause
        // and then the consequence.
        return std::nullopt;
    }
}

// Ends an action that was started and did not succeed, with the same text for the person and for
// the result record. check also uses it for a drifted meter, where the measuring itself went well.
int failed(const Invocation& call, const std::string& problem) {
    call.err << Invocation::programName << ": " << problem << "\n";
    if (call.log) call.log->write("", "result", JsonLog::ending(ExitStatus::Refused, problem));
    return ExitStatuses::process(ExitStatus::Refused);
}

// The result record is to be the last one, so an action writes its own record before it calls
// this.
int done(const Invocation& call) {
    if (call.log) call.log->write("", "result", JsonLog::ending(ExitStatus::Done, {}));
    return 0;
}

int golden(const MeterArguments& arguments, const Invocation& call) {
    // Tested here because only golden needs a name; a required() on the option would also stop
    // correlate and check.
    if (arguments.name.empty()) Invocation::usage("meter golden: --name is required");
    try {
        // Tried before the measuring, so that a FILE which cannot take the result does not cost a
        // round of readings.
        WholeFile::check({{"FILE", arguments.file}});
    } catch (const WholeFileError& error) {
        Invocation::usage(error.what());
    }
    // The time is that of the start, before the first reading. The two empty parts are filled
    // later: the reference by measure(), the fields once they have been read.
    GoldenSet set{arguments.name, arguments.serial, {}, IsoTime::now(), {}};
    const std::optional<FourFields> fields = measure(arguments, call, set.reference);
    // Leaves before save(), so a golden-set file already at FILE is not replaced by a failed
    // measurement.
    if (!fields) return failed(call, "the golden set was not measured");
    set.fields = *fields;
    printFields(set.fields, call.people());
    try {
        set.save(arguments.file);
    } catch (const WholeFileError& error) {
        // No usage error any more, since the measuring is done. The fields were printed before the
        // save, so the person still has the figures.
        return failed(call, error.what());
    }
    // Written after the save, so that a golden record in the log means the file was written.
    if (call.log)
        call.log->write("", "golden",
                        {{"file", arguments.file},
                         {"name", set.name},
                         {"reference", {{"kind", set.reference.kind}, {"serial", set.reference.serial}}},
                         {"fields", set.fields.toJson()}});
    call.people() << "golden set: " << arguments.file << "\n";
    return done(call);
}

// Six decimals instead of the default five, for the residuals can be very small: 0.000004 would be
// printed as 0.00000 by default.
void printMatrix(const MeterMatrix& matrix, std::ostream& out) {
    for (const auto& row : matrix.matrix.rows())
        out << "matrix: " << number(row[0], "%.6f") << " " << number(row[1], "%.6f") << " "
            << number(row[2], "%.6f") << "\n";
    out << "residual: x, y within " << number(matrix.residualXy(), "%.6f") << "; uncertainty "
        << number(matrix.uncertainty, "%.6f") << "\n";
}

int correlate(const MeterArguments& arguments, const Invocation& call) {
    if (arguments.matrices.empty()) Invocation::usage("meter correlate: --matrices FILE is required");
    const MeterMatrixFile file(arguments.matrices);
    GoldenSet set;
    try {
        set = GoldenSet::load(arguments.file);
        // The records are read only to see that they can be read, and the result is dropped. A
        // file that is no matrix file is thus refused now, not after four fields have been
        // measured.
        file.all();
        WholeFile::check({{"--matrices", arguments.matrices}});
    } catch (const std::runtime_error& error) {
        // The three steps above can throw errors of different types, and each concerns a file
        // named on the command line, so one catch of their common base turns them into usage
        // errors.
        Invocation::usage(error.what());
    }
    // Filled by measure(); the matrix is kept under this identity, and check later looks it up by
    // the same.
    MeterIdentity identity;
    const std::optional<FourFields> fields = measure(arguments, call, identity);
    if (!fields) return failed(call, "the meter was not correlated");
    printFields(*fields, call.people());
    // Pairs the reference's fields from the golden-set file with those just read, so both must
    // come from the same golden set; the code can only take the user's word for that.
    std::optional<MeterMatrix> matrix = MeterMatrix::correlate(set, *fields, identity, IsoTime::now());
    // Happens, for example, when two primaries were read at the same chromaticity because the
    // pattern did not change: the equations then have no single solution.
    if (!matrix) return failed(call, "the fields make no matrix: its primaries are not independent");
    try {
        // The matrix that add() gives back replaces the local one, so what is printed and logged
        // below, its id included, is what the file holds.
        matrix = file.add(*matrix);
    } catch (const std::runtime_error& error) {
        return failed(call, error.what());
    }
    printMatrix(*matrix, call.people());
    // Reached only when the add went through, so a matrix record in the log stands for a matrix
    // that was kept.
    if (call.log) call.log->write("", "matrix", matrix->toJson());
    call.people() << "matrix " << matrix->id << " for " << identity.kind << " " << identity.serial << ": "
                  << arguments.matrices << "\n";
    return done(call);
}

// Differences and averages carry a sign and the limits none, because a limit holds in both
// directions: "EWMA x -0.00210 (limit 0.00300)" is within it. The verdict is taken from the
// chart's state, not worked out again, so it agrees with the exit status of check.
std::string chartText(const MeterMatrix::GoldenCheck& check) {
    const DriftChart::State& chart = check.chart;
    return "check: dx " + number(check.check.dx, "%+.5f") + " dy " + number(check.check.dy, "%+.5f") +
           "; EWMA x " + number(chart.ewmaX, "%+.5f") + " (limit " + number(chart.limitX) + "), y " +
           number(chart.ewmaY, "%+.5f") + " (limit " + number(chart.limitY) + "), L " +
           number(DriftChart::limitSigmas, "%.1f") + ": " + (chart.drifted ? "drifted" : "in control");
}

// The matrix a check goes through: the meter's newest, made on this golden set.
MeterMatrix matrixToCheck(const MeterMatrixFile& file, const MeterIdentity& identity, const GoldenSet& set) {
    std::optional<MeterMatrix> matrix;
    try {
        // Only the lookup is in the try, for it reads the file; one that cannot be read is a usage
        // error, as a missing matrix is.
        matrix = file.latest(identity);
    } catch (const std::runtime_error& error) {
        Invocation::usage(error.what());
    }
    if (!matrix)
        Invocation::usage("meter " + identity.kind + " " + identity.serial + " has no matrix in " +
                          file.path() + ": run tavo-station meter correlate first");
    // On another golden set the difference between the two sets would pass for drift of the meter.
    // Name and serial must both match, since two golden sets may share a name.
    if (matrix->goldenName != set.name || matrix->goldenSerial != set.serial)
        Invocation::usage("the meter's matrix " + std::to_string(matrix->id) + " was made on golden set " +
                          matrix->goldenName + ", not " + set.name);
    // There is a matrix here: usage() does not return, and the test above relies on that too.
    return *matrix;
}

// Unlike correlate, this does not read the matrix file beforehand: the lookup needs the meter's
// identity, which is known only once the meter is open.
int check(const MeterArguments& arguments, const Invocation& call) {
    if (arguments.matrices.empty()) Invocation::usage("meter check: --matrices FILE is required");
    const MeterMatrixFile file(arguments.matrices);
    GoldenSet set;
    try {
        set = GoldenSet::load(arguments.file);
    } catch (const GoldenSetError& error) {
        Invocation::usage(error.what());
    }
    // Declared outside the try because both are used after the equipment has been given up at its
    // end.
    MeterMatrix::GoldenCheck checked;
    MeterMatrix matrix;
    try {
        Equipment equipment = Equipment::open(arguments.meter, arguments.pattern,
                                              [&](const std::string& line) { call.err << line << "\n"; });
        // Found before the first reading, so that a meter without a fitting matrix is refused
        // without measuring.
        matrix = matrixToCheck(file, identityOf(*equipment.meter, arguments), set);
        // The white is read through the matrix, so the check judges the meter and its correction
        // together, as they are used in calibration.
        CorrectedMeter corrected(equipment.meter, matrix);
        const FourFields::Field white =
            FourFields::measureWhite(corrected, *equipment.pattern, arguments.readings);
        checked = matrix.check(set, white, arguments.readings, IsoTime::now());
    } catch (const EquipmentError& error) {
        Invocation::usage(error.what());
    } catch (const MeterError& error) {
        // addCheck() is not reached, so a measurement that broke off does not move the chart.
        return failed(call, error.what());
    }
    try {
        // Kept before the drift is judged: calibrate refuses a drifted meter later, so the result
        // that shows the drift must be in the file too.
        file.addCheck(matrix.id, checked);
    } catch (const std::runtime_error& error) {
        return failed(call, error.what());
    }
    call.people() << chartText(checked) << "\n";
    // Written for a drifted meter as well; the result record that follows then tells the problem.
    if (call.log) call.log->write("", "check", {{"matrix", matrix.id}, {"drifted", checked.chart.drifted}});
    // The check has been kept by now, yet the action ends as failed, so that a script sees the
    // drift in the exit status.
    if (checked.chart.drifted)
        return failed(call, "meter " + matrix.meter.kind + " " + matrix.meter.serial +
                                " drifted: run tavo-station meter correlate again");
    return done(call);
}

// A correlation is made seldom and counts in every reading after it; a check is made
// every shift, and its EWMA averages the checks.
int readingsFor(const MeterArguments& arguments) {
    // The parser takes only 2 to 100, so 0 can stand for "not given". --readings 3 gives 3 for
    // each action; without it check takes 5, golden and correlate 10.
    if (arguments.readings != 0) return arguments.readings;
    return arguments.action == "check" ? 5 : 10;
}

}  // namespace

Runner addMeterSubcommand(CLI::App& app, StationHelp& help) {
    // Shared with the returned lambda because parsing fills the fields after this function has
    // returned.
    auto arguments = std::make_shared<MeterArguments>();
    CLI::App* command =
        help.subcommand(app, "meter", "golden|correlate|check FILE --meter SPEC [OPTIONS]",
                        "correlate a meter to the plant's reference on a golden set", meterDetails);
    command->allow_extras(false);
    // Other words are refused while parsing, which lets the Runner treat whatever is neither
    // golden nor correlate as check.
    command->add_option("ACTION", arguments->action, "golden, correlate or check")
        ->required()
        ->check(CLI::IsMember({"golden", "correlate", "check"}));
    command->add_option("FILE", arguments->file, "the golden-set file")->required()->check(notEmpty());
    command->add_option("--meter", arguments->meter, "the meter")->required();
    // Not required here, since a simulator's meter needs none; both specs go to Equipment::open
    // together.
    command->add_option("--pattern", arguments->pattern, "the pattern generator");
    // At least 2, because a single reading shows no scatter. The range is applied to a value the
    // user gives, so the 0 for "not given" stays.
    command->add_option("--readings", arguments->readings, "readings a field")->check(CLI::Range(2, 100));
    // The serial must pass the same label rule as the labels of a line file. CLI11 takes an empty
    // text from the function as valid and another text as the error to show, which is what
    // labelProblem provides here.
    command->add_option("--meter-id", arguments->meterId, "the serial of a meter that tells none")
        ->check(CLI::Validator([](const std::string& value) { return LineFile::labelProblem(value); }, ""));
    command->add_option("--name", arguments->name, "the golden set's name")
        ->check(CLI::Validator([](const std::string& value) { return LineFile::labelProblem(value); }, ""));
    command->add_option("--serial", arguments->serial, "the golden set's serial")
        ->check(CLI::Validator([](const std::string& value) { return LineFile::labelProblem(value); }, ""));
    // An empty value means "not given" to correlate and check, so an empty FILE is refused at
    // parsing.
    command->add_option("--matrices", arguments->matrices, "the matrix file")->check(notEmpty());
    return [arguments](const Invocation& call) {
        // Settled only now because the default depends on the action, which is known once parsing
        // is over. The actions get the arguments as const and use the number as it is.
        arguments->readings = readingsFor(*arguments);
        if (arguments->action == "golden") return golden(*arguments, call);
        return arguments->action == "correlate" ? correlate(*arguments, call) : check(*arguments, call);
    };
}
