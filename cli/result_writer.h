// Writes the open result of a query to a stream in one of the front end's
// output formats.
//
// Design notes:
//  1. Values are written in their text forms (store::formatValue), rows in
//     the query's current (sorted) order; the query's cursor is not moved.
//  2. table: a header, a rule and one line per row; columns are aligned by
//     display width, numbers to the right, every value on one line and cut
//     with "…" beyond kMaxColumnWidth columns; a row count ends it.
//     tsv: a header line of field names, then one line per row, fields
//     escaped by tsvField.  csv: the same with csvField and CR LF line ends.
//     json: an array with one object per row, keyed by field name, each value
//     a string, a null value null.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "engine.h"

namespace cli {

enum class Format { Table, Tsv, Csv, Json };

inline constexpr int kMaxColumnWidth = 40;

// The format named "table", "tsv", "csv" or "json"; nothing for another text.
std::optional<Format> formatByName(std::string_view name);

// Writes q's open result and closes q; q must be active.
void writeResult(store::Query& q, Format format, std::ostream& out);

}  // namespace cli
