// The data module: owns the connection to log.mdb, its four queries, the two
// data sources, the id caches and the import of slow logs into the store.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/compare.h"
#include "analysis/compare_table.h"
#include "analysis/group_breakdown.h"
#include "analysis/group_report.h"
#include "analysis/log_plans.h"
#include "analysis/range_summary.h"
#include "analysis/review_check.h"
#include "analysis/reviews.h"
#include "analysis/run_metrics.h"
#include "analysis/summary.h"
#include "analysis/trend.h"
#include "engine/engine.h"
#include "store/display_zone.h"
#include "store/clickhouse_push.h"
#include "store/explain_run.h"
#include "store/id_cache.h"
#include "store/import_report.h"
#include "store/live_explain.h"
#include "store/repair.h"
#include "store/store_location.h"

// The parser (slowlog/uSlowLogImport.h) and its entries are known here by
// name only: the windows and the command line see no parser header.
class TSlowLogImport;
struct SlowLogEntry;

namespace slowlens {
struct StatementClass;
}

namespace store {
struct PreparedRow;
class BusyWork;
}  // namespace store

// The progress listener of an import: the parser's progress event
// (TSlowLogParseProgressEvent), with nType a slowlens::ProgressKind
// (base/progress.h).
using TDataProgressEvent =
    std::function<void(TSlowLogImport& Sender, int nType, std::int64_t nMax, std::int64_t nPos)>;

// Design notes:
// 1. While a connection to the store is open, no code of this process opens
//    the store's files (log.mdb, -wal, -shm, -journal) with a descriptor of
//    its own.  SQLite holds its locks with POSIX advisory locks, which belong
//    to the process: the close() of any descriptor of the same file drops
//    them all, and the next program to open the store takes itself for the
//    only user, resets the shared WAL index under our mapping (a bus error)
//    or writes beside us.  Whatever such code needs comes through SQLite
//    (pragmas, sqlite3_file_control, sqlite3_db_filename); the empty image
//    is written before the first connection, and only into a missing or empty
//    file; logs and workbooks that are the store's files are refused
//    (isStoreFile); the file dialogs read no listed file (ui/file_icons.h).
// 2. Opening the store removes the disk reserves (disk_reserve.h) left beside
//    it by processes that ended without removing them.
// 3. changedElsewhere() tells whether another connection committed since it
//    was last asked (PRAGMA data_version): the window reloads its lists then.
// 4. Clearing the store (DeleteAllLogs) is one transaction: a process killed
//    while it clears leaves the store as it was, never runs without their
//    file records or records without their runs.
// 5. An import notices another program's commits (PRAGMA data_version) each
//    time it takes the write lock: it forgets its cached ids then, and a
//    file whose record another program cleared or moved on (a clear, an
//    import of the same file) ends with an error, so that no run is stored
//    twice or linked to a deleted row.
// 6. Tdat is the one door of the windows (ui/) and the command line (cli/)
//    to the store: they run statements through its queries (or queries of
//    their own on conn) and every analysis through its operations, never an
//    analysis or engine function of their own on the connection.  They
//    include lower layers' headers for types and statement texts only.
// 7. Long work can be stopped (store/busy_work.h): inside a BusyWork,
//    interrupt() ends the statement under way; queryCount, queryMostTime
//    and queryLog then leave the shown result and its statement text as
//    they were.
class Tdat {
  public:
    // Builds the components; touches no file.  DataModuleCreate() connects
    // and brings an older store up to date (schema/migrations.h).
    explicit Tdat(std::filesystem::path dbPath = defaultDatabasePath());
    ~Tdat();  // DataModuleDestroy
    Tdat(const Tdat&) = delete;
    Tdat& operator=(const Tdat&) = delete;

    // Writes the empty image when the file is missing or empty (a failure
    // counts only when the connect then fails, and its reason is given),
    // connects, sets qryLog's text.  Throws EngineError when the connect fails;
    // the module then stays in place, not connected.
    void DataModuleCreate();
    void DataModuleDestroy();
    // Repairs the store (repair.h) before bringing it up to date, then
    // connects as DataModuleCreate() does.  Throws EngineError naming the file.
    store::RepairReport RepairStore();
    // True when another connection (another program) committed a change to
    // the store since the last call, or since connecting (design note 3).
    bool changedElsewhere();

    store::Connection conn;
    store::Query qryLog{conn};
    store::Query qryAccount{conn};
    store::Query qryNormSQL{conn};
    store::Query qry{conn};
    store::DataSource dsQry{qry};
    store::DataSource dsLog{qryLog};

    TDataProgressEvent OnProgress;
    // Test seams: called after each commit of an import, before its next
    // batch takes the write lock; and after each step of a clearing, inside
    // its transaction.
    std::function<void()> onBatchCommitted;
    std::function<void(const char* step)> onClearStep;
    TSlowLogImport* slowImp = nullptr;  // the parser of the import under way
    IdCache slAccountIdx;
    IdCache slNormSQLIdx;

