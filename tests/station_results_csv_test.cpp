// The export for a spreadsheet: each kind of text a cell can hold, quoted by RFC 4180,
// and a cell a spreadsheet would run as a formula written as text; and whole rows read
// back by an RFC 4180 reader, with the header, the byte order mark and CRLF.
#include <gtest/gtest.h>

#include <sstream>

#include "ResultsCsv.h"

namespace {

// Checks the CSV writer at two levels: cell on single texts, then whole rows put through add into
// a string stream. What add wrote is read back by parse, a small reader that shares no code with
// the writer, so a quoting mistake shows up as a wrong field or a wrong number of fields. The rows
// come from row, whose texts hold a comma, quotes, a line break and a leading minus.
TEST(ResultsCsv, Cells) {
    struct Case {
        std::string text;
        std::string cell;
    };
    // A leading =, +, -, @, tab or carriage return gets an apostrophe and quotes; a comma, quote
    // or line break elsewhere gets quotes alone. "A1 = 2" stays bare because its = is not at the
    // start.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"=1+1", "\"'=1+1\""},
        {"+A", "\"'+A\""},
        {"-2", "\"'-2\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"\tA", "\"'\tA\""},
        {"\rA", "\"'\rA\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a,b", "\"a,b\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"A1 = 2", "A1 = 2"},
        {"Grüße Δu′v′ 校准", "Grüße Δu′v′ 校准"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResultsCsv::cell(c.text), c.cell);
    }
}

// RFC 4180's records: fields split on commas, quoted fields with "" for a quote.
std::vector<std::vector<std::string>> parse(const std::string& text) {
    // Starts with one record of one empty field, so there is a last field to append to from the
    // first character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken anew for each character, because adding a field or record can move the strings in
        // memory.
        std::string& field = records.back().back();
        // Must come before the single quote's case, which would otherwise end the field: in "a""b"
        // the pair adds one quote and the field goes on to b.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            records.back().emplace_back();
        } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CRLF outside quotes ends a record; a lone line feed is kept as text, so rows
            // ended that way would run together and fail the count.
            records.emplace_back(1);
            ++i;
        } else {
            field += c;
        }
    }
    // That CRLF opened an empty record. Were it not written, the real last row would be dropped
    // here and the count would show it.
    records.pop_back();  // after the last CRLF
    return records;
}

TemperatureRow row(const std::string& name, const std::string& verdict) {
    TemperatureRow row;
    row.runUuid = "0b6c8f9e-2f7a-4d61-9a43-6f1d2c3b4a55";
    row.line = "L1, \"north\"";
    row.setName = name;
    row.serial = "-SN\n7";
    row.setStarted = "2026-12-25T19:30:00.123Z";
    row.setEnded = "2026-12-25T19:31:02.500Z";
    row.setVerdict = "fail";
    row.choice = 1;
    row.target = "x 0.3127 y 0.3290";
    row.gainTolerance = 0.0015;
    row.offsetTolerance = 0.003;
    row.verdict = verdict;
    row.readings = 7;
    // Words 1000 to 1005, all different, so a swapped column shows.
    for (unsigned i = 0; i < 6; ++i) row.words[i] = 1000 + i;
    row.gain = {0.3127, 0.329, 0.00042, 0.351};
    row.offset = {0.3131, 0.3302, 0.0019, 1.2};
    return row;
}

TEST(ResultsCsv, RowsReadBackAsTheyWere) {
    std::ostringstream out;
    ResultsCsv csv(out);
    csv.add(row("=cmd|' /C calc'!A0", "pass"));
    csv.add(row("A2", "incomplete"));
    const std::string text = out.str();
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "a UTF-8 byte order mark first";

    // Skips the mark's three bytes, which would otherwise become part of the first column's name.
    const auto records = parse(text.substr(3));
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::string>& header = records[0];
    ASSERT_EQ(header.size(), 27u);
    for (const auto& record : records) EXPECT_EQ(record.size(), header.size());
    // Finds a column by its heading, so the checks do not depend on the order. The name must match
    // exactly: one not found gives 27, past the last field.
    const auto column = [&](const std::string& name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::vector<std::string>& first = records[1];
    // The quotes are gone after reading, but the apostrophe is part of the cell's text and stays.
    EXPECT_EQ(first[column("Set")], "'=cmd|' /C calc'!A0");
    EXPECT_EQ(first[column("Serial")], "'-SN\n7");
    EXPECT_EQ(first[column("Line")], "L1, \"north\"");
    EXPECT_EQ(first[column("Set started (UTC)")], "2026-12-25 19:30:00.123");
    EXPECT_EQ(first[column("Colour temperature")], "1");
    EXPECT_EQ(first[column("Target")], "x 0.3127 y 0.3290");
    EXPECT_EQ(first[column("Readings")], "7");
    EXPECT_EQ(first[column("B offset")], "1005");
    EXPECT_EQ(first[column("Gain Δu′v′")], "0.000420");
    EXPECT_EQ(first[column("Offset tolerance Δu′v′")], "0.003000");
    EXPECT_EQ(first[column("Offset ΔE2000")], "1.200");
    // An incomplete colour temperature has no final readings: empty, not zero.
    const std::vector<std::string>& second = records[2];
    // This row was given the same readings as the first, so the empty cells come from its verdict;
    // its words are still written.
    EXPECT_EQ(second[column("Verdict")], "incomplete");
    EXPECT_EQ(second[column("Gain x")], "");
    EXPECT_EQ(second[column("Offset ΔE2000")], "");
    EXPECT_EQ(second[column("R gain")], "1000");
}

}  // namespace
