/*
 * Gives a run its identity and describes it in two forms, a JSON object for reports and a record
 * for the store. The UUID, start time and host name are taken once, at construction, so whatever
 * is later built from one object agrees on them. The meter is handed in at each call instead, and
 * can be described from its spec before it is opened.
 */
#include "RunIdentity.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>

#include "IsoTime.h"
#include "StationError.h"

// The recipe is held by reference and must outlive this object: json() and record() read it at
// each call.
RunIdentity::RunIdentity(const Recipe& recipe, std::string line, std::string toolVersion)
    : recipe_(recipe),
      uuid_(newUuid()),
      line_(std::move(line)),
      started_(IsoTime::now()),
      stationHost_(hostName()),
      toolVersion_(std::move(toolVersion)) {}

std::string RunIdentity::newUuid() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may give fewer bytes than asked, so each round goes on from got until all 16
        // are filled; a call cut short by a signal is repeated.
        const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0)
            throw StationError(ExitStatus::Refused,
                               std::string("no random source for the run's UUID: ") + std::strerror(errno));
        got += static_cast<std::size_t>(read);
    }
    // Only the marked bits change: 0xab here becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    std::string text;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

bool RunIdentity::isUuid(const std::string& text) {
    // Built once, at the first call. The version and variant digits are not looked at, and
    // capitals pass too.
    static const std::regex shape(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    return std::regex_match(text, shape);
}

std::string RunIdentity::hostName() {
    // The last byte stays zero, because gethostname need not terminate a name it cuts short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

RunIdentity::Meter RunIdentity::meterOf(const std::string& spec, const Recipe& recipe) {
    Meter meter;
    // Prefix tests, so arguments may follow "spotread".
    if (spec.starts_with("sim:")) {
        meter.kind = "simulated";
    } else if (spec.starts_with("spotread")) {
        meter.kind = "spotread";
    } else {
        meter.kind = "command";
    }
    if (recipe.meterNoiseStated) meter.className = recipe.meterNoise.name;
    return meter;
}

nlohmann::json RunIdentity::json(const Meter& meter) const {
    nlohmann::json described = {{"kind", meter.kind}};
    // An unknown class or serial is left out of the object, whereas record() passes it on empty.
    if (!meter.className.empty()) described["class"] = meter.className;
    if (!meter.serial.empty()) described["serial"] = meter.serial;
    nlohmann::json run = {{"uuid", uuid_},
                          {"started", started_},
                          {"station_host", stationHost_},
                          {"tool_version", toolVersion_},
                          {"recipe_digest", recipe_.digest},
                          {"meter", described}};
    if (!line_.empty()) run["line"] = line_;
    return run;
}

RunRecord RunIdentity::record(const Meter& meter) const {
    RunRecord run;
    run.uuid = uuid_;
    run.line = line_;
    run.started = started_;
    run.stationHost = stationHost_;
    run.recipeText = recipe_.canonicalText;
    run.recipeDigest = recipe_.digest;
    run.toolVersion = toolVersion_;
    run.meterKind = meter.kind;
    run.meterClass = meter.className;
    run.meterSerial = meter.serial;
    return run;
}
