// The data module's import of slow logs: one file at a time, read and
// fingerprinted on a thread of its own (import_pipeline.h), written here on
// the caller's thread, and remembered in the table of imported files
// (imported_files.h) so that reading a file again stores nothing twice.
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
//     emptied by DeleteAllLogs, by note 2 and by note 10.
//  4. Only the outermost import owns the transaction: an import started from a
//     progress listener inside another one writes into the outer transaction.
//  5. During an import the WAL is checkpointed every kImportCheckpointPages
//     pages instead of SQLite's default, and back to the default after it.
//     (Note 3 holds for the server ids too: store/server_names.h.)
//  6. While a file is read, qryLog stays open on the append statement; an
//     action that closes it or gives it another statement makes the import
//     fail at its next entry, as appending to a closed data set would.
//  7. The file's record (where its next import goes on, and its runs) is
//     written in the same transaction as its rows, before every commit: what
//     is committed and what the record says always agree.
//  8. The run summary (store/summary_writer.h) is kept in memory while the import's
//     transaction holds its triggers off, and written before each commit.
//  9. Progress reports of the reading thread reach the listener on the
//     caller's thread, every one, in file order with the entries.
// 10. Each transaction of an import begins by asking whether another
//     connection committed since (PRAGMA data_version, read under the write
//     lock): if so the id caches are emptied, and a file's import checks that
//     its record still says what it saved last; a clear or another import of
//     the same file in between stops it (uData.h, design note 5).
// 11. A file that brings more runs than the store holds builds two indexes
//     of log after its rows (deferred_indexes.h); they are made again when
//     the outermost import ends, whether it succeeded or failed.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/progress.h"
#include "slowlog/log_check.h"
#include "slowlog/uSlowLogImport.h"
#include "store/display_zone.h"
#include "store/file_tail.h"
#include "store/import_error.h"
#include "store/import_pipeline.h"
#include "store/import_state.h"
#include "store/imported_files.h"
#include "store/store_file.h"
#include "store/uData.h"
#include "store/wal_bound.h"

