// The inside of a Query, shared by the engine's sources (query.cpp, sort.cpp,
// field.cpp); not for other layers.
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

    std::vector<Field> fields;
    std::vector<Row> rows;
    std::vector<std::size_t> order;  // shown row -> fetched row
    std::size_t cur = 0;
    Mode mode = Mode::Browse;
    Row pending;
    std::vector<bool> filled;

    // Where posted rows go: the table of the result's columns.
    std::string database, table;
    std::vector<std::string> origin;  // column name in that table, or empty
    std::map<std::vector<bool>, std::unique_ptr<Statement>> inserts;
    std::map<std::size_t, std::vector<std::string>> sortKeys;  // per column, made at first sort

    // Incremental fetch (engine.h, design notes 4-6).
    std::string runSQL;        // the statement as SQLite runs it
    Stmt cursor;               // while rows remain
    std::size_t resumeAt = 0;  // rows to skip when a suspended cursor is run again
    bool suspended = false;
    std::size_t bytes = 0;      // estimated size of the fetched rows
    bool engineSorted = false;  // runSQL is unsortedSQL wrapped in an order by
    std::string unsortedSQL;

    const Row* current() const {
        if (mode != Mode::Browse) return &pending;
        return cur < order.size() ? &rows[order[cur]] : nullptr;
    }
    bool complete() const { return !cursor && !suspended; }
};

}  // namespace store
