// Long INSERT statements: kept as runs, their text cut for the store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace slowlens {

// Statements up to this many UTF-16 code units are kept whole.
inline constexpr std::size_t kLongStatementUnits = 10000;

// For an INSERT longer than kLongStatementUnits UTF-16 code units: its first
// kLongStatementUnits units (never half a character) followed by
// " … (N more characters)", N counted in the same units.  Nothing for any
// other text, which is kept as it is.
std::optional<std::string> cutLongInsert(std::string_view sQuery);

}  // namespace slowlens
