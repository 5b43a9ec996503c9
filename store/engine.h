// The engine layer: a connection to an SQLite file, prepared statements and
// queries with client-side results (count, cursor, fields, append/post, sort),
// and data sources that tell their views what happened to a query.
//
// Design notes:
//  1. Every statement text given to a Query passes through translateJet()
//     (jet_dialect.h) before SQLite sees it; SQLite's own syntax is kept.
//  2. A result that is fetched whole (small) keeps the exact row count and is
//     sorted in memory, without running the statement again.
//  4. open() fetches the first 64 rows, then more until the result is
//     complete, 10,000 rows are fetched or 50 ms more have passed; the rest come as they are needed
//     (a move, a read, fetchMore), so the first rows of any result show at once and a result read
//     to its end by streamRows() needs bounded memory.
//  5. A pending read is suspended before this connection writes
//     (Connection::suspendReaders) and run again later, skipping the rows
//     already fetched.
//  6. setSort on a result larger than 64 MiB once fetched runs the statement
//     again wrapped in "select * from (...) order by N collate ZHCI [desc]":
//     the engine orders as the client-side sort does (nulls, then numbers,
//     then text in ZHCI order; descending reverses), ties in its own order.
//  3. Text compares and sorts with the collation "ZHCI" (collation.h): case
//     folded, then the Chinese (pinyin) order.  Values sort as SQLite orders
//     storage classes: null, then numbers (dates are numbers), then text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace store {

// An engine failure: SQLite's words, then the first line of the statement.
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    EngineError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // SQLite's primary result code (SQLITE_FULL, ...); 0 when not SQLite's.
    int code() const { return code_; }

  private:
    int code_ = 0;
};

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

bool isNull(const Value& v);

class Query;

// Owns one sqlite3 handle.  open() registers the collation and the Jet
// functions, turns on WAL and a busy timeout.
class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const std::string& path);  // throws EngineError naming the file
    void close();
    bool connected() const { return db_ != nullptr; }
    sqlite3* handle() const;  // throws EngineError when not connected

    void exec(std::string_view sql);  // one or more statements, no result, no translation
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Ends the pending reads of this connection's queries (they go on from
    // where they were when next asked): a write that starts while a read
    // holds an older snapshot of the file would fail as busy.  begin() and
    // every statement that writes call it.
    void suspendReaders();

  private:
    friend class Query;
    // open() once; ownIndex keeps the WAL index in this connection's memory.
    void openAs(const std::string& path, bool ownIndex);
    sqlite3* db_ = nullptr;
    std::set<Query*> readers_;  // queries with a pending read
};

// A prepared statement (RAII), for the store's own fast paths.
class Statement {
  public:
    Statement(Connection& conn, std::string_view sql);  // no translation
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Value& v);  // index from 1
    // Binding without a Value; bindText does not copy: the text must stay
    // unchanged until the statement is reset.
    void bindText(int index, std::string_view text);
    void bindInt64(int index, std::int64_t v);
    void bindDouble(int index, double v);
    void bindNull(int index);
    void rewind();  // reset, keeping the bindings
    bool step();    // true while a row is there
    void reset();   // reset and clear bindings
    int columnCount() const;
    Value column(int i) const;
    std::int64_t columnInt64(int i) const;

  private:
    [[noreturn]] void fail() const;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::string sql_;
};

class Query;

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

// Text form of a value: null as empty text, integers in decimal, doubles with
// at most 15 significant digits (printf %.15g), date-times (dateTime true) as
// "yyyy-mm-dd hh:mm:ss[.ffffff]".
std::string formatValue(const Value& v, bool dateTime);

enum class DataEvent { Opened, Closed, Moved, Sorted };

class DataSource;

class Query {
  public:
    explicit Query(Connection& conn);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setSQL(std::string sql);        // Jet dialect (design note 1)
    void setNativeSQL(std::string sql);  // SQLite's own dialect, not translated
    const std::string& sql() const { return sql_; }

    // Runs the statement and goes to the first row.  Rows are fetched as they
    // are needed (design note 4): open() fetches the first ones, a move or a
    // read past them fetches more.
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
    // number of rows fetched so far: the exact count once complete().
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

  private:
    friend class Field;
    friend class DataSource;
    friend class Connection;
    void notify(DataEvent e);
    void fetchOpening();
    std::size_t fetchRows(std::size_t n);
    void suspendCursor();
    void resumeCursor();
    void engineSort(std::optional<std::size_t> col, bool descending);
    struct Impl;
    Connection& conn_;
    std::string sql_;
    bool native_ = false;
    std::size_t inMemorySortLimit_ = std::size_t{64} << 20;
    std::string sort_;
    bool active_ = false;
    std::unique_ptr<Impl> impl_;
    std::vector<DataSource*> sources_;
};

// Feeds views with one query and tells them what happened to it.
class DataSource {
  public:
    using Listener = std::function<void(DataEvent)>;
    explicit DataSource(Query& q);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    Query& dataSet() const { return *q_; }
    int subscribe(Listener l);  // returns a handle for unsubscribe()
    void unsubscribe(int handle);

  private:
    friend class Query;
    void dispatch(DataEvent e);
    Query* q_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextHandle_ = 1;
};

}  // namespace store
