// The data module: creation of log.mdb from the empty image, clearing the
// store, and the analysis operations.  (The import of slow logs lives in
// uData_import.cpp, the workbook export in uData_export.cpp.)
#include "store/uData.h"

#include <functional>
#include <optional>
#include <system_error>

#include "analysis/summary.h"
#include "base/text.h"
#include "schema/migrations.h"
#include "store/deferred_indexes.h"
#include "store/disk_reserve.h"
#include "store/import_state.h"
#include "store/imported_files.h"
#include "store/store_file.h"
#include "store/summary_writer.h"

Tdat::Tdat(std::filesystem::path dbPath) : dbPath_(store::storeFileName(std::move(dbPath))) {}

Tdat::~Tdat() {
    DataModuleDestroy();
}

void Tdat::DataModuleCreate() {
    DataModuleDestroy();  // the image is written with no connection open (design note 1)
    refuseOverlongPath();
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
    store::removeStaleReserves(dbPath_);
    try {
        store::restoreLogIndexes(conn, dbPath_);
    } catch (const store::EngineError&) {
        // A store opened for reading only, or busy: it works without them.
    }
    dataVersion_ = readDataVersion();
}

// Before any file is made: SQLite would make the store and fail at its
// journal.
void Tdat::refuseOverlongPath() const {
    if (const std::string tooLong = store::overlongPathWords(dbPath_); !tooLong.empty())
        throw store::EngineError(dbPath_.string() + ": " + tooLong);
}

store::RepairReport Tdat::RepairStore() {
    DataModuleDestroy();
    refuseOverlongPath();
    conn.open(dbPath_.string());
    store::RepairReport report;
    try {
        report = store::repairStore(conn);
    } catch (const std::exception& e) {
        conn.close();
        throw store::EngineError(dbPath_.string() + ": cannot repair the store: " + e.what());
    }
    conn.close();
    DataModuleCreate();
    return report;
}

std::int64_t Tdat::readDataVersion() {
    store::Statement version(conn, "PRAGMA data_version");
    version.step();
    return version.columnInt64(0);
}

bool Tdat::changedElsewhere() {
    const std::int64_t now = readDataVersion();
    const bool changed = now != dataVersion_;
    dataVersion_ = now;
    return changed;
}

void Tdat::DataModuleDestroy() {
    slAccountIdx.clear();
    slNormSQLIdx.clear();
    import_.reset();
    for (store::Query* q : {&qryLog, &qryAccount, &qryNormSQL, &qry}) q->close();
    conn.close();
}

// ---- Clearing ----------------------------------------------------------------

// Runs one step of the clearing.  On a full disk it runs once more after
// making room: the write-ahead log copied into the store and truncated, and
// freed pages no longer overwritten with zeros (which writes every page of
// the table again) for the rest of the clearing.
void Tdat::execClearing(const std::function<void()>& action) {
    try {
        action();
    } catch (const store::EngineError& e) {
        if (e.code() != SQLITE_FULL) throw;
        shrinkJournal();
        conn.exec("PRAGMA secure_delete=FAST");
        action();
    }
}

// Deletes every run, account, statement, class and imported file's record
// in one transaction (design note 4), with the summary's triggers held off
// (they would subtract each run one by one).
void Tdat::clearEverything() {
    const bool own = !conn.inTransaction();
    if (own) conn.begin();
    try {
        store::SummaryWriter writer(conn);
        writer.hold(true);
        qryLog.setSQL("delete from log");
        qryLog.execSQL();
        clearStep("log");
        conn.exec(
            "DELETE FROM logsummary; DELETE FROM logprofile; DELETE FROM logdayprofile;"
            " DELETE FROM logdbsummary");
        conn.exec(
            "DELETE FROM figuresummary; DELETE FROM otherfiguresummary; DELETE FROM logfigures;"
            " DELETE FROM normplan");
        writer.flush();
        clearStep("summary");
        qryAccount.setSQL("delete from account");
        qryAccount.execSQL();
        clearStep("account");
        qryNormSQL.setSQL("delete from normsql");
        qryNormSQL.execSQL();
        clearStep("normsql");
        qryNormSQL.setSQL("delete from sqlclass");
        qryNormSQL.execSQL();
        clearStep("sqlclass");
        store::ImportedFiles(conn).forgetAll();
        conn.exec("DELETE FROM server");
        clearStep("logfile");
        if (own) conn.commit();
    } catch (...) {
        if (own && conn.inTransaction()) conn.rollback();
        throw;
    }
    if (import_) {
        import_->summary.discardSums();  // they count deleted runs
        import_->figures.discard();
        import_->classes.clear();
        import_->servers.clear();
    }
    slAccountIdx.clear();
    slNormSQLIdx.clear();
}

void Tdat::clearStep(const char* step) {
    if (onClearStep) onClearStep(step);
}

void Tdat::DeleteAllLogs() {
    qryLog.close();
    qryAccount.close();
    qryNormSQL.close();
    execClearing([this] { clearEverything(); });
    qryLog.setSQL(kAppendSQL);
}

// ---- Analysis ---------------------------------------------------------------

// Runs sSQL on q (Jet dialect, or SQLite's own with native), unsorted.  An
// interrupted statement leaves q's result and text as they were (design
// note 7, engine.h note 8).
void Tdat::runStatement(store::Query& q, const std::string& sSQL, bool native) {
    const std::string before = q.sql();
    const bool wasNative = q.native();
    if (native)
        q.setNativeSQL(sSQL);
    else
        q.setSQL(sSQL);
    try {
        q.open();
    } catch (...) {
        if (q.active()) wasNative ? q.setNativeSQL(before) : q.setSQL(before);
        throw;
    }
    q.setSort("");
}

void Tdat::queryCount(const std::string& sSQL) {
    runStatement(qry, sSQL);
}

void Tdat::queryLog(const std::string& sSQL) {
    runStatement(qryLog, sSQL);
}

void Tdat::querySort(store::Query& q, const std::string& sField) {
    const store::SortSpec now = store::parseSort(q.active() ? q.sort() : std::string());
    std::string next = sField + " DESC";
    if (!now.field.empty() && now.field == sField)
        next = sField + (now.descending ? " ASC" : " DESC");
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

void Tdat::getDatabases(std::vector<std::string>& slDatabases, bool bAddEmpty) {
    slDatabases.clear();
    if (bAddEmpty) slDatabases.emplace_back();
    store::Statement names(conn, "select name from logdb order by name");
    while (names.step()) {
        const store::Value v = names.column(0);
        if (const auto* s = std::get_if<std::string>(&v)) slDatabases.push_back(*s);
    }
}

int Tdat::getAccountID(const std::string& sAccount) {
    if (const auto id = slAccountIdx.find(sAccount)) return *id;
    qryAccount.close();
    qryAccount.setSQL("select * from account where account = " + slowlens::sqlQuoted(sAccount));
    qryAccount.open();
    if (qryAccount.recordCount() == 0) return 0;
    qryAccount.first();
    return qryAccount.fieldByName("id").asInteger();
}
