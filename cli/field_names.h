// The English names of the result fields of slowlens-cli: the JSON keys of
// each command and the names --sort accepts beside the Chinese titles.
//
// Design notes:
//  1. Every key is English snake_case; a key names the same figure in every
//     command (runs, total_time, ...).  Only sql keeps the statement's own
//     column names.
//  2. The help of each command lists its keys from these same tables, so
//     the help cannot name a key the output lacks.
#pragma once

#include <string>
#include <string_view>

#include "cli/result_writer.h"

namespace cli {

// The names of report's fields (both groupings, with --wide).
const FieldNames& reportNames();
// The names of the runs result's fields.
const FieldNames& runsNames();
// The names of series's fields.
const FieldNames& seriesNames();

// The JSON keys of a command's output as a paragraph of its help; empty for
// a command without a result of fixed fields.
std::string jsonKeysHelp(std::string_view command);

}  // namespace cli
