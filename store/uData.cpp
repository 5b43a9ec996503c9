// The data module: creation of log.mdb from the empty image, the import of
// slow logs into the store, clearing the store, and the analysis operations.
// (The workbook export lives in uData_export.cpp.)
//
// Design notes:
//  1. The import writes through prepared statements with bound parameters
//     (the two lookups, the two new-key inserts and the log insert), inside a
//     transaction that is committed every kBatchRows rows or kBatchTime, and
//     at the end of the file.  Rows therefore reach the file in order, and a
//     process killed mid-import leaves a committed prefix (WAL journal).
//  2. An error at an entry ends the file: every row posted before it is
//     committed, then the error goes on.  If a commit fails, the transaction
//     is rolled back and both caches are emptied, because their ids may name
//     rows that were never stored.
//  3. Every cached id names a row that was found or inserted; the caches are
//     emptied only by DeleteAllLogs (and by note 2).
//  4. Only the outermost import owns the transaction: an import started from a
//     progress listener inside another one writes into the outer transaction.
//  5. During an import the WAL is checkpointed every kImportCheckpointPages
//     pages instead of SQLite's default, and back to the default after it.
//  6. While a file is read, qryLog stays open on the append statement; an
//     action that closes it or gives it another statement makes the import
//     fail at its next entry, as appending to a closed data set would.
#include "uData.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "02_statement_classes.h"
#include "migrations.h"
#include "store_file.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAppendSQL = "select top 1 * from log";
constexpr int kBatchRows = 20000;
constexpr auto kBatchTime = std::chrono::milliseconds(250);
constexpr int kClockEvery = 256;  // rows between two looks at the clock
// WAL pages that start a checkpoint: SQLite's default, and a larger figure
// while a file is imported (fewer checkpoints, each page copied fewer times).
constexpr int kCheckpointPages = 1000;
constexpr int kImportCheckpointPages = 16384;

// The text without the characters of code 32 and below at both ends.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

// The text as a quoted SQL literal, each single quote doubled.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Resets a prepared statement when the scope ends, so that no read is left
// half done (an unfinished read would pin its snapshot of the file).
class ResetGuard {
  public:
    explicit ResetGuard(store::Statement& s) : s_(s) {}
    ~ResetGuard() { s_.reset(); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

  private:
    store::Statement& s_;
};

// Id of the first row that `find` gives for key, or nothing.
std::optional<int> lookUp(store::Statement& find, const std::string& key) {
    ResetGuard guard(find);
    find.bind(1, key);
    if (!find.step()) return std::nullopt;
    return static_cast<int>(find.columnInt64(0));
}

}  // namespace

// The prepared statements and batch state of the import (design notes 1, 4).
struct Tdat::ImportState {
    explicit ImportState(store::Connection& c)
        : findNorm(c, "select * from normsql where normmd5 = ?"),
          addNorm(c,
                  "insert into normsql (normmd5, normsql, sqltype, classid) values (?, ?, ?, ?)"),
          classes(c.handle()),
          findAccount(c, "select * from account where account = ?"),
          addAccount(c, "insert into account (account) values (?)"),
          addLog(c,
                 "insert into log (exectime, normid, accountid, querytime, locktime, rowssent,"
                 " rowsexamined, squery) values (?, ?, ?, ?, ?, ?, ?, ?)"),
          summary(c) {}

    store::Statement findNorm;
    store::Statement addNorm;
    store::ClassIds classes;  // class of each new fingerprint
    store::Statement findAccount;
    store::Statement addAccount;
    store::Statement addLog;
    store::SummaryWriter summary;     // the sums of the rows this import inserts
    static ImportState& of(Tdat& d);  // made on first use, after the connect
    void begin(Tdat& d);              // an import starts
    void end(Tdat& d, bool failed);   // an import ends; commits what was posted
    void afterRowPosted(Tdat& d);     // commits when the batch is full or old
    void commitBatch(Tdat& d);        // on failure: abandonBatch, then the error
    void abandonBatch(Tdat& d);       // rolls back and empties both caches

    int depth = 0;        // imports under way, nested ones included
    bool ownsTx = false;  // the outermost import opened the transaction
    int pending = 0;      // rows since the last commit
    Clock::time_point lastCommit{};
};

std::filesystem::path defaultDatabasePath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : exe.parent_path()) / "log.mdb";
}

Tdat::Tdat(std::filesystem::path dbPath) : dbPath_(std::move(dbPath)) {}

Tdat::~Tdat() {
    DataModuleDestroy();
}

void Tdat::DataModuleCreate() {
    slAccountIdx.clear();
    slNormSQLIdx.clear();
    const std::string imageFailure = store::writeImageIfMissing(dbPath_);
    try {
        conn.open(dbPath_.string());
    } catch (const store::EngineError&) {
        if (imageFailure.empty()) throw;
        throw store::EngineError(dbPath_.string() + ": cannot create the store: " + imageFailure);
    }
    try {
        store::migrate(conn.handle());
    } catch (const std::exception& e) {
        conn.close();
        throw store::EngineError(dbPath_.string() + ": " + e.what());
    }
    qryLog.setSQL(kAppendSQL);
}

