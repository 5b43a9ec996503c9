// The Jet (Access) SQL dialect on top of SQLite: a translation of the Jet
// forms SQLite does not read, and SQLite functions under the Jet names.
//
// Design notes:
//  1. Translation works outside string literals ('...' and "..."), comments
//     (-- and /* */) and [bracketed names]; their text is copied unchanged.
//  2. #yyyy-mm-dd# and #yyyy-mm-dd hh:nn[:ss]# (also #m/d/yyyy ...#) become
//     the date-time double (days since 1899-12-30) as a numeric literal.  A
//     '#' that does not open such a literal (up to the next '#' on its line)
//     is an error naming it, as in Jet.
//  3. "select [distinct|all] top N" loses "top N" and gains " limit N" after
//     the last token of that select: at the end of the statement, or before
//     the closing parenthesis when the select stands in parentheses.
//     "top N percent" is an error: SQLite has no such limit.
//  4. left( and right( become jet_left( and jet_right(, since LEFT and RIGHT
//     are join keywords to SQLite.  Every other Jet function is a registered
//     SQLite function under its own name (registerJetFunctions).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

namespace store {

// The statement with the Jet forms above turned into SQLite's; throws
// EngineError naming a date literal it cannot read or "top N percent".
std::string translateJet(std::string_view sql);

// True when sql holds nothing but blanks, comments and semicolons (what may
// follow the one statement of a query).
bool isBlankSQL(std::string_view sql);

// Registers format(value, pattern) with Jet's date patterns and named formats.
void registerJetFormat(sqlite3* db);

// A text that is wholly a number (blanks at either end allowed), or nothing.
std::optional<double> strictNumber(std::string_view s);

// Registers now, date, time, year, month, day, hour, minute, second, weekday,
// len, jet_left, jet_right, mid, ucase, lcase, nz, cstr, cint, clng, cdbl,
// val, instr (3 arguments), space, string, int, fix, sgn, sqr, datevalue,
// timevalue, dateserial, dateadd, datediff, and a like() that ignores case
// for every script; throws std::runtime_error with
// SQLite's message when that fails.
void registerJetFunctions(sqlite3* db);

}  // namespace store
