// The inside of a Query, shared by the engine's sources (query.cpp,
// row_window.cpp, sort.cpp, field.cpp); not for other layers.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/query.h"
#include "sql/handle.h"

namespace store {

// A chunk that a move past the fetched rows fetches.
inline constexpr std::size_t kChunkRows = 1000;

// The value of a column at a statement's current row.
Value columnValue(const Stmt& stmt, int i);
// Binds a value (text copied).
void bindValue(Stmt& stmt, int index, const Value& v);
// Throws "The query has no open result." when not active.
void requireActive(bool active);

// Prepares the one statement of a query; throws with SQLite's words and the
// text as the user gave it (original), also when text follows the statement.
Stmt prepareQuery(sqlite3* db, const std::string& sql, const std::string& original);

struct Query::Impl {
    enum class Mode { Browse, Inserting, Posted };
    using Row = std::vector<Value>;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::vector<Field> fields;
    // The window (engine.h, design note 4): fetched rows base .. base +
    // rows.size() - 1.  While the cursor lives, the window ends where it
    // stands (pos == base + rows.size()).
    std::vector<Row> rows;
    std::size_t base = 0;
    std::vector<std::size_t> order;  // shown row -> fetched row; empty: the same
    std::size_t cur = 0;
    Row curRow;                    // a copy of the shown row cur ...
    std::size_t curRowAt = kNone;  // ... when this is cur
    Row nullRow;                   // what a row the statement no longer gives reads as
    Mode mode = Mode::Browse;
    Row pending;
    std::vector<bool> filled;

    // Where posted rows go: the table of the result's columns.
    std::string database, table;
    std::vector<std::string> origin;  // column name in that table, or empty
    std::map<std::vector<bool>, std::unique_ptr<Statement>> inserts;
    std::map<std::size_t, std::vector<std::string>> sortKeys;  // per column, made at first sort

    // Incremental fetch (engine.h, design notes 4-6).
    std::string runSQL;              // the statement as SQLite runs it
    Stmt cursor;                     // while it can step; gone when suspended or ended
    std::size_t pos = 0;             // rows the cursor has stepped past
    std::size_t count = 0;           // rows fetched so far (recordCount)
    std::size_t presentEnd = kNone;  // rows the statement gives now, once seen to end
    bool ended = false;              // count is exact
    std::size_t bytes = 0;           // estimated size of the count rows fetched
    std::size_t keptBytes = 0;       // estimated size of the window's rows
    bool engineSorted = false;       // runSQL is unsortedSQL wrapped in an order by
    std::string unsortedSQL;

    bool complete() const { return ended; }
    bool inWindow(std::size_t r) const { return r >= base && r - base < rows.size(); }
    // Every fetched row is in the window (a sort in memory needs them all).
    bool whole() const { return base == 0 && rows.size() == count && presentEnd >= count; }
};

}  // namespace store
