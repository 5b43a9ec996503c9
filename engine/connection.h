// A connection to the store's SQLite file, and prepared statements on it for
// the program's own fast paths (no Jet translation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/value.h"

struct sqlite3;

namespace store {

class Database;
class Query;
class Stmt;

// Owns the connection (sql/handle.h).  open() registers the collation, the
// Jet functions and wide_sum(), turns on WAL and a busy timeout.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const std::string& path);  // throws EngineError naming the file
    void close();
    bool connected() const;
    sqlite3* handle() const;  // throws EngineError when not connected

    void exec(std::string_view sql);  // one or more statements, no result, no translation
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Ends the pending reads of this connection's queries (they go on from
    // where they were when next asked): a write that starts while a read
    // holds an older snapshot of the file would fail as busy.  begin() and
    // every statement that writes call it (engine.h, design note 5).
    void suspendReaders();

    // Calls onSteps every `steps` virtual-machine steps of a statement of
    // this connection (sqlite3_progress_handler), kept across a reconnect;
    // an empty onSteps removes it.  When onSteps returns true (or throws),
    // the statement stops with SQLITE_INTERRUPT and what it changed is rolled
    // back.  onSteps must not use the connection: while it runs, starting or
    // stepping a statement here throws (requireIdle).
    void setProgressHandler(int steps, std::function<bool()> onSteps);
    // Throws EngineError while the progress handler runs: a statement run
    // from it would break the statement under way.
    void requireIdle() const;

  private:
    friend class Query;
    // open() once; ownIndex keeps the WAL index in this connection's memory.
    void openAs(const std::string& path, bool ownIndex);
    void installProgressHandler();
    static int onProgress(void* self);
    std::unique_ptr<Database> db_;
    std::set<Query*> readers_;  // queries with a pending read
    std::function<bool()> onSteps_;
    int progressSteps_ = 0;
    bool inProgressHandler_ = false;
};

// A prepared statement of the store's own, in SQLite's dialect.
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
    double columnDouble(int i) const;
    bool columnIsNull(int i) const;
    // The text of a column (a number as SQLite writes it, null as ""),
    // valid until the next step or reset.
    std::string_view columnText(int i) const;

  private:
    Connection* conn_;
    std::unique_ptr<Stmt> stmt_;
};

}  // namespace store
