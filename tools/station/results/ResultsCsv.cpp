/*
 * Turns stored colour temperature rows into CSV text on a stream that the caller owns and keeps
 * alive. The constructor writes the byte order mark and the header row at once, so one object
 * serves one output; add() then appends a row straight to the stream and keeps nothing. Text goes
 * through cell(), while numbers are formatted here and go out bare. Nothing checks the cells of
 * add() against the headers, so the two orders must be changed together.
 */
#include "ResultsCsv.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "SetVerdict.h"

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view rowEnd = "\r\n";

// In the order add() fills them: 13 columns for the set and its target, six words, then four for
// each level, 27 in all.
const std::vector<std::string> headers = {
    "Line",
    "Run",
    "Set",
    "Serial",
    "Set started (UTC)",
    "Set ended (UTC)",
    "Set verdict",
    "Colour temperature",
    "Target",
    "Verdict",
    "Readings",
    "Gain tolerance Δu′v′",
    "Offset tolerance Δu′v′",
    "R gain",
    "G gain",
    "B gain",
    "R offset",
    "G offset",
    "B offset",
    "Gain x",
    "Gain y",
    "Gain Δu′v′",
    "Gain ΔE2000",
    "Offset x",
    "Offset y",
    "Offset Δu′v′",
    "Offset ΔE2000",
};

bool startsFormula(const std::string& text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// "2026-12-25T19:30:00.123Z" as "2026-12-25 19:30:00.123".
std::string time(std::string iso) {
    // Index 10 is the place just after a ten-character date; the length checks let an empty or
    // short text through.
    if (iso.size() > 10 && iso[10] == 'T') iso[10] = ' ';
    if (!iso.empty() && iso.back() == 'Z') iso.pop_back();
    return iso;
}

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

ResultsCsv::ResultsCsv(std::ostream& out) : out_(out) {
    out_ << byteOrderMark;
    for (std::size_t i = 0; i < headers.size(); ++i) out_ << (i == 0 ? "" : ",") << cell(headers[i]);
    out_ << rowEnd;
}

std::string ResultsCsv::cell(const std::string& text) {
    const bool formula = startsFormula(text);
    // Plain text goes out as it is. Otherwise a"b becomes "a""b", and =1+1 becomes "'=1+1", quoted
    // even without a comma in it.
    if (!formula && text.find_first_of("\",\r\n") == std::string::npos) return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void ResultsCsv::add(const TemperatureRow& row) {
    std::vector<std::string> cells = {cell(row.line),
                                      cell(row.runUuid),
                                      cell(row.setName),
                                      cell(row.serial),
                                      cell(time(row.setStarted)),
                                      cell(time(row.setEnded)),
                                      cell(row.setVerdict),
                                      std::to_string(row.choice),
                                      cell(row.target),
                                      cell(row.verdict),
                                      std::to_string(row.readings),
                                      number(row.gainTolerance, 6),
                                      number(row.offsetTolerance, 6)};
    for (unsigned word : row.words) cells.push_back(std::to_string(word));
    // An incomplete colour temperature, or a level the loop never read, has no final
    // reading: empty cells, not zeros that a spreadsheet's average would take in.
    const bool measured = row.verdict != SetVerdict::incomplete;
    // Gain before offset, as in the headers.
    for (const TemperatureRow::Level& level : {row.gain, row.offset}) {
        if (!measured || !level.read()) {
            // Four empty cells stand for the four figures, so that the columns after them keep
            // their places.
            cells.insert(cells.end(), 4, "");
            continue;
        }
        cells.push_back(number(level.x, 6));
        cells.push_back(number(level.y, 6));
        cells.push_back(number(level.duv, 6));
        cells.push_back(number(level.de2000, 3));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) out_ << (i == 0 ? "" : ",") << cells[i];
    out_ << rowEnd;
}
