/*
 * Reads and writes a golden set's JSON file. load turns each way a file can be unusable into a
 * GoldenSetError with a text for the person at the station, and accepts only a set whose reference
 * meter passes referenceKind.
 */
#include "GoldenSet.h"

#include <nlohmann/json.hpp>

#include "InputFile.h"
#include "IsoTime.h"
#include "JsonText.h"
#include "WholeFile.h"

namespace {

constexpr const char* format = "tavo-station golden set";
constexpr int version = 1;

GoldenSet fromJson(const nlohmann::json& value) {
    // Format and version are checked before the other keys, so a foreign file is reported as such
    // and not as one with a key lacking.
    if (value.value("format", "") != format || value.value("version", 0) != version)
        throw std::invalid_argument("not a golden-set file of version " + std::to_string(version));
    GoldenSet set;
    set.name = value.at("name").get<std::string>();
    set.serial = value.at("serial").get<std::string>();
    set.reference = {value.at("reference").at("kind").get<std::string>(),
                     value.at("reference").at("serial").get<std::string>()};
    set.measured = value.at("measured").get<std::string>();
    if (!IsoTime::parse(set.measured)) throw std::invalid_argument("measured: not a time");
    set.fields = FourFields::fromJson(value.at("fields"));
    return set;
}

}  // namespace

bool GoldenSet::referenceKind(const std::string& kind) {
    // "sim reference" passes; any other kind that begins with "sim" does not.
    return !kind.starts_with("sim") || kind == "sim reference";
}

GoldenSet GoldenSet::load(const std::string& path) {
    GoldenSet set;
    // Handlers are tried in order, so the general one must stay last.
    try {
        set = fromJson(JsonText::parse(InputFile::read(path)));
    } catch (const InputFileError& error) {
        throw GoldenSetError(error.what());
    } catch (const JsonTextError& error) {
        throw GoldenSetError(path + ": damaged: " + error.problem());
    } catch (const std::exception& error) {
        throw GoldenSetError(path + ": damaged: " + error.what());
    }
    // Outside the try block on purpose: the std::exception handler would catch this error too and
    // call the file damaged.
    if (!referenceKind(set.reference.kind))
        throw GoldenSetError(
            path + ": measured with a " + set.reference.kind +
            " meter, which is no reference: measure the golden set again with the reference");
    return set;
}

void GoldenSet::save(const std::string& path) const {
    // The keys must stay those that fromJson reads.
    const nlohmann::json value = {{"format", format},
                                  {"version", version},
                                  {"name", name},
                                  {"serial", serial},
                                  {"reference", {{"kind", reference.kind}, {"serial", reference.serial}}},
                                  {"measured", measured},
                                  {"fields", fields.toJson()}};
    WholeFile::write(path, value.dump(2) + "\n");
}
