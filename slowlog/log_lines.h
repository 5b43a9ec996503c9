// Kinds of slow-log lines, told apart by their first bytes (no regex).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace slowlens {

enum class LineKind {
    Time,       // "# Time:" (may carry "# User@Host:" on the same line)
    Account,    // "# User@Host:"
    Figures,    // "# Query_time:"
    OtherHash,  // any other line that begins with "#"
    SetVars,    // "SET timestamp=", "SET insert_id=", "SET last_insert_id=" and mixes
    Use,        // "use " and the database
    Dashes,     // "-- " comment
    Banner,     // server start banner line
    Text,       // anything else
};

// Kind of a trimmed, non-empty line. "# administrator command:" is Text.
LineKind classifyLine(std::string_view line);

// The "timestamp=" value of a SetVars line, in seconds, when it has one.
std::optional<std::int64_t> setTimestamp(std::string_view line);

// True for a line made only of "Label: value" pairs (a value may be empty).
bool isLabelValueLine(std::string_view line);

// The value of a "Schema:" field of a header line: nothing when the line has
// none, empty when the field is empty.
std::optional<std::string_view> schemaField(std::string_view line);

// Splits the text after "# Time:" into the time text and, for the old form
// with the account on the same line, the "# User@Host: ..." part.
void splitTimeLine(std::string_view line, std::string_view& timeText, std::string_view& account);

}  // namespace slowlens
