/*
 * Turns four-field readings of a golden set into a correction matrix for one meter, judges later
 * readings of its white, and converts the result to and from JSON. correlate computes the matrix,
 * then applies it back to the same readings to get the residuals, and derives the uncertainty from
 * the scatter of both instruments. check needs that stored uncertainty and the earlier checks, as
 * it replays them through the drift chart. The order of the four fields, white first, is shared by
 * the matrix input, the residuals and the JSON names.
 */
#include "MeterMatrix.h"

#include <algorithm>
#include <cmath>

#include "Colour.h"

namespace {

using whitebalance::Chromaticity;

// Field 0 is the white and fields 1 to 3 are the primaries. Both instruments' fields must be
// stored in this order, or the matrix would pair one field's reading with another's reference.
ColourMatrix::FourColours coloursOf(const FourFields& fields) {
    return {fields.fields[0].xy, {fields.fields[1].xy, fields.fields[2].xy, fields.fields[3].xy}};
}

// The matrix works on XYZ, so the meter's field is turned into light, corrected, and only then
// reduced to x and y. The differences in x and y are absolute, while dY is a ratio less one: a
// corrected Y of 198 against a reference of 200 gives -0.01.
MeterMatrix::Residual residualOf(const ColourMatrix& matrix, const FourFields::Field& meter,
                                 const FourFields::Field& reference) {
    const whitebalance::Xyz corrected = matrix * FourFields::lightOf(meter);
    const Chromaticity xy = colour::chromaticity(corrected);
    return {xy.x - reference.xy.x, xy.y - reference.xy.y, corrected.Y / reference.Y - 1};
}

// Each instrument's mean white carries its readings' scatter over their count.
double whiteUncertainty(const FourFields& reference, const FourFields& meter) {
    // The variance of a mean is the squared spread over the number of readings, so readings must
    // be above zero.
    const auto variance = [](const FourFields& fields, double spread) {
        return spread * spread / fields.readings;
    };
    // Variances of independent readings add, whereas standard errors do not. With a spread of
    // 0.0004 over 4 readings on both instruments, each variance is 0.00000004, their sum
    // 0.00000008, and the returned root about 0.00028.
    const double x =
        variance(reference, reference.white().spread.x) + variance(meter, meter.white().spread.x);
    const double y =
        variance(reference, reference.white().spread.y) + variance(meter, meter.white().spread.y);
    return std::sqrt(std::max(x, y));
}

nlohmann::json identityJson(const MeterIdentity& identity) {
    return {{"kind", identity.kind}, {"serial", identity.serial}};
}

MeterIdentity identityOf(const nlohmann::json& value) {
    return {value.at("kind").get<std::string>(), value.at("serial").get<std::string>()};
}

nlohmann::json checkJson(const MeterMatrix::GoldenCheck& check) {
    return {{"time", check.time},
            {"readings", check.readings},
            {"dx", check.check.dx},
            {"dy", check.check.dy},
            {"sigma_x", check.check.sigmaX},
            {"sigma_y", check.check.sigmaY},
            {"ewma_x", check.chart.ewmaX},
            {"ewma_y", check.chart.ewmaY},
            {"limit_x", check.chart.limitX},
            {"limit_y", check.chart.limitY},
            {"drifted", check.chart.drifted}};
}

MeterMatrix::GoldenCheck checkOf(const nlohmann::json& value) {
    return {value.at("time").get<std::string>(),
            value.at("readings").get<int>(),
            {value.at("dx").get<double>(), value.at("dy").get<double>(), value.at("sigma_x").get<double>(),
             value.at("sigma_y").get<double>()},
            {value.at("ewma_x").get<double>(), value.at("ewma_y").get<double>(),
             value.at("limit_x").get<double>(), value.at("limit_y").get<double>(),
             value.at("drifted").get<bool>()}};
}

}  // namespace

std::optional<MeterMatrix> MeterMatrix::correlate(const GoldenSet& golden, const FourFields& measured,
                                                  const MeterIdentity& meter, const std::string& made) {
    // The argument order sets the direction of the correction: from the meter's chromaticities to
    // the reference's. Chromaticities carry no luminance, so the level has to be set by the
    // scaling below.
    const auto chromatic = ColourMatrix::fourColour(coloursOf(measured), coloursOf(golden.fields));
    if (!chromatic) return std::nullopt;
    MeterMatrix result;
    result.meter = meter;
    result.goldenName = golden.name;
    result.goldenSerial = golden.serial;
    result.reference = golden.reference;
    result.goldenMeasured = golden.measured;
    result.made = made;
    // One factor on the whole matrix changes the level and leaves the corrected x and y alone. A
    // reference white of 200 measured as 190 gives a factor of about 1.053.
    result.matrix = chromatic->scaled(golden.fields.white().Y / measured.white().Y);
    result.measured = measured;
    // The residuals need the scaled matrix, as dY would otherwise compare levels that were not yet
    // matched.
    for (std::size_t i = 0; i < result.residuals.size(); ++i)
        result.residuals.at(i) = residualOf(result.matrix, measured.fields.at(i), golden.fields.fields.at(i));
    result.uncertainty = whiteUncertainty(golden.fields, measured);
    return result;
}

