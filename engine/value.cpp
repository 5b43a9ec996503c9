// Values of the engine and their text form (see value.h), and how they pass
// into and out of statements (query_impl.h).
#include "engine/value.h"

#include <charconv>
#include <cstdio>

#include "base/datetime.h"
#include "engine/query_impl.h"

namespace store {

bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Text comes back unchanged even when dateTime is set, so a date-time column holding text such as
// "not a date" shows that text. Null gives empty text. An integer in a date-time column is widened
// to double before the range test.
std::string formatValue(const Value& v, bool dateTime) {
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    if (isNull(v)) return {};
    if (dateTime) {
        const double d = std::holds_alternative<double>(v)
                             ? std::get<double>(v)
                             : static_cast<double>(std::get<std::int64_t>(v));
        // Only the years 1 to 9999 read as dates; any other value as a number.
        if (d >= -693593 && d < 2958466) return slowlens::formatDateTime(d);
    }
    // Forty bytes hold either form: %.15g of any double stays under 25 characters, and an int64
    // needs at most 20 ("-9223372036854775808").
    char buf[40];
    if (const auto* d = std::get_if<double>(&v)) {
        // At most 15 significant digits: 4.000920000000001 prints as 4.00092.
        const int n = std::snprintf(buf, sizeof buf, "%.15g", *d);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(v));
    return std::string(buf, r.ptr);
}

// Maps the column's storage class to the variant. TEXT and BLOB both fall to the default and
// become a string read as raw bytes with their byte count, so embedded NULs are kept. The pointer
// is null for an empty value, which gives empty text.
Value columnValue(const Stmt& stmt, int i) {
    sqlite3_stmt* s = stmt.get();
    switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
            return std::int64_t{sqlite3_column_int64(s, i)};
        case SQLITE_FLOAT:
            return sqlite3_column_double(s, i);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
        }
    }
}

// A monostate, or any alternative not listed, binds SQL NULL.
void bindValue(Stmt& stmt, int index, const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        stmt.bindInt64(index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        stmt.bindDouble(index, *d);
    else if (const auto* s = std::get_if<std::string>(&v))
        stmt.bindText(index, *s);
    else
        stmt.bindNull(index);
}

void requireActive(bool active) {
    if (!active) throw EngineError("The query has no open result.");
}

}  // namespace store
