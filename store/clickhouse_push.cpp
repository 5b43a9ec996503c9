// The push into a team store (see clickhouse_push.h).
#include "store/clickhouse_push.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/figure_names.h"
#include "engine/connection.h"
#include "store/clickhouse_http.h"
#include "store/clickhouse_layout.h"
#include "store/clickhouse_rowbinary.h"

namespace store {
namespace {

namespace rb = rowbinary;

// Excel-style day numbers count from 1899-12-30, so subtracting 25569 turns one into days since
// the Unix epoch.
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 in days since 1899-12-30

// Makes a random version-4 UUID as 36 lowercase hex characters with dashes; teamStoreId uses it to
// name a store on its first push.
std::string randomUuid() {
    std::random_device rd;
    // Seeds the 64-bit engine from two 32-bit draws of random_device, one shifted into the high
    // half, so the seed can use all 64 bits.
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd());
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t v = gen();
        for (int j = 0; j < 8; ++j) b[i + j] = static_cast<unsigned char>(v >> (8 * j));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which groups the 32 hex digits as 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

// The Date of a run: days since 1970-01-01, kept in Date's range.
std::uint16_t dayOf(bool hasTime, double exectime) {
    if (!hasTime) return 0;
    // Example: exectime 25570.75 floors to 25570, and 25570 - 25569 gives day 1, which is
    // 1970-01-02; any time before 1970-01-02 ends up as 0.
    const double d = std::floor(exectime) - kUnixEpochDay;
    if (!(d > 0)) return 0;
    // Clamped to 65535, the largest value a uint16 can hold, so a far-future time cannot wrap
    // around to a small day.
    return d > 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(d);
}

// Names by id, filled as the store grows: a vector for the dense ids the
// store makes, a map for any far beyond them (a user's own insert).
class Names {
  public:
    // last is raised before the negative check, so even a negative id moves the read point
    // forward; a negative id is never stored.
    void set(std::int64_t id, std::string_view text) {
        if (id > last) last = id;
        if (id < 0) return;
        // Ids below 2^24 go into the vector, grown to id+1, and the slots skipped on the way stay
        // empty strings; larger ids go into the map.
        if (id < kDense) {
            if (static_cast<std::size_t>(id) >= dense_.size()) dense_.resize(std::size_t(id) + 1);
            dense_[std::size_t(id)] = text;
        } else {
            sparse_[id] = text;
        }
    }
    // Gives an empty view for an unknown, negative or zero-filled id, so a run whose name is
    // missing is written with an empty string rather than failing.
    std::string_view of(std::int64_t id) const {
        if (id >= 0 && static_cast<std::size_t>(id) < dense_.size()) return dense_[std::size_t(id)];
        const auto it = id >= kDense ? sparse_.find(id) : sparse_.end();
        return it == sparse_.end() ? std::string_view() : std::string_view(it->second);
    }
    // Used as the lower bound of the next read, so each call to readNames or readNameTable fetches
    // only rows added since the last one.
    std::int64_t last = 0;  // the largest id read

