/*
 * Turns fault texts into what strikes a given set, gathered in a map under the pair of fixture and
 * set number. add splits the text at its fields, finds the pair's entry and either fills it itself
 * or hands it to addPull or addAdapter; an empty return means the fault was taken. Faults at a
 * frame are rewritten as wire faults, tried out on a scratch WireFaultPlan and kept as text for
 * the set's simulator. of then hands out a copy of the entry, with the same faults in words in
 * told.
 */
#include "SetFaults.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "WireFaultPlan.h"

namespace {

// The longest stall, in ms: it holds the frame until the set is gone.
std::string holdingStall() { return std::to_string(WireFaultPlan::longestPause); }
// The longest absence of an adapter the simulator's unplug takes, in seconds.
constexpr double longestAbsence = 3600;

std::optional<unsigned> countOf(const std::string& text) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Counts start at 1, so 0 is refused, as are trailing characters: "2x" parses as 2 but leaves
    // end short of the text's end.
    if (error != std::errc() || end != text.data() + text.size() || number == 0) return std::nullopt;
    return number;
}

std::optional<std::chrono::milliseconds> secondsOf(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars reads "nan" and "inf" as doubles. NaN would slip past both range comparisons, so
    // isfinite has to refuse it; 3600 itself is still taken.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > longestAbsence)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The wire fault that strikes byte 0 of the Nth CMD frame, checked as the simulator
// will read it; empty when CMD or N is not one.
std::string frameFault(const std::string& command, const std::string& nth, const std::string& action) {
    const std::string fault = "frame:" + command + ":" + nth + ":byte:0:" + action;
    // The scratch plan is thrown away: only its verdict counts, and the set's entry is not touched
    // until the text has passed.
    WireFaultPlan scratch;
    return scratch.add(fault).empty() ? fault : std::string();
}

// "frame N of CMD" as the simulator names a frame it struck (a command by its name,
// the count without leading zeros); the frame is one frameFault took.
std::string frameNamed(const std::string& command, const std::string& nth) {
    const auto id = static_cast<std::uint8_t>(WireFaultPlan::commandNamed(command));
    return "frame " + std::to_string(countOf(nth).value_or(0)) + " of " + WireFaultPlan::nameOf(id);
}

}  // namespace

std::string SetFaults::add(const std::string& fault) {
    const auto fields = WireFaultPlan::fieldsOf(fault);
    // The size is tested before fields are indexed, which also covers the use of fields[0] below.
    // The exact number of fields depends on the kind and is checked there.
    const auto fixture = fields.size() >= 3 ? countOf(fields[1]) : std::nullopt;
    const auto set = fields.size() >= 3 ? countOf(fields[2]) : std::nullopt;
    if (!fixture || !set) return "not KIND:F:K...: the fixture and the set number, 1 the first";
    // Several faults for one set share this entry. It is created even when the kind is refused
    // below, but an entry with nothing in it reads the same as none in of().
    OfSet& of = faults_[{*fixture, *set}];
    const std::string& kind = fields[0];
    if (kind == "pull") return addPull(of, fields);
    if (kind == "adapter") return addAdapter(of, fields);
    if (kind == "scanner" && fields.size() == 4 && (fields[3] == "silent" || fields[3] == "garbage")) {
        of.scan = fields[3] == "silent" ? Scan::silent : Scan::garbage;
        of.told.emplace_back(fields[3] == "silent" ? "the scanner stays silent"
                                                   : "the scanner sends garbage");
        return {};
    }
    if (kind == "no-boot" && fields.size() == 3) {
        of.neverBoots = true;
        of.told.emplace_back("the set never boots");
        return {};
    }
    return "not a set fault (pull, adapter, scanner:F:K:silent|garbage, no-boot:F:K)";
}

std::string SetFaults::addPull(OfSet& set, const std::vector<std::string>& fields) {
    if (fields.size() == 5 && fields[3] == "after") {
        // Zero is a valid delay here, unlike an adapter's absence.
        set.pullAfter = secondsOf(fields[4]);
        if (!set.pullAfter) return "pull:F:K:after:SECONDS takes 0 to 3600 seconds";
        set.told.push_back("pulled " + fields[4] + " s after it arrived");
        return {};
    }
    if (fields.size() == 6 && fields[3] == "frame") {
        const std::string fault = frameFault(fields[4], fields[5], "stall:" + holdingStall());
        if (fault.empty()) return "pull:F:K:frame:CMD:N takes a station command and a count from 1";
        const std::string frame = frameNamed(fields[4], fields[5]);
        set.wireFaults.push_back(fault);
        // This text is compared with what the simulator prints, so its wording, the stall's length
        // and the frame's name must stay in step with the simulator's own line. The stall keeps
        // the frame from the set while the pull takes effect.
        set.pullAt = "wire fault: to-set stall of " + holdingStall() + " ms at byte 0 of " + frame;
        set.told.push_back("pulled at " + frame);
        return {};
    }
    return "pull:F:K:after:SECONDS or pull:F:K:frame:CMD:N";
}

std::string SetFaults::addAdapter(OfSet& set, const std::vector<std::string>& fields) {
    const auto absence = fields.size() == 7 && fields[3] == "frame" ? secondsOf(fields[6]) : std::nullopt;
    // The absence is tested after rounding to milliseconds, so 0.0004 s becomes 0 and is refused.
    // For example, adapter:1:3:frame:CMD:2:2.5, with CMD a station command, gives 2500 ms and the
    // wire fault frame:CMD:2:byte:0:unplug:2500.
    const std::string fault =
        absence && absence->count() > 0
            ? frameFault(fields[4], fields[5], "unplug:" + std::to_string(absence->count()))
            : std::string();
    if (fault.empty())
        return "adapter:F:K:frame:CMD:N:SECONDS takes a station command, a count from 1 and 0 to 3600 s";
    set.wireFaults.push_back(fault);
    set.told.push_back("adapter gone for " + fields[6] + " s at " + frameNamed(fields[4], fields[5]));
    return {};
}

SetFaults::OfSet SetFaults::of(unsigned fixture, unsigned set) const {
    // Looked up with find, so that asking about a set without faults adds no entry; such a set
    // gets a default OfSet, which boots, scans its serial and is not pulled.
    const auto found = faults_.find({fixture, set});
    return found == faults_.end() ? OfSet{} : found->second;
}

const char* SetFaults::syntax() {
    return "  pull:F:K:after:SECONDS        set K of fixture F pulled that long after it arrived\n"
           "  pull:F:K:frame:CMD:N          pulled as the Nth CMD frame reaches it, unanswered\n"
           "  adapter:F:K:frame:CMD:N:SECONDS   the station's adapter unplugged at the Nth CMD\n"
           "                                frame: the port gone that long, the set stays\n"
           "  scanner:F:K:silent            the scanner sends nothing for the set\n"
           "  scanner:F:K:garbage           the scanner sends a line of garbage bytes\n"
           "  no-boot:F:K                   the set never boots: no start line, no answers\n";
}