    // Import (listeners of the parser, and the store's side of one entry).
    void DoAddLog(TSlowLogImport& Sender, const SlowLogEntry& entry);
    void DoProgress(TSlowLogImport& Sender, int nTag, std::int64_t nMax, std::int64_t nPos);
    // The class of a new fingerprint comes from sQuery, the statement text of
    // its first run, or from sNormSQL when that is empty.
    int getNormSQLID(const std::string& sNormSQL, std::string_view sQuery = {});
    int getAccountID(const std::string& sAcc, const std::string& sHost);
    // Imports one file; throws std::runtime_error with the refusal when the
    // file is no slow log.
    void addSlowLog(const std::string& sFileName);
    // Imports what is new in one file (all of it with bAgain) and says what
    // it did; a file that is no slow log is refused, with nothing stored.
    // Errors as addSlowLog's: the rows before the failing entry stay stored.
    FileImportReport importSlowLog(const std::string& sFileName, bool bAgain = false,
                                   const ImportOptions& options = {});
    // Empties the three tables, the table of imported files and both caches.
    void DeleteAllLogs();

    // The zone whose wall times the stored runs are (store/display_zone.h).
    store::StoreZone displayZone();
    // Records the display zone; only while the store holds no runs (throws
    // std::runtime_error then, std::invalid_argument for no zone).
    void setDisplayZone(const std::string& zone);

    // Analysis.
    void getAccounts(std::vector<std::string>& slAccounts, bool bAddEmpty);
    // The databases that imports have met, in order (an empty entry first
    // with bAddEmpty).
    void getDatabases(std::vector<std::string>& slDatabases, bool bAddEmpty);
    // The servers that imports have named (table server), by name (an empty
    // entry first with bAddEmpty: every server).  uData_servers.cpp.
    void getServers(std::vector<std::string>& slServers, bool bAddEmpty);
    // True when a server of that name (case ignored) is stored.
    bool hasServer(const std::string& name);
    int getAccountID(const std::string& sAccount);
    void queryCount(const std::string& sSQL);
    // The most-time analysis on qry, read from the run summary when it can
    // answer the request (analysis/summary.h); same result as queryCount with the
    // most-time statement, without failing on sums no integer holds.
    void queryMostTime(const store::MostTimeRequest& request);
    void queryLog(const std::string& sSQL);
    void querySort(store::Query& q, const std::string& sField);

    // The analyses of analysis/ on this module's connection (uData_analysis.cpp);
    // see each one's header for what it gives.
    std::string prepareGroupReport(const store::GroupReportRequest& request);
    // Why it is slow (uData_metrics.cpp): the group report with the
    // diagnostic columns (analysis/run_metrics.h), read from the summaries
    // where the request allows; a problem view keeps only its groups.
    std::string prepareMetricsReport(const store::GroupReportRequest& request,
                                     const std::optional<store::ProblemFilter>& problem = {});
    std::vector<store::BreakdownRow> groupBreakdown(store::GroupBy by, std::int64_t id,
                                                    const std::optional<store::DayRange>& range,
                                                    std::optional<int> accountId,
                                                    const std::string& database = {},
                                                    const store::ServerFilter& server = {});
    // The plans of the log: a fingerprint's slowest and latest, or the
    // slowest of each fingerprint of a class.
    std::vector<store::LogPlan> logPlans(store::GroupBy by, std::int64_t id, bool english = false);
    // The first and last run time stored; nothing when no run has a time.
    std::optional<std::pair<double, double>> storedRunSpan();
    store::Trend loadTrend(const store::TrendRequest& request);
    std::string prepareSeries(const store::Trend& trend);
    // baseFilter: the base range's own filter (another server), else filter.
    std::vector<store::ComparedGroup> compareRanges(
        const store::DayRange& base, const store::DayRange& current, const store::RunFilter& filter,
        bool byClass, const std::optional<store::RunFilter>& baseFilter = {});
    store::ComparisonReport compareWithSummaries(
        const store::DayRange& base, const store::DayRange& current, const store::RunFilter& filter,
        bool byClass, const std::optional<store::RunFilter>& baseFilter = {});
    store::RangeSummary summarizeRange(const std::optional<store::DayRange>& range,
                                       const store::RunFilter& filter, bool byClass);
    // A temporary table for a comparison or a summary, named after stem.
    std::unique_ptr<store::TempResult> tempResult(const std::string& stem);
    // The time of the last run before moment that passes the filter.
    std::optional<double> lastRunBefore(double moment, const store::RunFilter& filter);
    bool anyRun();                                // the store holds a run
    bool anyRunBetween(double low, double high);  // a run with low <= time < high