  private:
    static constexpr std::int64_t kDense = std::int64_t{1} << 24;
    std::vector<std::string> dense_;
    std::unordered_map<std::int64_t, std::string> sparse_;
};

// The bodies of one block, ready to send.
struct Block {
    // Each string holds the RowBinary rows for one team table, and each count says how many rows
    // that string holds; send uses a count of zero to skip the table.
    std::string statements, classes, accounts, servers, runs, figures;
    std::int64_t statementRows = 0, classRows = 0, accountRows = 0, serverRows = 0;
    std::int64_t runRows = 0, figureRows = 0;
    std::int64_t lastRun = 0, lastFigure = 0;  // the largest ids in the block
    // A block with no rows of any kind means that nothing new was read, which ends the push loop.
    bool empty() const {
        return runRows + figureRows + statementRows + classRows + accountRows + serverRows == 0;
    }
};

// Convert a nullable store column into the optional that putNullable writes as a Nullable value in
// RowBinary.
std::optional<double> optionalDouble(const Statement& s, int c) {
    return s.columnIsNull(c) ? std::nullopt : std::optional(s.columnDouble(c));
}
std::optional<std::int64_t> optionalInt(const Statement& s, int c) {
    return s.columnIsNull(c) ? std::nullopt : std::optional(s.columnInt64(c));
}
// A null foreign id becomes 0, which Names::of resolves to an empty name and which the runs body
// writes as normid 0.
std::int64_t idOrZero(const Statement& s, int c) {
    return s.columnIsNull(c) ? 0 : s.columnInt64(c);
}

// The column list must match the order in which the bodies were written, because RowBinary carries
// no column names.
std::string insertOf(const char* table, const char* columns) {
    return "INSERT INTO " + quoteName(table) + " (" + columns + ") FORMAT RowBinary";
}

// Holds the state of a single push: the ids already sent per table, the read points in the store,
// and the name caches that runs and figures are resolved against.
class Pusher {
  public:
    Pusher(Connection& conn, ClickHouseClient& client, const PushOptions& options)
        : conn_(conn), client_(client), options_(options) {}

    // The order matters: the tables must exist before max(id) can be asked, and
    // readRuns_/readFigures_ start at what ClickHouse already holds, so reading continues from
    // there.
    PushReport run() {
        team::createTeamTables(client_);
        report_.storeId = teamStoreId(conn_);
        store_ = quoteSql(report_.storeId);
        sentRuns_ = sentMax(team::kRuns, "id");
        sentFigures_ = sentMax(team::kFigures, "id");
        sentStatements_ = sentMax(team::kStatements, "normid");
        sentClasses_ = sentMax(team::kClasses, "classid");
        sentAccounts_ = sentMax(team::kAccounts, "id");
        sentServers_ = sentMax(team::kServers, "id");
        readRuns_ = sentRuns_;
        readFigures_ = sentFigures_;
        {
            // runsTotal counts the runs above the last one sent; it is fixed at the start, so runs
            // added during the push can make runsSent exceed it.
            Statement count(conn_, "SELECT count(*) FROM log WHERE id > ?");
            count.bindInt64(1, sentRuns_);
            count.step();
            progress_.runsTotal = count.columnInt64(0);
        }
        // Lets the client poll the same callback while a request is running, so an INSERT can be
        // aborted as well as the loop between blocks; it is cleared on every way out.
        if (options_.stopRequested) client_.setStopCheck(options_.stopRequested);
        std::future<void> sending;
        std::shared_ptr<Block> inFlight;
        // Waits for the block being sent and reports it (design note 5).
        const auto finish = [&] {
            // get() rethrows any exception from send into this thread. report_ counters written by
            // send are read only after get() returns, so the two threads never touch them at once.
            if (!sending.valid()) return;
            sending.get();
            // A block is counted and reported only when it carried runs, so a final block made
            // only of names or figures does not call onBlock.
            if (inFlight && inFlight->runRows > 0) {
                progress_.runsSent = report_.runs;
                report_.blocks++;
                if (options_.onBlock) options_.onBlock(progress_);
            }
            inFlight.reset();
        };
        try {
            // Each pass reads the next block from the store while the previous one is still being
            // sent, then waits for that send before starting the new one, so at most one INSERT is
            // ever in flight.
            for (;;) {
                if (stopAsked()) {
                    finish();
                    report_.stopped = true;
                    break;
                }
                auto block = std::make_shared<Block>();
                readNames(*block);
                readRunsInto(*block);
                readFiguresInto(*block);
                // The wait comes before the empty check, so the last real block has been sent and
                // reported before the loop ends.
                finish();
                if (block->empty()) break;
                inFlight = block;
                // The lambda holds the block through a shared_ptr, which keeps the bodies alive on
                // the sending thread even after block goes out of scope here.
                sending = std::async(std::launch::async, [this, block] { send(*block); });
            }
        } catch (const ClickHouseError& e) {
            // Waiting here keeps the sending thread from running on after run unwinds and its
            // members go away.
            if (sending.valid()) sending.wait();
            client_.setStopCheck({});
            // Only an interrupted request counts as a stop; every other ClickHouse error reaches
            // the caller, with the blocks sent before it staying in ClickHouse.
            if (!e.interrupted()) throw;
            report_.stopped = true;
        } catch (...) {
            if (sending.valid()) sending.wait();
            client_.setStopCheck({});
            throw;
        }
        client_.setStopCheck({});
        // Example: runsTotal 250000 and 100000 runs sent before a stop gives runsLeft 150000; the
        // floor at 0 covers runs added during the push.
        report_.runsLeft = std::max<std::int64_t>(0, progress_.runsTotal - report_.runs);
        return report_;
    }

