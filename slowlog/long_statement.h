// Long INSERT statements: kept as runs, their text cut for the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slowlens {

// Statements up to this many UTF-16 code units are kept whole.
inline constexpr std::size_t kLongStatementUnits = 10000;

// Longest statement text a parse keeps: of a longer statement the first
// kMaxStatementBytes (never half a character) are kept and the rest is only
// counted, so that no log makes the import hold more.
inline constexpr std::size_t kMaxStatementBytes = std::size_t{4} << 20;

// For an INSERT longer than kLongStatementUnits UTF-16 code units: its first
// kLongStatementUnits units (never half a character) followed by
// " … (N more characters)", N counted in the same units, unitsNotKept (what
// the parse read past) included.  Nothing for any other text, which is kept
// as it is.
std::optional<std::string> cutLongInsert(std::string_view sQuery, std::int64_t unitsNotKept = 0);

// The text followed by " … (N more characters)".
std::string withCutMark(std::string_view text, std::int64_t moreUnits);

}  // namespace slowlens
