#pragma once

#include <ostream>
#include <string>

#include "ResultsStore.h"

// The store's colour temperatures as CSV for a spreadsheet: one row a colour temperature
// of an ended set, a header row first, RFC 4180 quoting, CRLF line ends and a UTF-8 byte
// order mark (without one, a spreadsheet reads the Δ of the headers as Latin-1).
// Times are UTC as "2026-12-25 19:30:00.123", which spreadsheets take as a date.
//
// Text that came from outside (a set's name, its serial, a line's name) could hold a
// formula: a cell beginning with =, +, -, @, a tab or a carriage return is written with a
// single quote in front, inside quotes, so that a spreadsheet shows it as text and never
// runs it.
class ResultsCsv {
public:
    // Writes the header row.
    explicit ResultsCsv(std::ostream& out);

    void add(const TemperatureRow& row);

    // One text cell, quoted where it needs to be.
    static std::string cell(const std::string& text);

private:
    std::ostream& out_;
};
