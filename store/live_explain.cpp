// The plan of a statement on a live server (see live_explain.h).
#include "store/live_explain.h"

#include <strings.h>

#include <algorithm>

#include "store/explain_guard.h"

namespace live {
namespace {

// The server's error numbers this file reacts to.
constexpr unsigned kParseError = 1064;           // ER_PARSE_ERROR: no FORMAT=JSON there
// Together with kParseError, this is one of the two codes that make explainStatement do without
// the JSON plan rather than fail.
constexpr unsigned kNotSupportedYet = 1235;      // ER_NOT_SUPPORTED_YET
// The code that inReadOnly answers with a second try in a plain transaction.
constexpr unsigned kReadOnlyTransaction = 1792;  // ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION

// START TRANSACTION READ ONLY (or a plain START TRANSACTION where the
// server refuses a statement in a read-only one) while it lives; ROLLBACK
// when it goes (design note 2).  A failing ROLLBACK is left unsaid: the
// connection closes next.
class RolledBackTransaction {
  public:
    // With start false no transaction is opened, so readOnly() stays false and end() sends
    // nothing.
    RolledBackTransaction(LiveConnection& conn, bool start) : conn_(conn) {
        if (start) begin(true);
    }
    // Rolls back on every way out of explainStatement, thrown errors included.
    ~RolledBackTransaction() { end(); }
    RolledBackTransaction(const RolledBackTransaction&) = delete;
    RolledBackTransaction& operator=(const RolledBackTransaction&) = delete;

    void begin(bool readOnly) {
        conn_.execute(readOnly ? "START TRANSACTION READ ONLY" : "START TRANSACTION");
        open_ = true;
        readOnly_ = readOnly;
    }
    void end() noexcept {
        if (!open_) return;
        // Cleared before the ROLLBACK, so a second end(), as at the close of explainStatement and
        // then in the destructor, sends nothing.
        open_ = false;
        try {
            conn_.execute("ROLLBACK");
        } catch (...) {
        }
    }
    bool open() const { return open_; }
    bool readOnly() const { return open_ && readOnly_; }

