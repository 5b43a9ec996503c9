// How a result's figures read to a person: seconds with six decimals, shares
// as percentages, date-times as dates; the kind of a column follows from its
// name.  The window's grids and the workbook export use it; the command
// line's text output keeps the plain form of formatValue().
//
// Design notes:
//  1. Only the text changes: values, and so sorting, stay as stored.
//  2. Seconds always show six decimals, the precision the servers log, so
//     sums lose their floating-point noise (41.7470680000005 reads
//     41.747068) and small times never read in scientific notation
//     (8.44e-06 reads 0.000008).  A value that rounds to zero reads
//     0.000000, never -0.000000.
//  3. A share column holds percent already (12.5 is 12.5 %).
//  4. An average of counts (rows per run) shows two decimals: 314.33, not
//     314.326848249027.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine.h"

namespace store {

enum class ColumnKind { Plain, Seconds, Percent, DateTime, AverageCount };

// The kind of a result column by its name (Chinese title, English name or a
// custom statement's expression) and whether it holds date-times.
ColumnKind columnKind(std::string_view name, bool dateTime);

// The text of a value in a column of that kind; empty for null.
std::string displayText(const Value& v, ColumnKind kind);

// A number of seconds rounded to the six decimals it is shown with.
double roundedSeconds(double seconds);

// The text a workbook cell gets: the field's text form, except that seconds
// are rounded to six decimals and written without trailing zeros or an
// exponent (41.7470680000005 as 41.747068, 1.5 as 1.5, 8.44e-06 as 0.000008).
std::string exportText(const Value& v, ColumnKind kind);

}  // namespace store
