// The comparison and the range summary as results a Query can show: each is
// written into a temporary table of the connection, which a plain select
// reads back with the Chinese titles (grids, workbooks, text output) or the
// English names (JSON).
//
// Design notes:
//  1. A temporary table belongs to its connection and is dropped when the
//     owning object goes; each object picks a name no other object of the
//     connection holds, so two windows never share one.
//  2. The rows are written in the order given and read back in that order
//     until the user sorts them.
//  3. The per-day columns are there only when the two ranges differ in
//     length; the columns 基准95%精确 and 对比95%精确 (p95_exact_a, _b: 0
//     where that 95th percentile is an estimate within 1%) only when a row
//     shown has such an estimate.
#pragma once

#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/range_summary.h"

namespace store {

struct ResultColumn {
    const char* title;    // the Chinese title
    const char* english;  // the JSON name
    const char* type;     // declared type in the table
};

// The columns of a comparison, with or without the per-day ones and the
// exactness of the 95th percentiles (note 3).
std::vector<ResultColumn> compareColumns(bool perDay, bool exactness = false);

// A temporary table of the connection, dropped with the object (note 1).
class TempResult {
  public:
    TempResult(Connection& conn, const std::string& stem);
    ~TempResult();
    TempResult(const TempResult&) = delete;
    TempResult& operator=(const TempResult&) = delete;

    // Drops the old table and makes one with these columns.
    void create(const std::vector<ResultColumn>& columns);
    // The select over the table in insertion order, with titles or English names.
    std::string selectSQL(bool english) const;
    // Inserts one row (one value per column).
    void insert(Statement& insertRow, const std::vector<Value>& values);
    std::string insertSQL() const;
    // Inserts every row, through one statement of its own.
    void insertAll(const std::vector<std::vector<Value>>& rows);
    // The name a column has in selectSQL(english), given its title or its
    // English name; the text itself when no column has it.
    std::string fieldName(const std::string& titleOrName, bool english) const;
    Connection& connection() const { return conn_; }
    // The table's name in the temp schema and its columns, for a statement
    // that reads the table with more (compare_reviews.h).
    const std::string& name() const { return name_; }
    const std::vector<ResultColumn>& columns() const { return columns_; }

  private:
    void drop();
    Connection& conn_;
    std::string name_;
    std::vector<ResultColumn> columns_;
};

// Writes the comparison rows (at most `top` of them; 0 for all) into the
// table.  daysA and daysB are the calendar days of the two ranges.
void fillComparison(TempResult& table, const std::vector<ComparedGroup>& rows, int daysA, int daysB,
                    std::size_t top = 0);

// Writes the summary as rows of 项目 (item), 名称 (name) and 值 (value).
void fillSummary(TempResult& table, const RangeSummary& summary, bool byClass);

}  // namespace store