  private:
    bool stopAsked() const { return options_.stopRequested && options_.stopRequested(); }

    std::int64_t sentMax(const char* table, const char* column) {
        const std::string answer = client_.query("SELECT max(" + std::string(column) + ") FROM " +
                                                 quoteName(table) + " WHERE store = " + store_);
        // The answer is the text of a single value; stoll reads its leading number and throws if
        // there is none.
        return std::stoll(answer);
    }

    // Reads the statements, classes, accounts and servers added since the
    // last call into the caches, and those ClickHouse lacks into b.
    void readNames(Block& b) {
        {
            Statement s(conn_,
                        "SELECT n.id, n.normmd5, n.normsql, n.sqltype, n.classid, c.classmd5 "
                        "FROM normsql n LEFT JOIN sqlclass c ON c.id = n.classid "
                        "WHERE n.id > ? ORDER BY n.id");
            // On the first call last is 0, so every statement is read into the cache, because new
            // runs may name statements sent by an earlier push.
            s.bindInt64(1, md5s_.last);
            while (s.step()) {
                const std::int64_t id = s.columnInt64(0);
                md5s_.set(id, s.columnText(1));
                // Cached but not sent: ClickHouse already holds every statement up to
                // sentStatements_.
                if (id <= sentStatements_) continue;
                rb::putString(b.statements, report_.storeId);
                rb::put<std::uint64_t>(b.statements, std::uint64_t(id));
                for (int c : {1, 2, 3}) rb::putString(b.statements, s.columnText(c));
                rb::put<std::uint64_t>(b.statements, std::uint64_t(idOrZero(s, 4)));
                rb::putString(b.statements, s.columnText(5));
                b.statementRows++;
                // Raising the mark here stops a later readNames in this push, such as one made by
                // refreshFor, from sending the same row again.
                sentStatements_ = id;
            }
        }
        {
            Statement s(conn_,
                        "SELECT id, classmd5, sqltype, classsql FROM sqlclass WHERE id > ? "
                        "ORDER BY id");
            // Classes are not cached because runs and figures never look them up, so reading
            // resumes from the last sent id.
            s.bindInt64(1, sentClasses_);
            while (s.step()) {
                const std::int64_t id = s.columnInt64(0);
                rb::putString(b.classes, report_.storeId);
                rb::put<std::uint64_t>(b.classes, std::uint64_t(id));
                for (int c : {1, 2, 3}) rb::putString(b.classes, s.columnText(c));
                b.classRows++;
                sentClasses_ = id;
            }
        }
        readNameTable("SELECT id, account FROM account WHERE id > ? ORDER BY id", accounts_,
                      sentAccounts_, b.accounts, b.accountRows);
        readNameTable("SELECT id, name FROM server WHERE id > ? ORDER BY id", servers_,
                      sentServers_, b.servers, b.serverRows);
    }