    // Reviews (analysis/reviews.h; uData_reviews.cpp), each change one
    // transaction.  saveReview takes the login name when no reviewer is
    // given and the time now when input.at is 0; throws EngineError when the
    // group does not exist.
    store::Review saveReview(store::ReviewKind kind, std::int64_t id, store::ReviewInput input);
    std::optional<store::Review> findReview(store::ReviewKind kind, std::int64_t id);
    std::vector<store::Review> reviews();
    bool anyReview();
    std::int64_t clearReviews();  // returns how many there were
    // Makes the fixed statements that came back slower 需复查; returns them.
    std::vector<store::Review> recheckReviews();
    // Writes every review to a file (.json: JSON, else TSV), whole or not at
    // all; reads such a file into the store (reviews.h note 4).  Errors name
    // the file (and the line or element).
    void exportReviews(const std::string& sFileName);
    store::ReviewMerge importReviews(const std::string& sFileName);
    // The check for cron and CI (analysis/review_check.h), after recheckReviews().
    std::vector<store::CheckFinding> checkRanges(const store::CheckRequest& request);
    // The user's login name: the default reviewer.
    static std::string loginName();

    // Live EXPLAIN (uData_explain.cpp; store/explain_run.h, live_explain.h).
    // The database a run ran in, when the store knows it.
    std::optional<std::string> runDatabase(std::int64_t runId);
    // The run to explain: the slowest of the group in the range, or the run
    // asked for; throws std::runtime_error when there is none, or when its
    // text is missing, was cut or is refused by the safety check
    // (store/explain_guard.h; without the server's version rules).
    store::ExplainRun chooseExplainRun(const store::ExplainRunRequest& request);
    // Connects to the server (the run's database, else address.database)
    // and explains the run's text there; throws live::ServerError naming
    // the server and the statement.  The password is zeroed.
    live::ExplainResult explainRun(const store::ExplainRun& run, live::ServerAddress address,
                                   live::Secret password);
    // Adds the plan's traditional grid (and a column of its marks) as a
    // sheet of a workbook, as ExportXLS does; returns the cells cut.
    std::size_t exportPlanXLS(const live::ExplainResult& result, const std::string& sFile,
                              const std::string& sTitle);
    // Writes a plan's text to a file, whole or not at all; the store's own
    // files are refused.
    void exportPlanText(const std::string& text, const std::string& sFileName);

    // Workbook export of q's current result (see xls/); returns how many cell
    // texts were cut to the 32,767 characters a cell holds.  With bNumbers,
    // numbers and date-times go to number cells instead of text cells.
    std::size_t ExportXLS(store::Query& q,
                          const std::vector<std::pair<std::string, std::string>>* slFieldNames,
                          const std::string& sFile, const std::string& sTitle, bool bAppend,
                          bool bAddFieldName, bool bNumbers = false);

    // Sends the runs ClickHouse does not hold yet to a team store
    // (store/clickhouse_push.h; uData_push.cpp).
    store::PushReport pushToClickHouse(store::ClickHouseClient& client,
                                       const store::PushOptions& options = {});

    const std::filesystem::path& databasePath() const { return dbPath_; }

    // Stops the work of the BusyWork under way (store/busy_work.h) at its
    // next steps; from any thread or a signal handler (it only sets a flag).
    // Outside a BusyWork it does nothing: the next one clears it.
    void interrupt() noexcept { interrupted_.store(true); }
    bool interrupted() const noexcept { return interrupted_.load(); }

  private:
    friend class store::BusyWork;
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> interrupted_{false};
    int busyDepth_ = 0;
    struct ImportState;
    class FileImport;
    // Runs a statement on q, unsorted; an interrupted one leaves q as it was
    // (design note 7).  native: SQLite's dialect, else Jet's.
    static void runStatement(store::Query& q, const std::string& sSQL, bool native = false);
    // Stores one row; true when its statement was cut at the store's
    // largest text.
    bool storeRow(const store::PreparedRow& row);
    void shrinkJournal();
    void execClearing(const std::function<void()>& action);
    // Ids of a fingerprint and an account by their keys, as folded for the
    // caches; rows are made the first time a key is seen.  A new fingerprint
    // takes the class `cls` when given, else the class of sQuery.
    int normSQLId(const std::string& key, const std::string& folded, const std::string& sNormSQL,
                  const std::string& type, std::string_view sQuery,
                  const slowlens::StatementClass* cls = nullptr);
    int accountKeyId(const std::string& key, const std::string& folded);
    void clearEverything();
    void clearStep(const char* step);
    std::int64_t readDataVersion();  // PRAGMA data_version of the connection
    void refuseOverlongPath() const;
    std::filesystem::path dbPath_;
    std::int64_t dataVersion_ = 0;
    std::unique_ptr<ImportState> import_;
};