void Tdat::DataModuleDestroy() {
    slAccountIdx.clear();
    slNormSQLIdx.clear();
    import_.reset();
    for (store::Query* q : {&qryLog, &qryAccount, &qryNormSQL, &qry}) q->close();
    conn.close();
}

// ---- Import ---------------------------------------------------------------

Tdat::ImportState& Tdat::ImportState::of(Tdat& d) {
    if (!d.import_) d.import_ = std::make_unique<ImportState>(d.conn);
    return *d.import_;
}

void Tdat::ImportState::commitBatch(Tdat& d) {
    try {
        summary.flush();
        d.conn.commit();
    } catch (...) {
        abandonBatch(d);
        throw;
    }
    pending = 0;
    lastCommit = Clock::now();
}

void Tdat::ImportState::abandonBatch(Tdat& d) {
    try {
        if (d.conn.inTransaction()) d.conn.rollback();
    } catch (...) {
        // The rollback error says less than the one that led here.
    }
    summary.rolledBack();
    d.slAccountIdx.clear();
    d.slNormSQLIdx.clear();
    classes.clear();
    pending = 0;
}

void Tdat::ImportState::afterRowPosted(Tdat& d) {
    if (!ownsTx || !d.conn.inTransaction()) return;
    ++pending;
    const bool full = pending >= kBatchRows;
    const bool late = pending % kClockEvery == 0 && Clock::now() - lastCommit >= kBatchTime;
    if (!full && !late) return;
    commitBatch(d);
    d.conn.begin();
    summary.hold();
}

void Tdat::ImportState::begin(Tdat& d) {
    if (depth > 0) {
        ++depth;
        return;
    }
    ownsTx = !d.conn.inTransaction();
    if (ownsTx) {
        d.conn.begin();
        summary.hold();
    }
    sqlite3_wal_autocheckpoint(d.conn.handle(), kImportCheckpointPages);
    depth = 1;
    pending = 0;
    lastCommit = Clock::now();
}

void Tdat::ImportState::end(Tdat& d, bool failed) {
    if (--depth > 0) return;
    sqlite3_wal_autocheckpoint(d.conn.handle(), kCheckpointPages);
    if (!ownsTx) return;
    ownsTx = false;
    if (!d.conn.inTransaction()) return summary.rolledBack();
    if (!failed) return commitBatch(d);
    try {
        commitBatch(d);
    } catch (...) {
        // Rolled back; the error of the entry is the one to report.
    }
}

void Tdat::DoAddLog(TSlowLogImport& /*Sender: not used*/, const SlowLogEntry& entry) {
    if (!qryLog.active() || qryLog.sql() != kAppendSQL)
        throw store::EngineError("qryLog: cannot append a row, the data set is not open for it");
    const std::optional<double> exectime = TSlowLogImport::getDateTime(entry.sTime);
    const int normid = getNormSQLID(TSlowLogImport::normSQL(entry.sQuery), entry.sQuery);
    const int accountid = getAccountID(entry.sAcc, entry.sHost);

    store::Statement& add = ImportState::of(*this).addLog;
    ResetGuard guard(add);
    add.bind(1, exectime ? store::Value(*exectime) : store::Value());
    add.bind(2, std::int64_t{normid});
    add.bind(3, std::int64_t{accountid});
    add.bind(4, entry.query_time);
    add.bind(5, entry.lock_time);
    add.bind(6, entry.rows_sent);
    add.bind(7, entry.rows_examined);
    add.bind(8, trimmed(entry.sQuery));
    add.step();
    ImportState& st = ImportState::of(*this);
    if (st.summary.holding())
        st.summary.add(exectime, normid, accountid, entry.query_time, entry.rows_sent,
                       entry.rows_examined);
    st.afterRowPosted(*this);
}

void Tdat::DoProgress(TSlowLogImport& Sender, int nTag, std::int64_t nMax, std::int64_t nPos) {
    if (OnProgress) OnProgress(Sender, nTag, nMax, nPos);
}

int Tdat::getNormSQLID(const std::string& sNormSQL, std::string_view sQuery) {
    const std::string key = TSlowLogImport::getMD5(sNormSQL);
    if (const auto id = slNormSQLIdx.find(key)) return *id;
    ImportState& st = ImportState::of(*this);
    std::optional<int> id = lookUp(st.findNorm, key);
    if (!id) {
        const std::string type = TSlowLogImport::getSQLType(sNormSQL);
        ResetGuard guard(st.addNorm);
        st.addNorm.bind(1, key);
        st.addNorm.bind(2, sNormSQL);
        st.addNorm.bind(3, type);
        st.addNorm.bind(4, std::int64_t{st.classes.idOf(sQuery.empty() ? sNormSQL : sQuery)});
        st.addNorm.step();
        id = static_cast<int>(sqlite3_last_insert_rowid(conn.handle()));
    }
    slNormSQLIdx.add(key, *id);
    return *id;
}

