// The analyses of the data module (see uData.h): each one of analysis/ run
// on the module's connection, so that the windows and the command line reach
// every analysis through Tdat in one style.
#include <variant>

#include "engine/connection.h"
#include "store/uData.h"

// When the request shows reviews, unreviewed groups or changes since a moment, recheckReviews()
// runs first so that fixed statements which came back slower already carry their new state in the
// report.
std::string Tdat::prepareGroupReport(const store::GroupReportRequest& request) {
    // A report that shows reviews shows the fixed statements that came back.
    if (request.reviews || request.unreviewedOnly || request.newSince) recheckReviews();
    return store::prepareGroupReport(conn, request);
}

std::optional<std::pair<double, double>> Tdat::storedRunSpan() {
    return store::storedRunSpan(conn);
}

store::Trend Tdat::loadTrend(const store::TrendRequest& request) {
    return store::loadTrend(conn, request);
}

// Takes the Trend that loadTrend returned and writes its buckets into temp.slowlens_series on this
// same connection, so the returned statement must run on conn.
std::string Tdat::prepareSeries(const store::Trend& trend) {
    return store::prepareSeries(conn, trend);
}

std::vector<store::ComparedGroup> Tdat::compareRanges(
    const store::DayRange& base, const store::DayRange& current, const store::RunFilter& filter,
    bool byClass, const std::optional<store::RunFilter>& baseFilter) {
    return store::compareRanges(conn, base, current, filter, byClass, baseFilter);
}

store::ComparisonReport Tdat::compareWithSummaries(
    const store::DayRange& base, const store::DayRange& current, const store::RunFilter& filter,
    bool byClass, const std::optional<store::RunFilter>& baseFilter) {
    return store::compareWithSummaries(conn, base, current, filter, byClass, baseFilter);
}

store::RangeSummary Tdat::summarizeRange(const std::optional<store::DayRange>& range,
                                         const store::RunFilter& filter, bool byClass) {
    return store::summarizeRange(conn, range, filter, byClass);
}

std::unique_ptr<store::TempResult> Tdat::tempResult(const std::string& stem) {
    // The caller owns the temporary table and must not use it after this module's connection is
    // closed.
    return std::make_unique<store::TempResult>(conn, stem);
}

std::optional<double> Tdat::lastRunBefore(double moment, const store::RunFilter& filter) {
    // The parameters keep fixed numbers (?1 to ?3), so each binds by its own number whichever
    // optional conditions were added.
    std::string sql = "select max(exectime) from log where exectime < ?1";
    if (filter.accountId) sql += " and accountid = ?2";
    if (!filter.database.empty()) sql += " and dbname = ?3";
    sql += store::serverCondition(filter.server);
    store::Statement s(conn, sql);
    s.bindDouble(1, moment);
    if (filter.accountId) s.bindInt64(2, *filter.accountId);
    if (!filter.database.empty()) s.bindText(3, filter.database);
    // max() over no matching row gives one row holding null, which becomes nothing; for runs at
    // 10, 20 and 30 with moment 25 the result is 20.
    if (!s.step() || s.columnIsNull(0)) return std::nullopt;
    return s.columnDouble(0);
}

bool Tdat::anyRun() {
    store::Statement s(conn, "select exists (select 1 from log)");
    return s.step() && s.columnInt64(0) != 0;
}

bool Tdat::anyRunBetween(double low, double high) {
    // The range is half-open, so a run exactly at high is not counted; runs without a time never
    // match either bound.
    store::Statement s(conn,
                       "select exists (select 1 from log where exectime >= ? and exectime < ?)");
    s.bindDouble(1, low);
    s.bindDouble(2, high);
    return s.step() && s.columnInt64(0) != 0;
}
