// The safety check of a logged statement before its plan is asked of a live
// server, and the table names a statement refers to.  Pure functions: no
// connection is touched here.
//
// Design notes:
//  1. The scan knows SQL's quotes ('…', "…", `…`, with backslash escapes and
//     doubled quotes), comments (-- , #, /* */) and executable comments
//     (/*! … */, /*M! … */), whose content is read as code: a ';' inside
//     one counts as much as a bare one.
//  2. A ';' followed by anything but blanks and comments makes a second
//     statement: refused.  One trailing ';' is dropped.
//  3. Only SELECT, INSERT, UPDATE, DELETE and REPLACE pass (after leading
//     blanks, comments and opening parentheses).  Servers older than 5.6
//     explain SELECT only, and run a subquery in FROM to explain it: such a
//     statement is refused there.
//  4. A text the import cut (it ends with the mark " … (N more characters)")
//     is refused: its plan would be the plan of another statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace live {

// The verdict on one statement text.
struct GuardVerdict {
    bool allowed = false;
    std::string reason;     // why it is refused; empty when allowed
    std::string verb;       // SELECT, INSERT, … (upper case) when allowed
    std::string statement;  // the text to put after EXPLAIN: trimmed, without its last ';'
};

// serverVersion as mysql_get_server_version() gives it (5.6.10 is 50610);
// 0 when unknown (no version rule applies then).
GuardVerdict checkExplainable(std::string_view text, unsigned long serverVersion = 0);

// True when the text ends with the import's cut mark.
bool hasCutMark(std::string_view text);

// A table a statement names in FROM, JOIN, UPDATE, INTO or REPLACE, with
// its alias (the name itself when it has none) and its database (empty when
// not qualified).
struct TableReference {
    std::string alias;
    std::string database;
    std::string table;
};
std::vector<TableReference> tableReferences(std::string_view statement);

// `name` with every backtick doubled, in backticks.
std::string quoteName(std::string_view name);
// 'text' with each quote and backslash doubled: one string whether the
// server's sql_mode has NO_BACKSLASH_ESCAPES or not.
std::string quoteText(std::string_view text);

// The first line of a statement, cut to `longest` characters with "…".
std::string shortStatement(std::string_view statement, std::size_t longest = 80);

}  // namespace live