// Compares the white with the golden set's and evaluates the chart as it would stand with this
// check added. The object is left unchanged, so the result counts in later checks only once it has
// been appended to checks.
MeterMatrix::GoldenCheck MeterMatrix::check(const GoldenSet& golden, const FourFields::Field& white,
                                            int readings, const std::string& time) const {
    // The white as measured is already through the matrix.
    const FourFields::Field& reference = golden.fields.white();
    // The sigmas are standard errors of the mean, not the spread of single readings: a spread of
    // 0.0004 over 4 readings gives 0.0002. readings must be above zero here too.
    const DriftChart::Check difference{white.xy.x - reference.xy.x, white.xy.y - reference.xy.y,
                                       white.spread.x / std::sqrt(readings),
                                       white.spread.y / std::sqrt(readings)};
    std::vector<DriftChart::Check> all;
    all.reserve(checks.size() + 1);
    // The chart is recomputed from the full history, oldest first, with the new check last. The
    // chart states stored with earlier checks are not used.
    for (const GoldenCheck& earlier : checks) all.push_back(earlier.check);
    all.push_back(difference);
    return {time, readings, difference, DriftChart::after(all, uncertainty)};
}

// Takes the worst single coordinate over the four fields, not a distance in the xy plane, and
// leaves dY out. Residuals of 0.0003 and -0.0005 give 0.0005.
double MeterMatrix::residualXy() const {
    double largest = 0;
    for (const Residual& residual : residuals)
        largest = std::max({largest, std::abs(residual.dx), std::abs(residual.dy)});
    return largest;
}

nlohmann::json MeterMatrix::toJson() const {
    nlohmann::json residualJson;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const Residual& residual = residuals.at(i);
        // Residuals are keyed by field name rather than position, and fromJson looks them up
        // through the same names array.
        residualJson[std::string(FourFields::names.at(i))] = {
            {"dx", residual.dx}, {"dy", residual.dy}, {"dY", residual.dY}};
    }
    // Starting from an explicit array makes a matrix without checks write an empty list instead of
    // null.
    nlohmann::json checksJson = nlohmann::json::array();
    for (const GoldenCheck& check : checks) checksJson.push_back(checkJson(check));
    return {{"id", id},
            {"meter", identityJson(meter)},
            {"golden_set",
             {{"name", goldenName},
              {"serial", goldenSerial},
              {"reference", identityJson(reference)},
              {"measured", goldenMeasured}}},
            {"made", made},
            {"matrix", matrix.rows()},
            {"measured", measured.toJson()},
            {"residual", residualJson},
            {"residual_xy", residualXy()},
            {"uncertainty_xy", uncertainty},
            {"checks", checksJson}};
}

// Reads back what toJson writes. at() throws for an absent member and get() for one of the wrong
// type, so a partly filled matrix is never returned. residual_xy is not read, because residualXy()
// derives it from the residuals again.
MeterMatrix MeterMatrix::fromJson(const nlohmann::json& value) {
    MeterMatrix read;
    read.id = value.at("id").get<int>();
    read.meter = identityOf(value.at("meter"));
    const nlohmann::json& golden = value.at("golden_set");
    read.goldenName = golden.at("name").get<std::string>();
    read.goldenSerial = golden.at("serial").get<std::string>();
    read.reference = identityOf(golden.at("reference"));
    read.goldenMeasured = golden.at("measured").get<std::string>();
    read.made = value.at("made").get<std::string>();
    read.matrix = ColourMatrix(value.at("matrix").get<ColourMatrix::Rows>());
    read.measured = FourFields::fromJson(value.at("measured"));
    for (std::size_t i = 0; i < read.residuals.size(); ++i) {
        const nlohmann::json& residual = value.at("residual").at(std::string(FourFields::names.at(i)));
        read.residuals.at(i) = {residual.at("dx").get<double>(), residual.at("dy").get<double>(),
                                residual.at("dY").get<double>()};
    }
    read.uncertainty = value.at("uncertainty_xy").get<double>();
    for (const nlohmann::json& check : value.at("checks")) read.checks.push_back(checkOf(check));
    return read;
}