namespace {

using Clock = std::chrono::steady_clock;

// A batch ends after kBatchTime; the row count only bounds a batch of tiny
// runs (a cap of 20,000 made a quarter of a second's batch of a fast import
// two or three, each writing the summary and the hot index pages again).
constexpr int kBatchRows = 100000;
constexpr auto kBatchTime = std::chrono::milliseconds(250);
// WAL pages that start a checkpoint: SQLite's default, and a larger figure
// while a file is imported (fewer checkpoints, each page copied fewer times).
constexpr int kCheckpointPages = 1000;
constexpr int kImportCheckpointPages = 16384;
constexpr int kBusyTimeoutMs = 5000;  // the connection's usual wait for a lock
// What a run takes in a log at most, for a guess of the runs of a file from
// its size (fewer than it holds, rather than more).
constexpr std::int64_t kBytesPerRunAtMost = 1024;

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

// The longest text a row can hold: the store's largest value, less room for
// the row's other columns.
std::size_t longestText(sqlite3* db) {
    constexpr int kRoomForTheRest = 64 * 1024;
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    return static_cast<std::size_t>(std::max(limit - kRoomForTheRest, limit / 2));
}

// The text, cut to at most `longest` bytes at a character boundary.
std::string_view cutTo(std::string_view text, std::size_t longest) {
    if (text.size() <= longest) return text;
    std::size_t n = longest;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Resets a statement when the scope ends, keeping its bindings (for a
// statement whose every parameter is bound before each step).
class RewindGuard {
  public:
    explicit RewindGuard(store::Statement& s) : s_(s) {}
    ~RewindGuard() { s_.rewind(); }
    RewindGuard(const RewindGuard&) = delete;
    RewindGuard& operator=(const RewindGuard&) = delete;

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

// ---- Batches and the transaction (design notes 1, 2, 4, 5) -------------------

Tdat::ImportState::ImportState(store::Connection& c)
    : findNorm(c, "select * from normsql where normmd5 = ?"),
      addNorm(c, "insert into normsql (normmd5, normsql, sqltype, classid) values (?, ?, ?, ?)"),
      classes(c.handle()),
      findAccount(c, "select * from account where account = ?"),
      addAccount(c, "insert into account (account) values (?)"),
      addLog(c,
             "insert into log (exectime, normid, accountid, querytime, locktime, rowssent,"
             " rowsexamined, squery, dbname, serverid) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      servers(c),
      summary(c),
      figures(c) {}

Tdat::ImportState& Tdat::ImportState::of(Tdat& d) {
    if (!d.import_) d.import_ = std::make_unique<ImportState>(d.conn);
    return *d.import_;
}

void Tdat::ImportState::commitBatch(Tdat& d) {
    try {
        figures.flush();
        summary.flush();
        d.conn.commit();
    } catch (...) {
        abandonBatch(d);
        throw;
    }
    pending = 0;
    pendingBytes = 0;
    committedRows = postedRows;
    lastCommit = Clock::now();
    // A reader's old snapshot keeps the log from starting over (wal_bound.h).
    if (wait) wait->run([&d] { store::boundWalGrowth(d.conn); });
}

void Tdat::ImportState::abandonBatch(Tdat& d) {
    try {
        if (d.conn.inTransaction()) d.conn.rollback();
    } catch (...) {
        // The rollback error says less than the one that led here.
    }
    summary.rolledBack();
    figures.discard();
    d.slAccountIdx.clear();
    d.slNormSQLIdx.clear();
    classes.clear();
    servers.clear();
    pending = 0;
    pendingBytes = 0;
    postedRows = committedRows;
}

bool Tdat::ImportState::ownsTransaction(Tdat& d) const {
    return ownsTx && d.conn.inTransaction();
}

void Tdat::ImportState::afterRowPosted(std::size_t bytes) {
    ++pending;
    pendingBytes += static_cast<std::int64_t>(bytes);
    ++postedRows;
}

bool Tdat::ImportState::commitDue() const {
    return pending >= kBatchRows || (batchBytes > 0 && pendingBytes >= batchBytes) ||
           (pending > 0 && Clock::now() - lastCommit >= kBatchTime);
}

void Tdat::ImportState::commitAndGoOn(Tdat& d) {
    commitBatch(d);
    if (d.onBatchCommitted) d.onBatchCommitted();
    beginTransaction(d);
}

void Tdat::ImportState::beginTransaction(Tdat& d) {
    if (wait)
        wait->run([&d] { d.conn.begin(); });
    else
        d.conn.begin();
    summary.hold();
    // Another program's commit may have deleted what the caches name (design
    // note 10); the write lock is held now, so what is read next stays true.
    const std::int64_t now = d.readDataVersion();
    if (now != seenDataVersion) {
        if (seenDataVersion >= 0) changedElsewhere = true;
        seenDataVersion = now;
        d.slAccountIdx.clear();
        d.slNormSQLIdx.clear();
        classes.clear();
        servers.clear();
    }
}

bool Tdat::ImportState::takeChangedElsewhere() {
    const bool changed = changedElsewhere;
    changedElsewhere = false;
    return changed;
}

void Tdat::ImportState::begin(Tdat& d, store::WriteWait::Listener onWait) {
    if (depth > 0) {
        ++depth;
        return;
    }
    reserve = std::make_unique<store::DiskReserve>(d.dbPath_);
    store::Statement pageSizeQuery(d.conn, "PRAGMA page_size");
    pageSizeQuery.step();
    const auto pageSize = static_cast<int>(pageSizeQuery.columnInt64(0));
    sqlite3_wal_autocheckpoint(d.conn.handle(),
                               reserve->checkpointPages(pageSize, kImportCheckpointPages));
    batchBytes = reserve->batchBytes();
    wait = std::make_unique<store::WriteWait>(d.conn.handle(), std::move(onWait), kBusyTimeoutMs);
    depth = 1;
    pending = 0;
    pendingBytes = 0;
    postedRows = committedRows = 0;
    ownsTx = !d.conn.inTransaction();
    try {
        if (ownsTx) beginTransaction(d);
    } catch (...) {
        depth = 0;
        ownsTx = false;
        wait.reset();
        reserve.reset();
        sqlite3_wal_autocheckpoint(d.conn.handle(), kCheckpointPages);
        throw;
    }
    lastCommit = Clock::now();
}

void Tdat::ImportState::deferIndexesFor(Tdat& d, std::int64_t runs) {
    if (deferred || !ownsTransaction(d)) return;
    store::Statement held(d.conn, "select ifnull(max(id), 0) from log");
    if (!held.step() || runs <= held.columnInt64(0)) return;
    held.reset();
    deferred = std::make_unique<store::DeferredLogIndexes>(d.conn, d.dbPath_);
    if (!deferred->active()) deferred.reset();
}

void Tdat::ImportState::restoreIndexes(Tdat& d, store::WriteWait* waiting, bool quiet) {
    const std::unique_ptr<store::DeferredLogIndexes> indexes = std::move(deferred);
    if (!indexes || d.conn.inTransaction()) return;
    try {
        if (waiting)
            waiting->run([&] { indexes->restore(); });
        else
            indexes->restore();
    } catch (...) {
        if (!quiet) throw;  // else the import's own error goes on; the next open makes them
    }
}

bool Tdat::ImportState::end(Tdat& d, bool failed) {
    if (--depth > 0) return true;
    // The last commit does not bound the log (wal_bound.h); the indexes
    // still wait for another writer.
    const std::unique_ptr<store::WriteWait> waiting = std::move(wait);
    sqlite3_wal_autocheckpoint(d.conn.handle(), kCheckpointPages);
    const bool owned = ownsTx;
    ownsTx = false;
    bool committed = true;
    if (owned && !d.conn.inTransaction()) {
        // SQLite rolled the batch back by itself (a full disk, an I/O error).
        // Even with no row lost, an id cached since the last commit may name
        // a row that is gone.
        committed = pending == 0;
        abandonBatch(d);
    } else if (owned && !failed) {
        try {
            commitBatch(d);
        } catch (...) {
            restoreIndexes(d, waiting.get(), true);
            throw;
        }
    } else if (owned) {
        try {
            commitBatch(d);
        } catch (...) {
            committed = false;  // rolled back; the error of the entry is the one to report
        }
    }
    reserve.reset();  // room for a checkpoint after a failure (disk_reserve.h)
    restoreIndexes(d, waiting.get(), failed || !committed);
    return committed;
}

// ---- One row ------------------------------------------------------------------

void Tdat::DoAddLog(TSlowLogImport& /*Sender: not used*/, const SlowLogEntry& entry) {
    store::PreparedRow row;
    store::prepareRow(entry, row);
    storeRow(row);
    ImportState& st = ImportState::of(*this);
    st.afterRowPosted(row.squery.size() + row.normSQL.size());
    if (st.ownsTransaction(*this) && st.commitDue()) st.commitAndGoOn(*this);
}

bool Tdat::storeRow(const store::PreparedRow& row) {
    if (!qryLog.active() || qryLog.sql() != kAppendSQL)
        throw store::EngineError("qryLog: cannot append a row, the data set is not open for it");
    const std::size_t longest = longestText(conn.handle());
    const std::string_view squery = cutTo(row.squery, longest);
    const int normid = normSQLId(row.normKey, row.normFolded, row.normSQL, row.sqlType, row.squery,
                                 row.hasClass ? &row.statementClass : nullptr);
    const int accountid = accountKeyId(row.accountKey, row.accountFolded);
    // Every parameter is bound for every row; the texts are not copied.
    store::Statement& add = ImportState::of(*this).addLog;
    RewindGuard guard(add);
    if (row.exectime)
        add.bindDouble(1, *row.exectime);
    else
        add.bindNull(1);
    add.bindInt64(2, normid);
    add.bindInt64(3, accountid);
    add.bindDouble(4, row.queryTime);
    add.bindDouble(5, row.lockTime);
    add.bindInt64(6, row.rowsSent);
    add.bindInt64(7, row.rowsExamined);
    add.bindText(8, squery);
    if (row.dbname.empty())
        add.bindNull(9);
    else
        add.bindText(9, row.dbname);
    ImportState& st = ImportState::of(*this);
    if (const std::optional<std::int64_t> server = st.servers.idOf(st.serverName))
        add.bindInt64(10, *server);
    else
        add.bindNull(10);
    add.step();
    if (st.summary.holding())
        st.summary.add(row.exectime, normid, accountid, row.queryTime, row.lockTime, row.rowsSent,
                       row.rowsExamined, row.dbname);
    st.figures.add(sqlite3_last_insert_rowid(conn.handle()), row.exectime, normid, row.queryTime,
                   row.lockTime, row.extra, st.summary.holding());
    return squery.size() < row.squery.size();
}

void Tdat::DoProgress(TSlowLogImport& Sender, int nTag, std::int64_t nMax, std::int64_t nPos) {
    if (OnProgress) OnProgress(Sender, nTag, nMax, nPos);
}

int Tdat::getNormSQLID(const std::string& sNormSQL, std::string_view sQuery) {
    const std::string key = TSlowLogImport::getMD5(sNormSQL);
    std::string folded;
    IdCache::fold(key, folded);
    return normSQLId(key, folded, sNormSQL, TSlowLogImport::getSQLType(sNormSQL), sQuery);
}

int Tdat::normSQLId(const std::string& key, const std::string& folded, const std::string& sNormSQL,
                    const std::string& type, std::string_view sQuery,
                    const slowlens::StatementClass* cls) {
    if (const auto id = slNormSQLIdx.findFolded(folded)) return *id;
    ImportState& st = ImportState::of(*this);
    std::optional<int> id = lookUp(st.findNorm, key);
    if (!id) {
        ResetGuard guard(st.addNorm);
        st.addNorm.bind(1, key);
        st.addNorm.bindText(2, cutTo(sNormSQL, longestText(conn.handle())));
        st.addNorm.bind(3, type);
        const int classId =
            cls ? st.classes.idOf(*cls) : st.classes.idOf(sQuery.empty() ? sNormSQL : sQuery);
        st.addNorm.bind(4, std::int64_t{classId});
        st.addNorm.step();
        id = static_cast<int>(sqlite3_last_insert_rowid(conn.handle()));
    }
    slNormSQLIdx.addFolded(folded, *id);
    return *id;
}

int Tdat::getAccountID(const std::string& sAcc, const std::string& sHost) {
    const std::string key = sAcc + "@" + sHost;
    std::string folded;
    IdCache::fold(key, folded);
    return accountKeyId(key, folded);
}

int Tdat::accountKeyId(const std::string& key, const std::string& folded) {
    if (const auto id = slAccountIdx.findFolded(folded)) return *id;
    ImportState& st = ImportState::of(*this);
    std::optional<int> id = lookUp(st.findAccount, key);
    if (!id) {
        ResetGuard guard(st.addAccount);
        st.addAccount.bind(1, key);
        st.addAccount.step();
        id = static_cast<int>(sqlite3_last_insert_rowid(conn.handle()));
    }
    slAccountIdx.addFolded(folded, *id);
    return *id;
}

// ---- One file -----------------------------------------------------------------

namespace {

// Where the import of one file starts, and the record it keeps up to date.
struct FilePlan {
    store::LogFileRecord record;
    slowlens::ParseContext start;
    store::FileZones zones;  // the zone of its times (display_zone.h)
};

// A file read before whose text before where that import stopped changed is
// not read at all (outcome Rewritten): going on after that place would skip
// or cut runs, and reading it whole would store again the runs it still
// shares with what was read.  Which of those the user wants, only the user
// knows; --again reads it whole.
FilePlan planFile(store::ImportedFiles& files, const std::string& path, std::string_view head,
                  slowlens::LineReader& reader, bool again, FileImportReport& report) {
    FilePlan plan;
    const std::string headMd5 = store::ImportedFiles::headKey(head);
    const auto headSize = static_cast<std::int64_t>(head.size());
    std::optional<store::LogFileRecord> known = files.match(path, head);  // head moves below
    if (known && !again && store::rewrittenSince(*known, reader)) {
        report.alreadyStored = known->runs;
        report.outcome = ImportOutcome::Rewritten;
        plan.record.id = known->id;  // for its server; nothing is read or saved
        return plan;
    }
    if (known) {
        plan.record = *known;
        report.alreadyStored = known->runs;
        report.outcome = again ? ImportOutcome::Again : ImportOutcome::Continued;
        if (!again) plan.start = {known->endOffset, known->lastTime, known->lastDb};
    }
    plan.record.path = path;
    plan.record.size = reader.size();
    plan.record.headMd5 = headMd5;
    plan.record.headSize = headSize;
    return plan;
}

}  // namespace

// The store's side of one file: rows, progress and the file's record.
class Tdat::FileImport {
  public:
    FileImport(Tdat& d, TSlowLogImport& sender, slowlens::LineReader& reader, FilePlan& plan,
               FileImportReport& report)
        : d_(d), sender_(sender), reader_(reader), plan_(plan), report_(report) {}

    void run();

  private:
    void writeBatch(const store::RowBatch& b);
    // Stops the import when another program cleared this file's record or
    // moved it on since this import saved it (design note 10).
    void checkRecordUnchanged(store::ImportedFiles& files);
    void finish(const store::RowBatch& b);
    void save(store::ImportedFiles& files, bool atEnd);
    void relay(int nType, std::int64_t nPos) { d_.DoProgress(sender_, nType, max_, nPos); }

    Tdat& d_;
    TSlowLogImport& sender_;
    slowlens::LineReader& reader_;
    FilePlan& plan_;
    FileImportReport& report_;
    std::int64_t max_ = 0;
    std::set<std::string> databases_;  // noted in logdb during this import
    bool recordTakenOver_ = false;     // another program cleared or moved the record on
};

void Tdat::FileImport::run() {
    store::ImportedFiles files(d_.conn);
    ImportState& st = ImportState::of(d_);
    max_ = reader_.size();
    const slowlens::ParseContext& start = plan_.start;
    const bool rewritten = report_.outcome == ImportOutcome::Rewritten;  // nothing to read
    if (rewritten || (start.offset > 0 && reader_.skipTo(start.offset) < start.offset)) {
        if (!rewritten) report_.outcome = ImportOutcome::NothingNew;  // a shorter compressed copy
        relay(slowlens::kProgressStart, reader_.progressPosition());
        relay(slowlens::kProgressEnd, reader_.progressPosition());
        return;
    }
    relay(slowlens::kProgressStart, reader_.progressPosition());
    // A file of more runs than the store holds builds two of log's indexes
    // after its rows (deferred_indexes.h); a run takes some hundreds of
    // bytes, a kilobyte counts few.
    const std::int64_t bytes = std::max<std::int64_t>(0, max_ - start.offset);
    st.deferIndexesFor(d_, bytes / kBytesPerRunAtMost * (reader_.compressed() ? 4 : 1));
    store::ImportPipeline pipe(reader_, plan_.record.path, start, !reader_.compressed(),
                               plan_.zones.times);
    try {
        for (;;) {
            std::unique_ptr<store::RowBatch> b = pipe.next();
            if (!b)
                throw std::runtime_error(plan_.record.path + ": the reading of the file stopped");
            writeBatch(*b);
            if (b->last) return finish(*b);
            pipe.recycle(std::move(b));
            if (st.ownsTransaction(d_) && st.commitDue()) {
                save(files, false);
                st.commitAndGoOn(d_);
                if (st.takeChangedElsewhere()) checkRecordUnchanged(files);
            }
        }
    } catch (...) {
        pipe.stop();
        try {
            // The record of what was stored (design note 7), unless it was rolled back.
            if (d_.conn.inTransaction() && !recordTakenOver_) save(files, false);
        } catch (...) {
            // The error that led here says more.
        }
        throw;
    }
}

void Tdat::FileImport::checkRecordUnchanged(store::ImportedFiles& files) {
    const store::LogFileRecord& mine = plan_.record;
    if (mine.id == 0) return;  // nothing of this file committed yet
    const std::optional<store::LogFileRecord> now = files.byId(mine.id);
    if (now && now->endOffset == mine.endOffset && now->runs == mine.runs) return;
    recordTakenOver_ = true;  // the record is another program's now: never saved over
    if (!now)
        throw store::StoreChangedElsewhere(
            "another program cleared the store during this import; the runs it had stored went "
            "with the rest, and it stopped (import the file again)",
            true);
    throw store::StoreChangedElsewhere(
        "another import of this file went on from where this one had stored (" +
            std::to_string(now->runs) +
            " runs stored now); this import stopped so that no run "
            "is stored twice",
        false);
}

void Tdat::FileImport::writeBatch(const store::RowBatch& b) {
    std::size_t step = 0;
    store::LogFileRecord& rec = plan_.record;
    for (std::size_t i = 0; i < b.count; ++i) {
        const store::PreparedRow& row = b.rows[i];
        for (; step < row.stepsBefore; ++step) relay(slowlens::kProgressStep, b.steps[step]);
        if (d_.storeRow(row)) ++report_.cutAtLimit;
        if (row.figuresZeroed) ++report_.figuresZeroed;
        ImportState::of(d_).afterRowPosted(row.squery.size() + row.normSQL.size());
        if (!row.dbname.empty() && databases_.insert(row.dbname).second)
            store::ImportedFiles(d_.conn).noteDatabase(row.dbname);
        rec.endOffset = row.afterOffset;
        rec.lastTime = b.contexts[row.context].lastTime;
        rec.lastDb = b.contexts[row.context].database;
        ++rec.runs;
        ++report_.added;
        if (row.cut) ++report_.cut;
        if (row.readInPart) ++report_.readInPart;
    }
    for (; step < b.steps.size(); ++step) relay(slowlens::kProgressStep, b.steps[step]);
}

void Tdat::FileImport::finish(const store::RowBatch& b) {
    if (b.error) std::rethrow_exception(b.error);
    store::LogFileRecord& rec = plan_.record;
    const std::int64_t startOffset = plan_.start.offset;
    rec.endOffset = b.end.resume.offset;
    rec.lastTime = b.end.resume.lastTime;
    rec.lastDb = b.end.resume.database;
    report_.heldBackTail = b.end.heldBackTail;
    if (report_.outcome == ImportOutcome::Continued && report_.added == 0 &&
        rec.endOffset <= startOffset)
        report_.outcome = ImportOutcome::NothingNew;
    store::ImportedFiles files(d_.conn);
    save(files, true);
    relay(slowlens::kProgressEnd, reader_.progressPosition());
}

// Saves the file's record with the text before its endOffset (file_tail.h,
// design note 2).
void Tdat::FileImport::save(store::ImportedFiles& files, bool atEnd) {
    store::LogFileRecord& rec = plan_.record;
    // A tail recorded before still holds while the import has not moved on.
    if (rec.endOffset != plan_.start.offset || rec.tailSize == 0) {
        if (!reader_.compressed())
            store::stampTail(rec, store::plainTextBefore(rec.path, rec.endOffset));
        else if (atEnd && rec.endOffset == reader_.position())
            store::stampTail(rec, reader_.textBeforeEnd(store::kTailBytes));
        else
            store::stampTail(rec, {});
    }
    files.save(rec);
    if (!plan_.zones.fileZone.empty()) store::recordFileZone(d_.conn, rec.id, plan_.zones.fileZone);
    store::recordServer(d_.conn, rec.id, report_.server);
}

FileImportReport Tdat::importSlowLog(const std::string& sFileName, bool bAgain,
                                     const ImportOptions& options) {
    std::optional<slowlens::TimeZone> askedZone;  // a bad zone stops before anything is read
    if (!options.timeZone.empty()) askedZone = slowlens::TimeZone::parse(options.timeZone);
    TSlowLogImport parser;  // the sender of the progress reports
    qryLog.close();
    qryLog.setSQL(kAppendSQL);
    qryLog.open();
    slowImp = &parser;
    struct Leave {
        Tdat& d;
        ~Leave() {
            d.qryLog.close();
            d.slowImp = nullptr;
        }
    } leave{*this};

    FileImportReport report;
    report.file = sFileName;
    if (store::isStoreFile(dbPath_, sFileName)) {  // never opened: uData.h, design note 1
        report.outcome = ImportOutcome::Refused;
        report.refusal = sFileName + ": " + kStoreFileRefusal;
        return report;
    }
    slowlens::LineReader reader(sFileName);
    const std::string_view head = reader.head(store::kHeadBytes);
    if (auto why = slowlens::whyNotASlowLog(head)) {
        report.outcome = ImportOutcome::Refused;
        report.refusal = sFileName + ": " + *why;
        return report;
    }
    ImportState& st = ImportState::of(*this);
    st.begin(*this, [this, &parser](std::int64_t waitedMs) {
        DoProgress(parser, slowlens::kProgressWaiting, 0, waitedMs);
    });
    try {
        store::ImportedFiles files(conn);
        FilePlan plan = planFile(files, sFileName, head, reader, bAgain, report);
        plan.zones = store::zonesForFile(conn, plan.record.id, askedZone, sFileName);
        report.timeZone = plan.zones.fileZone;
        report.server = store::importServer(conn, options, plan.record.id, sFileName);
        // The runs of this file go to its server; a nested import's file has its own.
        struct ServerOfFile {
            ImportState& st;
            std::string outer;
            ~ServerOfFile() { st.serverName = std::move(outer); }
        } serverOfFile{st, std::exchange(st.serverName, report.server)};
        FileImport(*this, parser, reader, plan, report).run();
    } catch (const std::exception& e) {
        const bool outermost = st.depth == 1;
        st.end(*this, true);
        const auto* changed = dynamic_cast<const store::StoreChangedElsewhere*>(&e);
        const std::int64_t stored = changed && changed->cleared ? 0
                                    : outermost                 ? st.committedRows
                                                                : report.added;
        if (outermost) shrinkJournal();
        store::rethrowImportFailure(
            store::importFailureMessage(sFileName, dbPath_.string(), e.what(), stored), sFileName,
            stored);
    } catch (...) {
        st.end(*this, true);
        throw;
    }
    st.end(*this, false);
    return report;
}

// After a failed import: the write-ahead log is copied into the store and
// truncated, so that a full disk gets its room back (disk_reserve.h).
void Tdat::shrinkJournal() {
    if (conn.inTransaction()) return;
    try {
        conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const store::EngineError&) {
        // Readers still hold the log, or there is no room: it stays as it is.
    }
}

void store::rethrowImportFailure(const std::string& what, const std::string& file,
                                 std::int64_t storedRuns) {
    try {
        throw;
    } catch (const store::EngineError&) {
        throw store::ImportError(what, file, storedRuns);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(what);
    } catch (const std::exception&) {
        throw std::runtime_error(what);
    }
}

std::string store::importFailureMessage(const std::string& file, const std::string& storeFile,
                                        const std::string& cause, std::int64_t storedRuns) {
    const bool named =
        cause.find(file) != std::string::npos || cause.find(storeFile) != std::string::npos;
    return (named ? cause : file + ": " + cause) + "\n" + file + ": " + std::to_string(storedRuns) +
           (storedRuns == 1 ? " run" : " runs") + " of this file stored before the import stopped";
}

void Tdat::addSlowLog(const std::string& sFileName) {
    const FileImportReport report = importSlowLog(sFileName);
    if (report.outcome == ImportOutcome::Refused) throw std::runtime_error(report.refusal);
}