int Tdat::getAccountID(const std::string& sAcc, const std::string& sHost) {
    const std::string key = sAcc + "@" + sHost;
    if (const auto id = slAccountIdx.find(key)) return *id;
    ImportState& st = ImportState::of(*this);
    std::optional<int> id = lookUp(st.findAccount, key);
    if (!id) {
        ResetGuard guard(st.addAccount);
        st.addAccount.bind(1, key);
        st.addAccount.step();
        id = static_cast<int>(sqlite3_last_insert_rowid(conn.handle()));
    }
    slAccountIdx.add(key, *id);
    return *id;
}

void Tdat::addSlowLog(const std::string& sFileName) {
    TSlowLogImport parser;
    qryLog.close();
    qryLog.setSQL(kAppendSQL);
    qryLog.open();
    slowImp = &parser;
    parser.OnAddLog = [this](TSlowLogImport& s, const SlowLogEntry& e) { DoAddLog(s, e); };
    parser.OnProgress = [this](TSlowLogImport& s, int t, std::int64_t m, std::int64_t p) {
        DoProgress(s, t, m, p);
    };
    try {
        ImportState& st = ImportState::of(*this);
        st.begin(*this);
        try {
            parser.parseSlowLogFile(sFileName);
        } catch (...) {
            st.end(*this, true);
            throw;
        }
        st.end(*this, false);
    } catch (...) {
        qryLog.close();
        slowImp = nullptr;
        throw;
    }
    qryLog.close();
    slowImp = nullptr;
}

// Deletes every run and the summary in one transaction, with the summary's
// triggers held off (they would subtract each run one by one).
void Tdat::clearRuns() {
    const bool own = !conn.inTransaction();
    if (own) conn.begin();
    try {
        store::SummaryWriter writer(conn);
        writer.hold();
        qryLog.setSQL("delete from log");
        qryLog.execSQL();
        conn.exec("DELETE FROM logsummary");
        writer.flush();
        if (own) conn.commit();
    } catch (...) {
        if (own && conn.inTransaction()) conn.rollback();
        throw;
    }
    if (import_) import_->summary.discardSums();  // they count deleted runs
}

void Tdat::DeleteAllLogs() {
    qryLog.close();
    clearRuns();
    qryLog.setSQL(kAppendSQL);
    qryAccount.close();
    qryAccount.setSQL("delete from account");
    qryAccount.execSQL();
    slAccountIdx.clear();
    qryNormSQL.close();
    qryNormSQL.setSQL("delete from normsql");
    qryNormSQL.execSQL();
    slNormSQLIdx.clear();
    qryNormSQL.setSQL("delete from sqlclass");
    qryNormSQL.execSQL();
    if (import_) import_->classes.clear();
}

// ---- Analysis ---------------------------------------------------------------

namespace {

// Runs sSQL on q: closed, unsorted, new text, opened, unsorted again.
void runStatement(store::Query& q, const std::string& sSQL) {
    q.close();
    try {
        q.setSort("");
    } catch (...) {
        // A closed query refuses a sort; nothing is lost.
    }
    q.setSQL(sSQL);
    q.open();
    q.setSort("");
}

}  // namespace

void Tdat::queryCount(const std::string& sSQL) {
    runStatement(qry, sSQL);
}

void Tdat::queryLog(const std::string& sSQL) {
    runStatement(qryLog, sSQL);
}

void Tdat::querySort(store::Query& q, const std::string& sField) {
    std::string s = q.active() ? q.sort() : std::string();
    std::string next = sField + " DESC";
    if (!s.empty()) {
        std::string direction = "ASC";
        if (const auto blank = s.find(' '); blank != std::string::npos) {
            direction = trimmed(s.substr(blank + 1));
            s.resize(blank);
        }
        if (s == sField) next = sField + (direction == "DESC" ? " ASC" : " DESC");
    }
    q.setSort(next);
}

void Tdat::getAccounts(std::vector<std::string>& slAccounts, bool bAddEmpty) {
    qryAccount.close();
    qryAccount.setSQL("select * from account");
    qryAccount.open();
    slAccounts.clear();
    if (bAddEmpty) slAccounts.emplace_back();
    for (qryAccount.first(); !qryAccount.eof(); qryAccount.next())
        slAccounts.push_back(qryAccount.fieldByName("account").asString());
}

int Tdat::getAccountID(const std::string& sAccount) {
    if (const auto id = slAccountIdx.find(sAccount)) return *id;
    qryAccount.close();
    qryAccount.setSQL("select * from account where account = " + quoted(sAccount));
    qryAccount.open();
    if (qryAccount.recordCount() == 0) return 0;
    qryAccount.first();
    return qryAccount.fieldByName("id").asInteger();
}