  private:
    LiveConnection& conn_;
    bool open_ = false;
    bool readOnly_ = false;
};

bool sameName(const std::string& a, const std::string& b) {
    // The size check comes first. strcasecmp then ignores ASCII case, so "PRIMARY" matches
    // "primary".
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string cell(const ResultGrid& g, std::size_t row, int column) {
    // A negative column stands for a column the grid does not have. That case and a NULL cell both
    // give "", so callers treat them the same.
    if (column < 0) return {};
    const auto& v = g.rows[row][static_cast<std::size_t>(column)];
    return v ? *v : std::string();
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Empty items are dropped and nothing is trimmed. "PRIMARY,,idx_a," gives {"PRIMARY",
    // "idx_a"}, and "" gives nothing.
    while (at <= s.size() && !s.empty()) {
        const std::size_t comma = s.find(',', at);
        const std::string item =
            s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

// Runs `run` inside the read-only transaction; when the server refuses a
// writing statement there, once more in a plain transaction, also rolled
// back (design note 2).
template <typename Run>
auto inReadOnly(RolledBackTransaction& tx, const std::string& verb, Run run) {
    try {
        return run();
    } catch (const ServerError& e) {
        // Only one retry is made. In the plain transaction tx.readOnly() is false, so a second
        // refusal is thrown on. A SELECT refused this way is thrown on too.
        if (e.code() != kReadOnlyTransaction || verb == "SELECT" || !tx.readOnly()) throw;
        tx.end();
        // After the switch, later inReadOnly calls also run in this plain transaction, so
        // r.readOnly (set from tx.readOnly()) ends false.
        tx.begin(false);
        return run();
    }
}

TableInfo describeTable(LiveConnection& conn, const std::string& alias,
                        const std::vector<TableReference>& refs) {
    TableInfo info;
    info.alias = alias;
    info.table = alias;
    // The first reference whose alias matches, ignoring case, gives the table and database. With
    // no match, the alias itself is used as the table name with no database.
    for (const auto& r : refs)
        if (sameName(r.alias, alias)) {
            info.table = r.table;
            info.database = r.database;
            break;
        }
    const std::string name =
        (info.database.empty() ? std::string() : quoteName(info.database) + ".") +
        quoteName(info.table);
    // The first failing SHOW stops the rest. Fields filled so far stay, and error holds the
    // server's words: if SHOW INDEX fails, createText is kept and rowEstimate stays empty.
    try {
        const ResultGrid create = conn.query("SHOW CREATE TABLE " + name);
        if (!create.rows.empty() && create.rows[0].size() > 1 && create.rows[0][1])
            info.createText = *create.rows[0][1];
        info.indexes = conn.query("SHOW INDEX FROM " + name);
        const ResultGrid status = conn.query(
            "SHOW TABLE STATUS" +
            (info.database.empty() ? std::string() : " FROM " + quoteName(info.database)) +
            " WHERE Name = " + quoteText(info.table));
        const int rows = status.column("Rows");
        // A missing Rows column or a NULL Rows cell leaves rowEstimate empty.
        if (!status.rows.empty() && rows >= 0 && status.rows[0][static_cast<std::size_t>(rows)])
            info.rowEstimate = *status.rows[0][static_cast<std::size_t>(rows)];
    } catch (const ServerError& e) {
        info.error = e.what();
    }
    return info;
}

}  // namespace

std::vector<PlanMark> markPlan(const ResultGrid& grid) {
    std::vector<PlanMark> marks;
    auto add = [&](PlanMark::Kind kind, std::size_t row, const std::string& table,
                   std::string text) {
        PlanMark m;
        m.kind = kind;
        m.row = row;
        m.table = table;
        m.text = std::move(text);
        marks.push_back(std::move(m));
        // The pointer is good only until the next push_back, so the caller uses it at once.
        return &marks.back();
    };
    // Columns are looked up once. An absent one gives "" through cell, so its marks never fire.
    const int table = grid.column("table"), type = grid.column("type"),
              extra = grid.column("Extra"), possible = grid.column("possible_keys"),
              key = grid.column("key");
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        const std::string t = cell(grid, r, table);
        // One row can take several marks, in the order FullScan, Filesort, Temporary, UnusedIndex.
        if (cell(grid, r, type) == "ALL")
            add(PlanMark::FullScan, r, t, "full table scan (type ALL)");
        const std::string ex = cell(grid, r, extra);
        if (ex.find("Using filesort") != std::string::npos)
            add(PlanMark::Filesort, r, t, "sorts with a filesort (Using filesort)");
        if (ex.find("Using temporary") != std::string::npos)
            add(PlanMark::Temporary, r, t, "needs a temporary table (Using temporary)");
        const std::string used = cell(grid, r, key);
        std::vector<std::string> unused;
        // With possible_keys "PRIMARY,idx_a" and key "idx_a", unused is {"PRIMARY"} and the text
        // reads "index PRIMARY could serve but the plan uses idx_a". A NULL key reads "none".
        for (const std::string& k : splitList(cell(grid, r, possible)))
            if (!sameName(k, used)) unused.push_back(k);
        if (!unused.empty()) {
            std::string names;
            for (const auto& k : unused) names += (names.empty() ? "" : ", ") + k;
            PlanMark* m = add(PlanMark::UnusedIndex, r, t,
                              (unused.size() == 1 ? "index " : "indexes ") + names +
                                  " could serve but the plan uses " +
                                  (used.empty() ? std::string("none") : used));
            m->unusedIndexes = unused;
            m->usedIndex = used;
        }
    }
    return marks;
}

ExplainResult explainStatement(LiveConnection& conn, const std::string& statement) {
    const unsigned long version = conn.serverVersion();
    const GuardVerdict verdict = checkExplainable(statement, version);
    // A refusal of the guard is raised before anything is sent to the server.
    if (!verdict.allowed)
        throw ServerError("Not explained on " + conn.server() + ": \"" + shortStatement(statement) +
                          "\": " + verdict.reason);
    ExplainResult r;
    r.server = conn.server();
    r.serverVersion = conn.serverInfo();
    r.database = conn.address().database;
    r.statement = verdict.statement;

    // A time limit of the session, where the server has one (design note 2).
    const unsigned seconds = conn.address().timeoutSeconds ? conn.address().timeoutSeconds : 5;
    try {
        if (conn.isMariaDb() && version >= 100100)
            conn.execute("SET SESSION max_statement_time = " + std::to_string(seconds));
        else if (!conn.isMariaDb() && version >= 50708)
            conn.execute("SET SESSION max_execution_time = " + std::to_string(seconds * 1000));
    } catch (const ServerError&) {
        // Without a limit the read timeout still ends the wait.
    }

    // A transaction is opened only from 50605 on, the 5.6.5 of design note 2.
    RolledBackTransaction tx(conn, version >= 50605);
    try {
        r.jsonPlan = inReadOnly(tx, verdict.verb, [&] {
            const ResultGrid g = conn.query("EXPLAIN FORMAT=JSON " + verdict.statement);
            if (g.rows.empty() || g.rows[0].empty() || !g.rows[0][0])
                throw ServerError(conn.server() + " gave an empty JSON plan");
            return *g.rows[0][0];
        });
    } catch (const ServerError& e) {
        // Only these two codes become a refusal text. Any other error escapes, and tx's destructor
        // rolls back.
        if (e.code() != kParseError && e.code() != kNotSupportedYet) throw;
        r.jsonRefusal = e.what();
    }
    // The grid is asked even when the JSON plan came back, because the marks are made only from
    // it.
    r.grid =
        inReadOnly(tx, verdict.verb, [&] { return conn.query("EXPLAIN " + verdict.statement); });
    r.readOnly = tx.readOnly();
    r.marks = markPlan(r.grid);

    const std::vector<TableReference> refs = tableReferences(verdict.statement);
    const int tableColumn = r.grid.column("table");
    for (std::size_t row = 0; row < r.grid.rows.size(); ++row) {
        const std::string alias = cell(r.grid, row, tableColumn);
        // Empty names and names that begin with '<' are skipped, so no SHOW is run for them.
        if (alias.empty() || alias[0] == '<') continue;
        // Rows of the same alias, compared exactly, are described once.
        const bool seen = std::any_of(r.tables.begin(), r.tables.end(),
                                      [&](const TableInfo& t) { return t.alias == alias; });
        if (!seen) r.tables.push_back(describeTable(conn, alias, refs));
    }
    // A plan that names no table (its WHERE found impossible, its tables
    // read as constants) still shows the statement's own tables.
    if (r.tables.empty())
        for (const TableReference& ref : refs)
            r.tables.push_back(describeTable(conn, ref.alias, refs));
    // Rolls back before returning, so the destructor has nothing left to do.
    tx.end();
    return r;
}

}  // namespace live
