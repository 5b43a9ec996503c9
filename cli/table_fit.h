// Fitting a text table into the width of a terminal: which columns stay and
// how wide each is.
//
// Design notes:
//  1. Columns are separated by kColumnGap blanks.  A table that fits is left
//     as it is.
//  2. Otherwise the statement column gives up width first, down to
//     kMinStatementWidth (or its own width when that is less); then columns
//     are left out from the right, never the first one and never the
//     statement column; what room is left then goes back to the statement
//     column, up to its own width.  When even the first and the statement
//     column do not fit, the statement column takes what is left (at least
//     one column).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace cli {

inline constexpr int kColumnGap = 2;
inline constexpr int kMinStatementWidth = 20;

struct TableFit {
    std::vector<std::size_t> kept;  // the indexes of the columns shown, in order
    std::vector<int> widths;        // the width of every column (0 for one left out)
};

// The columns of natural `widths` that fit in `limit` columns (no limit when
// 0 or less), `statement` being the index of the statement column if any.
TableFit fitTable(const std::vector<int>& widths, std::optional<std::size_t> statement, int limit);

// The terminal's width for a table: COLUMNS when it holds a number above 0,
// else the width of standard output when it is a terminal, else 0.
int terminalColumns(bool outIsTerminal);

}  // namespace cli