    void readNameTable(const char* sql, Names& names, std::int64_t& sent, std::string& out,
                       std::int64_t& rows) {
        Statement s(conn_, sql);
        // Reads from the cache's last id, not from sent, so names already in ClickHouse are still
        // cached for lookups while only ids above sent go into the block.
        s.bindInt64(1, names.last);
        while (s.step()) {
            const std::int64_t id = s.columnInt64(0);
            names.set(id, s.columnText(1));
            if (id <= sent) continue;
            rb::putString(out, report_.storeId);
            rb::put<std::uint64_t>(out, std::uint64_t(id));
            rb::putString(out, s.columnText(1));
            rows++;
            sent = id;
        }
    }

    // The names of a run, read again from the store when it names a row
    // added after readNames (another program's import, design note 3).
    void refreshFor(Block& b, std::int64_t normid, std::int64_t accountid, std::int64_t serverid) {
        // Example: the statement cache stops at id 120 and a run names normid 121, so the names
        // are read again into this block, and send inserts them before the run that needs them.
        if (normid > md5s_.last || accountid > accounts_.last || serverid > servers_.last)
            readNames(b);
    }

    // The run's key columns shared by runs and figures: day, hastime, and
    // after them normmd5, server, account as given.
    void putDay(std::string& out, bool hasTime, double exectime) {
        // Writes day then hastime; runs and figures both call this so the two tables share the
        // same key layout.
        rb::put<std::uint16_t>(out, dayOf(hasTime, exectime));
        rb::put<std::uint8_t>(out, hasTime ? 1 : 0);
    }

    void readRunsInto(Block& b) {
        // Prepared once and reused for every block; the LIMIT keeps a block at blockRuns runs.
        if (!runs_)
            runs_ = std::make_unique<Statement>(
                conn_,
                "SELECT id, typeof(exectime) IN ('integer', 'real'), exectime, normid, "
                "accountid, serverid, dbname, querytime, locktime, rowssent, rowsexamined, "
                "squery FROM log WHERE id > ? ORDER BY id LIMIT ?");
        Statement& s = *runs_;
        // The reset clears the last step of the previous block, so the statement can be bound
        // again.
        s.reset();
        s.bindInt64(1, readRuns_);
        // A blockRuns of zero or below falls back to 100000.
        s.bindInt64(2, options_.blockRuns > 0 ? options_.blockRuns : 100000);
        std::string& out = b.runs;
        while (s.step()) {
            const std::int64_t id = s.columnInt64(0);
            // hastime is true only when SQLite stores exectime as an integer or real; text or null
            // gives hastime 0, exectime 0.0 and day 0.
            const bool hasTime = s.columnInt64(1) != 0;
            const double exectime = hasTime ? s.columnDouble(2) : 0.0;
            const std::int64_t normid = idOrZero(s, 3), accountid = idOrZero(s, 4),
                               serverid = idOrZero(s, 5);
            refreshFor(b, normid, accountid, serverid);
            rb::putString(out, report_.storeId);
            rb::put<std::uint64_t>(out, std::uint64_t(id));
            putDay(out, hasTime, exectime);
            rb::put<double>(out, exectime);
            // A negative normid is written as 0, because the column is unsigned.
            rb::put<std::uint64_t>(out, std::uint64_t(normid > 0 ? normid : 0));
            rb::putString(out, md5s_.of(normid));
            rb::putString(out, servers_.of(serverid));
            rb::putString(out, accounts_.of(accountid));
            rb::putString(out, s.columnText(6));
            rb::putNullable(out, optionalDouble(s, 7));
            rb::putNullable(out, optionalDouble(s, 8));
            rb::putNullable(out, optionalInt(s, 9));
            rb::putNullable(out, optionalInt(s, 10));
            rb::putString(out, s.columnText(11));
            b.runRows++;
            // Moves the read point forward row by row, so the next block starts after the last run
            // written even when this one hit the LIMIT.
            b.lastRun = readRuns_ = id;
        }
        // Resetting after the last row releases the statement's read on the store between blocks.
        s.reset();
    }

