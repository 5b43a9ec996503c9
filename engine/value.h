// Values of the engine: what a field or a column of a result holds, and its
// text form.  Values compare as SQLite orders storage classes: null, then
// numbers (date-times are numbers), then text in the collation ZHCI
// (sql/collation.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "sql/error.h"

namespace store {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

bool isNull(const Value& v);

// Text form of a value: null as empty text, integers in decimal, doubles with
// at most 15 significant digits (printf %.15g), date-times (dateTime true) as
// "yyyy-mm-dd hh:mm:ss[.ffffff]".
std::string formatValue(const Value& v, bool dateTime);

}  // namespace store
