// Writes the open result of a query to a stream in one of the front end's
// output formats.
//
// Design notes:
//  1. Values are written in their text forms (store::formatValue), rows in
//     the query's current (sorted) order; the query's cursor is not moved.
//  2. table: a header, a rule and one line per row; columns are aligned by
//     display width, numbers to the right, every value on one line and cut
//     with "…" beyond kMaxColumnWidth columns; a row count ends it.  Given a
//     width, the table fits it (table_fit.h): the statement column is the
//     widest column of text, and a note names the columns left out.
//     tsv: a header line of field names, then one line per row, fields
//     escaped by tsvField.  csv: the same with csvField and CR LF line ends.
//  3. json: an array with one object per row, keyed by the field's English
//     name where the output names one (else the field name).  A whole or
//     decimal number is a JSON number, a date-time a string
//     "YYYY-MM-DD HH:MM:SS", a text a string, and a null (or a number that
//     is not finite) null.  In the program's own reports (exactnessFlags)
//     the keys p95_exact, p95_exact_a and p95_exact_b, whether a percentile
//     is exact, are true or false.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace cli {

enum class Format { Table, Tsv, Csv, Json };

inline constexpr int kMaxColumnWidth = 40;

// The format named "table", "tsv", "csv" or "json"; nothing for another text.
std::optional<Format> formatByName(std::string_view name);

// English names of fields: (name, field title) pairs.
using FieldNames = std::vector<std::pair<std::string, std::string>>;

// How a result is written.
struct Output {
    Format format = Format::Tsv;
    const FieldNames* jsonKeys = nullptr;  // the JSON key of each titled field (note 3)
    int width = 0;                         // table: the terminal's columns; 0 no limit
    std::ostream* notes = nullptr;         // table: where the left-out columns are named
    // json: the program's own result, whose p95_exact, p95_exact_a and
    // p95_exact_b are true or false (note 3); never a user's statement.
    bool exactnessFlags = false;
};

// Writes q's open result and closes q; q must be active.
void writeResult(store::Query& q, const Output& output, std::ostream& out);
void writeResult(store::Query& q, Format format, std::ostream& out);

}  // namespace cli
