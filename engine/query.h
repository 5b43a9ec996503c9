// Queries: a statement (Jet dialect or SQLite's) run on a connection, with a
// client-side result that is fetched as it is needed, kept in a bounded
// window, moved through, sorted, and extended by new rows (engine.h, design
// notes 1-8).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.h"
#include "engine/value.h"

namespace store {

class DataSource;
class Query;

// A sort specification: "field", "field ASC" or "field DESC" (case does not
// matter; blanks around it are dropped); "" is no sort.
struct SortSpec {
    std::string field;
    bool descending = false;
};
SortSpec parseSort(std::string_view order);

// A field of a query's result, read at the query's current row.
class Field {
  public:
    Field(Query& q, int index, std::string name, bool dateTime)
        : q_(&q), index_(index), name_(std::move(name)), dateTime_(dateTime) {}

    const std::string& name() const { return name_; }
    int index() const { return index_; }
    bool isDateTime() const { return dateTime_; }  // a DATETIME column

    const Value& value() const;
    bool isNull() const;
    std::string asString() const;  // text form, see formatValue()
    std::int64_t asInt64() const;  // throws EngineError when not a number
    int asInteger() const;         // throws EngineError when out of range
    double asFloat() const;        // throws EngineError when not a number
    double asDateTime() const;     // the date-time double
    void setValue(Value v);        // only between append() and post()

  private:
    Query* q_;
    int index_;
    std::string name_;
    bool dateTime_;
};

enum class DataEvent { Opened, Closed, Moved, Sorted };

class Query {
  public:
    explicit Query(Connection& conn);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setSQL(std::string sql);        // Jet dialect (design note 1)
    void setNativeSQL(std::string sql);  // SQLite's own dialect, not translated
    const std::string& sql() const { return sql_; }
    bool native() const { return native_; }  // set by setNativeSQL

    // Runs the statement and goes to the first row.  Rows are fetched as they
    // are needed (design note 4): open() fetches the first ones, a move or a
    // read past them fetches more.  The new result replaces the shown one
    // only when its first rows are fetched: a statement interrupted before
    // (SQLITE_INTERRUPT) leaves the shown result as it was, any other
    // failure closes the query (design note 8).
    void open();
    void close();
    bool active() const { return active_; }
    std::int64_t execSQL();  // runs without a result; returns the rows changed

    // Fetching (an error when not active, except complete()).
    bool complete() const;                 // every row is fetched
    std::size_t fetchMore(std::size_t n);  // up to n more rows; returns how many
    void fetchUpTo(std::size_t n);         // until n rows are fetched or none is left
    void fetchAll();
    // Hands every row to onRow in the shown order, the rows not yet fetched
    // without keeping them (bounded memory), and closes the query.  Returns
    // the number of rows.
    std::size_t streamRows(const std::function<void(const std::vector<Value>&)>& onRow);

    // Result (an error when not active, except eof()).  recordCount() is the
    // number of rows fetched so far: the exact count once complete().  Rows
    // that left the window (design note 4) still count, and a move or a read
    // at one of them reads it again.
    std::size_t recordCount() const;
    bool eof() const;
    void first();
    void next();
    std::size_t recNo() const;     // current row, from 0
    void moveTo(std::size_t row);  // clamps; tells the data sources
    std::size_t fieldCount() const;
    Field& field(std::size_t i);
    Field& fieldByName(std::string_view name);  // throws EngineError naming the field
    Field* findField(std::string_view name);    // case-insensitive, no error
    const Value& valueAt(std::size_t row, std::size_t col) const;  // in sorted order

    // Insert: append() starts a new row (all fields null), Field::setValue
    // fills it, post() inserts it into the table the statement reads from and
    // makes its assigned id readable in the field "id".
    void append();
    void post();

    // Sort specification: "field", "field ASC" or "field DESC"; "" clears.
    const std::string& sort() const { return sort_; }
    void setSort(const std::string& order);  // throws EngineError when not active
    // The fetched size up to which a sort is done in memory (design note 6);
    // for tests and tuning.
    void setInMemorySortLimit(std::size_t bytes) { inMemorySortLimit_ = bytes; }
    // The size of fetched rows kept around the rows being read (design note
    // 4); for tests and tuning.  Takes effect as rows are next fetched.
    void setWindowBudget(std::size_t bytes) { windowBudget_ = bytes; }
    std::size_t keptRows() const;   // rows in the window now
    std::size_t keptBytes() const;  // their estimated size

  private:
    friend class Field;
    friend class DataSource;
    friend class Connection;
    struct Impl;
    void notify(DataEvent e);
    void fetchOpening(Impl& d);
    std::size_t fetchRows(std::size_t n);
    std::size_t fetchInto(Impl& d, std::size_t n);
    void syncReader();
    void suspendCursor();
    // The window (row_window.cpp).
    bool stepRow(Impl& d, bool keep);
    void evict(Impl& d);
    bool restartCursor(Impl& d, std::size_t skip);
    void loadRow(Impl& d, std::size_t r);
    std::size_t rowsFor(const Impl& d, std::size_t bytes) const;
    const std::vector<Value>& rowAt(std::size_t r);
    const std::vector<Value>& shownRow(std::size_t row);
    const std::vector<Value>* currentRow();
    void engineSort(std::optional<std::size_t> col, bool descending);
    Connection& conn_;
    std::string sql_;
    bool native_ = false;
    std::size_t inMemorySortLimit_ = std::size_t{64} << 20;
    std::size_t windowBudget_ = std::size_t{64} << 20;
    std::string sort_;
    bool active_ = false;
    std::unique_ptr<Impl> impl_;
    std::vector<DataSource*> sources_;
};

}  // namespace store