    // The figures of the runs up to the last one read, past those sent.
    void readFiguresInto(Block& b) {
        // Figures are read only for runs read since the last call, so a block with no new runs
        // adds no figures.
        if (readRuns_ <= readFigures_) return;
        const auto known = slowlens::knownFigures();
        if (!figures_) {
            std::string sql =
                "SELECT f.id, typeof(l.exectime) IN ('integer', 'real'), l.exectime, l.normid, "
                "l.accountid, l.serverid";
            // The known figure columns follow the six run columns, which is why the loop below
            // reads them from column 6 onward.
            for (const auto& k : known) sql += std::string(", f.") + k.column;
            sql +=
                " FROM logfigures f JOIN log l ON l.id = f.id WHERE f.id > ? AND f.id <= ? "
                "ORDER BY f.id";
            figures_ = std::make_unique<Statement>(conn_, sql);
            // Reads the numeric entries of each figure row's JSON 'other' object, one row per key;
            // rows whose 'other' is not valid JSON add nothing.
            others_ = std::make_unique<Statement>(
                conn_,
                "SELECT f.id, j.key, j.value FROM logfigures f, json_each(f.other) j "
                "WHERE f.id > ? AND f.id <= ? AND json_valid(f.other) "
                "AND j.type IN ('integer', 'real') ORDER BY f.id");
        }
        Statement& s = *figures_;
        Statement& o = *others_;
        // Both queries take the same id range (readFigures_, readRuns_], so figures cover exactly
        // the runs read into this block.
        for (Statement* q : {&s, &o}) {
            q->reset();
            q->bindInt64(1, readFigures_);
            q->bindInt64(2, readRuns_);
        }
        // Both queries are ordered by id, so they are walked together as a merge: o starts on its
        // first row and moves forward only.
        bool other = o.step();
        std::vector<std::string_view> names;
        std::vector<double> values;
        std::string& out = b.figures;
        while (s.step()) {
            const std::int64_t id = s.columnInt64(0);
            names.clear();
            values.clear();
            for (std::size_t i = 0; i < known.size(); ++i) {
                const int c = 6 + static_cast<int>(i);
                if (s.columnIsNull(c)) continue;
                names.push_back(known[i].name);
                values.push_back(s.columnDouble(c));
            }
            // Skips entries of ids that have no figures row, then collects every entry of the
            // current id; their values follow the known values in the same order as the names.
            std::vector<std::string> otherNames;
            while (other && o.columnInt64(0) < id) other = o.step();
            while (other && o.columnInt64(0) == id) {
                otherNames.emplace_back(o.columnText(1));
                values.push_back(o.columnDouble(2));
                other = o.step();
            }
            // A run with neither a known figure nor a numeric other entry gives no figures row.
            if (values.empty()) continue;
            const bool hasTime = s.columnInt64(1) != 0;
            const std::int64_t normid = idOrZero(s, 3), accountid = idOrZero(s, 4),
                               serverid = idOrZero(s, 5);
            refreshFor(b, normid, accountid, serverid);
            rb::putString(out, report_.storeId);
            rb::put<std::uint64_t>(out, std::uint64_t(id));
            putDay(out, hasTime, hasTime ? s.columnDouble(2) : 0.0);
            rb::putString(out, md5s_.of(normid));
            rb::putString(out, servers_.of(serverid));
            rb::putString(out, accounts_.of(accountid));
            // Written as two arrays, names then values, each preceded by its length; the two
            // lengths are equal because both lists are built from the same entries.
            rb::putVarUInt(out, values.size());
            for (const auto name : names) rb::putString(out, name);
            for (const auto& name : otherNames) rb::putString(out, name);
            rb::putVarUInt(out, values.size());
            for (const double v : values) rb::put<double>(out, v);
            b.figureRows++;
            b.lastFigure = id;
        }
        s.reset();
        o.reset();
        // Marks figures as read up to the last run read, including runs that gave no figures row.
        readFigures_ = readRuns_;
    }

    // Sends a block: its names before its runs (design note 3).  Runs on
    // the sending thread; touches neither the store nor the caches.
    void send(const Block& b) {
        // Each entry links a body to its target table, its column list and the report counter it
        // adds to.
        struct Part {
            const char* table;
            const char* columns;
            const std::string& body;
            std::int64_t rows;
            std::int64_t* count;
        };
        // This order puts names before runs and figures, so a block's runs never reach ClickHouse
        // ahead of the names they use.
        const Part parts[] = {
            {team::kStatements, "store, normid, normmd5, normsql, sqltype, classid, classmd5",
             b.statements, b.statementRows, &report_.statements},
            {team::kClasses, "store, classid, classmd5, sqltype, classsql", b.classes, b.classRows,
             &report_.classes},
            {team::kAccounts, "store, id, account", b.accounts, b.accountRows, &report_.accounts},
            {team::kServers, "store, id, name", b.servers, b.serverRows, &report_.servers},
            {team::kRuns,
             "store, id, day, hastime, exectime, normid, normmd5, server, account, dbname, "
             "querytime, locktime, rowssent, rowsexamined, squery",
             b.runs, b.runRows, &report_.runs},
            {team::kFigures, "store, id, day, hastime, normmd5, server, account, figure, value",
             b.figures, b.figureRows, &report_.figures},
        };
        for (const Part& p : parts) {
            // A counter grows only after its insert returns; an insert that throws leaves the
            // report without those rows and stops the remaining parts.
            if (p.rows == 0) continue;
            client_.insert(insertOf(p.table, p.columns), p.body);
            *p.count += p.rows;
        }
    }

    Connection& conn_;
    ClickHouseClient& client_;
    const PushOptions& options_;
    PushReport report_;
    PushProgress progress_;
    std::string store_;  // the store's id as an SQL literal
    // Per table, the largest id that ClickHouse held at the start or that has since been placed in
    // a block.
    std::int64_t sentRuns_ = 0, sentFigures_ = 0, sentStatements_ = 0, sentClasses_ = 0,
                 sentAccounts_ = 0, sentServers_ = 0;
    // readRuns_ is the last run read into a block; readFigures_ is the last run whose figures were
    // read.
    std::int64_t readRuns_ = 0, readFigures_ = 0;
    // Built on first use and kept for the whole push, so each block only rebinds them.
    std::unique_ptr<Statement> runs_, figures_, others_;
    // Caches of statement md5s, account names and server names by id, used to fill the name
    // columns of runs and figures.
    Names md5s_, accounts_, servers_;
};

}  // namespace

// Returns the kept id when one is set and non-empty; otherwise it makes a UUID and stores it.
std::string teamStoreId(Connection& conn) {
    {
        Statement get(conn, "SELECT value FROM storeoption WHERE name = 'storeid'");
        if (get.step() && !get.columnText(0).empty()) return std::string(get.columnText(0));
    }
    const std::string id = randomUuid();
    // INSERT OR IGNORE followed by a fresh read returns whatever value the table holds once the
    // insert has run, which need not be the UUID made here.
    Statement put(conn, "INSERT OR IGNORE INTO storeoption (name, value) VALUES ('storeid', ?)");
    put.bindText(1, id);
    put.step();
    Statement get(conn, "SELECT value FROM storeoption WHERE name = 'storeid'");
    get.step();
    return std::string(get.columnText(0));
}

PushReport pushToClickHouse(Connection& conn, ClickHouseClient& client,
                            const PushOptions& options) {
    // Builds a new Pusher on each call, so no caches or read points carry over from one push to
    // the next.
    return Pusher(conn, client, options).run();
}

}  // namespace store
